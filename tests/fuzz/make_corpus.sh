#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the batchwav authors
#
# Remakes the fuzz target's seed corpus (tests/fuzz/corpus): the files of make_seeds (libsndfile
# and hand-built) and some made by sox. Needs g++ or clang++, pkg-config, libsndfile and sox
# (scripts/install-packages sox libsndfile1-dev pkg-config).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
corpus=$here/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
compiler=${CXX:-c++}

mkdir -p "$corpus"
# shellcheck disable=SC2046 # pkg-config's flags are words
"$compiler" -std=c++17 -O1 -o "$work/make_seeds" "$here/make_seeds.cpp" $(pkg-config --cflags --libs sndfile)
"$work/make_seeds" "$corpus"

# sox: a few formats and channel counts, with its own header choices (extensible above 16
# bits or 2 channels, a LIST comment), 0.005 s each; repeatable (-R) and without dither (-D), so
# that the files come out the same every time.
make_sox() {
    local name=$1
    shift
    timeout 60 sox -R -D -n "$@" "$corpus/$name" synth 0.005 sine 440 || return 1
}
make_sox sox_u8_mono.wav -r 22050 -c 1 -b 8 -e unsigned-integer
make_sox sox_s16_stereo.wav -r 22050 -c 2 -b 16
make_sox sox_s24_mono.wav -r 22050 -c 1 -b 24
make_sox sox_s32_quad.wav -r 22050 -c 4 -b 32
make_sox sox_float_stereo.wav -r 22050 -c 2 -b 32 -e floating-point
make_sox sox_double_mono.wav -r 22050 -c 1 -b 64 -e floating-point
make_sox sox_comment.wav -r 22050 -c 1 -b 16 --comment "a comment of odd length"
make_sox sox_ulaw.wav -r 22050 -c 1 -e u-law
make_sox sox_44100.wav -r 44100 -c 1 -b 16
# The same to a pipe, where sox cannot go back to fill in the sizes: it leaves the most whole
# frames in 0x7FFFF000 bytes.
make_sox_pipe() {
    local name=$1
    shift
    timeout 60 sox -R -D -n "$@" -t wav - synth 0.005 sine 440 | cat >"$corpus/$name" || return 1
}
make_sox_pipe sox_pipe_float_three.wav -r 22050 -c 3 -b 32 -e floating-point
make_sox_pipe sox_pipe_s24_six.wav -r 22050 -c 6 -b 24
echo "make_corpus: $(find "$corpus" -type f | wc -l) files, $(du -sk "$corpus" | cut -f1) KB in $corpus"
