// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// A second, plain model of what the WAV reader accepts and how it turns frames into signed
// 8-bit samples, with the whole file in memory. It is written from the rules, apart from the
// reader, so that the unit tests and the fuzz target can check that the two agree: on every
// accepted file the reader's layout and decoded samples must be the model's, and the model must
// refuse every file that the reader refuses.
#ifndef BATCHWAV_WAV_MODEL_H
#define BATCHWAV_WAV_MODEL_H

#include <algorithm>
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
    std::uint64_t rate = 0; // 8000 to 384000 Hz: another is resampled to 22050 Hz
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
        const std::uint64_t valid_bits = model_le(p + 18, 2);
        if (valid_bits == 0 || valid_bits > model_le(p + 14, 2)) {
            return false;
        }
    }
    // IBM's numbers for G.711 are the standard ones.
    tag = tag == 0x0101 ? 7 : tag == 0x0102 ? 6 : tag;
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
    if (channels == 0 || align != channels * (bits / 8) || rate < 8000 || rate > 384000) {
        return false;
    }
    out.is_float = tag == 3;
    out.is_unsigned = tag == 1 && bits == 8;
    out.is_mu_law = tag == 7;
    out.is_a_law = tag == 6;
    out.channels = channels;
    out.sample_bytes = bits / 8;
    out.rate = rate;
    return true;
}

// Whether the bytes from `at` on are chunks up to the end of the file (the last one's pad byte
// may be missing), every id printable.
inline bool model_chunks_to_the_end(const unsigned char *file, std::uint64_t size,
                                    std::uint64_t at) {
    while (at < size) {
        if (size - at < 8) {
            return false;
        }
        for (int i = 0; i < 4; ++i) {
            if (file[at + i] < 0x20 || file[at + i] > 0x7E) {
                return false;
            }
        }
        const std::uint64_t chunk_size = model_le(file + at + 4, 4);
        if (chunk_size > size - at - 8) {
            return false;
        }
        at += 8 + chunk_size + (chunk_size % 2);
    }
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
    // was never written, unless those bytes are whole chunks to the end of the file, each with
    // an id of printable characters: then the sound is empty.
    if (data_size == 0 && fmt_before_data && !model_chunks_to_the_end(file, size, data_at)) {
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

// ---- The float rule, exactly ----
// Natural numbers in base 2^32, least significant word first, `size` words in use: up to 2304
// bits, for a frame's sum in units of 2^-1126 at the finest (a double is m 2^(e - 53) with m
// of 53 bits and e >= -1073) needs 2166.
constexpr int model_big_words = 72;
struct model_big {
    int size = 0;                     // the words above are 0, and left unset
    std::uint32_t w[model_big_words]; // set up to size
};

inline std::uint32_t model_word(const model_big &a, int i) {
    return i < a.size ? a.w[i] : 0;
}

inline void model_trim(model_big &a) {
    while (a.size > 0 && a.w[a.size - 1] == 0) {
        --a.size;
    }
}

inline int model_compare(const model_big &a, const model_big &b) {
    if (a.size != b.size) {
        return a.size < b.size ? -1 : 1;
    }
    for (int i = a.size - 1; i >= 0; --i) {
        if (a.w[i] != b.w[i]) {
            return a.w[i] < b.w[i] ? -1 : 1;
        }
    }
    return 0;
}

inline model_big model_plus(const model_big &a, const model_big &b) {
    model_big out;
    out.size = std::min(model_big_words, std::max(a.size, b.size) + 1);
    std::uint64_t carry = 0;
    for (int i = 0; i < out.size; ++i) {
        const std::uint64_t digit = std::uint64_t{model_word(a, i)} + model_word(b, i) + carry;
        out.w[i] = static_cast<std::uint32_t>(digit);
        carry = digit >> 32;
    }
    model_trim(out);
    return out;
}

// a - b, for a >= b.
inline model_big model_minus(const model_big &a, const model_big &b) {
    model_big out;
    out.size = a.size;
    std::int64_t borrow = 0;
    for (int i = 0; i < out.size; ++i) {
        const std::int64_t digit = std::int64_t{a.w[i]} - model_word(b, i) - borrow;
        borrow = digit < 0 ? 1 : 0;
        out.w[i] = static_cast<std::uint32_t>(digit + borrow * (std::int64_t{1} << 32));
    }
    model_trim(out);
    return out;
}

// a * 2^k; nothing is lost for the numbers here.
inline model_big model_shifted_up(const model_big &a, int k) {
    model_big out;
    const int words = k / 32;
    const int bits = k % 32;
    out.size = std::min(model_big_words, a.size + words + 1);
    for (int i = out.size - 1; i >= words; --i) {
        std::uint64_t digit = std::uint64_t{model_word(a, i - words)} << bits;
        if (bits > 0 && i - words - 1 >= 0) {
            digit |= model_word(a, i - words - 1) >> (32 - bits);
        }
        out.w[i] = static_cast<std::uint32_t>(digit);
    }
    for (int i = 0; i < words && i < out.size; ++i) {
        out.w[i] = 0;
    }
    model_trim(out);
    return out;
}

// m * 2^shift.
inline model_big model_scaled(std::uint64_t m, int shift) {
    model_big out;
    out.size = 2;
    out.w[0] = static_cast<std::uint32_t>(m);
    out.w[1] = static_cast<std::uint32_t>(m >> 32);
    return model_shifted_up(out, shift);
}

// floor(a / 2^k), and whether any bit below 2^k was set.
inline model_big model_shifted_down(const model_big &a, int k, bool *remainder) {
    model_big out;
    const int words = k / 32;
    const int bits = k % 32;
    *remainder = false;
    for (int i = 0; i < words && i < a.size; ++i) {
        *remainder = *remainder || a.w[i] != 0;
    }
    if (words >= a.size) {
        return out;
    }
    *remainder = *remainder || (bits > 0 && (a.w[words] & ((std::uint32_t{1} << bits) - 1)) != 0);
    out.size = a.size - words;
    for (int i = 0; i < out.size; ++i) {
        std::uint64_t digit = a.w[i + words] >> bits;
        if (bits > 0 && i + words + 1 < a.size) {
            digit |= std::uint64_t{a.w[i + words + 1]} << (32 - bits);
        }
        out.w[i] = static_cast<std::uint32_t>(digit);
    }
    model_trim(out);
    return out;
}

// floor(a / d), and whether it left a remainder.
inline model_big model_divided(const model_big &a, std::uint32_t d, bool *remainder) {
    model_big out;
    out.size = a.size;
    std::uint64_t rest = 0;
    for (int i = a.size - 1; i >= 0; --i) {
        const std::uint64_t digit = (rest << 32) | a.w[i];
        out.w[i] = static_cast<std::uint32_t>(digit / d);
        rest = digit % d;
    }
    model_trim(out);
    *remainder = rest != 0;
    return out;
}

// A signed number, as a sign and a magnitude.
struct model_signed {
    bool negative = false;
    model_big magnitude;
};

// floor(x / 2^k) and then floor of that by d: floors of negative numbers go down.
inline model_signed model_floor_quotient(const model_signed &x, int k, std::uint32_t d) {
    bool remainder = false;
    model_signed out{x.negative, model_shifted_down(x.magnitude, k, &remainder)};
    const model_big one = model_scaled(1, 0);
    if (out.negative && remainder) {
        out.magnitude = model_plus(out.magnitude, one);
    }
    out.magnitude = model_divided(out.magnitude, d, &remainder);
    if (out.negative && remainder) {
        out.magnitude = model_plus(out.magnitude, one);
    }
    return out;
}

// The float rule on `count` values: clamp(floor(128 S / C + 1/2), -128, 127) for their exact
// sum S, and clipped when |S| > C; a NaN among them, or both infinities, gives 0. Each finite
// x is m 2^(e - 53) for an integer m below 2^53; in units of 2^E, E the least of the e - 53 and
// 0, S is an integer N, and the sample is floor(floor(P / 2^(1 - E)) / C) for
// P = 256 N + C 2^-E.
inline int model_float_rule(const double *values, std::uint64_t count, bool *clipped) {
    bool not_a_number = false;
    bool plus_infinity = false;
    bool minus_infinity = false;
    struct part {
        bool negative;
        std::uint64_t m;
        int e;
    };
    std::vector<part> parts;
    int unit = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const double x = values[i];
        if (std::isnan(x)) {
            not_a_number = true;
        } else if (std::isinf(x)) {
            (x > 0 ? plus_infinity : minus_infinity) = true;
        } else if (x != 0) {
            int e = 0;
            const double f = std::frexp(std::fabs(x), &e); // |x| = f 2^e, f in [1/2, 1)
            parts.push_back({x < 0, static_cast<std::uint64_t>(std::ldexp(f, 53)), e - 53});
            unit = std::min(unit, e - 53);
        }
    }
    *clipped = false;
    if (not_a_number || (plus_infinity && minus_infinity)) {
        return 0;
    }
    if (plus_infinity || minus_infinity) {
        *clipped = true;
        return plus_infinity ? 127 : -128;
    }
    model_big positive;
    model_big negative;
    for (const part &p : parts) {
        model_big &side = p.negative ? negative : positive;
        side = model_plus(side, model_scaled(p.m, p.e - unit));
    }
    const bool sum_negative = model_compare(negative, positive) > 0;
    const model_big n =
        sum_negative ? model_minus(negative, positive) : model_minus(positive, negative);
    const model_big full_scale = model_scaled(count, -unit);
    *clipped = model_compare(n, full_scale) > 0;
    const model_big scaled_n = model_shifted_up(n, 8);
    model_signed p;
    if (!sum_negative) {
        p.magnitude = model_plus(scaled_n, full_scale);
    } else if (model_compare(scaled_n, full_scale) > 0) {
        p.negative = true;
        p.magnitude = model_minus(scaled_n, full_scale);
    } else {
        p.magnitude = model_minus(full_scale, scaled_n);
    }
    const model_signed q = model_floor_quotient(p, 1 - unit, static_cast<std::uint32_t>(count));
    const std::uint32_t low = model_word(q.magnitude, 0);
    const long long value = q.magnitude.size > 1 || low > 1000 ? 1000 : static_cast<long long>(low);
    const long long v = q.negative ? -value : value;
    return v > 127 ? 127 : v < -128 ? -128 : static_cast<int>(v);
}

// One frame's signed 8-bit sample, by the rules, exactly.
inline int model_sample(const model_layout &layout, const unsigned char *frame, bool *clipped) {
    const int b = static_cast<int>(layout.sample_bytes);
    if (layout.is_float) {
        std::vector<double> values;
        for (std::uint64_t c = 0; c < layout.channels; ++c) {
            const unsigned char *p = frame + c * layout.sample_bytes;
            if (b == 4) {
                const std::uint32_t raw = static_cast<std::uint32_t>(model_le(p, 4));
                float x;
                std::memcpy(&x, &raw, 4);
                values.push_back(x);
            } else {
                const std::uint64_t raw = model_le(p, 8);
                double x;
                std::memcpy(&x, &raw, 8);
                values.push_back(x);
            }
        }
        return model_float_rule(values.data(), values.size(), clipped);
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
