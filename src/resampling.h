// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The way back's resampling: a WAV file's mixed frames at its own rate turned into the sample
// files' 22050 Hz by libsoxr at its high quality (SOXR_HQ), a block at a time, so that memory
// stays flat whatever the file's length. Its values, in steps of a signed byte, are rounded by
// the way back (way_back.h), with or without dither. A build without libsoxr has none of it:
// resampling_built says so.
#ifndef BATCHWAV_RESAMPLING_H
#define BATCHWAV_RESAMPLING_H

#include <cstddef>
#include <cstdint>

// The most values resampling_feed takes in one call, and the room it needs for what it gives:
// at most 22050 / 8000 outputs an input, and a few that the filter held back.
constexpr std::size_t resampling_block = 4096;
constexpr std::size_t resampling_room = resampling_block * 3 + 64;

// One file's resampling, while it goes: the resampler, and the frames the sample file holds.
struct resampling {
    void *resampler; // libsoxr's soxr_t
    std::uint64_t wanted;
    std::uint64_t made;
};

// Whether this build resamples (it was built with libsoxr).
bool resampling_built();

// The frames `frames` at `rate` Hz become at 22050 Hz: frames * 22050 / rate rounded to the
// nearest, half up, as sox and libsoxr's own flushing count them.
std::uint64_t resampled_frames(std::uint64_t frames, std::uint32_t rate);

// Begins a file of `frames` frames at `rate` Hz. False, with the library's reason in *error,
// when it could not (it is out of memory, or not in this build).
bool resampling_begin(resampling *state, std::uint32_t rate, std::uint64_t frames,
                      const char **error);
// Takes `count` (at most resampling_block) mixed values, in steps of a signed byte, and puts
// the values at 22050 Hz they give so far at `resampled` (resampling_room of them at most),
// *made of them, never beyond the `wanted` frames. False, with the library's reason, when it
// failed.
bool resampling_feed(resampling *state, const double *values, std::size_t count, double *resampled,
                     std::size_t *made, const char **error);
// After the last values: the values the filter still holds, up to resampling_room at a time at
// `resampled` (*made; 0 once all are given), so that the file holds `wanted` frames.
bool resampling_finish(resampling *state, double *resampled, std::size_t *made, const char **error);
// Frees the resampler; the state may be ended twice, or without a beginning.
void resampling_end(resampling *state);

#endif
