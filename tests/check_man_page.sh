#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the batchwav authors
#
# Renders the manual page and fails on any warning groff gives, or if the page does not carry
# the build's version: check_man_page.sh PAGE VERSION.
set -eu
page=$1 version=$2
if ! command -v groff >/dev/null; then
    echo "skipped: groff is not installed (Debian: groff-base)"
    exit 77
fi
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
    printf '%s\n' "$warnings"
    exit 1
fi
groff -man -Tutf8 "$page" | grep -q "batchwav $version"
