#!/bin/sh
# Installs the build into a scratch prefix and checks that the binary and its manual arrive.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/batchwav"
test -f "$prefix/share/man/man1/batchwav.1"
