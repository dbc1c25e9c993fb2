// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// libFuzzer target of the WAV reader: every input is a whole file, scanned through the step
// protocol as the way back reads it. Each must end in a verdict (accepted with a layout that
// fits the file, or refused with a reason) within a bounded number of steps, agree with the
// plain model of ../wav_model.h, and decode as the model does. The same bytes are scanned once
// more as the start of a file that is longer than what can be read (a file cut while read),
// which must still end in a verdict. Any disagreement aborts, which libFuzzer reports.
#include "../../src/wav_reader.h"
#include "../wav_model.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void fail(const char *what) {
    std::fprintf(stderr, "wav_reader_fuzz: %s\n", what);
    std::abort();
}

void check(bool ok, const char *what) {
    if (!ok) {
        fail(what);
    }
}

// Scans `data` as a file of `file_size` bytes; the bytes past `size` cannot be read.
wav_step scan(const unsigned char *data, std::size_t size, std::uint64_t file_size,
              wav_scan *state) {
    static unsigned char buffer[wav_scan_max_want];
    wav_step step = wav_scan_begin(state, file_size);
    // Every step moves past at least one chunk header of 8 bytes, or reads the fmt body.
    const std::uint64_t most_steps = 2 * (file_size / 8) + 4;
    std::uint64_t steps = 0;
    while (step == wav_step::need_bytes) {
        check(++steps <= most_steps, "the reader keeps asking");
        check(state->want_size > 0 && state->want_size <= wav_scan_max_want, "want_size");
        check(state->want_offset < file_size && state->want_size <= file_size - state->want_offset,
              "asks past the end");
        std::size_t got = 0;
        if (state->want_offset < size) {
            const std::size_t left = size - static_cast<std::size_t>(state->want_offset);
            got = left < state->want_size ? left : state->want_size;
            std::memcpy(buffer, data + state->want_offset, got);
        }
        // Bytes beyond what was read are poison: the reader must not look at them.
        std::memset(buffer + got, 0xA5, sizeof buffer - got);
        step = wav_scan_give(state, buffer, got);
    }
    check(step == wav_step::accepted || step == wav_step::refused, "no verdict");
    if (step == wav_step::refused) {
        const std::size_t length = strnlen(state->reason, sizeof state->reason);
        check(length > 0 && length < sizeof state->reason, "a refusal without a reason");
        check(state->reason[length - 1] != '\n', "a reason with a line end");
        check(state->refusal != wav_refusal::none, "a refusal of no kind");
    }
    check(step == wav_step::refused || state->refusal == wav_refusal::none,
          "a verdict of accepted with a refusal");
    check(state->refusal == wav_refusal::rate || state->refused_rate == 0,
          "a rate handed on with a refusal of another kind");
    if (step == wav_step::refused && state->refusal == wav_refusal::raw_frames) {
        // The frames a command would read raw lie in the file.
        const wav_layout &l = state->layout;
        const std::uint64_t frame = std::uint64_t{l.channels} * l.sample_bytes;
        check(l.channels >= 1 && frame > 0 && l.frame_count > 0, "raw frames of no layout");
        check(l.data_offset <= file_size && l.frame_count <= (file_size - l.data_offset) / frame,
              "raw frames past the end of the file");
    }
    if (step == wav_step::accepted) {
        const wav_layout &l = state->layout;
        check(l.channels >= 1 && l.sample_rate >= wav_lowest_rate &&
                  l.sample_rate <= wav_highest_rate,
              "layout fields");
        const std::uint64_t frame = std::uint64_t{l.channels} * l.sample_bytes;
        check(l.data_offset <= file_size && l.frame_count <= (file_size - l.data_offset) / frame,
              "frames past the end of the file");
    }
    return step;
}

bool same_layout(const wav_layout &l, const model_layout &m) {
    const bool kind = m.is_float      ? l.kind == wav_sample_kind::ieee_float
                      : m.is_mu_law   ? l.kind == wav_sample_kind::mu_law
                      : m.is_a_law    ? l.kind == wav_sample_kind::a_law
                      : m.is_unsigned ? l.kind == wav_sample_kind::unsigned_int
                                      : l.kind == wav_sample_kind::signed_int;
    return kind && l.channels == m.channels && l.sample_bytes == m.sample_bytes &&
           l.data_offset == m.data_offset && l.frame_count == m.frame_count &&
           l.last_frame_cut == m.last_frame_cut && l.sample_rate == m.rate;
}

void check_decoding(const unsigned char *data, const wav_layout &l, const model_layout &m) {
    const std::size_t frame = l.channels * l.sample_bytes;
    const std::size_t count = l.frame_count < 4096 ? static_cast<std::size_t>(l.frame_count) : 4096;
    std::vector<unsigned char> samples(count);
    std::uint64_t clipped = 0;
    wav_decode_frames(l, data + l.data_offset, count, samples.data(), &clipped);
    std::uint64_t model_clipped = 0;
    for (std::size_t f = 0; f < count; ++f) {
        bool c = false;
        const int want = model_sample(m, data + l.data_offset + f * frame, &c);
        model_clipped += c ? 1 : 0;
        check(static_cast<signed char>(samples[f]) == want, "a sample differs from the model's");
    }
    check(clipped == model_clipped, "the clipped count differs from the model's");
    // What a resampler is given: an integer frame's mix, rounded as the rule rounds, is its
    // sample; a float one lies within full scale.
    std::vector<double> mixed(count);
    std::uint64_t mixed_clipped = 0;
    wav_mix_frames(l, data + l.data_offset, count, mixed.data(), &mixed_clipped);
    for (std::size_t f = 0; f < count; ++f) {
        check(mixed[f] >= -128.0 && mixed[f] <= 128.0, "a mix beyond full scale");
        if (l.kind != wav_sample_kind::ieee_float) {
            const double step = std::floor(mixed[f] + 0.5);
            const double want = step > 127.0 ? 127.0 : step;
            check(static_cast<signed char>(samples[f]) == static_cast<int>(want),
                  "a mix that rounds to another sample");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size) {
    wav_scan state;
    const wav_step step = scan(data, size, size, &state);
    const model_layout model = model_scan(data, size);
    check((step == wav_step::accepted) == model.accepted, "the reader and the model disagree");
    if (step == wav_step::accepted) {
        check(same_layout(state.layout, model), "the layout differs from the model's");
        check_decoding(data, state.layout, model);
    }
    // The same bytes as the start of a longer file, cut when read.
    const std::uint64_t longer = size + 1 + (size > 0 ? data[0] : 0) * std::uint64_t{4099};
    scan(data, size, longer, &state);
    return 0;
}
