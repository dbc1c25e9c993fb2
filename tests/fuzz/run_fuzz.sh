#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the batchwav authors
#
# Builds the WAV reader's fuzz target with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in BUILD_DIR, runs it for RUNS inputs (200000 unless given) from
# the seed corpus, then replays every seed once. Exits non-zero on any crash, sanitizer report
# or disagreement with the plain model, or when clang cannot build the target.
#   usage: tests/fuzz/run_fuzz.sh BUILD_DIR [RUNS]
# FUZZ_SEED sets libFuzzer's random seed (1 unless given: the same inputs every time);
# CLANGXX names the compiler (clang++ unless given).
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 BUILD_DIR [RUNS]" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
mkdir -p "$1"
build=$(cd "$1" && pwd)
runs=${2:-200000}
seed=${FUZZ_SEED:-1}
clangxx=${CLANGXX:-clang++}
case $runs in
'' | *[!0-9]*)
    echo "run_fuzz: RUNS must be a number, not '$runs'" >&2
    exit 2
    ;;
esac
if ! command -v "$clangxx" >/dev/null; then
    echo "run_fuzz: $clangxx not found: the fuzz target needs clang (Debian: clang)" >&2
    exit 1
fi

fuzzer=$build/wav_reader_fuzz
echo "run_fuzz: building $fuzzer"
"$clangxx" -std=c++17 -g -O1 -Wall -Wextra -Wpedantic -Werror \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer \
    -o "$fuzzer" "$here/wav_reader_fuzz.cpp" "$source_dir/src/wav_reader.cpp" \
    "$source_dir/src/wav_format.cpp" "$source_dir/src/wav_frames.cpp"

# New inputs go to a corpus of this build; the committed seeds are only read.
grown=$build/wav_reader_fuzz_corpus
artifacts=$build/wav_reader_fuzz_artifacts
log=$build/wav_reader_fuzz.log
rm -rf "$grown" "$artifacts"
mkdir -p "$grown" "$artifacts"
echo "run_fuzz: $runs runs, seed $seed, from $(find "$here/corpus" -type f | wc -l) seeds"
# Each input has 10 s, the whole run 20 minutes (200000 runs take about a minute).
status=0
timeout 1200 "$fuzzer" -runs="$runs" -seed="$seed" -max_len=12288 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" -dict="$here/wav.dict" \
    "$grown" "$here/corpus" >"$log" 2>&1 || status=$?
done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
if [ "$status" -ne 0 ] || [ -z "$done_line" ]; then
    tail -n 60 "$log" >&2
    echo "run_fuzz: the fuzzer failed (status $status); its log is $log, inputs in $artifacts" >&2
    exit 1
fi
grep -E '^Done [0-9]+ runs' "$log" || true
echo "run_fuzz: $done_line"
echo "run_fuzz: $(find "$grown" -type f | wc -l) new inputs in $grown"

echo "run_fuzz: replaying the seed corpus"
status=0
timeout 300 "$fuzzer" "$here"/corpus/* >"$log.replay" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    tail -n 60 "$log.replay" >&2
    echo "run_fuzz: a seed failed on replay (status $status); the log is $log.replay" >&2
    exit 1
fi
echo "run_fuzz: $(grep -c '^Executed ' "$log.replay") seeds replayed, none failed"
