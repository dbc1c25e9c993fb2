// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// libsoxr, at its high quality, on one channel of doubles: the way back mixes the frames
// first (both steps are linear, so the order gives the same sound), which makes the filter's
// work that of one channel whatever the file holds. One thread: the program runs none.
#include "resampling.h"

#include "wav_reader.h"

#if defined(BATCHWAV_RESAMPLE)
#include <soxr.h>
#endif

std::uint64_t resampled_frames(std::uint64_t frames, std::uint32_t rate) {
    // Below 2^31 frames (the most a sample file holds) at up to 384000 Hz, the product fits.
    const std::uint64_t scaled = frames * wav_wanted_rate;
    return (2 * scaled + rate) / (2 * std::uint64_t{rate});
}

#if defined(BATCHWAV_RESAMPLE)

namespace {

// Of `count` values the resampler gave, those the file is to hold: libsoxr's flush may give a
// frame beyond the count sox gives, which is dropped.
std::size_t hand_out(resampling *state, std::size_t count) {
    const std::uint64_t left = state->wanted - state->made;
    const std::size_t taken = count < left ? count : static_cast<std::size_t>(left);
    state->made += taken;
    return taken;
}

} // namespace

bool resampling_built() {
    return true;
}

bool resampling_begin(resampling *state, std::uint32_t rate, std::uint64_t frames,
                      const char **error) {
    state->wanted = resampled_frames(frames, rate);
    state->made = 0;
    const soxr_io_spec_t formats = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t failure = nullptr;
    state->resampler =
        soxr_create(rate, wav_wanted_rate, 1, &failure, &formats, &quality, &runtime);
    if (state->resampler == nullptr || failure != nullptr) {
        *error = failure != nullptr ? failure : "the resampler could not be made";
        resampling_end(state);
        return false;
    }
    return true;
}

bool resampling_feed(resampling *state, const double *values, std::size_t count, double *resampled,
                     std::size_t *made, const char **error) {
    auto *resampler = static_cast<soxr_t>(state->resampler);
    *made = 0;
    std::size_t taken = 0;
    // libsoxr takes what its output's room allows: the room left is asked of it again until
    // every value is in. It never gives more than the values ask, so the room suffices.
    while (taken < count) {
        std::size_t used = 0;
        std::size_t given = 0;
        const std::size_t room = resampling_room - *made;
        const soxr_error_t failure = soxr_process(resampler, values + taken, count - taken, &used,
                                                  resampled + *made, room, &given);
        if (failure != nullptr || (used == 0 && given == 0)) {
            *error = failure != nullptr ? failure : "the resampler took no more values";
            return false;
        }
        taken += used;
        *made += hand_out(state, given);
    }
    return true;
}

bool resampling_finish(resampling *state, double *resampled, std::size_t *made,
                       const char **error) {
    std::size_t given = 0;
    const soxr_error_t failure = soxr_process(static_cast<soxr_t>(state->resampler), nullptr, 0,
                                              nullptr, resampled, resampling_room, &given);
    if (failure != nullptr) {
        *error = failure;
        return false;
    }
    if (given > 0) {
        *made = hand_out(state, given);
        if (*made > 0 || state->made < state->wanted) {
            return true;
        }
    }
    // The filter is empty. Where its rounding of the length left the file a frame short of the
    // count that the header pass said (and the report gave), that frame is silence.
    std::size_t padded = 0;
    while (state->made < state->wanted && padded < resampling_room) {
        resampled[padded++] = 0;
        ++state->made;
    }
    *made = padded;
    return true;
}

void resampling_end(resampling *state) {
    if (state->resampler != nullptr) {
        soxr_delete(static_cast<soxr_t>(state->resampler));
        state->resampler = nullptr;
    }
}

#else

bool resampling_built() {
    return false;
}

bool resampling_begin(resampling *state, std::uint32_t rate, std::uint64_t frames,
                      const char **error) {
    state->resampler = nullptr;
    state->wanted = resampled_frames(frames, rate);
    state->made = 0;
    *error = "this build of batchwav has no resampler";
    return false;
}

bool resampling_feed(resampling * /*state*/, const double * /*values*/, std::size_t /*count*/,
                     double * /*resampled*/, std::size_t *made, const char **error) {
    *made = 0;
    *error = "this build of batchwav has no resampler";
    return false;
}

bool resampling_finish(resampling * /*state*/, double * /*resampled*/, std::size_t *made,
                       const char **error) {
    *made = 0;
    *error = "this build of batchwav has no resampler";
    return false;
}

void resampling_end(resampling *state) {
    state->resampler = nullptr;
}

#endif
