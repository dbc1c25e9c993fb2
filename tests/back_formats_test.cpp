// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// The way back (-b) of one WAV file in each format it takes, and of the files it refuses,
// through the built converter. The WAV files come from libsndfile in the formats that audio
// editors export, and from bytes laid out by hand for what libsndfile never writes (data before
// fmt, odd chunks). The sample bytes expected are worked out here from the values written, by
// the rounding rule computed in floating point (the converter uses integers).

#include "back_support.h"
#include "expected_text.h"
#include "test_support.h"
#include "wav_model.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <limits>

namespace fs = std::filesystem;

namespace {

// Integer values of `bits` bits, interleaved, written exactly: libsndfile takes them scaled to
// 32 bits and keeps the top `bits` of each (an 8-bit value is stored plus 128).
void write_int_wav(const fs::path &path, int format, int channels, int bits,
                   const std::vector<std::int64_t> &values,
                   const std::vector<std::pair<int, const char *>> &strings = {}) {
    std::vector<int> scaled;
    for (const std::int64_t value : values) {
        scaled.push_back(static_cast<int>(value * (std::int64_t{1} << (32 - bits))));
    }
    write_with_libsndfile(
        path, format, channels, 22050,
        [&](SNDFILE *file) {
            return sf_write_int(file, scaled.data(), static_cast<sf_count_t>(scaled.size()));
        },
        static_cast<sf_count_t>(values.size() / static_cast<std::size_t>(channels)), strings);
}

void write_float_wav(const fs::path &path, int format, int channels,
                     const std::vector<double> &values) {
    write_with_libsndfile(
        path, format, channels, 22050,
        [&](SNDFILE *file) {
            return sf_write_double(file, values.data(), static_cast<sf_count_t>(values.size()));
        },
        static_cast<sf_count_t>(values.size() / static_cast<std::size_t>(channels)));
}

// The rounding rule, in floating point: s8 = clamp(floor(mix * 128 + 1/2), -128, 127), where
// the mix is the frame's mean on a full scale of 1. For integers that is S / (C * 2^(b-1)),
// exact in a double for every sum of these tests; an 8-bit value counts minus 128 already.
std::uint8_t clamped(double rounded) {
    const double value = std::min(127.0, std::max(-128.0, rounded));
    return static_cast<std::uint8_t>(static_cast<std::int8_t>(value));
}

bytes model_of_ints(const std::vector<std::int64_t> &values, int channels, int bits) {
    bytes samples;
    for (std::size_t frame = 0; frame + static_cast<std::size_t>(channels) <= values.size();
         frame += static_cast<std::size_t>(channels)) {
        double sum = 0;
        for (int c = 0; c < channels; ++c) {
            sum += static_cast<double>(values[frame + static_cast<std::size_t>(c)]);
        }
        samples.push_back(clamped(std::floor(sum / (channels * std::ldexp(1.0, bits - 8)) + 0.5)));
    }
    return samples;
}

// Floats as the file holds them (32-bit ones as float), by the rule computed exactly as the
// model of wav_model.h computes it. Counts the frames whose mix lies beyond full scale into
// *clipped.
bytes model_of_floats(const std::vector<double> &values, int channels, bool single_precision,
                      std::size_t *clipped) {
    bytes samples;
    for (std::size_t frame = 0; frame + static_cast<std::size_t>(channels) <= values.size();
         frame += static_cast<std::size_t>(channels)) {
        std::vector<double> held;
        for (int c = 0; c < channels; ++c) {
            const double value = values[frame + static_cast<std::size_t>(c)];
            held.push_back(single_precision ? static_cast<double>(static_cast<float>(value))
                                            : value);
        }
        bool beyond = false;
        const int sample = model_float_rule(held.data(), held.size(), &beyond);
        *clipped += beyond ? 1 : 0;
        samples.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(sample)));
    }
    return samples;
}

// splitmix64, for values that are the same on every platform.
std::uint64_t next_random(std::uint64_t &state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31U);
}

// `count` values of `bits` bits: the extremes, the ties of the rounding (half a step of the
// sample file) and their neighbours first, then seeded noise over the whole range.
std::vector<std::int64_t> int_values(int bits, std::size_t count, std::uint64_t seed) {
    const std::int64_t top = (std::int64_t{1} << (bits - 1)) - 1;
    const std::int64_t bottom = -top - 1;
    const std::int64_t half = bits > 8 ? std::int64_t{1} << (bits - 9) : 1;
    const std::vector<std::int64_t> edges = {
        bottom,    top,      0,         -1,       1,         half,       -half,         half - 1,
        -half - 1, half + 1, -half + 1, 3 * half, -3 * half, top - half, bottom + half, top - 1};
    std::vector<std::int64_t> values;
    const std::uint64_t range = static_cast<std::uint64_t>(top - bottom) + 1;
    for (std::size_t i = 0; i < count; ++i) {
        values.push_back(i < edges.size()
                             ? edges[i]
                             : bottom + static_cast<std::int64_t>(next_random(seed) % range));
    }
    return values;
}

// Floats on a full scale of 1: the ties of the rounding (odd multiples of 1/256), the ends of
// the scale, then seeded noise within it.
std::vector<double> float_values(std::size_t count, std::uint64_t seed) {
    std::vector<double> values = {0.0, 1.0, -1.0, 0.999, -0.999, 127.5 / 128, -128.5 / 128};
    for (int k = -257; k <= 257; ++k) {
        values.push_back(k / 256.0);
    }
    while (values.size() < count) {
        values.push_back(static_cast<double>(next_random(seed) >> 11U) / 4503599627370496.0 - 1.0);
    }
    values.resize(count);
    return values;
}

std::string clipped_warning(std::size_t clipped) {
    return "batchwav: warning: V00s01.wav: " + std::to_string(clipped) +
           " frames beyond full scale were clipped\n";
}

const std::string cut_frame_warning =
    "batchwav: warning: V00s01.wav: the data ends inside its last frame, which is dropped\n";

// What a WAV file written by a case must give: the sample file's bytes, and the warnings.
struct expected_back {
    bytes samples;
    std::string warnings;
};

// An integer PCM file of libsndfile's, classic or extensible.
std::function<expected_back(const fs::path &)>
int_wav(int container, int format, int channels, int bits, std::size_t frames, std::uint64_t seed) {
    return [=](const fs::path &wav) {
        const std::vector<std::int64_t> values =
            int_values(bits, frames * static_cast<std::size_t>(channels), seed);
        write_int_wav(wav, container | format, channels, bits, values);
        return expected_back{model_of_ints(values, channels, bits), ""};
    };
}

std::function<expected_back(const fs::path &)> float_wav(int container, int format, int channels,
                                                         std::vector<double> values) {
    return [=](const fs::path &wav) {
        write_float_wav(wav, container | format, channels, values);
        std::size_t clipped = 0;
        const bytes samples =
            model_of_floats(values, channels, format == SF_FORMAT_FLOAT, &clipped);
        return expected_back{samples, clipped > 0 ? clipped_warning(clipped) : ""};
    };
}

// G.711 (mu-law or A-law) from 16-bit values: what it gives is libsndfile's 16-bit decoding of
// the file, by the rule of 16-bit PCM.
std::function<expected_back(const fs::path &)> g711_wav(int container, int format, int channels,
                                                        std::size_t frames, std::uint64_t seed) {
    return [=](const fs::path &wav) {
        const std::vector<std::int64_t> values =
            int_values(16, frames * static_cast<std::size_t>(channels), seed);
        write_int_wav(wav, container | format, channels, 16, values);
        SF_INFO info{};
        SNDFILE *file = sf_open(wav.c_str(), SFM_READ, &info);
        if (file == nullptr) {
            throw std::runtime_error("libsndfile cannot read " + wav.string() + " back");
        }
        std::vector<short> decoded(values.size());
        const sf_count_t read = sf_read_short(file, decoded.data(), decoded.size());
        sf_close(file);
        if (read != static_cast<sf_count_t>(decoded.size())) {
            throw std::runtime_error("libsndfile could not read all of " + wav.string());
        }
        return expected_back{
            model_of_ints(std::vector<std::int64_t>(decoded.begin(), decoded.end()), channels, 16),
            ""};
    };
}

// LIST/INFO strings before the data, of odd length too, which libsndfile pads.
expected_back with_info_strings(const fs::path &wav) {
    const std::vector<std::int64_t> values = int_values(16, 3001, 7);
    write_int_wav(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 16, values,
                  {{SF_STR_TITLE, "Snare, edited"},
                   {SF_STR_ARTIST, "Someone"},
                   {SF_STR_COMMENT, "trimmed and made louder"},
                   {SF_STR_SOFTWARE, "an audio editor"}});
    return {model_of_ints(values, 1, 16), ""};
}

// By hand: no trustworthy RIFF size, the data first with an odd size and its pad byte, an odd
// chunk of no known kind, fmt of 18 bytes last, and bytes after it all.
expected_back data_before_fmt(const fs::path &wav) {
    const bytes data = {0x00, 0x7F, 0x80, 0x81, 0xFF};
    bytes file;
    put_text(file, "RIFF");
    put_le32(file, 4);
    put_text(file, "WAVE");
    put_chunk(file, "data", data);
    put_chunk(file, "JUNK", {0x01, 0x02, 0x03});
    put_chunk(file, "fmt ", pcm_fmt(1, 8, true));
    put_chunk(file, "smpl", {0x55});
    put_text(file, "trailing");
    write_file(wav, file);
    return {{0x80, 0xFF, 0x00, 0x01, 0x7F}, ""};
}

// By hand: a data chunk of 0 bytes, then a LIST chunk and an id3 chunk to the end of the file:
// an empty sound, not a size never filled in.
expected_back empty_data_then_a_list(const fs::path &wav) {
    bytes file;
    put_text(file, "RIFF");
    put_le32(file, 4 + 24 + 8 + 20 + 14);
    put_text(file, "WAVE");
    put_chunk(file, "fmt ", pcm_fmt(1, 8));
    put_chunk(file, "data", {});
    bytes info;
    put_text(info, "INFOINAM");
    put_le32(info, 4);
    put_text(info, "bel");
    info.push_back(0);
    put_chunk(file, "LIST", info);
    put_chunk(file, "id3 ", {'I', 'D', '3', 3, 0, 0});
    write_file(wav, file);
    return {{}, ""};
}

// By hand: 16-bit stereo whose data chunk ends a byte into its fourth frame.
expected_back last_frame_cut(const fs::path &wav) {
    const bytes data = {0x00, 0x01, 0x00, 0x01, // 256 + 256: 1 step exactly
                        0x00, 0x01, 0x00, 0x00, // 256 + 0: half a step, a tie, up to 1
                        0x00, 0xFF, 0x00, 0x00, // -256 + 0: minus half a step, up to 0
                        0x7F};                  // the cut frame
    bytes file;
    put_text(file, "RIFF");
    put_le32(file, 0xFFFFFFFF);
    put_text(file, "WAVE");
    put_chunk(file, "fmt ", pcm_fmt(2, 16));
    put_chunk(file, "data", data);
    write_file(wav, file);
    return {{0x01, 0x01, 0x00}, cut_frame_warning};
}

// By hand: 8-bit data first, longer than the scan's first read (4 KiB), then fmt: the scan
// reads the fmt chunk in a read of its own, which the data lies before, so the copy reads the
// data again rather than take it from the bytes the scan read last.
expected_back data_before_fmt_beyond_first_read(const fs::path &wav) {
    bytes data(9000);
    bytes samples;
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 37 + 11);
        samples.push_back(static_cast<std::uint8_t>(data[i] ^ 0x80U));
    }
    bytes file;
    put_text(file, "RIFF");
    put_le32(file, static_cast<std::uint32_t>(4 + 8 + data.size() + 8 + 16));
    put_text(file, "WAVE");
    put_chunk(file, "data", data);
    put_chunk(file, "fmt ", pcm_fmt(1, 8));
    write_file(wav, file);
    return {samples, ""};
}

// Each variant is V00s01.wav, the rest of the table WAV files of no frames.
struct accepted_case : labelled {
    std::function<expected_back(const fs::path &wav)> write;
};

class AcceptedVariant : public ScratchDir, public ::testing::WithParamInterface<accepted_case> {};

TEST_P(AcceptedVariant, GivesTheSampleBytesOfTheRoundingRule) {
    const expected_back expected = GetParam().write(dir / "V00s01.wav");
    const back_run_report rest = write_empty_wavs_after_first(dir, "", "");

    const batchwav_result result = run_batchwav(dir, {"-b"});

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out,
              with_first_staged("V00s01.wav", "V00s01.sap", expected.samples.size(), rest));
    EXPECT_EQ(result.err, expected.warnings + bank_written_line(table_size, 0, 0));
    const bytes written = read_file(dir / "V00s01.sap");
    EXPECT_EQ(written.size(), expected.samples.size());
    const auto mismatch = std::mismatch(written.begin(), written.end(), expected.samples.begin(),
                                        expected.samples.end());
    if (mismatch.first != written.end()) {
        ADD_FAILURE() << "sample " << (mismatch.first - written.begin()) << " is "
                      << int{static_cast<std::int8_t>(*mismatch.first)} << ", not "
                      << int{static_cast<std::int8_t>(*mismatch.second)};
    }
    EXPECT_EQ(new_files_left(dir), std::vector<std::string>{});
}

const double infinity = std::numeric_limits<double>::infinity();
const double not_a_number = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Formats, AcceptedVariant,
    ::testing::Values(
        accepted_case{{"Pcm8Stereo"}, int_wav(SF_FORMAT_WAV, SF_FORMAT_PCM_U8, 2, 8, 4000, 1)},
        accepted_case{{"Pcm16Mono"}, int_wav(SF_FORMAT_WAV, SF_FORMAT_PCM_16, 1, 16, 5000, 2)},
        // 6-byte frames: the 1 MiB blocks of the copy end inside none of them.
        accepted_case{{"Pcm24StereoOverABlock"},
                      int_wav(SF_FORMAT_WAV, SF_FORMAT_PCM_24, 2, 24, 200003, 3)},
        // Three channels: a divisor that is no power of two.
        accepted_case{{"Pcm32ThreeChannels"},
                      int_wav(SF_FORMAT_WAV, SF_FORMAT_PCM_32, 3, 32, 5000, 4)},
        accepted_case{{"Float32Mono"},
                      float_wav(SF_FORMAT_WAV, SF_FORMAT_FLOAT, 1, float_values(5000, 5))},
        accepted_case{{"Float64Stereo"},
                      float_wav(SF_FORMAT_WAV, SF_FORMAT_DOUBLE, 2, float_values(5000, 6))},
        // Beyond full scale, mixed before it is clipped; NaN is silence and no clip.
        accepted_case{{"FloatBeyondFullScale"},
                      float_wav(SF_FORMAT_WAV, SF_FORMAT_FLOAT, 2,
                                {1.5, 1.0, 1.0, 1.0, -2.0, 0.5, infinity, 0.0, -infinity, 0.0,
                                 not_a_number, 0.0, 1.5, -1.5, 0.25, 0.25})},
        // One frame alone is clipped: the warning counts it too.
        accepted_case{{"FloatOneFrameClipped"},
                      float_wav(SF_FORMAT_WAV, SF_FORMAT_FLOAT, 1, {0.5, 1.5, -0.25})},
        // Frames within an ulp of a rounding boundary or of full scale, where the rule in
        // double would come out otherwise.
        accepted_case{{"Float64NearTiesStereo"},
                      float_wav(SF_FORMAT_WAV, SF_FORMAT_DOUBLE, 2,
                                {0x1p-7, -0x1p-70, 1.0, 0x1.0000000000001p+0, 0x1p-8, 0x1p-8})},
        accepted_case{{"Float64NearTiesSixChannels"},
                      float_wav(SF_FORMAT_WAV, SF_FORMAT_DOUBLE, 6,
                                {0x1.7ffffffffffffp-6, 0.0, 0.0, 0.0, 0.0, 0.0, 0x1p-8, 0x1p-8,
                                 0x1p-8, 0x1p-8, 0x1p-8, 0x1.fffffffffffffp-9})},
        accepted_case{{"ExtensiblePcm24Stereo"},
                      int_wav(SF_FORMAT_WAVEX, SF_FORMAT_PCM_24, 2, 24, 5000, 8)},
        accepted_case{{"ExtensibleFloatFourChannels"},
                      float_wav(SF_FORMAT_WAVEX, SF_FORMAT_FLOAT, 4, float_values(8000, 9))},
        accepted_case{{"MuLawMono"}, g711_wav(SF_FORMAT_WAV, SF_FORMAT_ULAW, 1, 5000, 10)},
        accepted_case{{"ALawStereo"}, g711_wav(SF_FORMAT_WAV, SF_FORMAT_ALAW, 2, 5000, 11)},
        accepted_case{{"ExtensibleMuLawThreeChannels"},
                      g711_wav(SF_FORMAT_WAVEX, SF_FORMAT_ULAW, 3, 5000, 12)},
        accepted_case{{"ExtensibleALawMono"},
                      g711_wav(SF_FORMAT_WAVEX, SF_FORMAT_ALAW, 1, 5000, 13)},
        accepted_case{{"EmptyDataThenAList"}, empty_data_then_a_list},
        accepted_case{{"InfoStrings"}, with_info_strings},
        accepted_case{{"DataBeforeFmtOddChunks"}, data_before_fmt},
        accepted_case{{"DataBeforeFmtBeyondTheFirstRead"}, data_before_fmt_beyond_first_read},
        accepted_case{{"LastFrameCut"}, last_frame_cut}),
    case_name<accepted_case>);

// A WAV file that cannot be taken back: a read error with the reason, and no sample file,
// nor a new one beside the old one with -f; then what to type, for a sound of another kind.
struct refused_case : labelled {
    std::function<void(const fs::path &wav)> make;
    std::string reason;
    bool force = false; // -f, over an existing V00s01.sap that must stay whole
    std::function<std::string(const std::string &wav)> hint = nullptr;
};

class RefusedWav : public ScratchDir, public ::testing::WithParamInterface<refused_case> {};

TEST_P(RefusedWav, IsAReadErrorAndLeavesNoSampleFile) {
    const refused_case &c = GetParam();
    c.make(dir / "V00s01.wav");
    const bytes old_sample = {'o', 'l', 'd'};
    if (c.force) {
        write_file(dir / "V00s01.sap", old_sample);
    }

    const batchwav_result result = run_batchwav(dir, c.force ? std::vector<std::string>{"-bf"}
                                                             : std::vector<std::string>{"-b"});

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, read_error_report("V00s01.wav"));
    EXPECT_EQ(result.err, back_stop("V00s01.wav", c.reason, 0) +
                              (c.hint != nullptr ? c.hint("V00s01.wav") : ""));
    if (c.force) {
        EXPECT_EQ(files_ending_in(dir, ".sap"), std::vector<std::string>{"V00s01.sap"});
        EXPECT_EQ(read_file(dir / "V00s01.sap"), old_sample);
    } else {
        EXPECT_EQ(files_ending_in(dir, ".sap"), std::vector<std::string>{});
    }
    EXPECT_EQ(new_files_left(dir), std::vector<std::string>{});
}

void not_riff(const fs::path &wav) {
    bytes flac;
    put_text(flac, "fLaC");
    flac.resize(100, 0x00);
    write_file(wav, flac);
}

// A recording cut short: its header declares 1000 bytes of data, 100 are there.
void truncated_data(const fs::path &wav) {
    bytes file = wav8_header(1000);
    file.resize(file.size() + 100, 0x80);
    write_file(wav, file);
}

void ima_adpcm(const fs::path &wav) {
    steady_wav(wav, SF_FORMAT_IMA_ADPCM, 22050, 1000);
}

void aiff(const fs::path &wav) {
    const std::vector<short> values(100, 1000);
    write_with_libsndfile(
        wav, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 22050,
        [&](SNDFILE *file) { return sf_write_short(file, values.data(), 100); }, 100);
}

void rf64(const fs::path &wav) {
    const std::vector<short> values(100, 1000);
    write_with_libsndfile(
        wav, SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 1, 22050,
        [&](SNDFILE *file) { return sf_write_short(file, values.data(), 100); }, 100);
}

// A stream's WAV file: its data chunk's size as a writer leaves it that cannot go back to fill
// it in (0xFFFFFFFF: ffmpeg to a pipe; 0x7FFFF000: sox to a pipe; 0), with 100 samples.
void streamed_with(const fs::path &wav, std::uint32_t data_size) {
    bytes file = wav8_header(data_size);
    file.resize(file.size() + 100, 0x90);
    write_file(wav, file);
}

const std::string truncated_reason =
    "the data chunk runs past the end of the file (declared 1000 bytes, 100 there)";
const std::string unfilled = ": its writer never filled in the size";

// By hand: RIFF, WAVE, the fmt chunk with `fmt` as its body, then a data chunk that declares
// `declared` bytes and holds `data`.
void write_wav_by_hand(const fs::path &wav, const bytes &fmt, std::uint32_t declared,
                       const bytes &data) {
    bytes file;
    put_text(file, "RIFF");
    put_le32(file, static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + data.size()));
    put_text(file, "WAVE");
    put_chunk(file, "fmt ", fmt);
    put_text(file, "data");
    put_le32(file, declared);
    file.insert(file.end(), data.begin(), data.end());
    write_file(wav, file);
}

// An extensible fmt of 16-bit mono whose sub-format GUID has the standard suffix but begins
// with 00010001, which holds no 16-bit format tag: no PCM, though its low half reads 1.
void sub_format_beyond_a_tag(const fs::path &wav) {
    bytes fmt;
    put_le16(fmt, 0xFFFE);
    put_le16(fmt, 1);
    put_le32(fmt, 22050);
    put_le32(fmt, 44100);
    put_le16(fmt, 2);
    put_le16(fmt, 16);
    put_le16(fmt, 22); // the extension's size
    put_le16(fmt, 16); // valid bits
    put_le32(fmt, 0);  // channel mask
    put_le32(fmt, 0x00010001);
    const bytes suffix = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    fmt.insert(fmt.end(), suffix.begin(), suffix.end());
    write_wav_by_hand(wav, fmt, 8, bytes(8, 0x10));
}

// 16-bit stereo whose block align says 8 bytes a frame, not 4.
void block_align_too_large(const fs::path &wav) {
    bytes fmt = pcm_fmt(2, 16);
    fmt[12] = 8;
    write_wav_by_hand(wav, fmt, 16, bytes(16, 0x10));
}

// A WAV file by hand whose fmt body is `fmt` and whose data chunk holds `data`.
void wav_with_fmt(const fs::path &wav, const bytes &fmt, const bytes &data) {
    write_wav_by_hand(wav, fmt, static_cast<std::uint32_t>(data.size()), data);
}

// The first 30 bytes of an extensible fmt body, and no more: too short for the sub-format GUID,
// whose first 6 bytes (the format tag's 4 among them) it holds.
bytes extensible_of_30(std::uint32_t channels, std::uint32_t bits, std::uint32_t sub_format) {
    bytes fmt;
    put_le16(fmt, 0xFFFE);
    put_le16(fmt, channels);
    put_le32(fmt, 22050);
    put_le32(fmt, 22050 * channels * bits / 8);
    put_le16(fmt, channels * bits / 8);
    put_le16(fmt, bits);
    put_le16(fmt, 12); // the extension's size, as far as it goes
    put_le16(fmt, bits);
    put_le32(fmt, 0);
    put_le32(fmt, sub_format);
    put_le16(fmt, 0);
    return fmt;
}

// 3-channel float whose data chunk declares what sox writes to a pipe for that block align: the
// most whole frames in 0x7FFFF000 bytes.
void float_from_a_pipe(const fs::path &wav) {
    bytes fmt = pcm_fmt(3, 32);
    fmt[0] = 3;
    write_wav_by_hand(wav, fmt, 0x7FFFEFFC, bytes(120, 0x10));
}

// A data chunk that declares one byte more than the file holds.
void data_one_byte_short(const fs::path &wav) {
    write_wav_by_hand(wav, pcm_fmt(1, 8), 5, {0x80, 0x81, 0x82, 0x83});
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedWav,
    ::testing::Values(
        refused_case{{"Rate6000"}, wav_at_6000, rate_6000_refused, false, resample_hint},
        refused_case{{"Rate6000WithForce"}, wav_at_6000, rate_6000_refused, true, resample_hint},
        refused_case{{"FlacSavedAsWav"},
                     not_riff,
                     "not a RIFF WAVE file (it begins with fLaC)",
                     false,
                     convert_hint},
        refused_case{{"AiffSavedAsWav"},
                     aiff,
                     "not a RIFF WAVE file (it begins with FORM)",
                     false,
                     convert_hint},
        refused_case{{"Rf64"}, rf64, "RF64 (a 64-bit WAV), not RIFF", false, wav64_hint},
        refused_case{{"TruncatedData"}, truncated_data, truncated_reason, false, cut_short_hint},
        refused_case{
            {"TruncatedDataWithForce"}, truncated_data, truncated_reason, true, cut_short_hint},
        refused_case{{"ImaAdpcm"},
                     ima_adpcm,
                     "format 0x0011 (IMA ADPCM), not PCM or IEEE float",
                     false,
                     convert_hint},
        refused_case{{"SizeNeverFilledIn"},
                     [](const fs::path &wav) { streamed_with(wav, 0xFFFFFFFF); },
                     "the data chunk runs past the end of the file (declared 4294967295 bytes, "
                     "100 there)" +
                         unfilled,
                     false,
                     rewrite_hint},
        refused_case{{"SizeLeftByAPipe"},
                     [](const fs::path &wav) { streamed_with(wav, 0x7FFFF000); },
                     "the data chunk runs past the end of the file (declared 2147479552 bytes, "
                     "100 there)" +
                         unfilled,
                     true,
                     rewrite_hint},
        refused_case{{"SizeLeftZero"},
                     [](const fs::path &wav) { streamed_with(wav, 0); },
                     "the data chunk declares 0 bytes, and 100 bytes follow it" + unfilled,
                     false,
                     rewrite_hint},
        refused_case{{"Directory"},
                     [](const fs::path &wav) { fs::create_directory(wav); },
                     reason_for(EISDIR)},
        refused_case{{"SubFormatBeyondAFormatTag"},
                     sub_format_beyond_a_tag,
                     "extensible format with an unknown sub-format "
                     "{00010001-0000-0010-8000-00aa00389b71}",
                     false,
                     convert_hint},
        refused_case{{"BlockAlignTooLarge"},
                     block_align_too_large,
                     "block align 8, not 4 (channels 2, 16 bits)",
                     false,
                     header_fault_hint},
        refused_case{{"DataOneByteShort"},
                     data_one_byte_short,
                     "the data chunk runs past the end of the file (declared 5 bytes, 4 there)",
                     false,
                     cut_short_hint},
        // Only its maker knows the rate: no command gives it one.
        refused_case{{"RateOfZero"},
                     [](const fs::path &wav) {
                         bytes fmt = pcm_fmt(2, 16);
                         std::fill(fmt.begin() + 4, fmt.begin() + 12, 0);
                         wav_with_fmt(wav, fmt, bytes(16, 0x10));
                     },
                     "a rate of 0 Hz"},
        refused_case{{"ExtensibleFmtOf30Bytes"},
                     [](const fs::path &wav) {
                         wav_with_fmt(wav, extensible_of_30(2, 16, 1), bytes(16, 0x10));
                     },
                     "an extensible fmt chunk of 30 bytes; 40 at least",
                     false,
                     [](const std::string &wav) {
                         return raw_hint(wav,
                                         "sox -D -t raw -r 22050 -e unsigned-integer -b 8 -c 1",
                                         "-t raw - trim 58s 16s | sox -D -t raw -r 22050 -e "
                                         "signed-integer -b 16 -c 2 -");
                     }},
        refused_case{{"FloatFromAPipe"},
                     float_from_a_pipe,
                     "the data chunk runs past the end of the file (declared 2147479548 bytes, "
                     "120 there)" +
                         unfilled,
                     false,
                     float_rewrite_hint},
        // The chunk after the 0 is no sound, which sox --ignore-length would take it for.
        refused_case{{"EmptyDataThenAChunkAndStrayBytes"},
                     [](const fs::path &wav) {
                         bytes file = wav8_header(0);
                         put_chunk(file, "LIST", bytes(4, 0x20));
                         put_text(file, "ab");
                         write_file(wav, file);
                     },
                     "the data chunk declares 0 bytes and chunks follow it, but the last 2 bytes "
                     "(from byte 56) are no whole chunk"}),
    case_name<refused_case>);

// With -k every refused file is given its own command, so the run does not end with the first
// file's again after the list of those that failed.
using RefusedWithKeepGoing = ScratchDir;

TEST_F(RefusedWithKeepGoing, GivesEachFileItsCommandOnce) {
    std::string err;
    for (const std::string &name : table_names()) {
        wav_at_6000(dir / (name + ".wav"));
        err += "batchwav: " + name + ".wav: " + rate_6000_refused + "\n" +
               resample_hint(name + ".wav");
    }

    const batchwav_result result = run_batchwav(dir, {"-bk"});

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, err + "batchwav: no sample file was written or replaced\n" +
                              failed_summary(table_names(), false));
    EXPECT_EQ(files_ending_in(dir, ".sap"), std::vector<std::string>{});
}

// The commands a refusal suggests name the file as given, quoted for the shell.
class RefusalHint : public ScratchDir {};

TEST_F(RefusalHint, NamesTheFileAsTheShellTakesIt) {
    const std::string folder = "my bank";
    fs::create_directory(dir / folder);
    wav_at_6000(dir / folder / "V00s01.wav");

    const batchwav_result result = run_batchwav(dir, {"-b", "-i", folder});

    const std::string wav = folder + hint_separator() + "V00s01.wav";
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, read_error_report(wav));
    EXPECT_EQ(result.err, back_stop(wav, rate_6000_refused, 0) + resample_hint(wav));
    EXPECT_NE(result.err.find("sox " + quoted_for_shell(wav) + " -r 22050 "), std::string::npos);
    EXPECT_EQ(files_ending_in(dir, ".sap"), std::vector<std::string>{});
}

} // namespace
