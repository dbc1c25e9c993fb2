#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the batchwav authors
#
# Loads the bash completion into a bash of its own and completes command lines as bash would,
# in a scratch directory with folders and a file: check_completion.sh COMPLETION-FILE.
# Each case gives the words before the cursor and the current word; what is offered must be
# exactly the names expected.
set -euo pipefail
completion=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=/dev/null
source "$completion"
cd "$scratch"
mkdir samples sound 'my samples' ./-dir
touch samples.txt

registered=$(complete -p batchwav)
if [ "$registered" != "complete -F _batchwav batchwav" ]; then
    echo "the completion registers as: $registered" >&2
    exit 1
fi

failures=0
# expect "OFFERED NAMES, one a line" WORD... (the last word is the one being completed)
expect() {
    local want=$1 got
    shift
    COMP_WORDS=(batchwav "$@")
    COMP_CWORD=$#
    COMP_LINE="batchwav $*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _batchwav
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | sed '/^$/d')
    if [ "$got" != "$want" ]; then
        printf 'batchwav %s<TAB> offers [%s], want [%s]\n' "$*" "${got//$'\n'/ }" \
            "${want//$'\n'/ }" >&2
        failures=$((failures + 1))
    fi
}

all_options='--back
--dither
--dry-run
--force
--help
--input-dir=
--keep-going
--list
--output-dir=
--quiet
--sheet
--sheet=
--version'
expect "$all_options" -
expect "$all_options" --
expect '--keep-going' --ke
expect $'--dither\n--dry-run' --d
expect '--quiet' --q
expect '--output-dir=' --o
expect '--input-dir=' -k --in
# The prefix, and an option's folder: folders only, never a file.
expect $'samples\nsound' s
expect 'my samples' my
expect $'samples\nsound' -o s
expect $'samples\nsound' --input-dir s
expect $'samples\nsound' -ko s
expect $'samples\nsound' -kn --output-dir s
# The folder glued to -o is done; the next word is the prefix.
expect $'samples\nsound' -oout s
# --output-dir=s reaches a completion as the words --output-dir, = and s.
expect $'samples\nsound' --output-dir = s
expect $'-dir\nmy samples\nsamples\nsound' --output-dir =
expect $'samples\nsound' --output-dir = out s
# An option's folder is no prefix: options may follow it.
expect "$all_options" -o out -
expect '--help' -ko out --h
expect '--list' -i samples/ --input-dir samples/ --l
expect '--list' --output-dir = out --l
# A folder glued to -o is its own: the next word is the prefix, and options may follow it.
expect "$all_options" -oout samples/ -
expect '' -oout samples/ s
# After --, a word that begins with - is the prefix.
expect '-dir' -- -
expect '-dir' -k -- -
# Options may follow the prefix, and their folders; a second prefix gets nothing.
expect "$all_options" samples/ -
expect $'samples\nsound' samples/ -o s
expect '' samples/ s
expect '' samples/ -k s
expect '' -- samples/ s
expect '' -- samples/ -
# --sheet's value may be left out, and then comes only after its '=': files and folders there,
# and the word after --sheet alone is the prefix, after which options still may stand.
expect $'--sheet\n--sheet=' --sh
expect $'samples\nsamples.txt\nsound' --sheet = s
expect $'samples\nsamples.txt\nsound' -k --sheet = s
expect $'samples\nsound' --sheet s
expect '' --sheet samples/ s
expect $'samples\nsound' --sheet = page.html s
expect "$all_options" --sheet = page.html -
# The value of -i and -o follows an '=' only in their long spelling: -i=dir is the folder =dir.
expect '' -i =
expect '' -o = s

# expect_value "OFFERED NAMES" KIND WORD: what a value of that kind is completed with, for the
# option of that kind that the table gives next.
expect_value() {
    local want=$1 got
    COMPREPLY=()
    _batchwav_value "$2" "$3"
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | sed '/^$/d')
    if [ "$got" != "$want" ]; then
        printf 'a %s beginning %s offers [%s], want [%s]\n' "$2" "$3" "${got//$'\n'/ }" \
            "${want//$'\n'/ }" >&2
        failures=$((failures + 1))
    fi
}
expect_value $'samples\nsound' folder s
expect_value $'samples\nsamples.txt\nsound' file s
expect_value '' word s
expect_value '' number ''

if [ "$failures" -ne 0 ]; then
    echo "$failures completion cases failed" >&2
    exit 1
fi
