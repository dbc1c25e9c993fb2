#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the batchwav authors
#
# Converts every sample file of the table with one sox run each, as a user without batchwav
# would: sox_loop.sh NAMES SAMPLE_DIR (writes the WAV files into the working directory).
while read -r name; do
    sox -t raw -r 22050 -e signed-integer -b 8 -c 1 "$2/$name.sap" \
        -e unsigned-integer -b 8 "$name.wav" || exit 1
done <"$1"
