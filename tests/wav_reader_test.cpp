// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// The WAV reader of the way back, on its own: WAV files made by libsndfile and by hand are
// scanned through the reader's step protocol, and every accepted one is checked against the
// plain model of wav_model.h and against what libsndfile decodes. The refusals' tests are in
// wav_reader_refusal_test.cpp, the frame decoder's in wav_reader_decode_test.cpp.
#include "test_support.h"
#include "wav_files.h"
#include "wav_model.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---- Tables ----

struct sndfile_case : labelled {
    // A libsndfile format: the container, SF_FORMAT_WAV or, for an extensible fmt chunk,
    // SF_FORMAT_WAVEX, or-ed with the encoding of the samples.
    int format;
    int channels;
    wav_sample_kind kind;
    std::uint32_t sample_bytes;
    bool with_strings;
};

class SndfileWav : public ::testing::TestWithParam<sndfile_case> {};

// Checks one file three ways: the layout against the row, the whole outcome against the model, and
// the decoded frames against libsndfile's own decoding of the same bytes. The last does not depend
// on the model, so an error that reader and model share would still show.
TEST_P(SndfileWav, IsAcceptedAndDecodedAsTheModelAndLibsndfileDo) {
    const sndfile_case &c = GetParam();
    const bool is_float = c.kind == wav_sample_kind::ieee_float;
    const std::vector<double> frames = test_frames(c.channels, is_float);
    const bytes file = sndfile_wav(c.format, c.channels, frames, c.with_strings);
    // Without a file from libsndfile, stop here: the reader would refuse the empty bytes and the
    // failure would point at the wrong side.
    ASSERT_FALSE(file.empty());
    const scan_outcome got = scan(file);
    // The offset and frame count of the layout slice the file further down, so the rest makes
    // sense only for an accepted one.
    ASSERT_EQ(got.verdict, wav_step::accepted) << got.reason;
    EXPECT_EQ(got.layout.kind, c.kind);
    EXPECT_EQ(got.layout.channels, static_cast<std::uint32_t>(c.channels));
    EXPECT_EQ(got.layout.sample_bytes, c.sample_bytes);
    EXPECT_EQ(got.layout.sample_rate, 22050u);
    // `frames` holds the samples of all channels one after another, so its size is frames times
    // channels.
    EXPECT_EQ(got.layout.frame_count, frames.size() / c.channels);
    EXPECT_FALSE(got.layout.last_frame_cut);
    EXPECT_TRUE(agrees_with_model(file, got));

    int channels = 0;
    const std::vector<double> decoded = sndfile_frames(file, &channels);
    // The loop below steps through `decoded` by c.channels and reads that many values each time;
    // another count would take it past the end or mix up the frames.
    ASSERT_EQ(channels, c.channels);
    // The sound alone: from the data offset on, as many bytes as the whole frames take. A pad byte
    // or a chunk behind the data must not reach the decoder.
    const bytes data(file.begin() + static_cast<std::ptrdiff_t>(got.layout.data_offset),
                     file.begin() + static_cast<std::ptrdiff_t>(got.layout.data_offset +
                                                                got.layout.frame_count *
                                                                    c.channels * c.sample_bytes));
    std::uint64_t clipped = 0;
    EXPECT_EQ(decode_all(got.layout, data, &clipped), expected_from_doubles(decoded, c.channels));
    // Counts, apart from the decoder, the frames that must have clipped. A frame's mean is beyond
    // full scale when the size of its sum exceeds the number of channels: in stereo 1.5 and 0.75
    // sum to 2.25 and count, 1.5 and 0.25 sum to 1.75 and do not. Exactly full scale does not
    // count, nor does a frame of an integer or G.711 format.
    std::uint64_t beyond = 0;
    for (std::size_t f = 0; f < decoded.size(); f += c.channels) {
        double sum = 0;
        for (int ch = 0; ch < c.channels; ++ch) {
            sum += decoded[f + ch];
        }
        beyond += is_float && std::fabs(sum) > c.channels ? 1 : 0;
    }
    EXPECT_EQ(clipped, beyond);
    // Makes sure that the two counts did not agree merely by both being 0. Only for mono, where no
    // other channel can bring the mean of a loud frame back into range.
    if (is_float && c.channels == 1) {
        EXPECT_GT(clipped, 0u); // the frames reach 1.5
    }
}

// The sample bytes are the stored width: 3 for 24 bits, 1 for mu-law and A-law. PCM of 8 bits is
// unsigned in a WAV file and wider PCM is signed. Channel counts such as 3, 5 and 7 give frames
// whose size is no power of two, and the SF_FORMAT_WAVEX rows reach the same kinds through the
// sub-format in place of the tag.
const sndfile_case sndfile_cases[] = {
    {{"pcm_u8_mono"}, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, wav_sample_kind::unsigned_int, 1, false},
    {{"pcm_u8_stereo_strings"},
     SF_FORMAT_WAV | SF_FORMAT_PCM_U8,
     2,
     wav_sample_kind::unsigned_int,
     1,
     true},
    {{"pcm_16_mono"}, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, wav_sample_kind::signed_int, 2, false},
    {{"pcm_16_stereo"}, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, wav_sample_kind::signed_int, 2, false},
    {{"pcm_16_three_strings"},
     SF_FORMAT_WAV | SF_FORMAT_PCM_16,
     3,
     wav_sample_kind::signed_int,
     2,
     true},
    {{"pcm_24_mono"}, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, wav_sample_kind::signed_int, 3, false},
    {{"pcm_24_five"}, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 5, wav_sample_kind::signed_int, 3, false},
    {{"pcm_32_mono"}, SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1, wav_sample_kind::signed_int, 4, false},
    {{"pcm_32_eight"}, SF_FORMAT_WAV | SF_FORMAT_PCM_32, 8, wav_sample_kind::signed_int, 4, false},
    {{"float_mono"}, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, wav_sample_kind::ieee_float, 4, false},
    {{"float_stereo_strings"},
     SF_FORMAT_WAV | SF_FORMAT_FLOAT,
     2,
     wav_sample_kind::ieee_float,
     4,
     true},
    {{"double_mono"}, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1, wav_sample_kind::ieee_float, 8, false},
    {{"double_seven"}, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 7, wav_sample_kind::ieee_float, 8, false},
    {{"extensible_pcm_16_stereo"},
     SF_FORMAT_WAVEX | SF_FORMAT_PCM_16,
     2,
     wav_sample_kind::signed_int,
     2,
     false},
    {{"extensible_pcm_24_six"},
     SF_FORMAT_WAVEX | SF_FORMAT_PCM_24,
     6,
     wav_sample_kind::signed_int,
     3,
     false},
    {{"extensible_pcm_32_four_strings"},
     SF_FORMAT_WAVEX | SF_FORMAT_PCM_32,
     4,
     wav_sample_kind::signed_int,
     4,
     true},
    {{"extensible_pcm_u8_mono"},
     SF_FORMAT_WAVEX | SF_FORMAT_PCM_U8,
     1,
     wav_sample_kind::unsigned_int,
     1,
     false},
    {{"extensible_float_eight"},
     SF_FORMAT_WAVEX | SF_FORMAT_FLOAT,
     8,
     wav_sample_kind::ieee_float,
     4,
     false},
    {{"extensible_double_stereo"},
     SF_FORMAT_WAVEX | SF_FORMAT_DOUBLE,
     2,
     wav_sample_kind::ieee_float,
     8,
     false},
    {{"mu_law_mono"}, SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, wav_sample_kind::mu_law, 1, false},
    {{"mu_law_stereo_strings"},
     SF_FORMAT_WAV | SF_FORMAT_ULAW,
     2,
     wav_sample_kind::mu_law,
     1,
     true},
    {{"a_law_mono"}, SF_FORMAT_WAV | SF_FORMAT_ALAW, 1, wav_sample_kind::a_law, 1, false},
    {{"a_law_three"}, SF_FORMAT_WAV | SF_FORMAT_ALAW, 3, wav_sample_kind::a_law, 1, false},
    {{"extensible_mu_law_stereo"},
     SF_FORMAT_WAVEX | SF_FORMAT_ULAW,
     2,
     wav_sample_kind::mu_law,
     1,
     false},
    {{"extensible_a_law_six"},
     SF_FORMAT_WAVEX | SF_FORMAT_ALAW,
     6,
     wav_sample_kind::a_law,
     1,
     false},
};
INSTANTIATE_TEST_SUITE_P(WavReader, SndfileWav, ::testing::ValuesIn(sndfile_cases),
                         case_name<sndfile_case>);

// Files built by hand for what libsndfile does not write: the chunks' order, pad bytes, cut
// sizes, wrong RIFF sizes, trailing bytes.
struct hand_case : labelled {
    bytes file;
    // Mostly written as a sum in the rows: 12 for the RIFF header, each chunk before the data with
    // its header and pad byte, then 8 for the data chunk's own header.
    std::uint64_t data_offset;
    std::uint64_t frame_count;
    // True when the data size is no multiple of the frame: 27 bytes at 4 a frame are 6 frames and
    // 3 bytes over, and the frame count stays 6.
    bool last_frame_cut;
    std::uint32_t channels;
    std::uint32_t sample_bytes;
};

class HandBuiltWav : public ::testing::TestWithParam<hand_case> {};

// Compares the layout with numbers worked out by hand before it asks the model, so reader and
// model cannot go wrong together unnoticed.
TEST_P(HandBuiltWav, IsAcceptedAsTheModelAcceptsIt) {
    const hand_case &c = GetParam();
    const scan_outcome got = scan(c.file);
    ASSERT_EQ(got.verdict, wav_step::accepted) << got.reason;
    EXPECT_EQ(got.layout.data_offset, c.data_offset);
    EXPECT_EQ(got.layout.frame_count, c.frame_count);
    EXPECT_EQ(got.layout.last_frame_cut, c.last_frame_cut);
    EXPECT_EQ(got.layout.channels, c.channels);
    EXPECT_EQ(got.layout.sample_bytes, c.sample_bytes);
    // An accepted file must carry no refusal, even where the reader could have met something odd,
    // such as a trailing chunk that is cut.
    EXPECT_EQ(got.refusal, wav_refusal::none);
    EXPECT_TRUE(agrees_with_model(c.file, got));
}

// 24 bytes with its header. With the 12 of the RIFF header and the 8 of the data chunk's it gives
// the data offset of 44 found in many rows. These three stand above hand_cases because that table
// is built from them, and one file's objects are initialized in order of definition.
const bytes fmt_8 = chunk("fmt ", fmt_body({}));
const bytes fmt_16_stereo = chunk("fmt ", fmt_body({1, 2, 22050, 16}));
// The body is 8 + 4 + 5 = 17 bytes, so a pad byte follows and the chunk takes 8 + 17 + 1 = 26. A
// reader that ignored the pad would look for the next header one byte early.
const bytes list_odd =
    chunk("LIST", concat({text("INFOINAM"), bytes{5, 0, 0, 0}, bytes{'b', 'e', 'l', 'l', 0}}));

// The rows named for windows size a JUNK chunk so that the next piece straddles byte 4096. In
// chunk_header_across_windows its body is 4072 bytes, so the fmt header starts at 12 + 8 + 4072 =
// 4092, half of it before 4096, and the data at 4092 + 24 + 8 = 4124. Where a chunk is repeated
// the first one counts: first_fmt_counts reads 8 bytes as 2 frames of 16-bit stereo, not as 8 mono
// ones. A wrong RIFF size, 0 or 0xFFFFFFFF, changes nothing.
const hand_case hand_cases[] = {
    {{"converter_own_file"}, own_wav(ramp(100)), 44, 100, false, 1, 1},
    {{"converter_own_empty_file"}, own_wav({}), 44, 0, false, 1, 1},
    {{"data_before_fmt"}, riff(concat({chunk("data", ramp(10)), fmt_8})), 20, 10, false, 1, 1},
    {{"empty_data_before_fmt"}, riff(concat({chunk("data", {}), fmt_8})), 20, 0, false, 1, 1},
    {{"odd_data_before_fmt_with_pad"},
     riff(concat({chunk("data", ramp(9)), fmt_8})),
     20,
     9,
     false,
     1,
     1},
    {{"odd_list_with_pad_before_fmt"},
     riff(concat({list_odd, fmt_8, chunk("data", ramp(7))})),
     12 + 26 + 24 + 8,
     7,
     false,
     1,
     1},
    {{"junk_fact_and_unknown_chunks"},
     riff(concat({chunk("JUNK", bytes(28)), fmt_8, chunk("fact", bytes{4, 0, 0, 0}),
                  chunk("cue ", bytes(3, 1)), chunk("data", ramp(5))})),
     12 + 36 + 24 + 12 + 12 + 8,
     5,
     false,
     1,
     1},
    {{"fmt_of_18"},
     riff(concat({chunk("fmt ", concat({fmt_body({1, 2, 22050, 16}), bytes{0, 0}})),
                  chunk("data", ramp(40))})),
     12 + 26 + 8,
     10,
     false,
     2,
     2},
    {{"fmt_of_17_with_pad"},
     riff(concat({chunk("fmt ", concat({fmt_body({}), bytes{0}})), chunk("data", ramp(3))})),
     12 + 26 + 8,
     3,
     false,
     1,
     1},
    {{"extensible_pcm_24_valid_20"},
     riff(concat(
         {chunk("fmt ", extensible_body({1, 1, 22050, 24}, 1, 20)), chunk("data", ramp(30))})),
     12 + 48 + 8,
     10,
     false,
     1,
     3},
    {{"extensible_float_longer_extension"},
     riff(concat(
         {chunk("fmt ", extensible_body({1, 2, 22050, 32}, 3, 32, 10)), chunk("data", bytes(16))})),
     12 + 58 + 8,
     2,
     false,
     2,
     4},
    {{"fmt_of_50"},
     riff(concat({chunk("fmt ", concat({fmt_body({}), bytes(34, 7)})), chunk("data", ramp(3))})),
     12 + 58 + 8,
     3,
     false,
     1,
     1},
    {{"trailing_bytes"},
     concat({own_wav(ramp(10)), text("garbage after the data")}),
     44,
     10,
     false,
     1,
     1},
    {{"trailing_chunk_header_cut"}, concat({own_wav(ramp(10)), text("LIS")}), 44, 10, false, 1, 1},
    {{"trailing_chunk_running_past_the_end"},
     concat({own_wav(ramp(10)), chunk_header("LIST", 1000)}),
     44,
     10,
     false,
     1,
     1},
    {{"riff_size_zero"}, riff(concat({fmt_8, chunk("data", ramp(4))}), 0), 44, 4, false, 1, 1},
    {{"riff_size_too_large"},
     riff(concat({fmt_8, chunk("data", ramp(4))}), 0xFFFFFFFF),
     44,
     4,
     false,
     1,
     1},
    {{"last_frame_cut"},
     riff(concat({fmt_16_stereo, chunk("data", ramp(4 * 6 + 3))})),
     44,
     6,
     true,
     2,
     2},
    {{"odd_data_without_its_pad_byte"},
     riff(concat({list_odd, fmt_8, chunk("data", ramp(7), false)})),
     12 + 26 + 24 + 8,
     7,
     false,
     1,
     1},
    {{"odd_chunk_without_pad_then_data_found"},
     riff(concat({fmt_8, chunk("data", ramp(3), false)})),
     44,
     3,
     false,
     1,
     1},
    {{"first_fmt_counts"},
     riff(concat(
         {fmt_16_stereo, chunk("fmt ", fmt_body({1, 1, 44100, 8})), chunk("data", ramp(8))})),
     12 + 24 + 24 + 8,
     2,
     false,
     2,
     2},
    {{"first_data_counts"},
     riff(concat({chunk("data", ramp(6)), chunk("data", ramp(9)), fmt_8})),
     20,
     6,
     false,
     1,
     1},
    {{"fmt_after_a_long_chunk"},
     riff(concat({chunk("JUNK", bytes(10000, 1)), fmt_16_stereo, chunk("data", ramp(8))})),
     12 + 10008 + 24 + 8,
     2,
     false,
     2,
     2},
    {{"chunk_header_across_windows"},
     riff(concat({chunk("JUNK", bytes(4096 - 12 - 8 - 4)), fmt_8, chunk("data", ramp(8))})),
     4096 - 4 + 24 + 8,
     8,
     false,
     1,
     1},
    {{"fmt_body_across_windows"},
     riff(concat({chunk("JUNK", bytes(4096 - 12 - 8 - 8 - 6)), fmt_8, chunk("data", ramp(8))})),
     4096 - 6 + 16 + 8,
     8,
     false,
     1,
     1},
    {{"extensible_fmt_body_across_windows"},
     riff(concat({chunk("JUNK", bytes(4096 - 12 - 8 - 8 - 20)),
                  chunk("fmt ", extensible_body({1, 2, 22050, 24}, 1, 24)),
                  chunk("data", ramp(12))})),
     4096 - 20 + 40 + 8,
     2,
     false,
     2,
     3},
    {{"data_before_fmt_across_windows"},
     riff(concat({chunk("data", ramp(9000)), chunk("JUNK", bytes(3)), fmt_8})),
     20,
     9000,
     false,
     1,
     1},
    // A data chunk of 0 bytes, then whole chunks to the end: an empty sound.
    {{"empty_data_then_a_list"},
     riff(concat({fmt_8, chunk("data", {}), list_odd})),
     44,
     0,
     false,
     1,
     1},
    {{"empty_data_then_id3_and_a_list_without_its_pad"},
     riff(concat({fmt_16_stereo, chunk("data", {}), chunk("id3 ", bytes(10, 0x49)),
                  chunk("LIST", text("INFOabc"), false)})),
     44,
     0,
     false,
     2,
     2},
    {{"empty_data_then_a_long_chunk_and_more_data"},
     riff(concat(
         {fmt_8, chunk("data", {}), chunk("JUNK", bytes(6000, 0x20)), chunk("data", ramp(5))})),
     44,
     0,
     false,
     1,
     1},
    {{"mu_law_fmt_of_16"},
     riff(concat({chunk("fmt ", fmt_body({7, 1, 22050, 8})), chunk("data", ramp(9))})),
     44,
     9,
     false,
     1,
     1},
    {{"extensible_a_law_stereo_by_hand"},
     riff(concat({chunk("fmt ", extensible_body({1, 2, 22050, 8}, 6, 8)), chunk("data", ramp(9))})),
     12 + 48 + 8,
     4,
     true,
     2,
     1},
    // IBM's tags for G.711, which audiofile writes.
    {{"ibm_mu_law"},
     riff(concat({chunk("fmt ", fmt_body({0x0101, 1, 22050, 8})), chunk("data", ramp(9))})),
     44,
     9,
     false,
     1,
     1},
    {{"ibm_a_law_stereo"},
     riff(concat({chunk("fmt ", fmt_body({0x0102, 2, 22050, 8})), chunk("data", ramp(9))})),
     44,
     4,
     true,
     2,
     1},
    {{"many_channels"},
     riff(concat({chunk("fmt ", fmt_body({1, 1000, 22050, 16})), chunk("data", ramp(2000 * 3))})),
     44,
     3,
     false,
     1000,
     2},
};
// The empty_data rows are the accepted side of a rule whose refused side is in refusal_cases: a
// data chunk of 0 bytes is an empty sound if whole chunks fill the rest of the file, and is
// refused if they do not. A last chunk of odd size may lack its pad byte and still be whole.
INSTANTIATE_TEST_SUITE_P(WavReader, HandBuiltWav, ::testing::ValuesIn(hand_cases),
                         case_name<hand_case>);

// IBM's tags for G.711 are read as the standard tags are: the same layout, the same samples.
struct ibm_tag_case : labelled {
    std::uint16_t ibm_tag;
    std::uint16_t standard_tag;
    wav_sample_kind kind;
};

class IbmG711Tag : public ::testing::TestWithParam<ibm_tag_case> {};

// Needs no table of decoded values: the same data is put behind both tags, and what one layout
// decodes the other must too.
TEST_P(IbmG711Tag, ReadsAsTheStandardTag) {
    const ibm_tag_case &c = GetParam();
    // 768 bytes divide into whole frames for 1, 2 and 3 channels, so no file here ends in a cut
    // frame.
    const bytes data = ramp(256 * 3);
    // std::uint16_t and not int, as fmt_fields is filled in braces, where an int variable would be
    // a narrowing conversion and would not compile.
    for (const std::uint16_t channels : {1, 3}) {
        const bytes ibm = riff(concat(
            {chunk("fmt ", fmt_body({c.ibm_tag, channels, 22050, 8})), chunk("data", data)}));
        const bytes standard = riff(concat(
            {chunk("fmt ", fmt_body({c.standard_tag, channels, 22050, 8})), chunk("data", data)}));
        const scan_outcome got = scan(ibm);
        ASSERT_EQ(got.verdict, wav_step::accepted) << got.reason;
        EXPECT_EQ(got.layout.kind, c.kind);
        EXPECT_TRUE(agrees_with_model(ibm, got));
        const scan_outcome want = scan(standard);
        ASSERT_EQ(want.verdict, wav_step::accepted) << want.reason;
        // Both decodes below add to this one counter, in no set order; decode_all needs somewhere
        // to count, and the total is not checked.
        std::uint64_t clipped = 0;
        EXPECT_EQ(decode_all(got.layout, data, &clipped), decode_all(want.layout, data, &clipped))
            << channels << " channels";
    }
    // Inside an extensible fmt chunk's GUID too.
    const bytes extensible = riff(concat(
        {chunk("fmt ", extensible_body({1, 2, 22050, 8}, c.ibm_tag, 8)), chunk("data", data)}));
    const scan_outcome got = scan(extensible);
    ASSERT_EQ(got.verdict, wav_step::accepted) << got.reason;
    EXPECT_EQ(got.layout.kind, c.kind);
    EXPECT_TRUE(agrees_with_model(extensible, got));
}

// The numbers cross over: mu-law is the lower of IBM's two tags, 0x0101, but the higher of the
// standard two, 7, while A-law is 0x0102 and 6. So one tag cannot be had from the other by
// subtracting a constant.
INSTANTIATE_TEST_SUITE_P(
    WavReader, IbmG711Tag,
    ::testing::Values(ibm_tag_case{{"mu_law"}, 0x0101, 7, wav_sample_kind::mu_law},
                      ibm_tag_case{{"a_law"}, 0x0102, 6, wav_sample_kind::a_law}),
    case_name<ibm_tag_case>);

// Every rate from telephone sound to the highest that editors export is taken, and handed on
// for the resampler; the model takes the same, in every format.
class TakenRate : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(TakenRate, IsAcceptedWithItsRate) {
    const std::uint32_t rate = GetParam();
    // Frames of 4, 4, 3 and 3 bytes: 16-bit stereo, float mono, 24-bit mono and mu-law in three
    // channels. The 48 data bytes are whole frames in each, 12 or 16 of them.
    for (const fmt_fields &fields : {fmt_fields{1, 2, rate, 16}, fmt_fields{3, 1, rate, 32},
                                     fmt_fields{1, 1, rate, 24}, fmt_fields{7, 3, rate, 8}}) {
        const bytes file = riff(concat({chunk("fmt ", fmt_body(fields)), chunk("data", ramp(48))}));
        const scan_outcome got = scan(file);
        ASSERT_EQ(got.verdict, wav_step::accepted) << got.reason;
        EXPECT_EQ(got.layout.sample_rate, rate);
        EXPECT_EQ(got.refused_rate, 0u);
        EXPECT_TRUE(agrees_with_model(file, got));
    }
}

// The first and last are the limits themselves; RateRefused in the refusal tests takes the rates
// one step outside them.
INSTANTIATE_TEST_SUITE_P(WavReader, TakenRate,
                         ::testing::Values(8000u, 11025u, 22050u, 44100u, 48000u, 96000u, 192000u,
                                           384000u));

// ---- The step protocol ----

TEST(WavReaderSteps, AFileThatShrinksWhileReadIsRefused) {
    // 12 + 5008 + 24 + 18 = 5062 bytes, with the fmt chunk at 5020, so the 3000 bytes that can be
    // read are not enough for a verdict on the format.
    const bytes file = riff(concat({chunk("JUNK", bytes(5000)), fmt_8, chunk("data", ramp(10))}));
    // Measured at its full size, but only its first 3000 bytes can be read.
    const bytes start(file.begin(), file.begin() + 3000);
    // The size given is that of the whole file, so a read within that size comes back short. The
    // reason must say so, and not call it a chunk that runs past the end.
    const scan_outcome got = scan(start, static_cast<std::int64_t>(file.size()));
    EXPECT_EQ(got.verdict, wav_step::refused);
    EXPECT_EQ(got.reason, "the file ends at byte 3000, not at " + std::to_string(file.size()) +
                              " as when it was measured (a short read)");
}

// Counts the steps to show that they do not grow with the data: the sound is skipped by its
// declared size. Only the headers are held in memory; scan supplies zeros past them.
TEST(WavReaderSteps, AGigabyteFileIsScannedInAFewSmallSteps) {
    const std::uint32_t gib = 1u << 30;
    // fmt first: the data is never asked for.
    bytes head = riff(concat({fmt_16_stereo, chunk_header("data", gib)}));
    // 44 bytes of headers, then 2^30 of data: the declared size just fits the file, so nothing is
    // cut, and at 4 bytes a frame there are 268435456 frames.
    scan_outcome got = scan(head, static_cast<std::int64_t>(head.size()) + gib, true);
    ASSERT_EQ(got.verdict, wav_step::accepted) << got.reason;
    EXPECT_EQ(got.layout.frame_count, gib / 4);
    // One read is enough, as the fmt chunk and the data chunk's header both lie in the first 44
    // bytes.
    EXPECT_EQ(got.steps, 1);
    // data first: the reader jumps over it to the fmt chunk behind it.
    head = riff(chunk_header("data", gib));
    bytes file_with_hole = head;
    // The 24 extra bytes are room for a fmt chunk behind the data, 8 of header and 16 of body, so
    // the reader has something to jump to.
    got = scan(file_with_hole, static_cast<std::int64_t>(head.size()) + gib + 24, true);
    EXPECT_EQ(got.verdict, wav_step::refused); // the zeros read there are no fmt chunk
    EXPECT_LE(got.steps, 2);
}

TEST(WavReaderSteps, ChunkOffsetsBeyondFourGigabytesAreFollowed) {
    // Four chunks of 0xFFFFFFFF bytes (odd: each has its pad byte) before the fmt chunk; the
    // bytes between are zeros except where the headers are.
    const std::uint64_t big = 0xFFFFFFFFull;
    std::vector<std::uint64_t> headers;
    std::uint64_t at = 12;
    for (int i = 0; i < 4; ++i) {
        headers.push_back(at);
        // Header, body and pad byte are 2^32 + 8 bytes. Kept in 32 bits the step would shrink to 8
        // and the reader would never leave the start of the file; in 64 bits fmt_at comes to
        // 17179869228.
        at += 8 + big + 1;
    }
    const std::uint64_t fmt_at = at;
    const std::uint64_t file_size = fmt_at + 24 + 8 + 4;
    bytes tail = concat({fmt_16_stereo, chunk("data", ramp(4))});
    // The steps are driven by hand here, not through scan: the file is over 16 GiB, and its bytes
    // are made up as they are asked for.
    wav_scan state;
    wav_step step = wav_scan_begin(&state, file_size);
    int steps = 0;
    // One buffer serves the whole scan, which relies on the reader never wanting more than
    // wav_scan_max_want bytes in a step.
    std::vector<unsigned char> buffer(wav_scan_max_want);
    // The limit on steps ends the loop if the reader keeps asking without getting on; the step is
    // then still need_bytes, and the assertion after the loop fails.
    while (step == wav_step::need_bytes && ++steps < 100) {
        // `tail` ends exactly at file_size, so a request beyond that would also index past its
        // end.
        ASSERT_LE(state.want_offset + state.want_size, file_size);
        for (std::size_t i = 0; i < state.want_size; ++i) {
            const std::uint64_t pos = state.want_offset + i;
            unsigned char b = 0;
            if (pos < 12) {
                // The header of a file with no chunks: its RIFF size is far too small for this
                // one, and the reader has to go by the file size it was given.
                b = static_cast<unsigned char>(riff({})[pos]);
            } else if (pos >= fmt_at) {
                b = tail[pos - fmt_at];
            }
            // Lays the header bytes over the zeros wherever a window touches a JUNK header, be it
            // whole or only in part.
            for (std::uint64_t h : headers) {
                if (pos >= h && pos < h + 8) {
                    b = static_cast<unsigned char>(chunk_header("JUNK", 0xFFFFFFFF)[pos - h]);
                }
            }
            buffer[i] = b;
        }
        step = wav_scan_give(&state, buffer.data(), state.want_size);
    }
    ASSERT_EQ(step, wav_step::accepted) << state.reason;
    EXPECT_EQ(state.layout.data_offset, fmt_at + 24 + 8);
    EXPECT_EQ(state.layout.frame_count, 1u);
    EXPECT_EQ(steps, 5); // the first window, a jump over each chunk, then fmt and data
}

// A caller may give once too often: the first verdict stands, and the layout stays as it was.
TEST(WavReaderSteps, AGiveAfterTheVerdictKeepsIt) {
    const bytes file = own_wav(ramp(4));
    wav_scan state;
    ASSERT_EQ(wav_scan_begin(&state, file.size()), wav_step::need_bytes);
    // Passes the file from its first byte, so it relies on the first request starting at 0; the
    // whole file is 48 bytes, and one step settles it.
    ASSERT_EQ(wav_scan_give(&state, file.data(), state.want_size), wav_step::accepted);
    // Null with 0 bytes will do, as the scan is over and has nothing left to read.
    EXPECT_EQ(wav_scan_give(&state, nullptr, 0), wav_step::accepted);
    EXPECT_EQ(state.layout.frame_count, 4u);
}

} // namespace
