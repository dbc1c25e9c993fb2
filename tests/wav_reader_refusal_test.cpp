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

// A whole fmt chunk of 24 bytes, an 8-byte header and a 16-byte body, that the reader has no
// quarrel with. Put first in a file it follows the 12-byte RIFF header, so the next chunk starts
// at byte 36, the offset several reasons below quote. Objects at namespace scope are initialised
// from top to bottom within a file, so this must stay above refusal_cases, which copies it into
// its rows.
const bytes fmt_8 = chunk("fmt ", fmt_body({}));

// Refusals, each with its reason.
struct refusal_case : labelled {
    // Rows are aggregates: the inner braces fill the labelled base, then the fields follow in the
    // order declared here. Mind the two ways of writing bytes: bytes(4) is four bytes long, while
    // bytes{4, 0, 0, 0} lists its contents.
    bytes file;
    // The whole message expected, not a fragment, so a change to the reader's wording, offsets or
    // byte counts has to be repeated in the table.
    const char *reason;
};

// The fixture adds nothing to its base; it gives this suite a name of its own, so a label such as
// flac or adpcm can be used again under RefusalKind.
class RefusedWav : public ::testing::TestWithParam<refusal_case> {};

TEST_P(RefusedWav, IsRefusedSayingWhatWasFound) {
    const refusal_case &c = GetParam();
    const scan_outcome got = scan(c.file);
    EXPECT_EQ(got.verdict, wav_step::refused);
    EXPECT_EQ(got.reason, c.reason);
    // Here it is enough that some kind is set; which kind a file gets is pinned down by
    // RefusalKind.
    EXPECT_NE(got.refusal, wav_refusal::none);
    // A wrong rate has its own suite, RateRefused. The rows that spell out a rate all use 22050,
    // so that no refusal here can come from the rate.
    EXPECT_NE(got.refusal, wav_refusal::rate);
    // The rate is handed on only when it is the ground for refusal; any other refusal must leave
    // it at 0, even when the fmt chunk held a rate that could be read.
    EXPECT_EQ(got.refused_rate, 0u);
    // The model is held to the verdict alone; its result is not compared with the reason text.
    EXPECT_FALSE(model_scan(c.file).accepted) << "the model takes it";
}

// Wraps a fmt body in an otherwise complete file, followed by a data chunk whose 8 declared bytes
// are all there. That leaves the fmt body as the only thing to refuse, whatever its bytes say.
bytes with_fmt(const bytes &fmt) {
    return riff(concat({chunk("fmt ", fmt), chunk("data", ramp(8))}));
}

// Builds an extensible fmt body with a sub-format GUID of the caller's choosing. The parameter is
// really a pointer, so the 16 is not checked by the compiler: the caller must pass at least 16
// bytes.
bytes guid_fmt(const unsigned char guid[16]) {
    // Start from mono 16-bit PCM at 22050 Hz with 16 valid bits, so that once the GUID is replaced
    // nothing else in the body gives cause for refusal.
    bytes fmt = extensible_body({1, 1, 22050, 16}, 1, 16);
    // The sub-format GUID is the last 16 bytes of the extensible body, so it is found by counting
    // back from the end.
    std::copy(guid, guid + 16, fmt.end() - 16);
    return fmt;
}

// The first field reads as tag 1, PCM, but the last byte is 0x72 where the standard suffix has
// 0x71. A reader that looked at the tag without comparing the whole suffix would take this for
// PCM.
const unsigned char odd_guid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                    0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x72};

// The standard suffix, after a first field that holds no 16-bit format tag.
const unsigned char guid_beyond_a_tag[16] = {0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00,
                                             0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Offsets and counts in the reasons follow from the bytes of each row. A data chunk of 2 bytes at
// byte 12 ends at 22, where the next header is cut; after an empty data chunk, a LIST of 8 + 4
// bytes and "ab" make 14 bytes following. Some rows fix which fault wins when a file has two: a
// bad format is named ahead of the cut data chunk after it, and a cut data chunk ahead of the fmt
// chunk that never came. In fmt_body the values are tag, channels, rate, bits and, where given,
// block align.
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
    {{"empty_data_then_a_cut_chunk"},
     riff(concat({fmt_8, chunk("data", {}), chunk("LIST", bytes(4)), text("ab")})),
     "the data chunk declares 0 bytes, and 14 bytes follow it: its writer never filled in the "
     "size"},
    {{"empty_data_then_a_chunk_past_the_end"},
     riff(concat({fmt_8, chunk("data", {}), chunk_header("LIST", 100), bytes(4)})),
     "the data chunk declares 0 bytes, and 12 bytes follow it: its writer never filled in the "
     "size"},
    {{"empty_data_then_an_unprintable_id"},
     riff(concat(
         {fmt_8, chunk("data", {}), chunk("LIST", bytes(4)), chunk("\x01\x02\x03\x04", bytes(2))})),
     "the data chunk declares 0 bytes, and 22 bytes follow it: its writer never filled in the "
     "size"},
    {{"data_size_left_0"},
     riff(concat({fmt_8, chunk_header("data", 0), ramp(10)})),
     "the data chunk declares 0 bytes, and 10 bytes follow it: its writer never filled in the "
     "size"},
    {{"zero_channels"}, with_fmt(fmt_body({1, 0, 22050, 16, 0})), "0 channels"},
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
// The whole table is taken, so a new row needs no change here. GoogleTest requires the names made
// by case_name to be unique within the suite and to hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(WavReader, RefusedWav, ::testing::ValuesIn(refusal_cases),
                         case_name<refusal_case>);

// What a refusal is, for the hint that follows it: what could make a WAV file of it.
struct refusal_kind_case : labelled {
    bytes file;
    // The exact kind expected; the message is left to RefusedWav.
    wav_refusal kind;
};

class RefusalKind : public ::testing::TestWithParam<refusal_kind_case> {};

// Checks the classification alone, so several files with quite different reasons may share a kind.
TEST_P(RefusalKind, TellsWhatCouldMakeAWavFileOfIt) {
    const scan_outcome got = scan(GetParam().file);
    EXPECT_EQ(got.verdict, wav_step::refused);
    // The casts make a failure print both kinds as plain numbers, and the reason added after them
    // shows which refusal the reader really reached.
    EXPECT_EQ(static_cast<int>(got.refusal), static_cast<int>(GetParam().kind)) << got.reason;
}

// The rows run by kind: encoding, wav64, size_unfilled, other. The close calls lie between the
// last two. Declared data sizes of 0xFFFFFFFF and 0x7FFFF000, and 0 with bytes after it, count as
// never filled in, whereas 1000 declared over 10 present is an ordinary cut file and falls under
// other. A wrong block align or 0 channels is also other, although a sample width the reader does
// not take, such as 12-bit PCM, is encoding.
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
                          wav_refusal::other},
        refusal_kind_case{{"no_fmt"}, riff(chunk("data", ramp(10))), wav_refusal::other},
        refusal_kind_case{
            {"zero_channels"}, with_fmt(fmt_body({1, 0, 22050, 16, 0})), wav_refusal::other},
        refusal_kind_case{
            {"block_align_wrong"}, with_fmt(fmt_body({1, 2, 22050, 16, 2})), wav_refusal::other},
        refusal_kind_case{{"empty_file"}, {}, wav_refusal::other}),
    case_name<refusal_kind_case>);

// Another rate is refused, and the rate is handed on.
struct rate_case : labelled {
    // Written into the fmt chunk and expected back unchanged in refused_rate.
    std::uint32_t rate;
    const char *reason;
};

class RateRefused : public ::testing::TestWithParam<rate_case> {};

// The counterpart of RefusedWav for the one kind that suite rules out: here the kind must be rate
// and the number must come through.
TEST_P(RateRefused, NamesTheRateAndHowToResample) {
    const rate_case &c = GetParam();
    // Stereo 16-bit PCM with 8 bytes of data, two whole frames of 4 bytes, so the rate is all that
    // can be refused.
    const bytes file = with_fmt(fmt_body({1, 2, c.rate, 16}));
    const scan_outcome got = scan(file);
    EXPECT_EQ(got.verdict, wav_step::refused);
    EXPECT_EQ(got.reason, c.reason);
    EXPECT_EQ(got.refusal, wav_refusal::rate);
    // In the zero case this equals what every other refusal leaves in the field, so the kind
    // checked above, not a nonzero rate, is what marks a rate refusal.
    EXPECT_EQ(got.refused_rate, c.rate);
    EXPECT_FALSE(model_scan(file).accepted);
}

// The reason says what was found; the commands that resample it are the hint's, which names
// the file.
const rate_case rate_cases[] = {
    {{"cd_rate"}, 44100, "44100 Hz, not 22050 Hz"},
    {{"one_off"}, 22051, "22051 Hz, not 22050 Hz"},
    {{"zero"}, 0, "0 Hz, not 22050 Hz"},
};
// The rows cover a common rate, a near miss and nothing at all: 22051 shows that the match is
// exact, with no tolerance, and 0 that a missing rate is reported like any other wrong one.
INSTANTIATE_TEST_SUITE_P(WavReader, RateRefused, ::testing::ValuesIn(rate_cases),
                         case_name<rate_case>);

} // namespace
