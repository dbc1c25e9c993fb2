// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// What the WAV reader's unit tests share: WAV files built by hand, byte by byte, and the reader
// run on them through its step protocol, its verdict and decoded frames compared with the plain
// model of wav_model.h.
#ifndef BATCHWAV_WAV_READER_SUPPORT_H
#define BATCHWAV_WAV_READER_SUPPORT_H

#include "../src/wav_reader.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// ---- Building WAV files by hand ----

// `value`'s low `size` bytes, little-endian, appended to `out`.
void put_le(bytes &out, std::uint64_t value, int size);
bytes text(const char *s);
bytes concat(std::initializer_list<bytes> parts);
// A chunk: its id, its size (that of `body` unless given) and its body, with the pad byte when
// the size is odd.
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
// An extensible fmt body of 40 bytes (plus `extra`): sub-format `sub` with the standard suffix.
bytes extensible_body(fmt_fields f, std::uint16_t sub, std::uint16_t valid_bits,
                      std::size_t extra = 0);
bytes first_bytes(const bytes &b, std::size_t n);
// `size` bytes that differ from their neighbours.
bytes ramp(std::size_t size);
// The converter's own WAV file of 8-bit mono samples.
bytes own_wav(const bytes &samples);

// fmt chunks the tables use again and again, and a LIST chunk of odd size. Inline, so that they
// are ready for the tables of cases that are built before the tests run.
inline const bytes fmt_8 = chunk("fmt ", fmt_body({}));
inline const bytes fmt_16_stereo = chunk("fmt ", fmt_body({1, 2, 22050, 16}));
inline const bytes list_odd =
    chunk("LIST", concat({text("INFOINAM"), bytes{5, 0, 0, 0}, bytes{'b', 'e', 'l', 'l', 0}}));

// ---- Running the reader ----

struct scan_outcome {
    wav_step verdict = wav_step::need_bytes;
    wav_layout layout{};
    std::string reason;
    std::uint32_t refused_rate = 0;
    int steps = 0;
};

// Scans `file` as the way back does, reading what the reader asks for; a file of `file_size`
// bytes (the size of `file` unless given) whose bytes past `file` read as nothing (a file that
// was cut) or, with `zeros_beyond`, as zeros (a large file held only by its start).
scan_outcome scan(const bytes &file, std::int64_t file_size = -1, bool zeros_beyond = false);
// The reader's verdict and layout are the model's, and so are its decoded frames.
::testing::AssertionResult agrees_with_model(const bytes &file, const scan_outcome &got);
// Every whole frame of `frames` decoded; the clipped ones are added to *clipped.
std::vector<signed char> decode_all(const wav_layout &layout, const bytes &frames,
                                    std::uint64_t *clipped);

#endif
