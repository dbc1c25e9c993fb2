#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the batchwav authors
#
# Turns every WAV file of the table, exported at another rate than the bank's, back into its
# sample file with one sox run each, its rate converted by sox: sox_resample_loop.sh NAMES
# WAV_DIR (writes the sample files into the working directory). The channels are mixed to
# one, without dither.
while read -r name; do
    sox -D "$2/$name.wav" -t s8 -r 22050 -c 1 "$name.sap" || exit 1
done <"$1"
