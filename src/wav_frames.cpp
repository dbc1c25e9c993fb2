// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The frame decoder of the way back: integer frames by exact integer arithmetic (G.711's bytes
// by their 16-bit linear values), float frames by the rule computed exactly (in double where
// its rounding cannot matter), each frame's mix clamped to a signed byte.
#include "wav_frames.h"

#include <cmath>
#include <cstring>

namespace {

// One integer sample of `Bytes` bytes, little-endian: 8-bit ones are unsigned and taken minus
// 128, the others two's complement.
template <std::uint32_t Bytes> std::int64_t load_int(const unsigned char *bytes, bool is_unsigned) {
    std::uint32_t raw = bytes[0];
    for (std::uint32_t i = 1; i < Bytes; ++i) {
        raw |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    }
    const std::int64_t half = std::int64_t{1} << (8 * Bytes - 1);
    return is_unsigned ? std::int64_t{raw} - half : (std::int64_t{raw} ^ half) - half;
}

unsigned char clamped_s8(std::int64_t value) {
    const std::int64_t clamped = value < -128 ? -128 : value > 127 ? 127 : value;
    return static_cast<unsigned char>(clamped & 0xFF);
}

// G.711's 16-bit linear value of a mu-law byte: stored inverted, it holds a sign, a 3-bit
// exponent and a 4-bit mantissa, for +-(((mantissa << 3) + 0x84) << exponent) - 0x84.
constexpr std::int16_t mu_law_linear(unsigned byte) {
    const unsigned inverted = ~byte & 0xFFU;
    const unsigned exponent = (inverted >> 4) & 7U;
    const int magnitude = static_cast<int>((((inverted & 0x0FU) << 3) + 0x84U) << exponent) - 0x84;
    return static_cast<std::int16_t>((inverted & 0x80U) != 0 ? -magnitude : magnitude);
}

// G.711's 16-bit linear value of an A-law byte: its even bits stored inverted, it holds a sign
// (set for positive values), a 3-bit segment and a 4-bit step.
constexpr std::int16_t a_law_linear(unsigned byte) {
    const unsigned toggled = (byte ^ 0x55U) & 0xFFU;
    const unsigned segment = (toggled >> 4) & 7U;
    unsigned magnitude = ((toggled & 0x0FU) << 4) + 8;
    if (segment > 0) {
        magnitude = (magnitude + 0x100U) << (segment - 1);
    }
    const int value = static_cast<int>(magnitude);
    return static_cast<std::int16_t>((toggled & 0x80U) != 0 ? value : -value);
}

struct g711_table {
    std::int16_t linear[256];
};

constexpr g711_table g711_table_of(std::int16_t (*decode)(unsigned)) {
    g711_table table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        table.linear[byte] = decode(byte);
    }
    return table;
}

constexpr g711_table mu_law_table = g711_table_of(mu_law_linear);
constexpr g711_table a_law_table = g711_table_of(a_law_linear);

// Integer frames: the exact floor((2S + D) / 2D) with D = C * 2^(8 * (ValueBytes - 1)), for
// values of ValueBytes bytes that `load` reads from Stride bytes each, by a shift when 2D is a
// power of two (1, 2, 4, 8... channels) and by a division otherwise. The sizes are constants
// here, so that the common shapes compile to tight loops; so is the number of channels, when
// Channels is not 0 (mono and stereo, which a forward run over richer WAV files decodes whole).
template <std::uint32_t Stride, std::uint32_t ValueBytes, std::uint32_t Channels, typename Load>
void decode_mixed(const wav_layout &layout, const unsigned char *frames, std::size_t count,
                  unsigned char *samples, Load load) {
    const std::uint32_t channels = Channels != 0 ? Channels : layout.channels;
    const std::int64_t divisor = std::int64_t{channels} << (8 * (ValueBytes - 1));
    const std::int64_t twice = 2 * divisor;
    const bool power_of_two = (twice & (twice - 1)) == 0;
    int shift = 0;
    while (power_of_two && (std::int64_t{1} << shift) < twice) {
        ++shift;
    }
    // Sums lie within +-2^47 (65535 channels of 32 bits); the bias makes them positive for the
    // shift and is a multiple of every power-of-two divisor there can be.
    const std::uint64_t bias = std::uint64_t{1} << 60;
    const std::int64_t unbias = static_cast<std::int64_t>(bias >> shift);
    for (std::size_t frame = 0; frame < count; ++frame) {
        std::int64_t sum = 0;
        for (std::uint32_t channel = 0; channel < channels; ++channel) {
            sum += load(frames);
            frames += Stride;
        }
        const std::int64_t numerator = 2 * sum + divisor;
        std::int64_t rounded;
        if (power_of_two) {
            const std::uint64_t positive = static_cast<std::uint64_t>(numerator) + bias;
            rounded = static_cast<std::int64_t>(positive >> shift) - unbias;
        } else {
            rounded = numerator / twice - (numerator % twice < 0 ? 1 : 0);
        }
        samples[frame] = clamped_s8(rounded);
    }
}

// Mono and stereo integers of up to 24 bits, the shapes editors save most: the same rule, in
// 32 bits, where these sums fit (within +-2^25), with every size a constant, so that the
// compiler may take several frames a step. 8-bit values are unsigned, the others two's
// complement.
template <std::uint32_t Bytes, std::uint32_t Channels>
void decode_narrow(const unsigned char *frames, std::size_t count, unsigned char *samples) {
    constexpr int shift = 8 * static_cast<int>(Bytes - 1) + (Channels == 1 ? 1 : 2);
    constexpr std::int32_t divisor = std::int32_t{1} << (shift - 1);
    constexpr std::uint32_t bias = std::uint32_t{1} << 30U; // a multiple of 2^shift
    constexpr auto unbias = static_cast<std::int32_t>(bias >> static_cast<unsigned>(shift));
    constexpr std::int32_t half = std::int32_t{1} << (8 * Bytes - 1);
    for (std::size_t frame = 0; frame < count; ++frame) {
        std::int32_t sum = 0;
        for (std::uint32_t channel = 0; channel < Channels; ++channel) {
            const unsigned char *value = frames + (frame * Channels + channel) * Bytes;
            std::int32_t raw = value[0];
            for (std::uint32_t i = 1; i < Bytes; ++i) {
                raw += static_cast<std::int32_t>(value[i]) << (8 * i);
            }
            sum += Bytes == 1 ? raw - half : (raw ^ half) - half;
        }
        const std::uint32_t positive = static_cast<std::uint32_t>(2 * sum + divisor) + bias;
        std::int32_t rounded = static_cast<std::int32_t>(positive >> static_cast<unsigned>(shift));
        rounded -= unbias;
        rounded = rounded < -128 ? -128 : rounded > 127 ? 127 : rounded;
        samples[frame] = static_cast<unsigned char>(rounded + 256 * (rounded < 0 ? 1 : 0));
    }
}

// The narrow shapes; false for the others.
bool decode_narrow_shape(const wav_layout &layout, const unsigned char *frames, std::size_t count,
                         unsigned char *samples) {
    const std::uint32_t shape = layout.sample_bytes * 10 + layout.channels;
    switch (shape) {
    case 12:
        decode_narrow<1, 2>(frames, count, samples);
        return true;
    case 21:
        decode_narrow<2, 1>(frames, count, samples);
        return true;
    case 22:
        decode_narrow<2, 2>(frames, count, samples);
        return true;
    case 31:
        decode_narrow<3, 1>(frames, count, samples);
        return true;
    case 32:
        decode_narrow<3, 2>(frames, count, samples);
        return true;
    default:
        return false;
    }
}

template <std::uint32_t Bytes>
void decode_int_sized(const wav_layout &layout, const unsigned char *frames, std::size_t count,
                      unsigned char *samples) {
    const bool is_unsigned = layout.kind == wav_sample_kind::unsigned_int;
    const auto load = [is_unsigned](const unsigned char *sample) {
        return load_int<Bytes>(sample, is_unsigned);
    };
    if (layout.channels == 1) {
        decode_mixed<Bytes, Bytes, 1>(layout, frames, count, samples, load);
    } else if (layout.channels == 2) {
        decode_mixed<Bytes, Bytes, 2>(layout, frames, count, samples, load);
    } else {
        decode_mixed<Bytes, Bytes, 0>(layout, frames, count, samples, load);
    }
}

// G.711 frames: each byte's 16-bit linear value, then the rule of 16-bit integers.
void decode_g711_frames(const wav_layout &layout, const unsigned char *frames, std::size_t count,
                        unsigned char *samples) {
    const std::int16_t *linear =
        layout.kind == wav_sample_kind::mu_law ? mu_law_table.linear : a_law_table.linear;
    decode_mixed<1, 2, 0>(layout, frames, count, samples, [linear](const unsigned char *sample) {
        return std::int64_t{linear[*sample]};
    });
}

void decode_int_frames(const wav_layout &layout, const unsigned char *frames, std::size_t count,
                       unsigned char *samples) {
    if (layout.sample_bytes == 1 && layout.channels == 1 &&
        layout.kind == wav_sample_kind::unsigned_int) {
        // u - 128 is already whole: the converter's own files come back by a flip of the top bit.
        for (std::size_t frame = 0; frame < count; ++frame) {
            samples[frame] = static_cast<unsigned char>(frames[frame] ^ 0x80);
        }
        return;
    }
    if (decode_narrow_shape(layout, frames, count, samples)) {
        return;
    }
    switch (layout.sample_bytes) {
    case 1:
        decode_int_sized<1>(layout, frames, count, samples);
        break;
    case 2:
        decode_int_sized<2>(layout, frames, count, samples);
        break;
    case 3:
        decode_int_sized<3>(layout, frames, count, samples);
        break;
    default:
        decode_int_sized<4>(layout, frames, count, samples);
        break;
    }
}

// The `Bytes` bytes at `bytes`, little-endian.
template <std::uint32_t Bytes> std::uint64_t load_bits(const unsigned char *bytes) {
    std::uint64_t raw = 0;
    for (std::uint32_t i = 0; i < Bytes; ++i) {
        raw |= std::uint64_t{bytes[i]} << (8 * i);
    }
    return raw;
}

double load_float(const unsigned char *sample, std::uint32_t bytes) {
    if (bytes == 4) {
        const auto raw = static_cast<std::uint32_t>(load_bits<4>(sample));
        float value;
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }
    const std::uint64_t raw = load_bits<8>(sample);
    double value;
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

// ---- Floats: the rule exactly ----
//
// A double is m * 2^e with m < 2^53 and e >= -1074, so the sum of a frame's values is an
// integer N of units of 2^-1074, held here in two's complement in 64-bit limbs: 65535 values
// below 2^1024 need 2114 bits and a sign.
constexpr int exact_limbs = 36;
struct exact_sum {
    std::uint64_t limb[exact_limbs];
};

// Adds `mantissa` * 2^shift to `sum`, or subtracts it when `negative`.
void add_scaled(exact_sum *sum, std::uint64_t mantissa, int shift, bool negative) {
    const int first = shift / 64;
    const int offset = shift % 64;
    const std::uint64_t parts[2] = {mantissa << offset,
                                    offset == 0 ? 0 : mantissa >> (64 - offset)};
    bool carry = false; // or the borrow, when subtracting
    for (int i = first; i < exact_limbs && (i - first < 2 || carry); ++i) {
        const std::uint64_t part = i - first < 2 ? parts[i - first] : 0;
        const std::uint64_t old = sum->limb[i];
        if (negative) {
            const std::uint64_t taken = old - part;
            sum->limb[i] = taken - (carry ? 1 : 0);
            carry = old < part || (carry && taken == 0);
        } else {
            const std::uint64_t added = old + part;
            sum->limb[i] = added + (carry ? 1 : 0);
            carry = added < old || (carry && sum->limb[i] == 0);
        }
    }
}

// The sign of N - factor * 2^shift: -1, 0 or 1.
int compared(const exact_sum &sum, std::int64_t factor, int shift) {
    exact_sum bound{};
    add_scaled(&bound, static_cast<std::uint64_t>(factor < 0 ? -factor : factor), shift,
               factor < 0);
    const bool sum_negative = (sum.limb[exact_limbs - 1] >> 63) != 0;
    const bool bound_negative = (bound.limb[exact_limbs - 1] >> 63) != 0;
    if (sum_negative != bound_negative) {
        return sum_negative ? -1 : 1;
    }
    // Of one sign, two's complement numbers compare as their bits do.
    for (int i = exact_limbs - 1; i >= 0; --i) {
        if (sum.limb[i] != bound.limb[i]) {
            return sum.limb[i] > bound.limb[i] ? 1 : -1;
        }
    }
    return 0;
}

struct float_verdict {
    std::int64_t sample; // before the clamp
    bool clipped;
};

// The rule on the exact sum of the frame's values: NaN (a NaN among them, or both infinities)
// gives 0; otherwise the sample is the largest k with 128 S / C + 1/2 >= k, that is
// 256 S >= (2k - 1) C, or N >= (2k - 1) C 2^1066; clipped when |S| > C.
float_verdict exact_float_verdict(const unsigned char *frame, std::uint32_t channels,
                                  std::uint32_t bytes) {
    exact_sum sum{};
    bool not_a_number = false;
    bool plus_infinity = false;
    bool minus_infinity = false;
    for (std::uint32_t channel = 0; channel < channels; ++channel, frame += bytes) {
        const double value = load_float(frame, bytes);
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        const bool negative = (bits >> 63) != 0;
        const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
        const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
        if (exponent == 0x7FF) {
            not_a_number = not_a_number || fraction != 0;
            plus_infinity = plus_infinity || (fraction == 0 && !negative);
            minus_infinity = minus_infinity || (fraction == 0 && negative);
        } else if (exponent == 0) {
            add_scaled(&sum, fraction, 0, negative); // subnormal: fraction * 2^-1074
        } else {
            add_scaled(&sum, fraction | std::uint64_t{1} << 52, exponent - 1, negative);
        }
    }
    if (not_a_number || (plus_infinity && minus_infinity)) {
        return {0, false};
    }
    if (plus_infinity || minus_infinity) {
        return {plus_infinity ? 127 : -128, true};
    }
    const std::int64_t scale = channels;
    const bool clipped = compared(sum, scale, 1074) > 0 || compared(sum, -scale, 1074) < 0;
    std::int64_t low = -128; // taken as reached: the clamp
    std::int64_t high = 128; // taken as not reached: the clamp
    while (high - low > 1) {
        const std::int64_t middle = low + (high - low) / 2;
        if (compared(sum, (2 * middle - 1) * scale, 1066) >= 0) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return {low, clipped};
}

// The rule in double, and whether its rounding errors, bounded here, cannot have changed the
// sample or the clip: the sum s of C values is off by at most (C - 1) 2^-53 times the sum of
// their magnitudes A, and v = 128 s / C + 1/2 by at most 2^-52 (128 A + |v|). The bounds used
// are 4 times those; near them, the exact rule decides.
bool quick_float_verdict(double sum, double magnitude, double channels, float_verdict *verdict) {
    if (!(magnitude < 0x1p900)) {
        return false; // a NaN, an infinity, or sums that could overflow
    }
    const double beyond = std::fabs(sum) - channels;
    const double sum_error = (channels - 1) * magnitude * 0x1p-51;
    if (sum_error > 0 && beyond <= sum_error && beyond >= -sum_error) {
        return false;
    }
    verdict->clipped = beyond > sum_error;
    const double value = 128.0 * sum / channels + 0.5;
    const double error = 0x1p-50 * (128.0 * magnitude + std::fabs(value));
    if (value - error >= 127.0) {
        verdict->sample = 127;
        return true;
    }
    if (value + error < -127.0) {
        verdict->sample = -128;
        return true;
    }
    const double below = std::floor(value);
    if (value - below <= error || below + 1.0 - value <= error) {
        return false;
    }
    verdict->sample = static_cast<std::int64_t>(below);
    return true;
}

void decode_float_frames(const wav_layout &layout, const unsigned char *frames, std::size_t count,
                         unsigned char *samples, std::uint64_t *clipped) {
    const std::uint32_t bytes = layout.sample_bytes;
    const double channels = layout.channels;
    for (std::size_t frame = 0; frame < count; ++frame) {
        const unsigned char *start = frames;
        double sum = 0;
        double magnitude = 0;
        for (std::uint32_t channel = 0; channel < layout.channels; ++channel) {
            const double value = load_float(frames, bytes);
            sum += value;
            magnitude += std::fabs(value);
            frames += bytes;
        }
        float_verdict verdict{};
        if (!quick_float_verdict(sum, magnitude, channels, &verdict)) {
            verdict = exact_float_verdict(start, layout.channels, bytes);
        }
        *clipped += verdict.clipped ? 1 : 0;
        samples[frame] = clamped_s8(verdict.sample);
    }
}

// One integer or G.711 frame's sum S of its channels' values, the 8-bit ones taken minus 128.
std::int64_t int_frame_sum(const wav_layout &layout, const unsigned char *frame) {
    const bool is_unsigned = layout.kind == wav_sample_kind::unsigned_int;
    std::int64_t sum = 0;
    for (std::uint32_t channel = 0; channel < layout.channels; ++channel) {
        const unsigned char *sample = frame + std::size_t{channel} * layout.sample_bytes;
        switch (layout.kind == wav_sample_kind::mu_law  ? 5U
                : layout.kind == wav_sample_kind::a_law ? 6U
                                                        : layout.sample_bytes) {
        case 1:
            sum += load_int<1>(sample, is_unsigned);
            break;
        case 2:
            sum += load_int<2>(sample, is_unsigned);
            break;
        case 3:
            sum += load_int<3>(sample, is_unsigned);
            break;
        case 4:
            sum += load_int<4>(sample, is_unsigned);
            break;
        case 5:
            sum += mu_law_table.linear[*sample];
            break;
        default:
            sum += a_law_table.linear[*sample];
            break;
        }
    }
    return sum;
}

// A float frame's 128 S / C, clipped to full scale: a NaN among the values, or infinities of
// both signs, give 0, as the rule says.
double float_frame_value(const wav_layout &layout, const unsigned char *frame, bool *clipped) {
    double sum = 0;
    bool plus_infinity = false;
    bool minus_infinity = false;
    for (std::uint32_t channel = 0; channel < layout.channels; ++channel) {
        const double value =
            load_float(frame + std::size_t{channel} * layout.sample_bytes, layout.sample_bytes);
        if (std::isnan(value)) {
            return 0;
        }
        plus_infinity = plus_infinity || value == HUGE_VAL;
        minus_infinity = minus_infinity || value == -HUGE_VAL;
        sum += value;
    }
    if (plus_infinity && minus_infinity) {
        return 0;
    }
    const double channels = layout.channels;
    // A sum of finite values may overflow to an infinity: it is beyond full scale all the same.
    *clipped = std::isinf(sum) || std::fabs(sum) > channels;
    const double mixed = 128.0 * (sum / channels);
    return mixed > 128.0 ? 128.0 : mixed < -128.0 ? -128.0 : mixed;
}

} // namespace

void wav_mix_frames(const wav_layout &layout, const unsigned char *frames, std::size_t count,
                    double *values, std::uint64_t *clipped) {
    const std::size_t frame_bytes = std::size_t{layout.channels} * layout.sample_bytes;
    if (layout.kind == wav_sample_kind::ieee_float) {
        for (std::size_t frame = 0; frame < count; ++frame, frames += frame_bytes) {
            bool beyond = false;
            values[frame] = float_frame_value(layout, frames, &beyond);
            *clipped += beyond ? 1 : 0;
        }
        return;
    }
    // G.711's values are 16-bit ones.
    const bool g711 =
        layout.kind == wav_sample_kind::mu_law || layout.kind == wav_sample_kind::a_law;
    const int value_bits = g711 ? 16 : 8 * static_cast<int>(layout.sample_bytes);
    const double divisor = std::ldexp(static_cast<double>(layout.channels), value_bits - 8);
    for (std::size_t frame = 0; frame < count; ++frame, frames += frame_bytes) {
        values[frame] = static_cast<double>(int_frame_sum(layout, frames)) / divisor;
    }
}

void wav_decode_frames(const wav_layout &layout, const unsigned char *frames, std::size_t count,
                       unsigned char *samples, std::uint64_t *clipped) {
    if (layout.kind == wav_sample_kind::ieee_float) {
        decode_float_frames(layout, frames, count, samples, clipped);
    } else if (layout.kind == wav_sample_kind::mu_law || layout.kind == wav_sample_kind::a_law) {
        decode_g711_frames(layout, frames, count, samples);
    } else {
        decode_int_frames(layout, frames, count, samples);
    }
}
