#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the batchwav authors
#
# Turns every WAV file of the table back into its sample file with one sox run each, as a user
# without batchwav -b would: sox_back_loop.sh NAMES WAV_DIR (writes the sample files into the
# working directory). The channels are mixed to one, without dither.
while read -r name; do
    sox -D "$2/$name.wav" -t s8 "$name.sap" remix - || exit 1
done <"$1"
