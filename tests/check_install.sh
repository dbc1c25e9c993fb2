#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the batchwav authors
#
# Installs the build into a scratch prefix and checks that the binary, its manual and its bash
# completion arrive where the build's install directories say:
# check_install.sh CMAKE BUILD BINDIR MANDIR DATADIR.
# The directories may be relative to the prefix or absolute; DESTDIR, when set, is honoured.
set -eu
cmake=$1 build=$2 bindir=$3 mandir=$4 datadir=$5
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
under_prefix() {
    case $1 in
    /*) printf '%s\n' "${DESTDIR:-}$1" ;;
    *) printf '%s\n' "${DESTDIR:-}$prefix/$1" ;;
    esac
}
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
test -x "$(under_prefix "$bindir")/batchwav"
test -f "$(under_prefix "$mandir")/man1/batchwav.1"
test -f "$(under_prefix "$datadir")/bash-completion/completions/batchwav"
