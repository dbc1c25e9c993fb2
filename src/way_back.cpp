// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The way back's frames to bytes: the exact decoding at 22050 Hz, the mix and the resampler
// at another rate, and the dither, a small generator of its own (splitmix64) seeded by the
// entry's name, so that its bytes are the same on every system and in every run.
#include "way_back.h"

#include "wav_reader.h"

#include <cmath>

namespace {

// Memory, not state: each call fills what it gives.
double mixed[way_back_block];
double resampled[resampling_room];
unsigned char plain_bytes[way_back_most];
unsigned char dithered_bytes[way_back_most];

// FNV-1a of the entry's name: a seed of its own, whatever else the run converts.
std::uint64_t seed_of(const char *name) {
    std::uint64_t hash = 0xCBF29CE484222325U;
    for (; *name != '\0'; ++name) {
        hash ^= static_cast<unsigned char>(*name);
        hash *= 0x100000001B3U;
    }
    return hash;
}

// One value of triangular dither, over -1 to 1 step: the sum of two independent uniform values
// of half a step either way, the two halves of one splitmix64 output. Each half is a whole
// number below 2^32, so the sum and its scaling are exact in a double, on any system.
double next_dither(std::uint64_t *state) {
    *state += 0x9E3779B97F4A7C15U;
    std::uint64_t mixed_bits = *state;
    mixed_bits = (mixed_bits ^ (mixed_bits >> 30U)) * 0xBF58476D1CE4E5B9U;
    mixed_bits = (mixed_bits ^ (mixed_bits >> 27U)) * 0x94D049BB133111EBU;
    mixed_bits ^= mixed_bits >> 31U;
    const auto first = static_cast<double>(mixed_bits >> 32U);
    const auto second = static_cast<double>(mixed_bits & 0xFFFFFFFFU);
    return (first + second) * 0x1p-32 - 1.0;
}

// The rule of the way back on a value in steps: floor(v + 1/2), clamped to a signed byte.
unsigned char rounded_s8(double value) {
    const double step = std::floor(value + 0.5);
    const double clamped = step < -128.0 ? -128.0 : step > 127.0 ? 127.0 : step;
    const int whole = static_cast<int>(clamped);
    return static_cast<unsigned char>(whole < 0 ? whole + 256 : whole);
}

// Each value in steps rounded by the rule, into the plain bytes given.
void round_plain(const double *values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        plain_bytes[i] = rounded_s8(values[i]);
    }
}

// Each value with its dither, then rounded, from the `first` of the dithered bytes given on.
void round_dithered(way_back *back, const double *values, std::size_t count, std::size_t first) {
    for (std::size_t i = 0; i < count; ++i) {
        dithered_bytes[first + i] = rounded_s8(values[i] + next_dither(&back->dither_state));
    }
}

// The wanted roundings of `count` values at 22050 Hz.
void round_values(way_back *back, const double *values, std::size_t count) {
    if (back->plain) {
        round_plain(values, count);
    }
    if (back->dithered) {
        round_dithered(back, values, count, 0);
    }
}

way_back_piece piece_of(const way_back &back, std::size_t count) {
    return {back.plain ? plain_bytes : nullptr, back.dithered ? dithered_bytes : nullptr, count};
}

// At 22050 Hz: the plain bytes by the exact rule, the dithered ones from the frames mixed, a
// part at a time. The clipped frames are counted once.
void take_at_rate(way_back *back, const unsigned char *frames, std::size_t count,
                  std::uint64_t *clipped) {
    std::uint64_t mix_clipped = 0;
    if (back->plain) {
        wav_decode_frames(back->layout, frames, count, plain_bytes, clipped);
    }
    if (!back->dithered) {
        return;
    }
    const std::size_t frame_bytes = std::size_t{back->layout.channels} * back->layout.sample_bytes;
    for (std::size_t done = 0; done < count;) {
        const std::size_t left = count - done;
        const std::size_t part = left < way_back_block ? left : way_back_block;
        wav_mix_frames(back->layout, frames + done * frame_bytes, part, mixed, &mix_clipped);
        round_dithered(back, mixed, part, done);
        done += part;
    }
    *clipped += back->plain ? 0 : mix_clipped;
}

} // namespace

bool way_back_dithers(const wav_layout &layout) {
    const bool whole_steps = layout.kind == wav_sample_kind::unsigned_int &&
                             layout.sample_bytes == 1 && layout.channels == 1;
    return !whole_steps || layout.sample_rate != wav_wanted_rate;
}

std::uint64_t way_back_frames(const wav_layout &layout) {
    return layout.sample_rate != wav_wanted_rate
               ? resampled_frames(layout.frame_count, layout.sample_rate)
               : layout.frame_count;
}

bool way_back_begin(way_back *back, const wav_layout &layout, const char *name, bool plain,
                    bool dithered, const char **error) {
    back->layout = layout;
    back->resampled = layout.sample_rate != wav_wanted_rate;
    back->dithered = dithered && way_back_dithers(layout);
    back->plain = plain || (dithered && !back->dithered);
    back->dither_state = seed_of(name);
    back->resampler = {};
    return !back->resampled ||
           resampling_begin(&back->resampler, layout.sample_rate, layout.frame_count, error);
}

bool way_back_take(way_back *back, const unsigned char *frames, std::size_t count,
                   way_back_piece *piece, std::uint64_t *clipped, const char **error) {
    if (!back->resampled) {
        take_at_rate(back, frames, count, clipped);
        *piece = piece_of(*back, count);
        return true;
    }
    wav_mix_frames(back->layout, frames, count, mixed, clipped);
    std::size_t made = 0;
    if (!resampling_feed(&back->resampler, mixed, count, resampled, &made, error)) {
        return false;
    }
    round_values(back, resampled, made);
    *piece = piece_of(*back, made);
    return true;
}

bool way_back_finish(way_back *back, way_back_piece *piece, const char **error) {
    std::size_t made = 0;
    if (back->resampled && !resampling_finish(&back->resampler, resampled, &made, error)) {
        return false;
    }
    round_values(back, resampled, made);
    *piece = piece_of(*back, made);
    return true;
}

void way_back_end(way_back *back) {
    resampling_end(&back->resampler);
}
