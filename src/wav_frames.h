// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The frames of an accepted WAV file: how they are made (the layout the reader finds) and
// their turning into the signed 8-bit samples of a sample file. Pure arithmetic on bytes it is
// given; wav_reader.h says where the frames are.
#ifndef BATCHWAV_WAV_FRAMES_H
#define BATCHWAV_WAV_FRAMES_H

#include <cstddef>
#include <cstdint>

// What the reader found in an accepted file.
enum class wav_sample_kind { unsigned_int, signed_int, ieee_float, mu_law, a_law };
struct wav_layout {
    // 8-bit PCM is unsigned_int; 16/24/32-bit PCM signed_int; float 32/64 ieee_float; G.711's
    // 8-bit mu_law and a_law
    wav_sample_kind kind;
    std::uint32_t channels;     // 1 and up
    std::uint32_t sample_bytes; // container size of one sample: 1, 2, 3, 4 or 8
    std::uint32_t sample_rate;  // wav_lowest_rate to wav_highest_rate
    std::uint64_t data_offset;  // where the first frame starts in the file
    std::uint64_t frame_count;  // whole frames in the data chunk
    bool last_frame_cut;        // the data chunk ends inside a frame (that frame is dropped)
};

// Converts `count` whole frames (count * channels * sample_bytes bytes at `frames`) into
// `count` signed 8-bit samples (as unsigned char bit patterns) at `samples`:
//   integers: clamp(floor(S / (C * 2^(b-8)) + 1/2), -128, 127), exactly, where S is the sum of
//             the frame's C values (8-bit ones taken minus 128) and b the sample size in bits;
//   G.711:    each byte decoded to 16-bit linear as G.711 says (mu-law, A-law), then as 16-bit
//             integers;
//   floats:   clamp(floor(128 * S / C + 1/2), -128, 127), exactly, where S is the exact sum of
//             the frame's C values; a NaN among them, or infinities of both signs, gives 0.
// Adds to *clipped the number of float frames whose mix lay beyond full scale (|S| > C,
// infinities included, NaN not).
void wav_decode_frames(const wav_layout &layout, const unsigned char *frames, std::size_t count,
                       unsigned char *samples, std::uint64_t *clipped);

// The same frames mixed but not rounded, for a resampler: `count` values at `values`, each the
// rule's value before its rounding and clamp (S / (C * 2^(b-8)) for integers and G.711,
// 128 S / C for floats, a NaN 0), in units of one step of a signed byte. A float mix beyond
// full scale is clipped to it here (-128 or 128), so that no filter rings with it, and counted
// in *clipped as wav_decode_frames counts it.
void wav_mix_frames(const wav_layout &layout, const unsigned char *frames, std::size_t count,
                    double *values, std::uint64_t *clipped);

#endif
