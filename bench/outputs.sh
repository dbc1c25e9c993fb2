#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the batchwav authors
#
# The outputs of bench/run's timed runs, checked so that a run that did nothing, or did
# something else, cannot pass for a fast one. It works in the current directory, a
# measurement's folder of its own, which holds the outputs of one run at a time and
# .bench-last: the list that run's outputs must match and the name of its command. What is
# wrong goes to standard error and to .bench-failure too, as hyperfine hides what a --prepare
# command prints.
#
#   outputs.sh list              the folder's files, a "CRC SIZE NAME" line each, by name
#   outputs.sh expect LIST NAME  the next run is NAME's, whose outputs LIST gives
#   outputs.sh check             the last run's outputs against its list
#   outputs.sh turn LIST NAME    hyperfine's --prepare: check the last run's outputs (when a
#                                run was expected), empty the folder, then expect as above
set -u

say() { # LINE...: standard input, or the lines given
    if [ $# -eq 0 ]; then
        cat
    else
        printf '%s\n' "$*"
    fi | tee -a .bench-failure >&2
}

fail() {
    say "bench/outputs.sh: $*"
    exit 1
}

list() {
    find . -mindepth 1 -maxdepth 1 ! -name '.bench-*' -printf '%P\n' >.bench-names ||
        fail "cannot list the folder $PWD"
    # No output at all lists as nothing, which no expected list is.
    LC_ALL=C sort .bench-names | xargs -r cksum -- || fail "cannot read the outputs in $PWD"
}

check() {
    [ -f .bench-last ] || fail "no run was expected in $PWD"
    { read -r expected && read -r name; } <.bench-last || fail "cannot read $PWD/.bench-last"
    list >.bench-got || exit 1
    if ! cmp -s .bench-got "$expected"; then
        say "bench/outputs.sh: the last run of \"$name\" (in $PWD) left other outputs than" \
            "$expected holds (CRC, bytes, name; < expected, > found):"
        diff "$expected" .bench-got >.bench-diff
        say "$(grep -c '^<' .bench-diff) expected, not found; $(grep -c '^>' .bench-diff) found," \
            "not expected; the first of each:"
        { grep '^<' .bench-diff | head -n 3; grep '^>' .bench-diff | head -n 3; } | say
        exit 1
    fi
}

expect() { # LIST NAME
    printf '%s\n%s\n' "$1" "$2" >.bench-last || fail "cannot write $PWD/.bench-last"
}

case ${1:-} in
list) list ;;
check) check ;;
expect) expect "$2" "$3" ;;
turn)
    if [ -f .bench-last ]; then
        check
    fi
    find . -mindepth 1 -maxdepth 1 ! -name '.bench-*' -exec rm -rf -- {} + ||
        fail "cannot empty the folder $PWD"
    expect "$2" "$3"
    ;;
*) fail "usage: outputs.sh list | expect LIST NAME | check | turn LIST NAME" ;;
esac
