#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the batchwav authors
#
# The same loop as sox_loop.sh with ffmpeg: ffmpeg_loop.sh NAMES SAMPLE_DIR.
while read -r name; do
    ffmpeg -nostdin -loglevel error -y -f s8 -ar 22050 -ac 1 -i "$2/$name.sap" \
        -c:a pcm_u8 "$name.wav" || exit 1
done <"$1"
