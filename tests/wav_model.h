// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// A second, plain model of what the WAV reader accepts and how it turns frames into signed
// 8-bit samples, with the whole file in memory. It is written from the rules, apart from the
// reader, so that the unit tests and the fuzz target can check that the two agree: on every
// accepted file the reader's layout and decoded samples must be the model's, and the model must
// refuse every file that the reader refuses.
#ifndef BATCHWAV_WAV_MODEL_H
#define BATCHWAV_WAV_MODEL_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

struct model_layout {
    bool accepted = false;
    bool is_float = false;
    bool is_unsigned = false; // 8-bit PCM
    bool is_mu_law = false;   // G.711, 8 bits a sample
    bool is_a_law = false;
    std::uint64_t channels = 0;
    std::uint64_t sample_bytes = 0;
    std::uint64_t data_offset = 0;
    std::uint64_t frame_count = 0;
    bool last_frame_cut = false;
};

inline std::uint64_t model_le(const unsigned char *p, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = value * 256 + p[i];
    }
    return value;
}

// Whether the fmt body (`size` bytes of the file at `p`) describes frames the way back takes;
// fills in the sample fields of `out`.
inline bool model_fmt(const unsigned char *p, std::uint64_t size, model_layout &out) {
    std::uint64_t tag = model_le(p, 2);
    if (tag == 0xFFFE) {
        static const unsigned char tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                               0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        if (size < 40 || model_le(p + 26, 2) != 0 || std::memcmp(p + 28, tail, 12) != 0) {
            return false;
        }
        tag = model_le(p + 24, 2);
    }
    const std::uint64_t channels = model_le(p + 2, 2);
    const std::uint64_t rate = model_le(p + 4, 4);
    const std::uint64_t align = model_le(p + 12, 2);
    const std::uint64_t bits = model_le(p + 14, 2);
    const bool pcm_size = bits == 8 || bits == 16 || bits == 24 || bits == 32;
    const bool float_size = bits == 32 || bits == 64;
    const bool g711 = (tag == 6 || tag == 7) && bits == 8;
    if (!((tag == 1 && pcm_size) || (tag == 3 && float_size) || g711)) {
        return false;
    }
    if (channels == 0 || align != channels * (bits / 8) || rate != 22050) {
        return false;
    }
    out.is_float = tag == 3;
    out.is_unsigned = tag == 1 && bits == 8;
    out.is_mu_law = tag == 7;
    out.is_a_law = tag == 6;
    out.channels = channels;
    out.sample_bytes = bits / 8;
    return true;
}

// The verdict on a whole file: walk the chunks in their order until the first fmt and the
// first data chunk are both found, then judge them.
inline model_layout model_scan(const unsigned char *file, std::uint64_t size) {
    model_layout out;
    if (size < 12 || std::memcmp(file, "RIFF", 4) != 0 || std::memcmp(file + 8, "WAVE", 4) != 0) {
        return out;
    }
    bool have_fmt = false;
    bool have_data = false;
    bool fmt_before_data = false;
    std::uint64_t fmt_at = 0;
    std::uint64_t fmt_size = 0;
    std::uint64_t data_at = 0;
    std::uint64_t data_size = 0;
    std::uint64_t at = 12;
    while (!(have_fmt && have_data)) {
        if (at + 8 > size) {
            return out; // the file ended first: something is missing
        }
        const unsigned char *id = file + at;
        const std::uint64_t chunk_size = model_le(file + at + 4, 4);
        const std::uint64_t body = at + 8;
        if (body + chunk_size > size) {
            return out; // truncated, whatever the chunk
        }
        if (!have_fmt && std::memcmp(id, "fmt ", 4) == 0) {
            have_fmt = true;
            fmt_at = body;
            fmt_size = chunk_size;
            fmt_before_data = !have_data;
        } else if (!have_data && std::memcmp(id, "data", 4) == 0) {
            have_data = true;
            data_at = body;
            data_size = chunk_size;
        }
        at = body + chunk_size;
        if (chunk_size % 2 == 1 && at < size) {
            at += 1;
        }
    }
    if (fmt_size < 16 || !model_fmt(file + fmt_at, fmt_size, out)) {
        return out;
    }
    // A data size of 0 with bytes after it, once the fmt chunk is known, is a stream whose size
    // was never written.
    if (data_size == 0 && fmt_before_data && data_at < size) {
        return out;
    }
    const std::uint64_t frame = out.channels * out.sample_bytes;
    out.accepted = true;
    out.data_offset = data_at;
    out.frame_count = data_size / frame;
    out.last_frame_cut = data_size % frame != 0;
    return out;
}

inline model_layout model_scan(const std::vector<unsigned char> &file) {
    return model_scan(file.data(), file.size());
}

// G.711's decoding of one byte to 16-bit linear, by its formulas. mu-law: all bits inverted,
// then a sign bit (set for negative), a segment e and a step m, for 4 * ((2m + 33) * 2^e - 33).
// A-law: the even bits inverted, then a sign bit (set for positive), e and m, for
// 8 * (2m + 1) when e is 0, else 8 * (2m + 33) * 2^(e - 1).
inline long long model_g711(unsigned char code, bool mu_law) {
    const unsigned c = mu_law ? code ^ 0xFFu : code ^ 0x55u;
    const long long e = (c >> 4) & 7;
    const long long m = c & 15;
    const bool sign = (c & 0x80) != 0;
    if (mu_law) {
        const long long magnitude = 4 * ((2 * m + 33) * (1LL << e) - 33);
        return sign ? -magnitude : magnitude;
    }
    const long long magnitude = 8 * (e == 0 ? 2 * m + 1 : (2 * m + 33) * (1LL << (e - 1)));
    return sign ? magnitude : -magnitude;
}

// One frame's signed 8-bit sample, by the rules: integers exactly, floats in double.
inline int model_sample(const model_layout &layout, const unsigned char *frame, bool *clipped) {
    const int b = static_cast<int>(layout.sample_bytes);
    if (layout.is_float) {
        double sum = 0;
        for (std::uint64_t c = 0; c < layout.channels; ++c) {
            const unsigned char *p = frame + c * layout.sample_bytes;
            if (b == 4) {
                const std::uint32_t raw = static_cast<std::uint32_t>(model_le(p, 4));
                float x;
                std::memcpy(&x, &raw, 4);
                sum += x;
            } else {
                const std::uint64_t raw = model_le(p, 8);
                double x;
                std::memcpy(&x, &raw, 8);
                sum += x;
            }
        }
        const double c = static_cast<double>(layout.channels);
        *clipped = !std::isnan(sum) && (sum > c || sum < -c);
        if (std::isnan(sum)) {
            return 0;
        }
        const double v = std::floor(128.0 * sum / c + 0.5);
        return v > 127 ? 127 : v < -128 ? -128 : static_cast<int>(v);
    }
    *clipped = false;
    long long sum = 0;
    const long long half = 1LL << (8 * b - 1);
    const bool g711 = layout.is_mu_law || layout.is_a_law;
    for (std::uint64_t c = 0; c < layout.channels; ++c) {
        long long v = static_cast<long long>(model_le(frame + c * layout.sample_bytes, b));
        if (g711) {
            v = model_g711(static_cast<unsigned char>(v), layout.is_mu_law);
        } else if (layout.is_unsigned) {
            v -= 128;
        } else if (v >= half) {
            v -= 2 * half;
        }
        sum += v;
    }
    // floor(S / D + 1/2): the floor quotient and remainder, then up when the remainder is half
    // of D or more. G.711's values are 16-bit ones.
    const int value_bytes = g711 ? 2 : b;
    const long long d = static_cast<long long>(layout.channels) << (8 * (value_bytes - 1));
    long long q = sum / d;
    long long r = sum % d;
    if (r < 0) {
        q -= 1;
        r += d;
    }
    if (2 * r >= d) {
        q += 1;
    }
    return q > 127 ? 127 : q < -128 ? -128 : static_cast<int>(q);
}

#endif
