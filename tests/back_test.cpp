// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// The way back (-b): the table's WAV files turned into sample files again, through the built
// converter. The WAV files come from the converter itself, from libsndfile in the formats that
// audio editors export, and from bytes laid out by hand for what libsndfile never writes (data
// before fmt, odd chunks). The sample bytes expected are worked out here from the values
// written, by the rounding rule computed in floating point (the converter uses integers).

#include "expected_text.h"
#include "test_support.h"
#include "wav_model.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#if BATCHWAV_TEST_LINUX
#include <poll.h>
#include <sys/inotify.h>
#endif

namespace fs = std::filesystem;

namespace {

bool ends_with(const std::string &text, const std::string &end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The report of one WAV file turned into `output`, the sample file's path as given.
std::string back_report(const std::string &wav, const std::string &output, std::size_t size) {
    return "checking " + wav + " \nsize = " + std::to_string(size) + "\nwriting " + output +
           " ...done.\n";
}

std::string report_until_writing(const std::string &wav, const std::string &output,
                                 std::size_t size) {
    return "checking " + wav + " \nsize = " + std::to_string(size) + "\nwriting " + output + " ...";
}

std::string write_error_report(const std::string &wav, const std::string &output,
                               std::size_t size) {
    return report_until_writing(wav, output, size) + "file write  errror " + output + "\n";
}

// What standard error says when the way back stops at table position `index`. The hint that
// -k would go on follows a WAV file that failed after others were converted, as forwards it
// follows a sample file; a sample file that cannot be written is the output here.
std::string back_stop(const std::string &path, const std::string &reason, std::size_t index,
                      const std::string &fate = "") {
    return reason_line(path, reason) + fate + stopped_at_line(index) +
           (index > 0 && ends_with(path, ".wav") ? keep_going_hint : "");
}

// The summary of a -k or -n run in which the files `failed` (in table order) failed.
std::string failed_summary(const std::vector<std::string> &failed, bool dry_run) {
    return dry_run ? dry_run_summary(failed) : keep_going_summary(failed);
}

const std::string exists_already =
    "exists already, and is left as it is: give -f (--force) to replace it";

const std::string removed_incomplete = ": removed, it was incomplete\n";

// Files that a replacement writes beside the sample file (<name>.sap.batchwav-<pid>) and that
// must not outlive the run.
std::vector<std::string> new_files_left(const fs::path &dir) {
    std::vector<std::string> left;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".batchwav-") != std::string::npos && name != ".batchwav-under-test") {
            left.push_back(name);
        }
    }
    return left;
}

// The number in the name of the new file beside a sample file: the converter's process number,
// which is the test's child natively (qemu runs in that process too). Wine numbers its processes
// itself, so there the digits are masked, in the expected text and in what came.
std::string masked_process_numbers(std::string text) {
    const std::string mark = ".batchwav-";
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
        at += mark.size();
        std::size_t end = at;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
            ++end;
        }
        text.replace(at, end - at, "N");
    }
    return text;
}

std::string comparable_err(const std::string &err) {
    return testing_windows_build() ? masked_process_numbers(err) : err;
}

std::string new_file_name(const std::string &sample_file, pid_t pid) {
    return sample_file + ".batchwav-" + (testing_windows_build() ? "N" : std::to_string(pid));
}

void put_le16(bytes &to, std::uint32_t value) {
    to.push_back(static_cast<std::uint8_t>(value & 0xFFU));
    to.push_back(static_cast<std::uint8_t>((value >> 8U) & 0xFFU));
}

void put_le32(bytes &to, std::uint32_t value) {
    put_le16(to, value & 0xFFFFU);
    put_le16(to, value >> 16U);
}

void put_text(bytes &to, const char *text) {
    to.insert(to.end(), text, text + std::strlen(text));
}

// A chunk: its id, its size, the body and a pad byte when the size is odd.
void put_chunk(bytes &to, const char *id, const bytes &body) {
    put_text(to, id);
    put_le32(to, static_cast<std::uint32_t>(body.size()));
    to.insert(to.end(), body.begin(), body.end());
    if (body.size() % 2 != 0) {
        to.push_back(0x00);
    }
}

// The body of a PCM fmt chunk of 16 bytes, or of 18 with an empty extension.
bytes pcm_fmt(std::uint32_t channels, std::uint32_t bits, bool with_extension_size = false) {
    bytes body;
    put_le16(body, 1);
    put_le16(body, channels);
    put_le32(body, 22050);
    put_le32(body, 22050 * channels * bits / 8);
    put_le16(body, channels * bits / 8);
    put_le16(body, bits);
    if (with_extension_size) {
        put_le16(body, 0);
    }
    return body;
}

// The 44-byte header of an 8-bit mono WAV file of `data_size` bytes, as the converter writes it.
bytes wav8_header(std::uint32_t data_size) {
    bytes header;
    put_text(header, "RIFF");
    put_le32(header, data_size + 36);
    put_text(header, "WAVE");
    put_chunk(header, "fmt ", pcm_fmt(1, 8));
    put_text(header, "data");
    put_le32(header, data_size);
    return header;
}

// An 8-bit mono WAV file that holds `samples` (signed bytes of a sample file).
void write_wav8(const fs::path &path, const bytes &samples) {
    bytes wav = wav8_header(static_cast<std::uint32_t>(samples.size()));
    for (const std::uint8_t sample : samples) {
        wav.push_back(static_cast<std::uint8_t>(sample ^ 0x80U));
    }
    write_file(path, wav);
}

// libsndfile writes a WAV file of `format` at `rate`; `fill` puts its frames in. Strings (title,
// artist, ...) set before the frames go into a LIST chunk in front of the data. Throws when the
// file cannot be written, which ends the test.
void write_with_libsndfile(const fs::path &path, int format, int channels, int rate,
                           const std::function<sf_count_t(SNDFILE *)> &fill, sf_count_t frames,
                           const std::vector<std::pair<int, const char *>> &strings = {}) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        throw std::runtime_error("libsndfile cannot write " + path.string() + ": " +
                                 sf_strerror(nullptr));
    }
    bool ok = true;
    for (const auto &[kind, text] : strings) {
        ok = ok && sf_set_string(file, kind, text) == 0;
    }
    ok = ok && fill(file) == frames * channels;
    if (sf_close(file) != 0 || !ok) {
        throw std::runtime_error("libsndfile could not write all of " + path.string());
    }
}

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

// A sample file's bytes as libsndfile's 16-bit values: v * 256.
std::vector<short> as_16_bit(const bytes &samples) {
    std::vector<short> values;
    for (const std::uint8_t sample : samples) {
        values.push_back(static_cast<short>(static_cast<std::int8_t>(sample) * 256));
    }
    return values;
}

// Every sample of the table as <dir>/<name>.wav, mono, in libsndfile's `format` (PCM_U8 or
// PCM_16) from the sample bytes times 256.
void write_table_wavs(const fs::path &dir, int format = SF_FORMAT_PCM_U8) {
    fs::create_directories(dir);
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::vector<short> values = as_16_bit(table_sample(i));
        write_with_libsndfile(
            dir / (table_names()[i] + ".wav"), SF_FORMAT_WAV | format, 1, 22050,
            [&](SNDFILE *file) {
                return sf_write_short(file, values.data(), static_cast<sf_count_t>(values.size()));
            },
            static_cast<sf_count_t>(values.size()));
    }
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

// Each variant is V00s01.wav alone: it is converted, then the way back stops at the missing
// V00s02.wav.
struct accepted_case : labelled {
    std::function<expected_back(const fs::path &wav)> write;
};

class AcceptedVariant : public ScratchDir, public ::testing::WithParamInterface<accepted_case> {};

TEST_P(AcceptedVariant, GivesTheSampleBytesOfTheRoundingRule) {
    const expected_back expected = GetParam().write(dir / "V00s01.wav");

    const batchwav_result result = run_batchwav(dir, {"-b"});

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, back_report("V00s01.wav", "V00s01.sap", expected.samples.size()) +
                              read_error_report("V00s02.wav"));
    EXPECT_EQ(result.err, expected.warnings + back_stop("V00s02.wav", reason_for(ENOENT), 1));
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
        accepted_case{{"LastFrameCut"}, last_frame_cut}),
    case_name<accepted_case>);

// The whole table there and back: its sample files, made into WAV files by the converter or
// exported again at 16 bits (as an editor saves them), come back byte for byte. The samples
// are in <dir>/samples, the WAV files in <dir>/wav.
struct round_trip_case : labelled {
    bool sixteen_bit_export;
    std::string run_in;            // under <dir>
    std::vector<std::string> args; // of the way back
    std::string input;             // the WAV paths' beginning, as the report shows it
    std::string output;            // the sample files' folder under run_in, as it shows it
    // A failure that strace makes in the way back's calls (-e inject=...), or null.
    const char *injected = nullptr;
};

class RoundTrip : public ScratchDir, public ::testing::WithParamInterface<round_trip_case> {};

TEST_P(RoundTrip, GivesBackEverySampleFileByteForByte) {
    const round_trip_case &c = GetParam();
    write_table_samples(dir / "samples");
    if (c.sixteen_bit_export) {
        write_table_wavs(dir / "wav", SF_FORMAT_PCM_16);
    } else {
        fs::create_directory(dir / "wav");
        const batchwav_result forward = run_batchwav(dir / "wav", {"../samples/"});
        ASSERT_EQ(forward.exit_status, 0) << forward.err;
    }
    const fs::path written = dir / c.run_in / (c.output.empty() ? "." : "out");
    fs::create_directories(written);
    std::string report;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        report +=
            back_report(c.input + name + ".wav", c.output + name + ".sap", table_sample(i).size());
    }

    run_options options;
    if (c.injected != nullptr) {
        const std::string unusable = strace_unusable();
        if (!unusable.empty()) {
            GTEST_SKIP() << unusable;
        }
        options.command = under_strace({"-e", c.injected});
    }

    const batchwav_result result = run_batchwav(dir / c.run_in, c.args, options);

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, report);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(files_ending_in(written, ".sap").size(), 140U);
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string file = table_names()[i] + ".sap";
        EXPECT_EQ(read_file(written / file), read_file(dir / "samples" / file)) << file;
    }
    EXPECT_EQ(new_files_left(written), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Tables, RoundTrip,
    ::testing::Values(
        round_trip_case{{"ConvertersOwnWavs"}, false, "back", {"-b", "../wav/"}, "../wav/", ""},
        round_trip_case{{"SixteenBitExport"}, true, "back", {"--back", "../wav/"}, "../wav/", ""},
        // A read interrupted by a signal is made again, as every read is.
        round_trip_case{{"ReadInterrupted"},
                        false,
                        "back",
                        {"-b", "../wav/"},
                        "../wav/",
                        "",
                        "inject=pread64:error=EINTR:when=3"},
        // The separator added to each folder is the system's.
        round_trip_case{{"InputAndOutputFolders"},
                        false,
                        "",
                        {"-b", "-i", "wav", "-o", "out"},
                        "wav" + hint_separator(),
                        "out" + hint_separator()}),
    case_name<round_trip_case>);

// The hints that follow a refused WAV file `wav` (its path as the report shows it): the
// commands that make a WAV file the way back takes of it, each writing a file of its own and
// then renaming that over it.
std::string replacing(const std::string &command, const std::string &wav,
                      const std::string &output) {
    return command + " && " + (testing_windows_build() ? "move /y " : "mv ") +
           quoted_for_shell(output) + " " + quoted_for_shell(wav);
}

std::string beside(const std::string &wav, const std::string &ending) {
    return wav.substr(0, wav.size() - 4) + ending;
}

std::string resample_hint(const std::string &wav) {
    const std::string in = quoted_for_shell(wav);
    const std::string out = beside(wav, ".22050.wav");
    return "batchwav: resample it first: " +
           replacing("sox " + in + " -r 22050 " + quoted_for_shell(out), wav, out) + ", or " +
           replacing("ffmpeg -i " + in + " -ar 22050 " + quoted_for_shell(out), wav, out) + "\n";
}

std::string ffmpeg_convert(const std::string &wav) {
    const std::string out = beside(wav, ".16.wav");
    return replacing("ffmpeg -i " + quoted_for_shell(wav) + " -c:a pcm_s16le -ar 22050 " +
                         quoted_for_shell(out),
                     wav, out);
}

std::string convert_hint(const std::string &wav) {
    const std::string out = beside(wav, ".16.wav");
    return "batchwav: to make a WAV file of it that batchwav reads: " +
           replacing("sox " + quoted_for_shell(wav) + " -b 16 -r 22050 " + quoted_for_shell(out),
                     wav, out) +
           ", or " + ffmpeg_convert(wav) + "\n";
}

// sox does not read RF64.
std::string wav64_hint(const std::string &wav) {
    return "batchwav: to make a WAV file of it that batchwav reads: " + ffmpeg_convert(wav) + "\n";
}

std::string rewrite_hint(const std::string &wav) {
    const std::string out = beside(wav, ".fixed.wav");
    return "batchwav: if a program is still writing it, let it finish, then run again; if not, " +
           replacing("sox --ignore-length " + quoted_for_shell(wav) + " " + quoted_for_shell(out),
                     wav, out) +
           " rewrites it whole\n";
}

// A WAV file that cannot be taken back: a read error with the reason, and no sample file,
// nor a new one beside the old one with -f; then what to type, for a sound of another kind.
struct refused_case : labelled {
    std::function<void(const fs::path &wav)> make;
    std::string reason;
    bool force = false; // -f, over an existing V00s01.sap that must stay whole
    std::string (*hint)(const std::string &wav) = nullptr;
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

// A mono WAV file of `count` samples of one value, as libsndfile writes it in `format`.
void steady_wav(const fs::path &wav, int format, int rate, std::size_t count) {
    const std::vector<short> values(count, 1000);
    write_with_libsndfile(
        wav, SF_FORMAT_WAV | format, 1, rate,
        [&](SNDFILE *file) {
            return sf_write_short(file, values.data(), static_cast<sf_count_t>(values.size()));
        },
        static_cast<sf_count_t>(count));
}

void wav_at_44100(const fs::path &wav) {
    steady_wav(wav, SF_FORMAT_PCM_16, 44100, 441);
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

const std::string resample_44100 = "44100 Hz, not 22050 Hz";
const std::string truncated_reason =
    "the data chunk runs past the end of the file (declared 1000 bytes, 100 there)";
const std::string unfilled = ": its writer never filled in the size";

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedWav,
    ::testing::Values(
        refused_case{{"Rate44100"}, wav_at_44100, resample_44100, false, resample_hint},
        refused_case{{"Rate44100WithForce"}, wav_at_44100, resample_44100, true, resample_hint},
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
        refused_case{{"TruncatedData"}, truncated_data, truncated_reason},
        refused_case{{"TruncatedDataWithForce"}, truncated_data, truncated_reason, true},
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
                     reason_for(EISDIR)}),
    case_name<refused_case>);

// The commands a refusal suggests name the file as given, quoted for the shell.
class RefusalHint : public ScratchDir {};

TEST_F(RefusalHint, NamesTheFileAsTheShellTakesIt) {
    const std::string folder = "my bank";
    fs::create_directory(dir / folder);
    wav_at_44100(dir / folder / "V00s01.wav");

    const batchwav_result result = run_batchwav(dir, {"-b", "-i", folder});

    const std::string wav = folder + hint_separator() + "V00s01.wav";
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, read_error_report(wav));
    EXPECT_EQ(result.err, back_stop(wav, resample_44100, 0) + resample_hint(wav));
    EXPECT_NE(result.err.find("sox " + quoted_for_shell(wav) + " -r 22050 "), std::string::npos);
    EXPECT_EQ(files_ending_in(dir, ".sap"), std::vector<std::string>{});
}

// An existing sample file is the device's, often its only copy: without -f the entry is a write
// error that leaves it as it is, and with -f it is replaced whole. V00s02.sap is there already.
struct existing_case : labelled {
    std::vector<std::string> args; // run in <dir>/back, the WAV files in <dir>/wav
    std::string output;            // the sample files' folder as the report shows it
    bool replaced;
    bool keep_going = false;
};

class ExistingSampleFile : public ScratchDir,
                           public ::testing::WithParamInterface<existing_case> {};

TEST_P(ExistingSampleFile, IsReplacedOnlyWithForce) {
    const existing_case &c = GetParam();
    write_table_wavs(dir / "wav");
    const fs::path written = c.output.empty() ? dir / "back" : dir / "back" / "out";
    fs::create_directories(written);
    const bytes old_sample(1000, 0x55); // longer than the new one
    write_file(written / "V00s02.sap", old_sample);
    std::string out;
    std::string err;
    std::size_t converted = 0;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        const std::string wav = "../wav/" + name + ".wav";
        const std::string sample_file = c.output + name + ".sap";
        if (i == 1 && !c.replaced) {
            out += write_error_report(wav, sample_file, table_sample(i).size());
            if (!c.keep_going) {
                err = back_stop(sample_file, exists_already, i);
                break;
            }
            err = "batchwav: " + sample_file + ": " + exists_already + "\n";
            continue;
        }
        out += back_report(wav, sample_file, table_sample(i).size());
        ++converted;
    }
    if (c.keep_going) {
        err += failed_summary({"V00s02"}, false);
    }

    const batchwav_result result = run_batchwav(dir / "back", c.args);

    EXPECT_EQ(result.exit_status, c.replaced ? 0 : 1);
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(files_ending_in(written, ".sap").size(), c.replaced || c.keep_going ? 140U : 2U);
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const fs::path sample_file = written / (table_names()[i] + ".sap");
        if (i == 1) {
            EXPECT_EQ(read_file(sample_file), c.replaced ? table_sample(1) : old_sample);
        } else if (i < converted || c.keep_going || c.replaced) {
            EXPECT_EQ(read_file(sample_file), table_sample(i)) << sample_file;
        }
    }
    EXPECT_EQ(new_files_left(written), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ExistingSampleFile,
    ::testing::Values(existing_case{{"LeftWithoutForce"}, {"-b", "../wav/"}, "", false},
                      existing_case{
                          {"LeftWithoutForceKeepGoing"}, {"-b", "-k", "../wav/"}, "", false, true},
                      existing_case{{"ReplacedWithForce"}, {"-b", "-f", "../wav/"}, "", true},
                      existing_case{{"ReplacedWithForceInOutputFolder"},
                                    {"--back", "--force", "-o", "out", "../wav/"},
                                    "out" + hint_separator(),
                                    true}),
    case_name<existing_case>);

// A write that fails part-way (RLIMIT_FSIZE, EFBIG, as on a full disk): the new file is removed
// and an older sample file is left whole.
struct full_disk_case : labelled {
    std::size_t size;     // of the sample file the WAV file gives
    std::uintmax_t limit; // how large a file may grow
    bool replacing;       // -f over an older V00s01.sap
};

class FullDisk : public ScratchDir, public ::testing::WithParamInterface<full_disk_case> {};

// Wine reports a write beyond RLIMIT_FSIZE as a Windows error that its C runtime turns into
// EINVAL.
const std::string wine_reason = reason_for(EINVAL);

TEST_P(FullDisk, LeavesTheOlderSampleFileWhole) {
    const full_disk_case &c = GetParam();
    bytes samples(c.size);
    for (std::size_t i = 0; i < c.size; ++i) {
        samples[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
    }
    write_wav8(dir / "V00s01.wav", samples);
    const bytes old_sample(100, 0x55);
    if (c.replacing) {
        write_file(dir / "V00s01.sap", old_sample);
    }
    run_options options;
    options.file_size_limit = c.limit;
    running_batchwav run = start_batchwav(dir, {c.replacing ? "-bf" : "-b"}, options);
    const pid_t pid = run.pid;

    const batchwav_result result = finish_batchwav(run);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, write_error_report("V00s01.wav", "V00s01.sap", c.size));
    const std::string written = c.replacing ? new_file_name("V00s01.sap", pid) : "V00s01.sap";
    EXPECT_EQ(comparable_err(result.err),
              back_stop("V00s01.sap", testing_windows_build() ? wine_reason : reason_for(EFBIG), 0,
                        "batchwav: " + written + removed_incomplete));
    if (c.replacing) {
        EXPECT_EQ(files_ending_in(dir, ".sap"), std::vector<std::string>{"V00s01.sap"});
        EXPECT_EQ(read_file(dir / "V00s01.sap"), old_sample);
    } else {
        EXPECT_EQ(files_ending_in(dir, ".sap"), std::vector<std::string>{});
    }
    EXPECT_EQ(new_files_left(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Writes, FullDisk,
    ::testing::Values(full_disk_case{{"ReplacementCutInItsFirstBlock"}, 3 << 20, 1 << 20, true},
                      full_disk_case{{"ReplacementShortByOneByte"}, 1000, 999, true},
                      full_disk_case{{"NewFileCut"}, 3 << 20, 1 << 20, false}),
    case_name<full_disk_case>);

// A sample file is counted in a signed 32-bit number, and the WAV file the forward direction
// makes of it needs 36 bytes more: a WAV file of that many frames or more is refused before
// anything is written; one frame fewer is taken. The WAV files are sparse (a header, then a
// length set with ftruncate), and the file size limit cuts the sample file that an accepted
// one begins, so that no case writes more than 1 MiB.
struct frame_limit_case : labelled {
    std::uint32_t bits;
    std::uint64_t frames;
    bool refused;
};

class FrameLimit : public ScratchDir, public ::testing::WithParamInterface<frame_limit_case> {};

constexpr std::uint64_t frame_limit = (std::uint64_t{1} << 31U) - 36;

TEST_P(FrameLimit, RefusesWhatTheForwardDirectionCouldNotTakeBack) {
    const frame_limit_case &c = GetParam();
    const std::uint64_t data_size = c.frames * (c.bits / 8);
    bytes header;
    put_text(header, "RIFF");
    put_le32(header, static_cast<std::uint32_t>(data_size + 36));
    put_text(header, "WAVE");
    put_chunk(header, "fmt ", pcm_fmt(1, c.bits));
    put_text(header, "data");
    put_le32(header, static_cast<std::uint32_t>(data_size));
    write_file(dir / "V00s01.wav", header);
    std::error_code error;
    fs::resize_file(dir / "V00s01.wav", header.size() + data_size, error);
    if (error) {
        GTEST_SKIP() << "the temporary file system cannot hold a sparse file of " << data_size
                     << " bytes: " << error.message();
    }
    run_options options;
    options.file_size_limit = std::uintmax_t{1} << 20U;

    const batchwav_result result = run_batchwav(dir, {"-b"}, options);

    EXPECT_EQ(result.exit_status, 1);
    if (c.refused) {
        EXPECT_EQ(result.out, "checking V00s01.wav \nfile too large V00s01.wav\n");
        EXPECT_EQ(result.err,
                  back_stop("V00s01.wav",
                            std::to_string(c.frames) + " frames, more than the limit of " +
                                std::to_string(frame_limit - 1),
                            0));
    } else {
        EXPECT_EQ(result.out, write_error_report("V00s01.wav", "V00s01.sap", c.frames));
        EXPECT_EQ(comparable_err(result.err),
                  back_stop("V00s01.sap", testing_windows_build() ? wine_reason : reason_for(EFBIG),
                            0, "batchwav: V00s01.sap" + removed_incomplete));
    }
    EXPECT_EQ(files_ending_in(dir, ".sap"), std::vector<std::string>{});
    EXPECT_EQ(new_files_left(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FrameLimit,
    ::testing::Values(frame_limit_case{{"Pcm8AtTheLimit"}, 8, frame_limit - 1, false},
                      frame_limit_case{{"Pcm8OneOver"}, 8, frame_limit, true},
                      // Frames, not bytes: 4 GiB of data, one frame over.
                      frame_limit_case{{"Pcm16OneOver"}, 16, frame_limit, true}),
    case_name<frame_limit_case>);

// A sample file that replaces an older one reaches the disk (fsync) before it is closed and
// takes the older one's name, so that a crash leaves one of the two whole; a new one that
// replaces nothing is not synced, as the forward direction's WAV files are not. Seen in the
// system calls that strace logs on the new file's descriptor and name.
struct replacement_order_case : labelled {
    bool older_there;
    std::vector<std::string> calls; // with N for the descriptor, NEW for the new file's name
};

class ReplacementOrder : public ScratchDir,
                         public ::testing::WithParamInterface<replacement_order_case> {};

// A line of strace -f's log without the process number in front, its spaces squeezed.
std::string squeezed_call(const std::string &line) {
    const std::size_t start = line.find_first_not_of("0123456789 ");
    std::string squeezed;
    for (std::size_t i = start == std::string::npos ? line.size() : start; i < line.size(); ++i) {
        if (line[i] != ' ' || (!squeezed.empty() && squeezed.back() != ' ')) {
            squeezed.push_back(line[i]);
        }
    }
    return squeezed;
}

// The calls of the log on the new file beside `sample_file` (its name ends in the converter's
// process number, which strace's child has), once it is open, with its descriptor written N
// and its name NEW; renameat2 and renameat are written rename, as glibc may make rename
// either.
std::vector<std::string> calls_on_new_file(const std::string &log, const std::string &sample_file) {
    std::vector<std::string> calls;
    std::string descriptor;
    std::string quoted;
    std::size_t at = 0;
    while (at < log.size()) {
        std::size_t end = log.find('\n', at);
        end = end == std::string::npos ? log.size() : end;
        std::string call = squeezed_call(log.substr(at, end - at));
        at = end + 1;
        if (descriptor.empty()) {
            const std::size_t name = call.find("\"" + sample_file + ".batchwav-");
            // glibc opens with openat, musl with open where the system has it.
            const bool opening = call.rfind("openat(", 0) == 0 || call.rfind("open(", 0) == 0;
            if (opening && name != std::string::npos) {
                quoted = call.substr(name, call.find('"', name + 1) + 1 - name);
                descriptor = call.substr(call.rfind("= ") + 2);
            }
            continue;
        }
        const bool on_descriptor = call.rfind("fsync(" + descriptor + ")", 0) == 0 ||
                                   call.rfind("close(" + descriptor + ")", 0) == 0;
        if (call.rfind("rename", 0) == 0 && call.find(quoted) != std::string::npos) {
            call = "rename(" + call.substr(call.find(quoted));
        } else if (!on_descriptor) {
            continue;
        }
        for (std::size_t p = call.find(quoted); p != std::string::npos; p = call.find(quoted)) {
            call.replace(p, quoted.size(), "NEW");
        }
        const std::string opening = call.substr(0, call.find('(') + 1);
        if (on_descriptor) {
            call.replace(opening.size(), descriptor.size(), "N");
        }
        calls.push_back(call);
    }
    return calls;
}

TEST_P(ReplacementOrder, SyncsThenClosesThenRenames) {
    const replacement_order_case &c = GetParam();
    const std::string unusable = strace_unusable();
    if (!unusable.empty()) {
        GTEST_SKIP() << unusable;
    }
    const bytes samples = {0x00, 0x7F, 0x80, 0x01};
    write_wav8(dir / "V00s01.wav", samples);
    if (c.older_there) {
        write_file(dir / "V00s01.sap", bytes(100, 0x55));
    }
    const fs::path log = dir / "calls.log";
    run_options options;
    options.command = under_strace(
        {"-e", "trace=?open,openat,fsync,close,rename,renameat,renameat2", "-o", log.string()});
    const batchwav_result result = run_batchwav(dir, {"-bf"}, options);
    const bytes logged = read_file(log);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, back_report("V00s01.wav", "V00s01.sap", samples.size()) +
                              read_error_report("V00s02.wav"));
    EXPECT_EQ(read_file(dir / "V00s01.sap"), samples);
    EXPECT_EQ(calls_on_new_file(std::string(logged.begin(), logged.end()), "V00s01.sap"), c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Replacements, ReplacementOrder,
    ::testing::Values(
        replacement_order_case{{"OverAnOlderFile"},
                               true,
                               {"fsync(N) = 0", "close(N) = 0", "rename(NEW, \"V00s01.sap\") = 0"}},
        replacement_order_case{
            {"NothingToReplace"}, false, {"close(N) = 0", "rename(NEW, \"V00s01.sap\") = 0"}}),
    case_name<replacement_order_case>);

// A WAV file cut between the scan and the copy: the frames it no longer holds are not made
// up. The entry fails, and the sample file begun is discarded. The converter is held after its
// scan by a report pipe with room for the "checking" line alone.
using WavShrankBetweenPasses = ScratchDir;

TEST_F(WavShrankBetweenPasses, LeavesNoSampleFile) {
    SKIP_UNLESS_LINUX("inotify tells when the scan has read the file, and F_SETPIPE_SZ holds the "
                      "converter after it");
    SKIP_ON_WINDOWS("Wine's pipes are not held as the test holds them");
#if BATCHWAV_TEST_LINUX
    const std::uint32_t frames = 3U << 20U; // beyond the bytes the scan reads
    bytes wav = wav8_header(frames);
    wav.resize(44 + std::size_t{frames}, 0x90);
    write_file(dir / "V00s01.wav", wav);
    run_options options;
    options.report_room = std::string("checking V00s01.wav \n").size();
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0) << std::strerror(errno);
    ASSERT_GE(inotify_add_watch(watch, (dir / "V00s01.wav").c_str(), IN_ACCESS), 0)
        << std::strerror(errno);
    running_batchwav run = start_batchwav(dir, {"-b"}, options);
    pollfd scanned = {watch, POLLIN, 0};
    const bool seen = poll(&scanned, 1, 10000) == 1;
    close(watch);
    EXPECT_TRUE(seen) << "the scan never read the WAV file";
    fs::resize_file(dir / "V00s01.wav", 44 + (std::uintmax_t{1} << 20U));

    const batchwav_result result = finish_batchwav(run);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "checking V00s01.wav \nsize = " + std::to_string(frames) +
                              "\nwriting V00s01.sap ...file read errror V00s01.wav\n");
    EXPECT_EQ(result.err,
              reason_line("V00s01.wav", "shrank while being converted; its sample file is "
                                        "discarded") +
                  removed_line("V00s01.sap") + stopped_at_line(0));
    EXPECT_EQ(files_ending_in(dir, ".sap"), std::vector<std::string>{});
#endif
}

// An ending signal while a large WAV file is taken back: the new file is removed, an older
// sample file is left whole, and the process ends by the signal. The WAV file holds 1 GiB of
// 8-bit data and is sparse: a header, then a length set with ftruncate, so it costs no disk.
// The sample file that it would give is cut at 256 MiB by the file size limit, should the
// signal come too late, and the test then fails.
struct interrupted_case : labelled {
    bool replacing; // -f over an older V00s01.sap
};

class InterruptedWayBack : public ScratchDir,
                           public ::testing::WithParamInterface<interrupted_case> {};

constexpr std::uint32_t gibibyte = std::uint32_t{1} << 30U;

TEST_P(InterruptedWayBack, LeavesNoNewFileAndTheOldOneWhole) {
    SKIP_ON_WINDOWS("Wine turns no signal sent from here into a console control event");
    const interrupted_case &c = GetParam();
    const std::uintmax_t limit = std::uintmax_t{256} << 20U;
    std::error_code error;
    write_file(dir / "V00s01.wav", wav8_header(gibibyte));
    fs::resize_file(dir / "V00s01.wav", 44 + std::uintmax_t{gibibyte}, error);
    if (error) {
        GTEST_SKIP() << "the temporary file system cannot hold a sparse file of 1 GiB: "
                     << error.message();
    }
    const fs::space_info space = fs::space(dir, error);
    if (!error && space.available < limit + (std::uintmax_t{64} << 20U)) {
        GTEST_SKIP() << "the temporary file system has less than 320 MiB free for the sample "
                        "file the way back begins";
    }
    const bytes old_sample(100, 0x55);
    if (c.replacing) {
        write_file(dir / "V00s01.sap", old_sample);
    }
    run_options options;
    options.file_size_limit = limit;
    options.deadline = std::chrono::seconds(60);
    running_batchwav run = start_batchwav(dir, {c.replacing ? "-bf" : "-b"}, options);

    EXPECT_TRUE(wait_for_report(run, "writing V00s01.sap ..."));
    const fs::path written =
        dir / (c.replacing ? new_file_name("V00s01.sap", run.pid) : std::string("V00s01.sap"));
    // Sent once the copy is under way: the file being written holds some samples.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto copy_under_way = [&] {
        std::error_code size_error;
        const std::uintmax_t size = fs::file_size(written, size_error);
        return !size_error && size >= (1U << 20U);
    };
    while (!copy_under_way() && std::chrono::steady_clock::now() < give_up) {
        usleep(1000);
    }
    EXPECT_TRUE(copy_under_way()) << "the copy never got under way in " << written;
    kill(run.pid, SIGTERM);
    const batchwav_result result = finish_batchwav(run);

    EXPECT_EQ(result.exit_status, 128 + SIGTERM);
    EXPECT_EQ(result.end_signal, SIGTERM);
    EXPECT_EQ(result.out, report_until_writing("V00s01.wav", "V00s01.sap", gibibyte));
    EXPECT_EQ(result.err, "batchwav: " + written.filename().string() + removed_incomplete);
    if (c.replacing) {
        EXPECT_EQ(files_ending_in(dir, ".sap"), std::vector<std::string>{"V00s01.sap"});
        EXPECT_EQ(read_file(dir / "V00s01.sap"), old_sample);
    } else {
        EXPECT_EQ(files_ending_in(dir, ".sap"), std::vector<std::string>{});
    }
    EXPECT_EQ(new_files_left(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedWayBack,
                         ::testing::Values(interrupted_case{{"ReplacingWithForce"}, true},
                                           interrupted_case{{"NewFile"}, false}),
                         case_name<interrupted_case>);

// -k and -n with -b: every WAV file is checked and the failures named at the end; -n writes
// nothing, and refuses an existing sample file as the run would without -f; -k converts all
// the others. Among the
// table's WAV files V03s01.wav is missing and V10s01.wav is at 44100 Hz.
struct batch_case : labelled {
    std::vector<std::string> args; // run in <dir>/back
    std::string input;             // the WAV paths' beginning, as the report shows it
    bool dry_run;
    bool all_there = false; // no file missing nor refused
    bool force = false;     // -f: the existing sample file may be replaced
};

class BackBatch : public ScratchDir, public ::testing::WithParamInterface<batch_case> {};

TEST_P(BackBatch, ChecksEveryWavFile) {
    const batch_case &c = GetParam();
    write_table_wavs(dir / "wav");
    if (!c.all_there) {
        fs::remove(dir / "wav" / "V03s01.wav");
        fs::remove(dir / "wav" / "V10s01.wav");
        wav_at_44100(dir / "wav" / "V10s01.wav");
    }
    fs::create_directory(dir / "back");
    const bytes old_sample = {'o', 'l', 'd'};
    write_file(dir / "back" / "V00s02.sap", old_sample);
    std::string out;
    std::string err;
    std::vector<std::string> failed;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        const std::string wav = c.input + name + ".wav";
        const std::string size = std::to_string(table_sample(i).size());
        if (!c.all_there && (name == "V03s01" || name == "V10s01")) {
            out += read_error_report(wav);
            err += name == "V03s01"
                       ? "batchwav: " + wav + ": " + reason_for(ENOENT) + "\n"
                       : "batchwav: " + wav + ": " + resample_44100 + "\n" + resample_hint(wav);
            failed.push_back(name);
        } else if (c.dry_run && (c.force || name != "V00s02")) {
            out += "checking " + wav + " \nsize = " + size + "\n";
        } else if (c.dry_run) {
            // What the run would refuse, the dry run refuses too.
            out +=
                "checking " + wav + " \nsize = " + size + "\nfile write  errror " + name + ".sap\n";
            err += "batchwav: " + name + ".sap: " + exists_already + "\n";
            failed.push_back(name);
        } else if (name == "V00s02") {
            out += write_error_report(wav, name + ".sap", table_sample(i).size());
            err += "batchwav: " + name + ".sap: " + exists_already + "\n";
            failed.push_back(name);
        } else {
            out += back_report(wav, name + ".sap", table_sample(i).size());
        }
    }
    if (!failed.empty() || c.dry_run) {
        err += failed_summary(failed, c.dry_run);
    }

    const batchwav_result result = run_batchwav(dir / "back", c.args);

    EXPECT_EQ(result.exit_status, failed.empty() ? 0 : 1);
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(read_file(dir / "back" / "V00s02.sap"), old_sample);
    if (c.dry_run) {
        EXPECT_EQ(files_ending_in(dir / "back", ".sap"), std::vector<std::string>{"V00s02.sap"});
    } else {
        EXPECT_EQ(files_ending_in(dir / "back", ".sap").size(), 140U - failed.size() + 1);
        for (std::size_t i = 0; i < table_names().size(); ++i) {
            const std::string &name = table_names()[i];
            if (std::find(failed.begin(), failed.end(), name) == failed.end()) {
                EXPECT_EQ(read_file(dir / "back" / (name + ".sap")), table_sample(i)) << name;
            }
        }
    }
    EXPECT_EQ(new_files_left(dir / "back"), std::vector<std::string>{});
    EXPECT_EQ(files_ending_in(dir / "wav", ".sap"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Runs, BackBatch,
    ::testing::Values(
        batch_case{{"KeepGoing"}, {"-b", "-k", "../wav/"}, "../wav/", false},
        // The separator added to the folder is the one it has already.
        batch_case{
            {"KeepGoingInputDir"}, {"--back", "--keep-going", "-i", "../wav"}, "../wav/", false},
        batch_case{{"DryRun"}, {"-b", "-n", "../wav/"}, "../wav/", true},
        batch_case{{"DryRunBundledWithKeepGoing"}, {"-bkn", "../wav/"}, "../wav/", true},
        batch_case{{"DryRunAllThere"},
                   {"--back", "--dry-run", "--force", "../wav/"},
                   "../wav/",
                   true,
                   true,
                   true}),
    case_name<batch_case>);

// -l with -b: the path of every WAV file, one a line, in the order of the table; nothing
// opened or written.
struct back_list_case : labelled {
    std::vector<std::string> args;
    std::string input; // what each path begins with
};

class BackList : public ScratchDir, public ::testing::WithParamInterface<back_list_case> {};

TEST_P(BackList, PrintsEveryWavPathInOrder) {
    const back_list_case &c = GetParam();
    write_table_wavs(dir);
    std::string expected;
    for (const std::string &name : table_names()) {
        expected += c.input + name + ".wav\n";
    }

    const batchwav_result result = run_batchwav(dir, c.args);

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(files_ending_in(dir, ".sap"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Options, BackList,
    ::testing::Values(back_list_case{{"Here"}, {"-b", "-l"}, ""},
                      back_list_case{{"Prefix"}, {"--back", "--list", "wavs/"}, "wavs/"},
                      back_list_case{
                          {"InputDir"}, {"-bli", "my wavs"}, "my wavs" + hint_separator()},
                      back_list_case{{"WithForce"}, {"-blf", "wavs/"}, "wavs/"}),
    case_name<back_list_case>);

// -f alone means nothing: WAV files are always replaced. The command line is refused before any
// file is touched, though the sample files are there to convert.
struct force_alone_case : labelled {
    std::vector<std::string> args;
};

class ForceWithoutBack : public ScratchDir,
                         public ::testing::WithParamInterface<force_alone_case> {};

TEST_P(ForceWithoutBack, IsAUsageError) {
    write_table_samples(dir);

    const batchwav_result result = run_batchwav(dir, GetParam().args);

    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "batchwav: -f (--force) goes with -b (--back): it lets sample files be "
                          "replaced; WAV files always are\nTry 'batchwav --help' for more.\n");
    EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(CommandLines, ForceWithoutBack,
                         ::testing::Values(force_alone_case{{"Short"}, {"-f"}},
                                           force_alone_case{{"Long"}, {"--force", "./"}},
                                           force_alone_case{{"BundledWithKeepGoing"}, {"-kf"}},
                                           force_alone_case{{"WithDryRun"}, {"-n", "-f"}}),
                         case_name<force_alone_case>);

} // namespace
