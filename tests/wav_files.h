// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// What the WAV reader's tests share: WAV files built by hand and by libsndfile, in memory; the
// reader run through its step protocol as the way back runs it; its verdict, layout and decoded
// frames compared with the plain model of wav_model.h.
#ifndef BATCHWAV_WAV_FILES_H
#define BATCHWAV_WAV_FILES_H

#include "../src/wav_reader.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// ---- Building WAV files by hand ----

// `value`'s low `size` bytes, little-endian, at the end of `out`.
void put_le(bytes &out, std::uint64_t value, int size);
bytes text(const char *s);
bytes concat(std::initializer_list<bytes> parts);
// A chunk: its id, its size (that of `body`) and its body, with the pad byte when the size is
// odd, unless `pad` is false.
bytes chunk(const char *id, const bytes &body, bool pad = true);
bytes chunk_header(const char *id, std::uint32_t size);
// RIFF, its size (right unless given), WAVE, then the chunks.
bytes riff(const bytes &chunks, std::int64_t riff_size = -1);

struct fmt_fields {
    std::uint16_t tag = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 22050;
    std::uint16_t bits = 8;
    int align = -1; // channels * bits / 8 unless given
};

// The 16 bytes every fmt chunk starts with.
bytes fmt_body(const fmt_fields &f);
// The 12 bytes after the format tag in every standard sub-format GUID.
extern const std::uint8_t standard_guid_tail[12];
// An extensible fmt body of 40 bytes (plus `extra`): sub-format `sub` with the standard suffix.
bytes extensible_body(fmt_fields f, std::uint16_t sub, std::uint16_t valid_bits,
                      std::size_t extra = 0);
bytes first_bytes(const bytes &b, std::size_t n);
// Bytes that vary: 11, 48, 85, ...
bytes ramp(std::size_t size);
// The converter's own WAV file of 8-bit mono samples.
bytes own_wav(const bytes &samples);

// ---- Running the reader ----

struct scan_outcome {
    wav_step verdict = wav_step::need_bytes;
    wav_layout layout{};
    std::string reason;
    wav_refusal refusal = wav_refusal::none;
    std::uint32_t refused_rate = 0;
    int steps = 0;
};

// Scans `file` as the way back does, reading what the reader asks for; a file of `file_size`
// bytes (the size of `file` unless given) whose bytes past `file` read as nothing (a file that
// was cut) or, with `zeros_beyond`, as zeros (a large file held only by its start).
scan_outcome scan(const bytes &file, std::int64_t file_size = -1, bool zeros_beyond = false);
const char *step_name(wav_step step);
// The reader's verdict and layout are the model's, and so are the decoded frames.
::testing::AssertionResult agrees_with_model(const bytes &file, const scan_outcome &got);
// The frames of `frames` as the reader decodes them.
std::vector<signed char> decode_all(const wav_layout &layout, const bytes &frames,
                                    std::uint64_t *clipped);

// ---- WAV files from libsndfile, in memory ----

// A WAV file that libsndfile writes from `frames` (interleaved, full scale +-1).
bytes sndfile_wav(int format, int channels, const std::vector<double> &frames,
                  bool with_strings = false);
// What libsndfile decodes from `file`, as doubles (full scale +-1, integers exactly).
std::vector<double> sndfile_frames(const bytes &file, int *channels);
// What libsndfile decodes from `file`, as 16-bit integers.
std::vector<short> sndfile_shorts(const bytes &file, int *channels);
// The float rule, exactly as the model computes it, on libsndfile's doubles: for integer PCM
// and G.711 that is the integer rule, for libsndfile's v / 2^(b-1) is exact.
std::vector<signed char> expected_from_doubles(const std::vector<double> &frames, int channels);
// Frames that cover the range: a spread of values, full scale both ways and exact half steps.
std::vector<double> test_frames(int channels, bool is_float, std::size_t count = 300);

#endif
