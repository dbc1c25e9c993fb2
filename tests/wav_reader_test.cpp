// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// The WAV reader of the way back, on its own: WAV files made by libsndfile and by hand are
// scanned through the reader's step protocol, and every accepted one is checked against the
// plain model of wav_model.h and against what libsndfile decodes; every refusal is checked with
// its reason; the frame decoder is checked on chosen values (ties, negatives, limits) and side
// by side with sox.
#include "../src/wav_reader.h"
#include "test_support.h"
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

// ---- Building WAV files by hand ----

void put_le(bytes &out, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

bytes text(const char *s) {
    return bytes(s, s + std::strlen(s));
}

bytes concat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes &part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// A chunk: its id, its size (that of `body` unless given) and its body, with the pad byte when
// the size is odd.
bytes chunk(const char *id, const bytes &body, bool pad = true) {
    bytes out(id, id + 4);
    put_le(out, body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
    if (pad && body.size() % 2 == 1) {
        out.push_back(0);
    }
    return out;
}

bytes chunk_header(const char *id, std::uint32_t size) {
    bytes out(id, id + 4);
    put_le(out, size, 4);
    return out;
}

// RIFF, its size (right unless given), WAVE, then the chunks.
bytes riff(const bytes &chunks, std::int64_t riff_size = -1) {
    bytes out = text("RIFF");
    put_le(out, riff_size < 0 ? chunks.size() + 4 : static_cast<std::uint64_t>(riff_size), 4);
    const bytes wave = text("WAVE");
    out.insert(out.end(), wave.begin(), wave.end());
    out.insert(out.end(), chunks.begin(), chunks.end());
    return out;
}

struct fmt_fields {
    std::uint16_t tag = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 22050;
    std::uint16_t bits = 8;
    int align = -1; // channels * bits / 8 unless given
};

// The 16 bytes every fmt chunk starts with.
bytes fmt_body(const fmt_fields &f) {
    bytes out;
    const std::uint32_t align =
        f.align >= 0 ? static_cast<std::uint32_t>(f.align) : f.channels * (f.bits / 8u);
    put_le(out, f.tag, 2);
    put_le(out, f.channels, 2);
    put_le(out, f.rate, 4);
    put_le(out, f.rate * align, 4);
    put_le(out, align, 2);
    put_le(out, f.bits, 2);
    return out;
}

const std::uint8_t standard_guid_tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                             0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// An extensible fmt body of 40 bytes (plus `extra`): sub-format `sub` with the standard suffix.
bytes extensible_body(fmt_fields f, std::uint16_t sub, std::uint16_t valid_bits,
                      std::size_t extra = 0) {
    f.tag = 0xFFFE;
    bytes out = fmt_body(f);
    put_le(out, 22 + extra, 2);
    put_le(out, valid_bits, 2);
    put_le(out, 0, 4); // channel mask
    put_le(out, sub, 4);
    out.insert(out.end(), standard_guid_tail, standard_guid_tail + 12);
    out.insert(out.end(), extra, 0x5A);
    return out;
}

bytes first_bytes(const bytes &b, std::size_t n) {
    return bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}

bytes ramp(std::size_t size) {
    bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    return out;
}

// The converter's own WAV file of 8-bit mono samples.
bytes own_wav(const bytes &samples) {
    return riff(concat({chunk("fmt ", fmt_body({})), chunk("data", samples)}));
}

// ---- Running the reader ----

struct scan_outcome {
    wav_step verdict = wav_step::need_bytes;
    wav_layout layout{};
    std::string reason;
    std::uint32_t refused_rate = 0;
    int steps = 0;
};

// Scans `file` as the way back does, reading what the reader asks for; a file of `file_size`
// bytes (the size of `file` unless given) whose bytes past `file` read as nothing (a file that
// was cut) or, with `zeros_beyond`, as zeros (a large file held only by its start).
scan_outcome scan(const bytes &file, std::int64_t file_size = -1, bool zeros_beyond = false) {
    const std::uint64_t size = file_size < 0 ? file.size() : static_cast<std::uint64_t>(file_size);
    scan_outcome out;
    wav_scan state;
    wav_step step = wav_scan_begin(&state, size);
    std::vector<unsigned char> buffer(wav_scan_max_want);
    while (step == wav_step::need_bytes) {
        ++out.steps;
        EXPECT_GT(state.want_size, 0u);
        EXPECT_LE(state.want_size, wav_scan_max_want);
        EXPECT_LE(state.want_offset + state.want_size, size);
        if (out.steps > 1000 || state.want_size == 0 || state.want_size > wav_scan_max_want) {
            ADD_FAILURE() << "the reader keeps asking";
            return out;
        }
        std::size_t got = 0;
        for (std::size_t i = 0; i < state.want_size; ++i) {
            const std::uint64_t at = state.want_offset + i;
            if (at < file.size()) {
                buffer[got++] = file[at];
            } else if (zeros_beyond && at < size) {
                buffer[got++] = 0;
            } else {
                break;
            }
        }
        // The rest of the buffer is poison: the reader must not look past what it was given.
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.end(), 0xA5);
        step = wav_scan_give(&state, buffer.data(), got);
    }
    out.verdict = step;
    out.layout = state.layout;
    out.reason = step == wav_step::refused ? state.reason : "";
    out.refused_rate = state.refused_rate;
    return out;
}

const char *step_name(wav_step step) {
    return step == wav_step::accepted  ? "accepted"
           : step == wav_step::refused ? "refused"
                                       : "need_bytes";
}

// The reader's verdict and layout are the model's.
::testing::AssertionResult agrees_with_model(const bytes &file, const scan_outcome &got) {
    const model_layout want = model_scan(file);
    if ((got.verdict == wav_step::accepted) != want.accepted) {
        return ::testing::AssertionFailure()
               << "the reader says " << step_name(got.verdict) << " (" << got.reason
               << "), the model " << (want.accepted ? "accepted" : "refused");
    }
    if (!want.accepted) {
        return ::testing::AssertionSuccess();
    }
    const wav_layout &l = got.layout;
    const bool same_kind = want.is_float      ? l.kind == wav_sample_kind::ieee_float
                           : want.is_unsigned ? l.kind == wav_sample_kind::unsigned_int
                                              : l.kind == wav_sample_kind::signed_int;
    if (!same_kind || l.channels != want.channels || l.sample_bytes != want.sample_bytes ||
        l.data_offset != want.data_offset || l.frame_count != want.frame_count ||
        l.last_frame_cut != want.last_frame_cut || l.sample_rate != 22050) {
        return ::testing::AssertionFailure()
               << "layouts differ: reader channels " << l.channels << " bytes " << l.sample_bytes
               << " offset " << l.data_offset << " frames " << l.frame_count << " cut "
               << l.last_frame_cut << "; model channels " << want.channels << " bytes "
               << want.sample_bytes << " offset " << want.data_offset << " frames "
               << want.frame_count << " cut " << want.last_frame_cut;
    }
    // The decoded frames, too.
    const std::size_t frame = l.channels * l.sample_bytes;
    std::vector<unsigned char> samples(l.frame_count);
    std::uint64_t clipped = 0;
    wav_decode_frames(l, file.data() + l.data_offset, l.frame_count, samples.data(), &clipped);
    std::uint64_t model_clipped = 0;
    for (std::size_t f = 0; f < l.frame_count; ++f) {
        bool frame_clipped = false;
        const int s = model_sample(want, file.data() + l.data_offset + f * frame, &frame_clipped);
        model_clipped += frame_clipped ? 1 : 0;
        if (static_cast<signed char>(samples[f]) != s) {
            return ::testing::AssertionFailure()
                   << "frame " << f << ": reader " << int(static_cast<signed char>(samples[f]))
                   << ", model " << s;
        }
    }
    if (clipped != model_clipped) {
        return ::testing::AssertionFailure()
               << "clipped frames: reader " << clipped << ", model " << model_clipped;
    }
    return ::testing::AssertionSuccess();
}

std::vector<signed char> decode_all(const wav_layout &layout, const bytes &frames,
                                    std::uint64_t *clipped) {
    const std::size_t frame = layout.channels * layout.sample_bytes;
    std::vector<unsigned char> out(frames.size() / frame);
    wav_decode_frames(layout, frames.data(), out.size(), out.data(), clipped);
    return std::vector<signed char>(out.begin(), out.end());
}

// ---- WAV files from libsndfile, in memory ----

struct memory_file {
    bytes data;
    sf_count_t at = 0;
};

sf_count_t memory_length(void *user) {
    return static_cast<sf_count_t>(static_cast<memory_file *>(user)->data.size());
}

sf_count_t memory_seek(sf_count_t offset, int whence, void *user) {
    memory_file *m = static_cast<memory_file *>(user);
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? m->at
                                                 : static_cast<sf_count_t>(m->data.size());
    m->at = base + offset;
    return m->at;
}

sf_count_t memory_read(void *ptr, sf_count_t count, void *user) {
    memory_file *m = static_cast<memory_file *>(user);
    const sf_count_t size = static_cast<sf_count_t>(m->data.size());
    const sf_count_t n = m->at >= size ? 0 : std::min(count, size - m->at);
    std::memcpy(ptr, m->data.data() + m->at, static_cast<std::size_t>(n));
    m->at += n;
    return n;
}

sf_count_t memory_write(const void *ptr, sf_count_t count, void *user) {
    memory_file *m = static_cast<memory_file *>(user);
    const std::size_t end = static_cast<std::size_t>(m->at + count);
    if (m->data.size() < end) {
        m->data.resize(end);
    }
    std::memcpy(m->data.data() + m->at, ptr, static_cast<std::size_t>(count));
    m->at += count;
    return count;
}

sf_count_t memory_tell(void *user) {
    return static_cast<memory_file *>(user)->at;
}

SF_VIRTUAL_IO memory_io = {memory_length, memory_seek, memory_read, memory_write, memory_tell};

// A WAV file that libsndfile writes from `frames` (interleaved, full scale +-1).
bytes sndfile_wav(int format, int channels, const std::vector<double> &frames,
                  bool with_strings = false) {
    memory_file m;
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = channels;
    info.format = format;
    SNDFILE *sf = sf_open_virtual(&memory_io, SFM_WRITE, &info, &m);
    if (sf == nullptr) {
        ADD_FAILURE() << "libsndfile cannot write format " << std::hex << format << ": "
                      << sf_strerror(nullptr);
        return {};
    }
    if (with_strings) {
        sf_set_string(sf, SF_STR_TITLE, "A bell, edited");
        sf_set_string(sf, SF_STR_ARTIST, "batchwav tests");
        sf_set_string(sf, SF_STR_COMMENT, "odd length");
    }
    EXPECT_EQ(
        sf_writef_double(sf, frames.data(), static_cast<sf_count_t>(frames.size() / channels)),
        static_cast<sf_count_t>(frames.size() / channels));
    sf_close(sf);
    return m.data;
}

// What libsndfile decodes from `file`, as doubles (full scale +-1, integers exactly).
std::vector<double> sndfile_frames(const bytes &file, int *channels) {
    memory_file m;
    m.data = file;
    SF_INFO info{};
    SNDFILE *sf = sf_open_virtual(&memory_io, SFM_READ, &info, &m);
    if (sf == nullptr) {
        ADD_FAILURE() << "libsndfile cannot read it back: " << sf_strerror(nullptr);
        return {};
    }
    sf_command(sf, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    std::vector<double> out(static_cast<std::size_t>(info.frames * info.channels));
    EXPECT_EQ(sf_readf_double(sf, out.data(), info.frames), info.frames);
    sf_close(sf);
    *channels = info.channels;
    return out;
}

// The rule on libsndfile's doubles: exact for integer PCM (v / 2^(b-1) is exact, and the
// quotient by C cannot cross a half step), the float rule itself for floats.
std::vector<signed char> expected_from_doubles(const std::vector<double> &frames, int channels) {
    std::vector<signed char> out;
    for (std::size_t f = 0; f + channels <= frames.size(); f += channels) {
        double sum = 0;
        for (int c = 0; c < channels; ++c) {
            sum += frames[f + c];
        }
        if (std::isnan(sum)) {
            out.push_back(0);
            continue;
        }
        const double v = std::floor(128.0 * sum / channels + 0.5);
        out.push_back(static_cast<signed char>(v > 127 ? 127 : v < -128 ? -128 : v));
    }
    return out;
}

// Frames that cover the range: a spread of values, full scale both ways and exact half steps.
std::vector<double> test_frames(int channels, bool is_float, std::size_t count = 300) {
    std::vector<double> out;
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < count * channels; ++i) {
        x = x * 1103515245u + 12345u;
        const double unit = static_cast<double>(x >> 8) / double(1 << 24); // [0, 1)
        double v = (is_float ? 3.0 : 2.0) * unit - (is_float ? 1.5 : 1.0);
        switch (i % 17) {
        case 0:
            v = 1.0 - 1.0 / 65536;
            break;
        case 1:
            v = -1.0;
            break;
        case 2:
            v = 0.5 / 128; // a tie
            break;
        case 3:
            v = -0.5 / 128;
            break;
        default:
            break;
        }
        out.push_back(v);
    }
    return out;
}

// ---- Tables ----

struct sndfile_case : labelled {
    int format;
    int channels;
    wav_sample_kind kind;
    std::uint32_t sample_bytes;
    bool with_strings;
};

class SndfileWav : public ::testing::TestWithParam<sndfile_case> {};

TEST_P(SndfileWav, IsAcceptedAndDecodedAsTheModelAndLibsndfileDo) {
    const sndfile_case &c = GetParam();
    const bool is_float = c.kind == wav_sample_kind::ieee_float;
    const std::vector<double> frames = test_frames(c.channels, is_float);
    const bytes file = sndfile_wav(c.format, c.channels, frames, c.with_strings);
    ASSERT_FALSE(file.empty());
    const scan_outcome got = scan(file);
    ASSERT_EQ(got.verdict, wav_step::accepted) << got.reason;
    EXPECT_EQ(got.layout.kind, c.kind);
    EXPECT_EQ(got.layout.channels, static_cast<std::uint32_t>(c.channels));
    EXPECT_EQ(got.layout.sample_bytes, c.sample_bytes);
    EXPECT_EQ(got.layout.sample_rate, 22050u);
    EXPECT_EQ(got.layout.frame_count, frames.size() / c.channels);
    EXPECT_FALSE(got.layout.last_frame_cut);
    EXPECT_TRUE(agrees_with_model(file, got));

    int channels = 0;
    const std::vector<double> decoded = sndfile_frames(file, &channels);
    ASSERT_EQ(channels, c.channels);
    const bytes data(file.begin() + static_cast<std::ptrdiff_t>(got.layout.data_offset),
                     file.begin() + static_cast<std::ptrdiff_t>(got.layout.data_offset +
                                                                got.layout.frame_count *
                                                                    c.channels * c.sample_bytes));
    std::uint64_t clipped = 0;
    EXPECT_EQ(decode_all(got.layout, data, &clipped), expected_from_doubles(decoded, c.channels));
    std::uint64_t beyond = 0;
    for (std::size_t f = 0; f < decoded.size(); f += c.channels) {
        double sum = 0;
        for (int ch = 0; ch < c.channels; ++ch) {
            sum += decoded[f + ch];
        }
        beyond += is_float && std::fabs(sum) > c.channels ? 1 : 0;
    }
    EXPECT_EQ(clipped, beyond);
    if (is_float && c.channels == 1) {
        EXPECT_GT(clipped, 0u); // the frames reach 1.5
    }
}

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
};
INSTANTIATE_TEST_SUITE_P(WavReader, SndfileWav, ::testing::ValuesIn(sndfile_cases),
                         case_name<sndfile_case>);

// Files built by hand for what libsndfile does not write: the chunks' order, pad bytes, cut
// sizes, wrong RIFF sizes, trailing bytes.
struct hand_case : labelled {
    bytes file;
    std::uint64_t data_offset;
    std::uint64_t frame_count;
    bool last_frame_cut;
    std::uint32_t channels;
    std::uint32_t sample_bytes;
};

class HandBuiltWav : public ::testing::TestWithParam<hand_case> {};

TEST_P(HandBuiltWav, IsAcceptedAsTheModelAcceptsIt) {
    const hand_case &c = GetParam();
    const scan_outcome got = scan(c.file);
    ASSERT_EQ(got.verdict, wav_step::accepted) << got.reason;
    EXPECT_EQ(got.layout.data_offset, c.data_offset);
    EXPECT_EQ(got.layout.frame_count, c.frame_count);
    EXPECT_EQ(got.layout.last_frame_cut, c.last_frame_cut);
    EXPECT_EQ(got.layout.channels, c.channels);
    EXPECT_EQ(got.layout.sample_bytes, c.sample_bytes);
    EXPECT_TRUE(agrees_with_model(c.file, got));
}

const bytes fmt_8 = chunk("fmt ", fmt_body({}));
const bytes fmt_16_stereo = chunk("fmt ", fmt_body({1, 2, 22050, 16}));
const bytes list_odd =
    chunk("LIST", concat({text("INFOINAM"), bytes{5, 0, 0, 0}, bytes{'b', 'e', 'l', 'l', 0}}));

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
    {{"many_channels"},
     riff(concat({chunk("fmt ", fmt_body({1, 1000, 22050, 16})), chunk("data", ramp(2000 * 3))})),
     44,
     3,
     false,
     1000,
     2},
};
INSTANTIATE_TEST_SUITE_P(WavReader, HandBuiltWav, ::testing::ValuesIn(hand_cases),
                         case_name<hand_case>);

// Refusals, each with its reason.
struct refusal_case : labelled {
    bytes file;
    const char *reason;
};

class RefusedWav : public ::testing::TestWithParam<refusal_case> {};

TEST_P(RefusedWav, IsRefusedSayingWhatWasFound) {
    const refusal_case &c = GetParam();
    const scan_outcome got = scan(c.file);
    EXPECT_EQ(got.verdict, wav_step::refused);
    EXPECT_EQ(got.reason, c.reason);
    EXPECT_EQ(got.refused_rate, 0u);
    EXPECT_FALSE(model_scan(c.file).accepted) << "the model takes it";
}

bytes with_fmt(const bytes &fmt) {
    return riff(concat({chunk("fmt ", fmt), chunk("data", ramp(8))}));
}

bytes guid_fmt(const unsigned char guid[16]) {
    bytes fmt = extensible_body({1, 1, 22050, 16}, 1, 16);
    std::copy(guid, guid + 16, fmt.end() - 16);
    return fmt;
}

const unsigned char odd_guid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                    0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x72};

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
    {{"data_size_left_0"},
     riff(concat({fmt_8, chunk_header("data", 0), ramp(10)})),
     "the data chunk declares 0 bytes, and 10 bytes follow it: its writer never filled in the "
     "size"},
    {{"zero_channels"}, with_fmt(fmt_body({1, 0, 22050, 16, 0})), "0 channels"},
    {{"adpcm"},
     with_fmt(fmt_body({2, 1, 22050, 4, 256})),
     "format 0x0002 (Microsoft ADPCM), not PCM or IEEE float"},
    {{"a_law"},
     with_fmt(fmt_body({6, 1, 22050, 8})),
     "format 0x0006 (A-law), not PCM or IEEE float"},
    {{"mu_law"},
     with_fmt(fmt_body({7, 1, 22050, 8})),
     "format 0x0007 (\xC2\xB5-law), not PCM or IEEE float"},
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
    {{"extensible_pcm_20_container"},
     with_fmt(extensible_body({1, 1, 22050, 20, 3}, 1, 20)),
     "20-bit PCM; 8, 16, 24 or 32 bits only"},
    {{"float_16"}, with_fmt(fmt_body({3, 1, 22050, 16})), "16-bit IEEE float; 32 or 64 bits only"},
    {{"block_align_wrong"},
     with_fmt(fmt_body({1, 2, 22050, 16, 2})),
     "block align 2, not 4 (channels 2, 16 bits)"},
    {{"bad_fmt_before_cut_data"},
     riff(concat({chunk("fmt ", fmt_body({2, 1, 22050, 4, 256})), chunk_header("data", 99)})),
     "format 0x0002 (Microsoft ADPCM), not PCM or IEEE float"},
};
INSTANTIATE_TEST_SUITE_P(WavReader, RefusedWav, ::testing::ValuesIn(refusal_cases),
                         case_name<refusal_case>);

// Another rate is refused with the lines that resample the file, and the rate is handed on.
struct rate_case : labelled {
    std::uint32_t rate;
    const char *reason;
};

class RateRefused : public ::testing::TestWithParam<rate_case> {};

TEST_P(RateRefused, NamesTheRateAndHowToResample) {
    const rate_case &c = GetParam();
    const bytes file = with_fmt(fmt_body({1, 2, c.rate, 16}));
    const scan_outcome got = scan(file);
    EXPECT_EQ(got.verdict, wav_step::refused);
    EXPECT_EQ(got.reason, c.reason);
    EXPECT_EQ(got.refused_rate, c.rate);
    EXPECT_FALSE(model_scan(file).accepted);
}

const rate_case rate_cases[] = {
    {{"cd_rate"},
     44100,
     "44100 Hz, not 22050 Hz: resample it first, as in sox IN -r 22050 OUT or ffmpeg -i IN -ar "
     "22050 OUT"},
    {{"one_off"},
     22051,
     "22051 Hz, not 22050 Hz: resample it first, as in sox IN -r 22050 OUT or ffmpeg -i IN -ar "
     "22050 OUT"},
    {{"zero"},
     0,
     "0 Hz, not 22050 Hz: resample it first, as in sox IN -r 22050 OUT or ffmpeg -i IN -ar 22050 "
     "OUT"},
};
INSTANTIATE_TEST_SUITE_P(WavReader, RateRefused, ::testing::ValuesIn(rate_cases),
                         case_name<rate_case>);

// ---- The step protocol ----

TEST(WavReaderSteps, AFileThatShrinksWhileReadIsRefused) {
    const bytes file = riff(concat({chunk("JUNK", bytes(5000)), fmt_8, chunk("data", ramp(10))}));
    // Measured at its full size, but only its first 3000 bytes can be read.
    const bytes start(file.begin(), file.begin() + 3000);
    const scan_outcome got = scan(start, static_cast<std::int64_t>(file.size()));
    EXPECT_EQ(got.verdict, wav_step::refused);
    EXPECT_EQ(got.reason, "the file ends at byte 3000, not at " + std::to_string(file.size()) +
                              " as when it was measured (a short read)");
}

TEST(WavReaderSteps, AGigabyteFileIsScannedInAFewSmallSteps) {
    const std::uint32_t gib = 1u << 30;
    // fmt first: the data is never asked for.
    bytes head = riff(concat({fmt_16_stereo, chunk_header("data", gib)}));
    scan_outcome got = scan(head, static_cast<std::int64_t>(head.size()) + gib, true);
    ASSERT_EQ(got.verdict, wav_step::accepted) << got.reason;
    EXPECT_EQ(got.layout.frame_count, gib / 4);
    EXPECT_EQ(got.steps, 1);
    // data first: the reader jumps over it to the fmt chunk behind it.
    head = riff(chunk_header("data", gib));
    bytes file_with_hole = head;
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
        at += 8 + big + 1;
    }
    const std::uint64_t fmt_at = at;
    const std::uint64_t file_size = fmt_at + 24 + 8 + 4;
    bytes tail = concat({fmt_16_stereo, chunk("data", ramp(4))});
    wav_scan state;
    wav_step step = wav_scan_begin(&state, file_size);
    int steps = 0;
    std::vector<unsigned char> buffer(wav_scan_max_want);
    while (step == wav_step::need_bytes && ++steps < 100) {
        ASSERT_LE(state.want_offset + state.want_size, file_size);
        for (std::size_t i = 0; i < state.want_size; ++i) {
            const std::uint64_t pos = state.want_offset + i;
            unsigned char b = 0;
            if (pos < 12) {
                b = static_cast<unsigned char>(riff({})[pos]);
            } else if (pos >= fmt_at) {
                b = tail[pos - fmt_at];
            }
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

TEST(WavReaderSteps, AGiveAfterTheVerdictKeepsIt) {
    const bytes file = own_wav(ramp(4));
    wav_scan state;
    ASSERT_EQ(wav_scan_begin(&state, file.size()), wav_step::need_bytes);
    ASSERT_EQ(wav_scan_give(&state, file.data(), state.want_size), wav_step::accepted);
    EXPECT_EQ(wav_scan_give(&state, nullptr, 0), wav_step::accepted);
    EXPECT_EQ(state.layout.frame_count, 4u);
}

// ---- The decoder ----

struct decode_case : labelled {
    wav_sample_kind kind;
    std::uint32_t sample_bytes;
    std::uint32_t channels;
    std::vector<std::int64_t> values; // integers, frames interleaved (8-bit: the stored byte)
    std::vector<int> expected;
};

bytes encode_ints(const decode_case &c) {
    bytes out;
    for (std::int64_t v : c.values) {
        put_le(out, static_cast<std::uint64_t>(v), static_cast<int>(c.sample_bytes));
    }
    return out;
}

class DecodeIntegers : public ::testing::TestWithParam<decode_case> {};

TEST_P(DecodeIntegers, RoundsHalfUpExactly) {
    const decode_case &c = GetParam();
    const wav_layout layout{c.kind, c.channels, c.sample_bytes, 22050, 0, 0, false};
    std::uint64_t clipped = 0;
    const std::vector<signed char> got = decode_all(layout, encode_ints(c), &clipped);
    EXPECT_EQ(std::vector<int>(got.begin(), got.end()), c.expected);
    EXPECT_EQ(clipped, 0u);
}

const std::int64_t i32_max = std::numeric_limits<std::int32_t>::max();
const std::int64_t i32_min = std::numeric_limits<std::int32_t>::min();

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
        put_le(frames, static_cast<std::uint64_t>(v * 256), 2);
        expected.push_back(static_cast<signed char>(v));
    }
    const wav_layout layout{wav_sample_kind::signed_int, 1, 2, 22050, 0, 0, false};
    std::uint64_t clipped = 0;
    EXPECT_EQ(decode_all(layout, frames, &clipped), expected);
}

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
    std::vector<double> values;
    std::vector<int> expected;
    std::uint64_t clipped;
};

class DecodeFloats : public ::testing::TestWithParam<float_case> {};

TEST_P(DecodeFloats, MixesThenRoundsAndClamps) {
    const float_case &c = GetParam();
    bytes frames;
    for (double v : c.values) {
        if (c.sample_bytes == 4) {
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
    const wav_layout layout{
        wav_sample_kind::ieee_float, c.channels, c.sample_bytes, 22050, 0, 0, false};
    std::uint64_t clipped = 7; // added to
    const std::vector<signed char> got = decode_all(layout, frames, &clipped);
    EXPECT_EQ(std::vector<int>(got.begin(), got.end()), c.expected);
    EXPECT_EQ(clipped, 7 + c.clipped);
}

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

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

TEST(WavReaderDecode, AgreesWithTheModelOnManyFrames) {
    struct shape {
        wav_sample_kind kind;
        std::uint32_t bytes;
    };
    const shape shapes[] = {{wav_sample_kind::unsigned_int, 1}, {wav_sample_kind::signed_int, 2},
                            {wav_sample_kind::signed_int, 3},   {wav_sample_kind::signed_int, 4},
                            {wav_sample_kind::ieee_float, 4},   {wav_sample_kind::ieee_float, 8}};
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
            model.is_float = s.kind == wav_sample_kind::ieee_float;
            model.is_unsigned = s.kind == wav_sample_kind::unsigned_int;
            model.channels = channels;
            model.sample_bytes = s.bytes;
            std::uint64_t clipped = 0;
            const std::vector<signed char> got = decode_all(layout, frames, &clipped);
            std::uint64_t model_clipped = 0;
            for (std::size_t f = 0; f < count; ++f) {
                bool c = false;
                const int want = model_sample(model, frames.data() + f * channels * s.bytes, &c);
                model_clipped += c ? 1 : 0;
                ASSERT_EQ(got[f], want)
                    << "bytes " << s.bytes << ", channels " << channels << ", frame " << f;
            }
            EXPECT_EQ(clipped, model_clipped);
        }
    }
}

// ---- Side by side with sox ----

std::string program_on_path(const char *name) {
    const char *path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

struct sox_case : labelled {
    std::uint16_t bits;
    std::uint16_t channels;
};

class SoxAgrees : public ScratchDir, public ::testing::WithParamInterface<sox_case> {};

TEST_P(SoxAgrees, OnIntegerPcmTiesIncluded) {
    if (testing_windows_build()) {
        GTEST_SKIP() << "sox and the reader run natively here; this row is the native suite's";
    }
    const std::string sox = program_on_path("sox");
    if (sox.empty()) {
        GTEST_SKIP() << "sox is not installed (scripts/install-packages sox installs it)";
    }
    const sox_case &c = GetParam();
    const std::uint32_t sample_bytes = c.bits / 8u;
    // Every sum around the ties of the first steps both ways, and values up to full scale.
    bytes data;
    std::uint64_t x = 2463534242ull;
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
                if (i % 3 == 0 && step > 1) {
                    v -= v % (step / 2); // a multiple of half a step: sums on the ties
                }
            } else {
                v = static_cast<std::int64_t>(x % (2 * half)) - half;
            }
            if (c.bits == 8) {
                v += 128; // stored unsigned
            }
            put_le(data, static_cast<std::uint64_t>(v), static_cast<int>(sample_bytes));
        }
    }
    const fs::path in = dir / "in.wav";
    const fs::path out = dir / "out.s8";
    write_file(in, riff(concat({chunk("fmt ", fmt_body({1, c.channels, 22050, c.bits})),
                                chunk("data", data)})));
    run_options options;
    options.command = {sox};
    const batchwav_result result =
        run_batchwav(dir, {"-D", in.string(), "-t", "s8", out.string(), "remix", "-"}, options);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const bytes from_sox = read_file(out);

    const scan_outcome got = scan(read_file(in));
    ASSERT_EQ(got.verdict, wav_step::accepted) << got.reason;
    std::uint64_t clipped = 0;
    const std::vector<signed char> ours = decode_all(got.layout, data, &clipped);
    ASSERT_EQ(from_sox.size(), ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        ASSERT_EQ(static_cast<signed char>(from_sox[i]), ours[i]) << "frame " << i;
    }
}

const sox_case sox_cases[] = {
    {{"u8_mono"}, 8, 1},    {{"u8_stereo"}, 8, 2},   {{"s16_mono"}, 16, 1}, {{"s16_stereo"}, 16, 2},
    {{"s16_three"}, 16, 3}, {{"s24_stereo"}, 24, 2}, {{"s32_mono"}, 32, 1}, {{"s32_four"}, 32, 4},
};
INSTANTIATE_TEST_SUITE_P(WavReader, SoxAgrees, ::testing::ValuesIn(sox_cases), case_name<sox_case>);

} // namespace
