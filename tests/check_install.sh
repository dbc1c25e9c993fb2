#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the batchwav authors
#
# Installs the build into a scratch folder of its own and checks that the binary, its manual
# and its bash completion arrive where the build's install directories say:
# check_install.sh CMAKE BUILD BINDIR MANDIR DATADIR.
# The directories may be relative to the prefix or absolute. Everything goes under DESTDIR set
# to that folder (a DESTDIR from the environment is kept, inside it), so an absolute directory
# never reaches the real system; the folder is removed at the end.
set -eu
cmake=$1 build=$2 bindir=$3 mandir=$4 datadir=$5
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
prefix=/usr/local
destdir=$root${DESTDIR:-}
installed() {
    case $1 in
    /*) printf '%s\n' "$destdir$1" ;;
    *) printf '%s\n' "$destdir$prefix/$1" ;;
    esac
}
DESTDIR=$destdir "$cmake" --install "$build" --prefix "$prefix" >/dev/null
# The mode, not access(2): TMPDIR may be mounted noexec.
binary=$(installed "$bindir")/batchwav
test -f "$binary"
test -n "$(find "$binary" -perm -0755)"
test -f "$(installed "$mandir")/man1/batchwav.1"
test -f "$(installed "$datadir")/bash-completion/completions/batchwav"
