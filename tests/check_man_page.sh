#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the batchwav authors
#
# Renders the manual page and fails on any warning groff gives, or if the page does not carry
# the build's version, every option, -b in its NAME and SYNOPSIS, exit status 2 and, in order,
# the table's names, which NAMES-FILE lists:
# check_man_page.sh PAGE VERSION NAMES-FILE.
set -eu
page=$1 version=$2 names=$3
if ! command -v groff >/dev/null; then
    echo "skipped: groff is not installed (Debian: groff-base)"
    exit 77
fi
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
    printf '%s\n' "$warnings"
    exit 1
fi
text=$(groff -man -Tascii -P -cbou "$page")
printf '%s\n' "$text" | grep -q "batchwav $version"
for option in '-i, --input-dir=dir' '-o, --output-dir=dir' '-b, --back' '-f, --force' \
    '-k, --keep-going' '-n, --dry-run' '-l, --list' '-q, --quiet' '-h, --help' '--version'; do
    printf '%s\n' "$text" | grep -qF -- "$option" || {
        echo "the manual has no $option"
        exit 1
    }
done
# The way back is in the page's NAME and SYNOPSIS, not only among the options.
printf '%s\n' "$text" | sed -n '/^NAME/,/^SYNOPSIS/p' | tr -s ' \n' '  ' |
    grep -qF -- 'and back with -b' || {
    echo "the manual's NAME leaves out -b"
    exit 1
}
printf '%s\n' "$text" | sed -n '/^SYNOPSIS/,/^DESCRIPTION/p' | grep -qE '^ +batchwav -b \[-f\]' || {
    echo "the manual's SYNOPSIS leaves out -b"
    exit 1
}
printf '%s\n' "$text" | sed -n '/^EXIT STATUS/,/^[A-Z]/p' | grep -qE '^ +2 ' || {
    echo "the manual's EXIT STATUS has no 2"
    exit 1
}
listed=$(printf '%s\n' "$text" | sed -n '/^THE SAMPLE FILES/,/^NOTES/p' |
    grep -E '^ +V[0-9]{2}' | tr -s ' ' '\n' | sed '/^$/d')
if [ "$listed" != "$(cat "$names")" ]; then
    echo "the manual's list of names is not the table's, in its order"
    exit 1
fi
