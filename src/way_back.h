// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The way back's sound: the frames of an accepted WAV file turned into a sample file's signed
// bytes, as -b writes them and as the forward run's check holds a WAV file to its sample file.
// At 22050 Hz the plain way back is the exact rule of wav_frames.h; at another rate the frames
// are mixed and resampled (resampling.h), then rounded by the same rule. The dithered way back
// (--dither) adds triangular dither of one step before that rounding, from a seed of the
// entry's own, so that a file gives the same bytes whatever else the run converts. Both may be
// asked of one file at once: the forward check holds it to either.
#ifndef BATCHWAV_WAY_BACK_H
#define BATCHWAV_WAY_BACK_H

#include "resampling.h"
#include "wav_frames.h"

#include <cstddef>
#include <cstdint>

// The most frames way_back_take takes in one call: of a resampled file, and of one at
// 22050 Hz, which gives one byte a frame.
constexpr std::size_t way_back_block = resampling_block;
constexpr std::size_t way_back_most = std::size_t{1024} * 1024;

// One file on its way back, while it goes.
struct way_back {
    wav_layout layout;
    bool resampled; // at another rate than 22050 Hz
    // The roundings wanted. Either may be dropped while it goes (set false): the forward check
    // drops the one that already differs.
    bool plain;
    bool dithered; // only where dither applies (way_back_dithers)
    std::uint64_t dither_state;
    resampling resampler;
};

// Whether dither applies to a file of `layout`: where its sound is finer than the steps of a
// signed byte, or resampled. An 8-bit mono PCM file at 22050 Hz (the form batchwav writes)
// goes back whole, sample for sample: there is nothing to reduce.
bool way_back_dithers(const wav_layout &layout);

// The frames the sample file of a file of `layout` holds: its own, or as many as resampling
// makes of them.
std::uint64_t way_back_frames(const wav_layout &layout);

// Begins a file of `layout`, the sample file of the entry `name` (whose name seeds the
// dither), with the plain rounding, the dithered one, or both. Dither asked of a file it does
// not apply to is the plain rounding. False, with the resampler's reason in *error, when it
// could not begin (out of memory, or a build without the resampler).
bool way_back_begin(way_back *back, const wav_layout &layout, const char *name, bool plain,
                    bool dithered, const char **error);

// What one call gives: the plain bytes and the dithered ones (each null when it is not
// wanted), `count` of each.
struct way_back_piece {
    const unsigned char *plain;
    const unsigned char *dithered;
    std::size_t count;
};

// Takes `count` whole frames at `frames` (at most way_back_block when resampled,
// else way_back_most) and gives the
// bytes they make so far, valid until the next call. Adds to *clipped the float frames beyond
// full scale, as wav_decode_frames counts them. False, with the resampler's reason, when it
// failed.
bool way_back_take(way_back *back, const unsigned char *frames, std::size_t count,
                   way_back_piece *piece, std::uint64_t *clipped, const char **error);
// After the last frames of a resampled file: the bytes the filter still holds, a piece at a
// time (a count of 0 once all are given). A file at 22050 Hz has none.
bool way_back_finish(way_back *back, way_back_piece *piece, const char **error);
// Frees the resampler; the state may be ended twice, or without a beginning.
void way_back_end(way_back *back);

#endif
