// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// What the WAV reader refuses: each refusal with its reason, the kind that tells a hint what
// could make a WAV file of it, and the rate handed on; and that the model refuses it too.
#include "test_support.h"
#include "wav_files.h"
#include "wav_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// The smallest good fmt chunk: 8 header bytes and a body of 16, with the defaults of fmt_fields
// (tag 1, one channel, 22050 Hz, 8 bits). Behind the 12 bytes of the RIFF header it ends at byte
// 36, which is why the reasons below place the next chunk there. It has to stay above
// refusal_cases: the objects of one file are initialized in the order they are defined, and that
// table is built from this one.
const bytes fmt_8 = chunk("fmt ", fmt_body({}));

// Refusals, each with its reason.
struct refusal_case : labelled {
    // The file with its faults in it; rows use chunk_header in place of chunk where the declared
    // size must differ from the bytes that follow.
    bytes file;
    // The complete text, not a part of it: the byte positions and counts in it pin where the
    // reader stood when it gave up, so a changed wording or offset fails the row.
    const char *reason;
};

class RefusedWav : public ::testing::TestWithParam<refusal_case> {};

// Runs the reader to its verdict and checks the reason, then gives the same bytes to the model.
// The model is asked only whether it accepts, so the reason's wording is pinned by the table
// alone.
TEST_P(RefusedWav, IsRefusedSayingWhatWasFound) {
    const refusal_case &c = GetParam();
    const scan_outcome got = scan(c.file);
    EXPECT_EQ(got.verdict, wav_step::refused);
    EXPECT_EQ(got.reason, c.reason);
    // A refusal must come with a kind, as none is what an accepted file has; which kind it is gets
    // checked by RefusalKind below.
    EXPECT_NE(got.refusal, wav_refusal::none);
    // The rate kind is kept for rates outside the range taken, which RateRefused covers. A rate of
    // 0 is in this table, so it too must come out as another kind, with nothing in refused_rate.
    EXPECT_NE(got.refusal, wav_refusal::rate);
    EXPECT_EQ(got.refused_rate, 0u);
    EXPECT_FALSE(model_scan(c.file).accepted) << "the model takes it";
}

// The data chunk is whole, 8 bytes at the declared size, so a refusal can only come from the fmt
// body given. The chunk's declared size follows the length of `fmt`: a body cut to 26 or 30 bytes
// makes a short chunk, not one that runs past the end of the file.
bytes with_fmt(const bytes &fmt) {
    return riff(concat({chunk("fmt ", fmt), chunk("data", ramp(8))}));
}

// Starts from a good extensible body of 40 bytes and replaces the GUID, which is its last 16
// bytes, from byte 24 on. The other fields stay those of 16-bit mono, so the sub-format is the
// only thing left to refuse. The array parameter is a pointer to the compiler: what is passed must
// have 16 bytes.
bytes guid_fmt(const unsigned char guid[16]) {
    bytes fmt = extensible_body({1, 1, 22050, 16}, 1, 16);
    // Counted from the end, which is right only while the body is made without `extra` bytes:
    // those would come after the GUID, and the copy would land too far back.
    std::copy(guid, guid + 16, fmt.end() - 16);
    return fmt;
}

// Begins with the first field of format tag 1 and departs from the suffix of the table below only
// in its last byte, 0x72 for 0x71. A reader that looked at the first field alone would take it for
// PCM, so the suffix has to be compared as well.
const unsigned char odd_guid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                    0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x72};

// The standard suffix, after a first field that holds no 16-bit format tag.
const unsigned char guid_beyond_a_tag[16] = {0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00,
                                             0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// How the numbers in the reasons come about: fmt_8 ends at byte 36, an empty data chunk takes 8
// bytes to 44 and a LIST of 4 takes 12 to 56, so the stray bytes start at 56. With three float
// channels a frame is 12 bytes; 178956629 whole frames fit in 0x7FFFF000 (2147479552) and make
// 2147479548, the size in that row. One frame less, 2147479536, is an ordinary cut with no word
// about the writer. A row with two faults fixes which one is named: bad_fmt_before_cut_data names
// the format.
const refusal_case refusal_cases[] = {
    {{"empty_file"}, {}, "an empty file"},
    {{"flac"}, concat({text("fLaC"), bytes(40)}), "not a RIFF WAVE file (it begins with fLaC)"},
    {{"gzip"},
     bytes{0x1f, 0x8b, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9},
     "not a RIFF WAVE file (it begins with the bytes 1f 8b 08 00)"},
    {{"two_bytes"}, text("RI"), "not a RIFF WAVE file (it begins with RI)"},
    {{"aiff"},
     concat({text("FORM"), bytes{0, 0, 0, 4}, text("AIFF")}),
     "not a RIFF WAVE file (it begins with FORM)"},
    {{"riff_header_cut"},
     concat({text("RIFF"), bytes{4, 0, 0, 0}}),
     "the file ends inside its RIFF header (8 bytes)"},
    {{"riff_avi"},
     concat({text("RIFF"), bytes{4, 0, 0, 0}, text("AVI ")}),
     "a RIFF file of form AVI , not WAVE"},
    {{"rf64"},
     concat({text("RF64"), bytes{0xff, 0xff, 0xff, 0xff}, text("WAVEds64"), bytes(28)}),
     "RF64 (a 64-bit WAV), not RIFF"},
    {{"bw64"},
     concat({text("BW64"), bytes{0xff, 0xff, 0xff, 0xff}, text("WAVE")}),
     "BW64 (a 64-bit WAV), not RIFF"},
    {{"rifx"},
     concat({text("RIFX"), bytes{0, 0, 0, 4}, text("WAVE")}),
     "RIFX (a big-endian WAV), not RIFF"},
    {{"no_chunks"}, riff({}), "no fmt chunk and no data chunk"},
    {{"no_data"}, riff(concat({fmt_8, chunk("LIST", bytes(4))})), "no data chunk"},
    {{"no_fmt"}, riff(chunk("data", ramp(10))), "no fmt chunk"},
    {{"no_data_header_cut"},
     riff(concat({fmt_8, text("dat")})),
     "no data chunk (the file ends 3 bytes into a chunk header at byte 36)"},
    {{"no_fmt_after_data_header_cut"},
     riff(concat({chunk("data", ramp(2)), concat({text("fmt "), bytes{16, 0}})})),
     "no fmt chunk (the file ends 6 bytes into a chunk header at byte 22)"},
    {{"fmt_of_14"},
     riff(concat({chunk("fmt ", first_bytes(fmt_body({}), 14)), chunk("data", ramp(4))})),
     "the fmt chunk is 14 bytes; 16 at least"},
    {{"fmt_cut"},
     riff(first_bytes(fmt_8, 18)),
     "the chunk \"fmt \" at byte 12 runs past the end of the file (declared 16 bytes, 10 there)"},
    {{"list_cut_before_data"},
     riff(concat({fmt_8, chunk_header("LIST", 100), text("INFO")})),
     "the chunk \"LIST\" at byte 36 runs past the end of the file (declared 100 bytes, 4 there)"},
    {{"odd_id_cut_before_fmt"},
     riff(concat({chunk_header("\x01\x02\x03\x04", 9)})),
     "the chunk of id 01 02 03 04 at byte 12 runs past the end of the file (declared 9 bytes, 0 "
     "there)"},
    {{"data_cut"},
     riff(concat({fmt_8, chunk_header("data", 1000), ramp(10)})),
     "the data chunk runs past the end of the file (declared 1000 bytes, 10 there)"},
    {{"data_cut_before_fmt"},
     riff(concat({chunk_header("data", 1000), ramp(10)})),
     "the data chunk runs past the end of the file (declared 1000 bytes, 10 there)"},
    {{"data_size_never_filled_in"},
     riff(concat({fmt_8, chunk_header("data", 0xFFFFFFFF), ramp(10)})),
     "the data chunk runs past the end of the file (declared 4294967295 bytes, 10 there): its "
     "writer never filled in the size"},
    {{"data_size_left_by_a_pipe"},
     riff(concat({fmt_8, chunk_header("data", 0x7FFFF000), ramp(10)})),
     "the data chunk runs past the end of the file (declared 2147479552 bytes, 10 there): its "
     "writer never filled in the size"},
    // A chunk after the 0 says that the writer did fill it in: the rest is damage, not sound.
    {{"empty_data_then_a_chunk_and_stray_bytes"},
     riff(concat({fmt_8, chunk("data", {}), chunk("LIST", bytes(4)), text("ab")})),
     "the data chunk declares 0 bytes and chunks follow it, but the last 2 bytes (from byte 56) "
     "are no whole chunk"},
    {{"empty_data_then_a_chunk_past_the_end"},
     riff(concat({fmt_8, chunk("data", {}), chunk_header("LIST", 100), bytes(4)})),
     "the data chunk declares 0 bytes, and 12 bytes follow it: its writer never filled in the "
     "size"},
    {{"empty_data_then_an_unprintable_id"},
     riff(concat(
         {fmt_8, chunk("data", {}), chunk("LIST", bytes(4)), chunk("\x01\x02\x03\x04", bytes(2))})),
     "the data chunk declares 0 bytes and chunks follow it, but the last 10 bytes (from byte 56) "
     "are no whole chunk"},
    {{"data_size_left_0"},
     riff(concat({fmt_8, chunk_header("data", 0), ramp(10)})),
     "the data chunk declares 0 bytes, and 10 bytes follow it: its writer never filled in the "
     "size"},
    {{"zero_channels"}, with_fmt(fmt_body({1, 0, 22050, 16, 0})), "0 channels"},
    {{"rate_of_zero"}, with_fmt(fmt_body({1, 2, 0, 16})), "a rate of 0 Hz"},
    // sox to a pipe: the most whole frames in 0x7FFFF000 bytes.
    {{"pipe_size_of_three_float_channels"},
     riff(concat(
         {chunk("fmt ", fmt_body({3, 3, 22050, 32})), chunk_header("data", 0x7FFFEFFC), ramp(24)})),
     "the data chunk runs past the end of the file (declared 2147479548 bytes, 24 there): its "
     "writer never filled in the size"},
    {{"pipe_size_of_six_24_bit_channels"},
     riff(concat({chunk("fmt ", extensible_body({1, 6, 22050, 24}, 1, 24)),
                  chunk_header("data", 0x7FFFEFF6), ramp(36)})),
     "the data chunk runs past the end of the file (declared 2147479542 bytes, 36 there): its "
     "writer never filled in the size"},
    {{"pipe_size_of_24_bit_mono"},
     riff(concat(
         {chunk("fmt ", fmt_body({1, 1, 22050, 24})), chunk_header("data", 0x7FFFEFFF), ramp(6)})),
     "the data chunk runs past the end of the file (declared 2147479551 bytes, 6 there): its "
     "writer never filled in the size"},
    {{"a_frame_short_of_the_pipe_size"},
     riff(concat(
         {chunk("fmt ", fmt_body({3, 3, 22050, 32})), chunk_header("data", 0x7FFFEFF0), ramp(24)})),
     "the data chunk runs past the end of the file (declared 2147479536 bytes, 24 there)"},
    {{"extensible_of_30"},
     with_fmt(first_bytes(extensible_body({1, 2, 22050, 16}, 1, 16), 30)),
     "an extensible fmt chunk of 30 bytes; 40 at least"},
    {{"extensible_of_26"},
     with_fmt(first_bytes(extensible_body({1, 2, 22050, 16}, 1, 16), 26)),
     "an extensible fmt chunk of 26 bytes; 40 at least"},
    {{"extensible_of_30_unknown_sub_format"},
     with_fmt(first_bytes(guid_fmt(guid_beyond_a_tag), 30)),
     "extensible format with an unknown sub-format whose GUID begins 00010001"},
    {{"adpcm"},
     with_fmt(fmt_body({2, 1, 22050, 4, 256})),
     "format 0x0002 (Microsoft ADPCM), not PCM or IEEE float"},
    {{"a_law_16_bits"}, with_fmt(fmt_body({6, 1, 22050, 16})), "16-bit A-law; 8 bits only"},
    {{"mu_law_4_bits"}, with_fmt(fmt_body({7, 1, 22050, 4, 1})), "4-bit \xC2\xB5-law; 8 bits only"},
    {{"extensible_mu_law_16_bits"},
     with_fmt(extensible_body({1, 1, 22050, 16}, 7, 16)),
     "16-bit \xC2\xB5-law; 8 bits only"},
    {{"ima_adpcm"},
     with_fmt(fmt_body({0x11, 1, 22050, 4, 256})),
     "format 0x0011 (IMA ADPCM), not PCM or IEEE float"},
    {{"gsm"},
     with_fmt(fmt_body({0x31, 1, 22050, 0, 65})),
     "format 0x0031 (GSM 6.10), not PCM or IEEE float"},
    {{"mpeg"},
     with_fmt(fmt_body({0x50, 1, 22050, 0, 1})),
     "format 0x0050 (MPEG), not PCM or IEEE float"},
    {{"mp3"},
     with_fmt(fmt_body({0x55, 1, 22050, 0, 1})),
     "format 0x0055 (MP3), not PCM or IEEE float"},
    {{"unnamed_format"},
     with_fmt(fmt_body({0x1234, 1, 22050, 8})),
     "format 0x1234, not PCM or IEEE float"},
    {{"extensible_of_18"},
     with_fmt(concat({fmt_body({0xFFFE, 1, 22050, 16}), bytes{0, 0}})),
     "an extensible fmt chunk of 18 bytes; 40 at least"},
    {{"extensible_unknown_sub_format"},
     with_fmt(guid_fmt(odd_guid)),
     "extensible format with an unknown sub-format {00000001-0000-0010-8000-00aa00389b72}"},
    {{"extensible_adpcm"},
     with_fmt(extensible_body({1, 1, 22050, 16}, 2, 4)),
     "extensible format with sub-format 0x0002 (Microsoft ADPCM), not PCM or IEEE float"},
    {{"pcm_12"}, with_fmt(fmt_body({1, 1, 22050, 12, 2})), "12-bit PCM; 8, 16, 24 or 32 bits only"},
    {{"pcm_64"}, with_fmt(fmt_body({1, 1, 22050, 64})), "64-bit PCM; 8, 16, 24 or 32 bits only"},
    {{"extensible_no_valid_bits"},
     with_fmt(extensible_body({1, 2, 22050, 16}, 1, 0)),
     "extensible format with 0 valid bits in 16-bit samples"},
    {{"extensible_more_valid_bits_than_the_container"},
     with_fmt(extensible_body({1, 1, 22050, 24}, 1, 32)),
     "extensible format with 32 valid bits in 24-bit samples"},
    {{"extensible_float_no_valid_bits"},
     with_fmt(extensible_body({1, 1, 22050, 32}, 3, 0)),
     "extensible format with 0 valid bits in 32-bit samples"},
    {{"extensible_pcm_20_container"},
     with_fmt(extensible_body({1, 1, 22050, 20, 3}, 1, 20)),
     "20-bit PCM; 8, 16, 24 or 32 bits only"},
    {{"float_16"}, with_fmt(fmt_body({3, 1, 22050, 16})), "16-bit IEEE float; 32 or 64 bits only"},
    {{"block_align_wrong"},
     with_fmt(fmt_body({1, 2, 22050, 16, 2})),
     "block align 2, not 4 (channels 2, 16 bits)"},
    {{"block_align_too_large"},
     with_fmt(fmt_body({1, 2, 22050, 16, 8})),
     "block align 8, not 4 (channels 2, 16 bits)"},
    {{"extensible_sub_format_beyond_a_tag"},
     with_fmt(guid_fmt(guid_beyond_a_tag)),
     "extensible format with an unknown sub-format {00010001-0000-0010-8000-00aa00389b71}"},
    {{"data_one_byte_short"},
     riff(concat({fmt_8, chunk_header("data", 5), ramp(4)})),
     "the data chunk runs past the end of the file (declared 5 bytes, 4 there)"},
    {{"bad_fmt_before_cut_data"},
     riff(concat({chunk("fmt ", fmt_body({2, 1, 22050, 4, 256})), chunk_header("data", 99)})),
     "format 0x0002 (Microsoft ADPCM), not PCM or IEEE float"},
};
// One test for each row, named by case_name. gtest wants such names unique within the suite and
// made of letters, digits and underscores, so the labels of new rows have to keep to that.
INSTANTIATE_TEST_SUITE_P(WavReader, RefusedWav, ::testing::ValuesIn(refusal_cases),
                         case_name<refusal_case>);

// What a refusal is, for the hint that follows it: what could make a WAV file of it.
struct refusal_kind_case : labelled {
    // Often the same bytes as the row of that label in refusal_cases, so the kind and the text of
    // one refusal can be read side by side.
    bytes file;
    // Refusals with different reasons may share a kind: flac, adpcm and pcm_12 are all encoding.
    wav_refusal kind;
};

class RefusalKind : public ::testing::TestWithParam<refusal_kind_case> {};

// Judges the kind only, so a reworded reason leaves these tests passing; the reason is printed on
// a failure, as it tells which refusal was met.
TEST_P(RefusalKind, TellsWhatCouldMakeAWavFileOfIt) {
    const scan_outcome got = scan(GetParam().file);
    EXPECT_EQ(got.verdict, wav_step::refused);
    // As int, so that a failure shows two plain numbers whether or not gtest can print the
    // enumeration.
    EXPECT_EQ(static_cast<int>(got.refusal), static_cast<int>(GetParam().kind)) << got.reason;
}

// Near neighbours mark the borders between kinds. A data chunk cut short is cut_short once a fmt
// chunk has been read, and other without one. The sizes a writer leaves behind (0, 0x7FFFF000,
// 0xFFFFFFFF) are size_unfilled, while 0x7FFFEFF0, a 12-byte frame below the largest such size,
// stays cut_short. The extensible GUID starts at body byte 24: 30 bytes hold its 4-byte first
// field, so the frames can be read raw; 26 hold only half of it, and 30 with an empty data chunk
// leave no frames to read.
INSTANTIATE_TEST_SUITE_P(
    WavReader, RefusalKind,
    ::testing::Values(
        refusal_kind_case{{"flac"}, concat({text("fLaC"), bytes(40)}), wav_refusal::encoding},
        refusal_kind_case{{"aiff"},
                          concat({text("FORM"), bytes{0, 0, 0, 4}, text("AIFF")}),
                          wav_refusal::encoding},
        refusal_kind_case{{"ogg"}, concat({text("OggS"), bytes(40)}), wav_refusal::encoding},
        refusal_kind_case{{"mp3"}, concat({text("ID3"), bytes(40, 3)}), wav_refusal::encoding},
        refusal_kind_case{{"rifx"},
                          concat({text("RIFX"), bytes{0, 0, 0, 4}, text("WAVE")}),
                          wav_refusal::encoding},
        refusal_kind_case{
            {"adpcm"}, with_fmt(fmt_body({2, 1, 22050, 4, 256})), wav_refusal::encoding},
        refusal_kind_case{
            {"extensible_unknown_sub_format"}, with_fmt(guid_fmt(odd_guid)), wav_refusal::encoding},
        refusal_kind_case{
            {"pcm_12"}, with_fmt(fmt_body({1, 1, 22050, 12, 2})), wav_refusal::encoding},
        refusal_kind_case{
            {"float_16"}, with_fmt(fmt_body({3, 1, 22050, 16})), wav_refusal::encoding},
        refusal_kind_case{{"no_valid_bits"},
                          with_fmt(extensible_body({1, 2, 22050, 16}, 1, 0)),
                          wav_refusal::encoding},
        refusal_kind_case{{"rf64"},
                          concat({text("RF64"), bytes{0xff, 0xff, 0xff, 0xff}, text("WAVE")}),
                          wav_refusal::wav64},
        refusal_kind_case{{"bw64"},
                          concat({text("BW64"), bytes{0xff, 0xff, 0xff, 0xff}, text("WAVE")}),
                          wav_refusal::wav64},
        refusal_kind_case{{"size_never_filled_in"},
                          riff(concat({fmt_8, chunk_header("data", 0xFFFFFFFF), ramp(10)})),
                          wav_refusal::size_unfilled},
        refusal_kind_case{{"size_left_by_a_pipe"},
                          riff(concat({fmt_8, chunk_header("data", 0x7FFFF000), ramp(10)})),
                          wav_refusal::size_unfilled},
        refusal_kind_case{{"size_left_0"},
                          riff(concat({fmt_8, chunk_header("data", 0), ramp(10)})),
                          wav_refusal::size_unfilled},
        refusal_kind_case{
            {"gzip"}, bytes{0x1f, 0x8b, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9}, wav_refusal::other},
        refusal_kind_case{{"riff_avi"},
                          concat({text("RIFF"), bytes{4, 0, 0, 0}, text("AVI ")}),
                          wav_refusal::other},
        refusal_kind_case{{"data_cut"},
                          riff(concat({fmt_8, chunk_header("data", 1000), ramp(10)})),
                          wav_refusal::cut_short},
        // sox reads no frames before it knows how they are made.
        refusal_kind_case{{"data_cut_before_fmt"},
                          riff(concat({chunk_header("data", 1000), ramp(10)})),
                          wav_refusal::other},
        refusal_kind_case{{"pipe_size_of_24_bit_mono"},
                          riff(concat({chunk("fmt ", fmt_body({1, 1, 22050, 24})),
                                       chunk_header("data", 0x7FFFEFFF), ramp(6)})),
                          wav_refusal::size_unfilled},
        refusal_kind_case{{"a_frame_short_of_the_pipe_size"},
                          riff(concat({chunk("fmt ", fmt_body({3, 3, 22050, 32})),
                                       chunk_header("data", 0x7FFFEFF0), ramp(24)})),
                          wav_refusal::cut_short},
        refusal_kind_case{
            {"empty_data_then_a_chunk_and_stray_bytes"},
            riff(concat({fmt_8, chunk("data", {}), chunk("LIST", bytes(4)), text("ab")})),
            wav_refusal::other},
        refusal_kind_case{{"rate_of_zero"}, with_fmt(fmt_body({1, 2, 0, 16})), wav_refusal::other},
        refusal_kind_case{{"extensible_of_30"},
                          with_fmt(first_bytes(extensible_body({1, 2, 22050, 16}, 1, 16), 30)),
                          wav_refusal::raw_frames},
        // Too short for the sub-format's tag: what the frames are is not known.
        refusal_kind_case{{"extensible_of_26"},
                          with_fmt(first_bytes(extensible_body({1, 2, 22050, 16}, 1, 16), 26)),
                          wav_refusal::other},
        refusal_kind_case{
            {"extensible_of_30_without_frames"},
            riff(concat({chunk("fmt ", first_bytes(extensible_body({1, 2, 22050, 16}, 1, 16), 30)),
                         chunk("data", {})})),
            wav_refusal::other},
        refusal_kind_case{{"no_fmt"}, riff(chunk("data", ramp(10))), wav_refusal::other},
        refusal_kind_case{
            {"zero_channels"}, with_fmt(fmt_body({1, 0, 22050, 16, 0})), wav_refusal::other},
        refusal_kind_case{{"block_align_wrong"},
                          with_fmt(fmt_body({1, 2, 22050, 16, 2})),
                          wav_refusal::header_fault},
        refusal_kind_case{{"empty_file"}, {}, wav_refusal::other}),
    case_name<refusal_kind_case>);

// A rate outside those taken is refused, and the rate is handed on.
struct rate_case : labelled {
    // Goes into the header as it stands. The field has 32 bits, so 0xFFFFFFFF is the largest rate
    // a file can state.
    std::uint32_t rate;
    // Shows the rate in full and unsigned: 0xFFFFFFFF as 4294967295, not as -1.
    const char *reason;
};

// Separate from RefusedWav, which requires refused_rate to be 0 and the kind not to be rate; these
// rows need the opposite of both.
class RateRefused : public ::testing::TestWithParam<rate_case> {};

// Puts the rate into a header that is otherwise good and checks that it comes back three ways: in
// the reason, through the kind and as the number in refused_rate.
TEST_P(RateRefused, NamesTheRateAndHowToResample) {
    const rate_case &c = GetParam();
    // Two channels of 16 bits give a block align of 4, and the 8 data bytes two whole frames, so
    // the rate is the only fault.
    const bytes file = with_fmt(fmt_body({1, 2, c.rate, 16}));
    const scan_outcome got = scan(file);
    EXPECT_EQ(got.verdict, wav_step::refused);
    EXPECT_EQ(got.reason, c.reason);
    EXPECT_EQ(got.refusal, wav_refusal::rate);
    // The caller gets the number itself and need not parse it out of the reason; it must be the
    // header's value, not one clamped to the range.
    EXPECT_EQ(got.refused_rate, c.rate);
    // The model has to draw the line at the same rates; TakenRate in wav_reader_test.cpp checks
    // the accepted side, 8000 and 384000 included.
    EXPECT_FALSE(model_scan(file).accepted);
}

// The reason says what was found; the commands that resample it are the hint's, which names
// the file.
const rate_case rate_cases[] = {
    {{"one_below_the_lowest"}, 7999, "7999 Hz, outside the 8000 to 384000 Hz taken"},
    {{"one_above_the_highest"}, 384001, "384001 Hz, outside the 8000 to 384000 Hz taken"},
    {{"far_above"}, 0xFFFFFFFF, "4294967295 Hz, outside the 8000 to 384000 Hz taken"},
};
// 7999 and 384001 are the nearest refused rates on either side, so a limit moved by one fails here
// or in TakenRate. A rate of 0 is not among them: it has its own reason and kind, in the tables
// above.
INSTANTIATE_TEST_SUITE_P(WavReader, RateRefused, ::testing::ValuesIn(rate_cases),
                         case_name<rate_case>);

// What a refused file's header said of its frames, for the command that rewrites it: the format
// once the fmt chunk is read whole, and with raw_frames where the frames are and how many.
struct refused_layout_case : labelled {
    bytes file;
    // Also decides how much of the layout is compared: the last two fields count only for
    // raw_frames.
    wav_refusal kind;
    // Follows from the tag, or from the sub-format in an extensible chunk: 1 with 16 bits is
    // signed_int, 3 is ieee_float and 0x0101 is mu_law.
    wav_sample_kind sample_kind;
    std::uint32_t channels;
    // Bytes of one sample of one channel: 4 for 32 bits, 8 for 64.
    std::uint32_t sample_bytes;
    // One row has 44100, so a layout filled with the usual 22050 whatever the header says would
    // not pass.
    std::uint32_t rate;
    std::uint64_t data_offset; // with raw_frames
    // Whole frames among the bytes really there, whatever the chunk declares.
    std::uint64_t frame_count;
};

class RefusedLayout : public ::testing::TestWithParam<refused_layout_case> {};

// Looks at the layout of a refused file, which the other refusal tests leave alone: a refusal must
// not throw away what was already learnt from the header.
TEST_P(RefusedLayout, SaysWhatTheHeaderGaveOfTheFrames) {
    const refused_layout_case &c = GetParam();
    const scan_outcome got = scan(c.file);
    ASSERT_EQ(got.verdict, wav_step::refused);
    EXPECT_EQ(static_cast<int>(got.refusal), static_cast<int>(c.kind)) << got.reason;
    EXPECT_EQ(got.layout.kind, c.sample_kind);
    EXPECT_EQ(got.layout.channels, c.channels);
    EXPECT_EQ(got.layout.sample_bytes, c.sample_bytes);
    EXPECT_EQ(got.layout.sample_rate, c.rate);
    // The zeros in the rows of other kinds are fillers and say nothing of what the reader leaves
    // in these two fields.
    if (c.kind == wav_refusal::raw_frames) {
        EXPECT_EQ(got.layout.data_offset, c.data_offset);
        EXPECT_EQ(got.layout.frame_count, c.frame_count);
    }
    // Knowing the layout does not make the file acceptable: the model still has to refuse it.
    EXPECT_FALSE(model_scan(c.file).accepted);
}

// The first 30 bytes of an extensible fmt body of `f` with sub-format `sub`.
bytes fmt_of_30(const fmt_fields &f, std::uint16_t sub) {
    // The valid bits are set to all the bits, so they give no cause to refuse. The cut leaves 6 of
    // the GUID's 16 bytes, enough for the sub-format's tag; with its 8-byte header the chunk takes
    // 38 bytes, the 38 in the offsets below.
    return chunk("fmt ", first_bytes(extensible_body(f, sub, f.bits), 30));
}

// In block_align_of_float two channels of 32 bits need 8 where the header says 4, yet channels,
// sample size and rate are still handed on. In raw_16_bit_stereo the data starts at 12 + 38 + 8 =
// 58, and 21 bytes at 4 a frame are 5 frames with one byte over. In raw_cut_and_at_another_rate
// the LIST adds 14 bytes to the offset; the frame is 4 bytes, from the channels and bits and not
// the stated 2, so the 10 bytes there are 2 frames although 1000 are declared.
INSTANTIATE_TEST_SUITE_P(
    WavReader, RefusedLayout,
    ::testing::Values(
        refused_layout_case{{"block_align_of_float"},
                            with_fmt(fmt_body({3, 2, 22050, 32, 4})),
                            wav_refusal::header_fault,
                            wav_sample_kind::ieee_float,
                            2,
                            4,
                            22050,
                            0,
                            0},
        refused_layout_case{{"cut_double"},
                            riff(concat({chunk("fmt ", fmt_body({3, 1, 22050, 64})),
                                         chunk_header("data", 800), ramp(80)})),
                            wav_refusal::cut_short,
                            wav_sample_kind::ieee_float,
                            1,
                            8,
                            22050,
                            0,
                            0},
        refused_layout_case{{"pipe_float"},
                            riff(concat({chunk("fmt ", fmt_body({3, 3, 22050, 32})),
                                         chunk_header("data", 0x7FFFEFFC), ramp(24)})),
                            wav_refusal::size_unfilled,
                            wav_sample_kind::ieee_float,
                            3,
                            4,
                            22050,
                            0,
                            0},
        refused_layout_case{
            {"raw_16_bit_stereo"},
            riff(concat({fmt_of_30({1, 2, 22050, 16}, 1), chunk("data", ramp(21))})),
            wav_refusal::raw_frames,
            wav_sample_kind::signed_int,
            2,
            2,
            22050,
            12 + 38 + 8,
            5},
        // Read raw, the frames are those there, at the rate and in the frames the rest of the
        // header gives, whatever its block align.
        refused_layout_case{{"raw_cut_and_at_another_rate"},
                            riff(concat({fmt_of_30({1, 2, 44100, 16, 2}, 1), chunk("LIST", ramp(6)),
                                         chunk_header("data", 1000), ramp(10)})),
                            wav_refusal::raw_frames,
                            wav_sample_kind::signed_int,
                            2,
                            2,
                            44100,
                            12 + 38 + 14 + 8,
                            2},
        refused_layout_case{
            {"raw_ibm_mu_law"},
            riff(concat({fmt_of_30({1, 1, 22050, 8}, 0x0101), chunk("data", ramp(3))})),
            wav_refusal::raw_frames,
            wav_sample_kind::mu_law,
            1,
            1,
            22050,
            12 + 38 + 8,
            3},
        refused_layout_case{{"raw_float"},
                            riff(concat({fmt_of_30({1, 1, 22050, 32}, 3), chunk("data", ramp(8))})),
                            wav_refusal::raw_frames,
                            wav_sample_kind::ieee_float,
                            1,
                            4,
                            22050,
                            12 + 38 + 8,
                            2}),
    case_name<refused_layout_case>);

} // namespace
