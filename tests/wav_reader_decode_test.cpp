// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// The frame decoder of the way back: chosen values (ties, negatives, limits) of every sample
// kind, many frames side by side with the plain model of wav_model.h, and integer PCM and G.711
// side by side with sox, where they agree and where the rule differs from sox's.
#include "test_support.h"
#include "wav_files.h"
#include "wav_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---- The decoder ----

struct decode_case : labelled {
    // Together with sample_bytes this selects the decoding: unsigned_int is used here with one
    // byte and an offset of 128, signed_int with two to four bytes in two's complement.
    wav_sample_kind kind;
    std::uint32_t sample_bytes;
    std::uint32_t channels;
    std::vector<std::int64_t> values; // integers, frames interleaved (8-bit: the stored byte)
    // One entry per frame, not per value, so its length must be the length of values divided by
    // channels.
    std::vector<int> expected;
};

// Serializes the values in the order given. The cast to unsigned wraps a negative value modulo
// 2^64, so its low sample_bytes bytes are its two's complement form. The same truncation lets a
// row name a bit pattern: 256 * 65536 - 1 in the 24-bit row is stored as FF FF FF, which reads
// back as -1 and decodes to 0.
bytes encode_ints(const decode_case &c) {
    bytes out;
    for (std::int64_t v : c.values) {
        put_le(out, static_cast<std::uint64_t>(v), static_cast<int>(c.sample_bytes));
    }
    return out;
}

class DecodeIntegers : public ::testing::TestWithParam<decode_case> {};

// The rule under test is floor(S / (C * step) + 1/2), where S is the sum of a frame's C channels
// and step is one 8-bit step in the sample's own units: 1, 256, 65536 or 2^24. Ties therefore go
// up, also below zero: in 16 bits -128 gives 0 and -129 gives -1.
TEST_P(DecodeIntegers, RoundsHalfUpExactly) {
    const decode_case &c = GetParam();
    // The sixth field is 0 here, though other tests put their frame count there. The number of
    // samples expected back follows from the bytes handed to decode_all.
    const wav_layout layout{c.kind, c.channels, c.sample_bytes, 22050, 0, 0, false};
    std::uint64_t clipped = 0;
    const std::vector<signed char> got = decode_all(layout, encode_ints(c), &clipped);
    // Widened to int to match the type of expected.
    EXPECT_EQ(std::vector<int>(got.begin(), got.end()), c.expected);
    // Integer input must not count as clipped, even where the result is clamped: 32767 / 256 + 1/2
    // has the floor 128, which becomes 127 and still leaves the count at 0.
    EXPECT_EQ(clipped, 0u);
}

// Held in 64 bits so that they can stand in the values lists, and so that the lowest 32-bit value
// needs no literal of its own.
const std::int64_t i32_max = std::numeric_limits<std::int32_t>::max();
const std::int64_t i32_min = std::numeric_limits<std::int32_t>::min();

// The rows sit on both sides of a tie. With three 16-bit channels a step of the sum is 768, so a
// sum of 384 gives 1 and 383 gives 0, while -384 gives 0 and -385 gives -1. The eight-channel row
// sums to 8 * (2^31 - 1), which a 32-bit accumulator cannot hold, and its alternating frame sums
// to -4, which rounds to 0.
const decode_case decode_cases[] = {
    {{"u8_mono"},
     wav_sample_kind::unsigned_int,
     1,
     1,
     {0, 1, 127, 128, 129, 255},
     {-128, -127, -1, 0, 1, 127}},
    {{"u8_stereo_ties"},
     wav_sample_kind::unsigned_int,
     1,
     2,
     {128, 129, 127, 127, 126, 129, 0, 255, 255, 255},
     {1, -1, 0, 0, 127}},
    {{"s16_mono_around_zero"},
     wav_sample_kind::signed_int,
     2,
     1,
     {-129, -128, -127, 127, 128, 129, -384, -385, 383, 384},
     {-1, 0, 0, 0, 1, 1, -1, -2, 1, 2}},
    {{"s16_mono_limits"},
     wav_sample_kind::signed_int,
     2,
     1,
     {32767, 32639, 32640, -32768, -32767, -32640, -32641},
     {127, 127, 127, -128, -128, -127, -128}},
    {{"s16_stereo_ties"},
     wav_sample_kind::signed_int,
     2,
     2,
     {128, 128, -128, -128, 255, 0, -257, 0, 32767, 32767, -32768, -32768},
     {1, 0, 0, -1, 127, -128}},
    {{"s16_three_channels"},
     wav_sample_kind::signed_int,
     2,
     3,
     {128, 128, 128, -128, -128, -128, -129, -128, -128, 0, 0, 383, 0, 0, 384},
     {1, 0, -1, 0, 1}},
    {{"s24_mono"},
     wav_sample_kind::signed_int,
     3,
     1,
     {32768, 32767, -32768, -32769, 8388607, -8388608, 256 * 65536 - 1},
     {1, 0, 0, -1, 127, -128, 0}},
    {{"s32_mono"},
     wav_sample_kind::signed_int,
     4,
     1,
     {1 << 23, (1 << 23) - 1, -(1 << 23), -(1 << 23) - 1, i32_max, i32_min},
     {1, 0, 0, -1, 127, -128}},
    {{"s32_eight_channels_at_the_limits"},
     wav_sample_kind::signed_int,
     4,
     8,
     {i32_max, i32_max, i32_max, i32_max, i32_max, i32_max, i32_max, i32_max,
      i32_min, i32_min, i32_min, i32_min, i32_min, i32_min, i32_min, i32_min,
      i32_max, i32_min, i32_max, i32_min, i32_max, i32_min, i32_max, i32_min},
     {127, -128, 0}},
    {{"s16_five_channels_tie_below_zero"},
     wav_sample_kind::signed_int,
     2,
     5,
     {-640, 0, 0, 0, 0, -641, 0, 0, 0, 0, 640, 0, 0, 0, 0},
     {0, -1, 1}},
};
INSTANTIATE_TEST_SUITE_P(WavReader, DecodeIntegers, ::testing::ValuesIn(decode_cases),
                         case_name<decode_case>);

TEST(WavReaderDecode, SixteenBitExportsOfTheSamplesComeBackWhole) {
    // v * 256 for every signed 8-bit v, as an editor's 16-bit export of the converter's files.
    bytes frames;
    std::vector<signed char> expected;
    for (int v = -128; v <= 127; ++v) {
        // The product is an exact number of steps, so the half that the rule adds never reaches
        // the next integer and v must return unchanged. For v = -128 the two bytes are those of
        // -32768.
        put_le(frames, static_cast<std::uint64_t>(v * 256), 2);
        expected.push_back(static_cast<signed char>(v));
    }
    const wav_layout layout{wav_sample_kind::signed_int, 1, 2, 22050, 0, 0, false};
    std::uint64_t clipped = 0;
    EXPECT_EQ(decode_all(layout, frames, &clipped), expected);
}

// Mono 8-bit samples are whole steps already, so decoding reduces to taking 128 off the stored
// byte: 0 gives -128, 128 gives 0 and 255 gives 127. The loop covers all 256 bytes, so no value
// can be lost or moved.
TEST(WavReaderDecode, EightBitFilesComeBackWhole) {
    bytes frames;
    std::vector<signed char> expected;
    for (int u = 0; u < 256; ++u) {
        frames.push_back(static_cast<std::uint8_t>(u));
        expected.push_back(static_cast<signed char>(u - 128));
    }
    const wav_layout layout{wav_sample_kind::unsigned_int, 1, 1, 22050, 0, 0, false};
    std::uint64_t clipped = 0;
    EXPECT_EQ(decode_all(layout, frames, &clipped), expected);
}

struct float_case : labelled {
    std::uint32_t sample_bytes;
    std::uint32_t channels;
    // Kept as doubles for both widths and narrowed to float when sample_bytes is 4, so a 4-byte
    // row tests the nearest float to the number written here.
    std::vector<double> values;
    std::vector<int> expected;
    // Counts frames, not channels, whose mean lies beyond full scale in either direction. A mean
    // of exactly 1.0 is clamped to 127 without being counted, and neither is a frame whose sum is
    // NaN.
    std::uint64_t clipped;
};

class DecodeFloats : public ::testing::TestWithParam<float_case> {};

// Pins the order of the steps: the channels are summed first, and clamping applies to the mean.
// The frame 1.5, -1.5 therefore gives a clean 0 with no clip, where clamping by channel would also
// hide that both inputs were out of range.
TEST_P(DecodeFloats, MixesThenRoundsAndClamps) {
    const float_case &c = GetParam();
    bytes frames;
    for (double v : c.values) {
        if (c.sample_bytes == 4) {
            const float f = static_cast<float>(v);
            std::uint32_t raw;
            // Copies the bit pattern into an integer of the same width, so that put_le can fix the
            // byte order whatever the host's is. It also keeps the exact pattern of NaN and the
            // infinities.
            std::memcpy(&raw, &f, 4);
            put_le(frames, raw, 4);
        } else {
            std::uint64_t raw;
            std::memcpy(&raw, &v, 8);
            put_le(frames, raw, 8);
        }
    }
    const wav_layout layout{
        wav_sample_kind::ieee_float, c.channels, c.sample_bytes, 22050, 0, 0, false};
    std::uint64_t clipped = 7; // added to
    const std::vector<signed char> got = decode_all(layout, frames, &clipped);
    EXPECT_EQ(std::vector<int>(got.begin(), got.end()), c.expected);
    // The count starts at 7, so a decoder that assigned its own total instead of adding to the
    // caller's would fail here, also in the rows that clip nothing.
    EXPECT_EQ(clipped, 7 + c.clipped);
}

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// In the first row 0.999 scales to 127.872, rounds to 128 and is clamped to 127 without a clip,
// since the mean is still within full scale. In the stereo row 1.5 and 0.6 have the mean 1.05,
// which clips, while infinity plus minus infinity is NaN and gives 0 unclipped. The two values of
// 1e308 have a finite exact mean although their sum overflows a double, and count as one clip.
const float_case float_cases[] = {
    {{"float_mono"},
     4,
     1,
     {0.0, 1.0, -1.0, 0.5 / 128, -0.5 / 128, 1.5 / 128, -1.5 / 128, 0.999, -0.999},
     {0, 127, -128, 1, 0, 2, -1, 127, -128},
     0},
    {{"float_mono_beyond"},
     4,
     1,
     {nan, inf, -inf, 1.0001, -1.0001, 3e38, -3e38},
     {0, 127, -128, 127, -128, 127, -128},
     6},
    {{"double_mono"},
     8,
     1,
     {nan, inf, -inf, 1e308, -1e308, 0.25, -0.25, 1.0, -1.0},
     {0, 127, -128, 127, -128, 32, -32, 127, -128},
     4},
    {{"double_stereo_mix_then_clip"},
     8,
     2,
     {1.5, -1.5, 1.5, 0.6, inf, -inf, nan, 0.0, 1e308, 1e308, -1.0, -1.0},
     {0, 127, 0, 0, 127, -128},
     2},
    {{"float_three_channels"},
     4,
     3,
     {0.5, 0.5, 0.5, 1.0, 1.0, 1.25, -1.0, -1.0, -1.0},
     {64, 127, -128},
     1},
};
INSTANTIATE_TEST_SUITE_P(WavReader, DecodeFloats, ::testing::ValuesIn(float_cases),
                         case_name<float_case>);

// Frames within an ulp or so of a rounding boundary or of full scale, where the rule computed
// in double comes out otherwise: a sum or a quotient that rounds onto the boundary, a sum that
// cancels what it had rounded away, a sum that overflows. Each frame is one row; the reader and
// the model must give the exact rule's sample and clip, and the rule in double must not.
struct near_tie_case : labelled {
    std::uint32_t sample_bytes;
    // Its length is the channel count, as a row holds a single frame.
    std::vector<double> frame;
    int expected;
    bool clipped;
};

// The cast to float must lose nothing, because callers hand the same doubles to the model.
// NearTieFloats asserts this for its rows, and the random test narrows its values before storing
// them.
bytes float_frames(std::uint32_t sample_bytes, const std::vector<double> &values) {
    bytes frames;
    for (double v : values) {
        if (sample_bytes == 4) {
            const float f = static_cast<float>(v);
            std::uint32_t raw;
            std::memcpy(&raw, &f, 4);
            put_le(frames, raw, 4);
        } else {
            std::uint64_t raw;
            std::memcpy(&raw, &v, 8);
            put_le(frames, raw, 8);
        }
    }
    return frames;
}

// The rule computed in double, as the way back computed it before it was exact.
int rule_in_double(const std::vector<double> &values, bool *clipped) {
    // Adds from left to right and rounds after each addition, so the order of the channels
    // matters: 1e300, 0.3, -1e300 ends at 0, although the exact sum is 0.3.
    double sum = 0;
    for (double v : values) {
        sum += v;
    }
    const double c = static_cast<double>(values.size());
    *clipped = !std::isnan(sum) && std::fabs(sum) > c;
    // Tested before the floor, since a NaN would pass both comparisons of the clamp and reach the
    // conversion to int, which is undefined for it.
    if (std::isnan(sum)) {
        return 0;
    }
    const double v = std::floor(128.0 * sum / c + 0.5);
    // The limits are compared while v is still a double, because converting an infinite or too
    // large double to int is undefined.
    return v > 127 ? 127 : v < -128 ? -128 : static_cast<int>(v);
}

class NearTieFloats : public ::testing::TestWithParam<near_tie_case> {};

// Checks three computations of one frame: the reader and the model must both meet the expected
// sample and clip, and rule_in_double must miss at least one of them. The last condition keeps the
// table honest, as a row that plain double arithmetic gets right would not show that the reader is
// exact.
TEST_P(NearTieFloats, FollowTheExactRule) {
    const near_tie_case &c = GetParam();
    const auto channels = static_cast<std::uint32_t>(c.frame.size());
    for (double v : c.frame) {
        // A value in a 4-byte row must survive the trip through float, or the reader would see
        // another number than the model does. NaN is let through apart because it never compares
        // equal to itself.
        ASSERT_TRUE(c.sample_bytes == 8 || static_cast<double>(static_cast<float>(v)) == v ||
                    std::isnan(v))
            << v << " is no float";
    }
    const wav_layout layout{
        wav_sample_kind::ieee_float, channels, c.sample_bytes, 22050, 0, 1, false};
    std::uint64_t clipped = 0;
    const std::vector<signed char> got =
        decode_all(layout, float_frames(c.sample_bytes, c.frame), &clipped);
    // Must stop the test on failure, since got[0] is read next.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], c.expected);
    EXPECT_EQ(clipped, c.clipped ? 1u : 0u);
    bool model_clipped = false;
    EXPECT_EQ(model_float_rule(c.frame.data(), c.frame.size(), &model_clipped), c.expected);
    EXPECT_EQ(model_clipped, c.clipped);
    bool double_clipped = false;
    const int in_double = rule_in_double(c.frame, &double_clipped);
    EXPECT_TRUE(in_double != c.expected || double_clipped != c.clipped)
        << "the rule in double gives this frame right: it tests nothing";
}

// Twice this value overflows to infinity in double, though the exact sum is finite.
const double dbl_max = std::numeric_limits<double>::max();

// The first tie lies at a mean of 2^-8, since 128 * 2^-8 is 1/2, and 0x1.fffffffffffffp-9 is the
// double next below it. Most rows go wrong in the sample, but the full-scale row goes wrong in the
// clip alone: both ways give 127, yet 2 + 2^-52 rounds to 2, which is no longer beyond two
// channels. In the cancelling row the exact mean is 0.1, so 12.8 + 0.5 has the floor 13, where
// double gives 0.
INSTANTIATE_TEST_SUITE_P(
    WavReader, NearTieFloats,
    ::testing::Values(
        // 128 x + 1/2 = 1 - 2^-54 rounds up to 1.
        near_tie_case{{"mono_just_below_a_tie"}, 8, {0x1.fffffffffffffp-9}, 0, false},
        // 2^-7 - 2^-70 rounds to 2^-7, a tie.
        near_tie_case{{"stereo_sum_rounds_onto_a_tie"}, 8, {0x1p-7, -0x1p-70}, 0, false},
        near_tie_case{{"float_stereo_sum_rounds_onto_a_tie"}, 4, {0x1p-7, -0x1p-100}, 0, false},
        // 128 S = 1.5 - 2^-52, whose third rounds to 1/2 - 2^-54, which then rounds up to 1.
        near_tie_case{
            {"three_quotient_rounds_onto_a_tie"}, 8, {0x1.7ffffffffffffp-7, 0.0, 0.0}, 0, false},
        near_tie_case{
            {"three_sum_rounds_onto_a_tie"}, 8, {0x1p-8, 0x1p-8, 0x1.ffffffffffffep-9}, 0, false},
        near_tie_case{{"three_sum_rounds_onto_a_tie_below_zero"},
                      8,
                      {-0x1p-8, -0x1p-8, -0x1.0000000000001p-8},
                      -1,
                      false},
        near_tie_case{{"six_quotient_rounds_onto_a_tie"},
                      8,
                      {0x1.7ffffffffffffp-6, 0.0, 0.0, 0.0, 0.0, 0.0},
                      0,
                      false},
        near_tie_case{{"six_sum_rounds_onto_a_tie"},
                      8,
                      {0x1p-8, 0x1p-8, 0x1p-8, 0x1p-8, 0x1p-8, 0x1.fffffffffffffp-9},
                      0,
                      false},
        // 1 + (1 + 2^-52) rounds to 2, full scale itself: the clip is lost.
        near_tie_case{{"stereo_just_beyond_full_scale"}, 8, {1.0, 0x1.0000000000001p+0}, 127, true},
        // 1e300 + 0.3 rounds to 1e300, which then cancels: 0.3 is lost.
        near_tie_case{{"three_cancelling"}, 8, {1e300, 0.3, -1e300}, 13, false},
        // The sum of the first two overflows to infinity, which the third cancels to NaN.
        near_tie_case{
            {"three_overflowing_then_minus_infinity"}, 8, {dbl_max, dbl_max, -inf}, -128, true}),
    case_name<near_tie_case>);

TEST(WavReaderDecode, AgreesWithTheModelOnManyFrames) {
    struct shape {
        wav_sample_kind kind;
        std::uint32_t bytes;
    };
    // Pairs each kind with the sample sizes tried for it. The loops below run each pair with one
    // to nine channels, so divisors that are powers of two and others that are not both occur.
    const shape shapes[] = {{wav_sample_kind::unsigned_int, 1}, {wav_sample_kind::signed_int, 2},
                            {wav_sample_kind::signed_int, 3},   {wav_sample_kind::signed_int, 4},
                            {wav_sample_kind::ieee_float, 4},   {wav_sample_kind::ieee_float, 8},
                            {wav_sample_kind::mu_law, 1},       {wav_sample_kind::a_law, 1}};
    // Seed of a xorshift generator. It must not be zero, as zero would stay zero for ever, and
    // being fixed it makes a failing frame come back on the next run.
    std::uint64_t x = 88172645463325252ull;
    for (const shape &s : shapes) {
        for (std::uint32_t channels = 1; channels <= 9; ++channels) {
            const std::size_t count = 2000;
            bytes frames(count * channels * s.bytes);
            for (std::uint8_t &b : frames) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                // Mostly small bytes and 0xFF, so that sums land near ties and float values
                // near full scale.
                b = (x & 3) == 0 ? 0xFF : (x & 3) == 1 ? 0x00 : static_cast<std::uint8_t>(x >> 24);
            }
            const wav_layout layout{s.kind, channels, s.bytes, 22050, 0, count, false};
            model_layout model;
            // The model takes flags where the reader has one kind. Signed integers are the case in
            // which all four flags are false.
            model.is_float = s.kind == wav_sample_kind::ieee_float;
            model.is_unsigned = s.kind == wav_sample_kind::unsigned_int;
            model.is_mu_law = s.kind == wav_sample_kind::mu_law;
            model.is_a_law = s.kind == wav_sample_kind::a_law;
            model.channels = channels;
            model.sample_bytes = s.bytes;
            std::uint64_t clipped = 0;
            const std::vector<signed char> got = decode_all(layout, frames, &clipped);
            std::uint64_t model_clipped = 0;
            for (std::size_t f = 0; f < count; ++f) {
                bool c = false;
                const int want = model_sample(model, frames.data() + f * channels * s.bytes, &c);
                model_clipped += c ? 1 : 0;
                // Stops at the first frame that differs. The clip counts are compared once for the
                // whole buffer, since decode_all reports a total and not a flag for each frame.
                ASSERT_EQ(got[f], want)
                    << "bytes " << s.bytes << ", channels " << channels << ", frame " << f;
            }
            EXPECT_EQ(clipped, model_clipped);
        }
    }
}

// G.711: every code (mono) and every pair of codes (stereo) comes out as libsndfile's 16-bit
// decoding of it, requantized by the rule of 16-bit PCM, and as the model has it.
struct g711_case : labelled {
    std::uint16_t tag; // 7: mu-law, 6: A-law
    std::uint16_t channels;
    // Wraps the same tag in the extensible form of the fmt chunk, which must lead to the same kind
    // of layout as the plain form.
    bool extensible;
};

class G711Codes : public ::testing::TestWithParam<g711_case> {};

TEST_P(G711Codes, DecodeAsLibsndfileDoesThenRoundAsPcm16) {
    const g711_case &c = GetParam();
    bytes data;
    // One frame for each code in mono, or for each ordered pair of codes in stereo: 256 * 256 =
    // 65536.
    const std::uint32_t frames = c.channels == 1 ? 256 : 65536;
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        for (std::uint16_t channel = 0; channel < c.channels; ++channel) {
            // The frame number itself supplies the codes, low byte to channel 0 and high byte to
            // channel 1. Frame 0x1234 holds 0x34 and then 0x12.
            data.push_back(static_cast<std::uint8_t>(frame >> (8 * channel)));
        }
    }
    const fmt_fields fields{c.tag, c.channels, 22050, 8};
    const bytes fmt = c.extensible ? extensible_body(fields, c.tag, 8) : fmt_body(fields);
    const bytes file = riff(concat({chunk("fmt ", fmt), chunk("data", data)}));
    // The layout comes from scanning a complete file instead of being written by hand, so the
    // tag's way through the header is tested along with the decoding. A rejected file must end the
    // test, as its layout would mean nothing below.
    const scan_outcome got = scan(file);
    ASSERT_EQ(got.verdict, wav_step::accepted) << got.reason;
    EXPECT_EQ(got.layout.kind, c.tag == 7 ? wav_sample_kind::mu_law : wav_sample_kind::a_law);
    EXPECT_TRUE(agrees_with_model(file, got));

    int channels = 0;
    const std::vector<short> linear = sndfile_shorts(file, &channels);
    ASSERT_EQ(channels, c.channels);
    // A G.711 code is one byte and decodes to one 16-bit value, so the two counts must match
    // before linear is indexed by frame and channel.
    ASSERT_EQ(linear.size(), data.size());
    std::uint64_t clipped = 0;
    const std::vector<signed char> ours = decode_all(got.layout, data, &clipped);
    ASSERT_EQ(ours.size(), frames);
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        std::int64_t sum = 0;
        for (std::uint16_t channel = 0; channel < c.channels; ++channel) {
            sum += linear[frame * c.channels + channel];
        }
        // floor(S / (C * 256) + 1/2), exactly: the floor of (2S + 256C) / 512C.
        const std::int64_t twice = 512 * std::int64_t{c.channels};
        const std::int64_t numerator = 2 * sum + 256 * std::int64_t{c.channels};
        // Division in C++ truncates toward zero, so a negative remainder takes one more off to
        // make a floor. For a mono value of -129 the numerator is -258 + 256 = -2, the quotient by
        // 512 is 0 with remainder -2, and the result is -1. No clamp is needed, as the largest
        // G.711 value, 32256 in A-law, is 126 steps.
        const std::int64_t want = numerator / twice - (numerator % twice < 0 ? 1 : 0);
        ASSERT_EQ(ours[frame], want)
            << "frame " << frame << ", codes " << (frame & 0xFF) << " " << (frame >> 8);
    }
    EXPECT_EQ(clipped, 0u);
}

INSTANTIATE_TEST_SUITE_P(WavReader, G711Codes,
                         ::testing::Values(g711_case{{"mu_law_mono"}, 7, 1, false},
                                           g711_case{{"mu_law_stereo"}, 7, 2, false},
                                           g711_case{{"a_law_mono"}, 6, 1, false},
                                           g711_case{{"a_law_stereo"}, 6, 2, false},
                                           g711_case{{"extensible_mu_law_mono"}, 7, 1, true},
                                           g711_case{{"extensible_a_law_stereo"}, 6, 2, true}),
                         case_name<g711_case>);

TEST(WavReaderDecode, AgreesWithTheModelNearEveryTie) {
    // Frames whose sum lies within a few ulps of a rounding boundary (2k - 1) C / 256, or of
    // full scale, split among the channels at random: where the double's rounding could tip
    // the result, the reader must still give the exact rule's.
    std::uint64_t x = 0x2545F4914F6CDD1Dull;
    // Captures the state by reference so that successive calls advance one sequence. The result
    // depends on the order of the calls, so adding or moving one changes all the frames after it.
    const auto next = [&x]() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    for (std::uint32_t sample_bytes : {4u, 8u}) {
        for (std::uint32_t channels : {1u, 2u, 3u, 5u, 6u, 7u}) {
            const std::size_t count = 4000;
            std::vector<double> values;
            for (std::size_t f = 0; f < count; ++f) {
                // Runs from -130 to 131. The boundary (2k - 1) / 256 of the mean then reaches from
                // -261/256 to 261/256, a little past full scale on both sides, so frames that clip
                // near a boundary occur too.
                const std::int64_t k = static_cast<std::int64_t>(next() % 262) - 130;
                // One draw in eight aims at a mean of exactly 1 or -1 instead, where the clip
                // count, not the sample, is what a rounding error would change.
                const double target = next() % 8 == 0 ? (next() % 2 == 0 ? 1.0 : -1.0) * channels
                                                      : (2.0 * k - 1) * channels / 256;
                double rest = target;
                for (std::uint32_t c = 0; c + 1 < channels; ++c) {
                    // The shift leaves 53 random bits, which a double holds exactly. Dividing by
                    // 2^52 gives a value from 0 up to but not including 2, and the subtraction
                    // moves it to the range from -1 up to but not including 1.
                    double v = static_cast<double>(next() >> 11) / 4503599627370496.0 - 1.0;
                    if (sample_bytes == 4) {
                        // Narrowed before it is taken off rest, so that the last channel makes up
                        // for the value really stored.
                        v = static_cast<float>(v);
                    }
                    values.push_back(v);
                    rest -= v;
                }
                // Moves the last channel by zero to three neighbouring doubles up or down, which
                // puts the sum on, just below or just above its target. The limits of 2 * channels
                // lie beyond any value rest can have here, so nextafter always moves in the
                // direction of step.
                for (int step = static_cast<int>(next() % 7) - 3; step != 0;
                     step += step < 0 ? 1 : -1) {
                    rest = std::nextafter(rest, step < 0 ? -2.0 * channels : 2.0 * channels);
                }
                // For floats this narrowing, much coarser than the steps above, settles how far
                // the sum ends up from the target. The stored value is the narrowed one, so model
                // and reader get the same number.
                values.push_back(sample_bytes == 4 ? static_cast<float>(rest) : rest);
            }
            const wav_layout layout{
                wav_sample_kind::ieee_float, channels, sample_bytes, 22050, 0, count, false};
            std::uint64_t clipped = 0;
            const std::vector<signed char> got =
                decode_all(layout, float_frames(sample_bytes, values), &clipped);
            std::uint64_t model_clipped = 0;
            for (std::size_t f = 0; f < count; ++f) {
                bool c = false;
                const int want = model_float_rule(values.data() + f * channels, channels, &c);
                model_clipped += c ? 1 : 0;
                ASSERT_EQ(got[f], want)
                    << "bytes " << sample_bytes << ", channels " << channels << ", frame " << f;
            }
            EXPECT_EQ(clipped, model_clipped);
        }
    }
}

// ---- Side by side with sox ----

std::string program_on_path(const char *name) {
    // PATH may be unset, in which case the search runs over an empty string and finds nothing.
    const char *path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        // Without a further colon find returns npos, and the minimum turns that into the end of
        // the string, so the last entry is handled like the others. The start is then one past the
        // end, which finishes the loop.
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        // An empty entry, as in "a::b", is skipped; otherwise the candidate would become "/" plus
        // the name, in the root directory.
        if (end > start && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    // Callers take the empty string as "not installed" and skip.
    return "";
}

// What `sox -D IN -t s8 OUT remix -` makes of `file`, run in `dir`.
bytes sox_mix(const fs::path &dir, const std::string &sox, const bytes &file) {
    // Writes the file, lets sox mix it down and reads back raw signed bytes, one per frame and
    // without a header. The -D switch turns dither off; with it on, sox would add noise when
    // reducing to 8 bits and no byte could be compared. Both file names are fixed, so a later call
    // in the same directory replaces the earlier files.
    const fs::path in = dir / "in.wav";
    const fs::path out = dir / "out.s8";
    write_file(in, file);
    run_options options;
    // Puts sox in the place of the program that run_batchwav starts, so its handling of arguments,
    // exit status and error output serves here too.
    options.command = {sox};
    const batchwav_result result =
        run_batchwav(dir, {"-D", in.string(), "-t", "s8", out.string(), "remix", "-"}, options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    // After a failed run the output is not read. The empty result makes the caller's comparison
    // fail as well, beside the error text recorded above.
    return result.exit_status == 0 ? read_file(out) : bytes{};
}

// Has to be a macro: GTEST_SKIP returns from the function it stands in, which must be the test
// itself, and the path it finds is declared as a variable in the test's own scope under the name
// passed in.
#define SKIP_WITHOUT_SOX(sox)                                                                      \
    if (testing_windows_build()) {                                                                 \
        GTEST_SKIP() << "sox and the reader run natively here; this row is the native suite's";    \
    }                                                                                              \
    const std::string sox = program_on_path("sox");                                                \
    if (sox.empty()) {                                                                             \
        GTEST_SKIP() << "sox is not installed (scripts/install-packages sox installs it)";         \
    }

struct sox_case : labelled {
    std::uint16_t bits;
    std::uint16_t channels;
    // Defaults to integer PCM, so the PCM rows leave it out. For 6 and 7 the bits must be 8, as
    // one code is one byte.
    std::uint16_t tag = 1; // 6 and 7: G.711, whose bytes are any
};

// ScratchDir already brings the googletest base class and the directory dir, so the parameter
// comes from WithParamInterface; TestWithParam would add a second such base.
class SoxAgrees : public ScratchDir, public ::testing::WithParamInterface<sox_case> {};

TEST_P(SoxAgrees, OnIntegerPcmTiesIncluded) {
    SKIP_WITHOUT_SOX(sox);
    const sox_case &c = GetParam();
    const std::uint32_t sample_bytes = c.bits / 8u;
    // Every sum around the ties of the first steps both ways, and values up to full scale.
    bytes data;
    std::uint64_t x = 2463534242ull;
    // One 8-bit step in the units of the sample, 256 for 16 bits and 1 for 8 bits, while half
    // below is the size of full scale, 32768 for 16 bits.
    const std::int64_t step = std::int64_t{1} << (c.bits - 8);
    const std::int64_t half = std::int64_t{1} << (c.bits - 1);
    for (int i = 0; i < 3000; ++i) {
        for (std::uint32_t ch = 0; ch < c.channels; ++ch) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::int64_t v;
            if (i < 1000) {
                v = static_cast<std::int64_t>(x % (8 * step)) - 4 * step; // near zero
                // The test is on the frame number, so all channels of such a frame are multiples
                // of half a step and so is their sum. In 16 bits -300 has the remainder -44 by 128
                // and becomes -256. With 8 bits the step is 1 and half of it would be 0, a
                // division by zero, hence the second condition.
                if (i % 3 == 0 && step > 1) {
                    v -= v % (step / 2); // a multiple of half a step: sums on the ties
                }
            } else {
                v = static_cast<std::int64_t>(x % (2 * half)) - half;
            }
            if (c.tag != 1) {
                v = static_cast<std::int64_t>(x % 256); // a G.711 code
            } else if (c.bits == 8) {
                // Samples so far are centred on zero, but 8-bit PCM stores 128 for silence, so
                // -128 to 127 becomes 0 to 255.
                v += 128; // stored unsigned
            }
            put_le(data, static_cast<std::uint64_t>(v), static_cast<int>(sample_bytes));
        }
    }
    const bytes file = riff(
        concat({chunk("fmt ", fmt_body({c.tag, c.channels, 22050, c.bits})), chunk("data", data)}));
    const bytes from_sox = sox_mix(dir, sox, file);

    const scan_outcome got = scan(file);
    ASSERT_EQ(got.verdict, wav_step::accepted) << got.reason;
    std::uint64_t clipped = 0;
    const std::vector<signed char> ours = decode_all(got.layout, data, &clipped);
    ASSERT_EQ(from_sox.size(), ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        // The file's bytes are unsigned here, so the cast restores the sign before comparing: 0xFF
        // stands for -1.
        ASSERT_EQ(static_cast<signed char>(from_sox[i]), ours[i]) << "frame " << i;
    }
}

// Agreement is claimed for the frames that the fixed seed draws, not for all input of these
// formats: four channels of 32 bits appear here and also among the SoxDiffers rows, with a sum one
// unit below the tie.
const sox_case sox_cases[] = {
    {{"u8_mono"}, 8, 1},         {{"u8_stereo"}, 8, 2},       {{"u8_seven"}, 8, 7},
    {{"s16_mono"}, 16, 1},       {{"s16_stereo"}, 16, 2},     {{"s16_three"}, 16, 3},
    {{"s16_nine"}, 16, 9},       {{"s24_mono"}, 24, 1},       {{"s24_stereo"}, 24, 2},
    {{"s24_six"}, 24, 6},        {{"s32_mono"}, 32, 1},       {{"s32_four"}, 32, 4},
    {{"mu_law_mono"}, 8, 1, 7},  {{"mu_law_three"}, 8, 3, 7}, {{"a_law_mono"}, 8, 1, 6},
    {{"a_law_stereo"}, 8, 2, 6},
};
INSTANTIATE_TEST_SUITE_P(WavReader, SoxAgrees, ::testing::ValuesIn(sox_cases), case_name<sox_case>);

// Where the rule is not sox's, as the README and the manual say: each frame with the byte sox
// makes of it and the byte the rule gives.
struct sox_differs_case : labelled {
    // Tag, channels, sample rate and bits per sample, in that order. The channel count decides how
    // many bytes of frames make up one entry of the two lists below.
    fmt_fields format;
    bytes frames;
    std::vector<signed char> from_sox;
    std::vector<signed char> ours;
};

class SoxDiffers : public ScratchDir, public ::testing::WithParamInterface<sox_differs_case> {};

TEST_P(SoxDiffers, WhereTheDocumentsSay) {
    SKIP_WITHOUT_SOX(sox);
    const sox_differs_case &c = GetParam();
    const bytes file = riff(concat({chunk("fmt ", fmt_body(c.format)), chunk("data", c.frames)}));
    const bytes from_sox = sox_mix(dir, sox, file);
    // Sox's own result is pinned as well, so a sox that came to follow the rule would fail the row
    // and show that the documents no longer describe a difference.
    EXPECT_EQ(std::vector<signed char>(from_sox.begin(), from_sox.end()), c.from_sox);
    const scan_outcome got = scan(file);
    ASSERT_EQ(got.verdict, wav_step::accepted) << got.reason;
    std::uint64_t clipped = 0;
    EXPECT_EQ(decode_all(got.layout, c.frames, &clipped), c.ours);
    EXPECT_TRUE(agrees_with_model(file, got));
}

// Copies the values as they lie in memory, which is the byte order of a WAV file on a
// little-endian machine. The type is named at the call because it fixes the width of a sample.
template <typename T> bytes values_of(std::initializer_list<T> values) {
    bytes out;
    for (const T value : values) {
        unsigned char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof raw);
        out.insert(out.end(), raw, raw + sizeof raw);
    }
    return out;
}

// Half a step above 3 steps, in 32-bit and in 24-bit units.
const std::int32_t tie_32 = 7 << 23;
// Equals 229376, and 229376 / 65536 is 3.5, which the rule takes up to 4. A mean the least bit
// lower must give 3.
const std::int32_t tie_24 = 7 << 15;

// 512 channels of 24 bits whose sum is 1 below 512 ties: sox's mean, 2^8 times the exact one in
// its 32-bit units, is half a unit below the tie, and rounds to it.
bytes s24_just_below_512_ties() {
    bytes out;
    for (int c = 0; c < 512; ++c) {
        // Just one channel is lowered. The exact sum, 512 ties less 1, is enough to bring the rule
        // down to 3, and which channel it is makes no difference to the sum.
        put_le(out, static_cast<std::uint64_t>(c == 0 ? tie_24 - 1 : tie_24), 3);
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    WavReader, SoxDiffers,
    ::testing::Values(
        // The mean 7 * 2^23 - 1/2 rounds to the tie in 32 bits, then up.
        sox_differs_case{{"s24_512_channels_near_a_tie"},
                         {1, 512, 22050, 24},
                         s24_just_below_512_ties(),
                         {4},
                         {3}},
        sox_differs_case{{"s32_stereo_near_a_tie"},
                         {1, 2, 22050, 32},
                         values_of<std::int32_t>({tie_32, tie_32 - 1}),
                         {4},
                         {3}},
        sox_differs_case{{"s32_four_near_a_tie"},
                         {1, 4, 22050, 32},
                         values_of<std::int32_t>({tie_32, tie_32, tie_32, tie_32 - 1}),
                         {4},
                         {3}},
        sox_differs_case{{"float_channel_beyond_full_scale"},
                         {3, 2, 22050, 32},
                         values_of<float>({1.5F, -0.5F, 2.0F, 0.0F}),
                         {32, 64},
                         {64, 127}},
        sox_differs_case{{"double_just_below_a_tie"},
                         {3, 1, 22050, 64},
                         values_of<double>({std::nextafter(3.0 / 256, 0.0)}),
                         {2},
                         {1}},
        sox_differs_case{{"not_a_number"},
                         {3, 1, 22050, 32},
                         values_of<float>({std::numeric_limits<float>::quiet_NaN()}),
                         {-128},
                         {0}}));

} // namespace
