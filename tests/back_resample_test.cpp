// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// The way back at another rate than 22050 Hz: resampled, within a step of sox's own rate
// conversion and at its length, with no alias, said on standard error (not with -q); a file at
// 22050 Hz untouched by it. A build without libsoxr refuses such a file with the commands that
// resample it, and its rows here skip, saying so; the rows beside sox skip where sox is not
// installed. Forwards, an export at another rate that went back holds its sample file's sound.

#include "back_support.h"
#include "expected_text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string program_on_path(const char *name) {
    const char *path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "";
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

enum class signal_kind { tone, noise, high_tone };

// `frames` frames of `kind` at `rate`: two tones (440 and 1000 Hz) a little apart in each
// channel, a 15 kHz tone near full scale, or uniform noise from a fixed seed.
std::vector<double> signal_of(signal_kind kind, int rate, int channels, std::size_t frames) {
    std::vector<double> values(frames * static_cast<std::size_t>(channels));
    std::uint32_t seed = 2463534242U;
    const double pi = std::acos(-1.0);
    for (std::size_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / rate;
        for (int c = 0; c < channels; ++c) {
            double v = 0;
            if (kind == signal_kind::noise) {
                seed ^= seed << 13U;
                seed ^= seed >> 17U;
                seed ^= seed << 5U;
                v = 0.7 * (static_cast<double>(seed) / 2147483648.0 - 1.0);
            } else if (kind == signal_kind::high_tone) {
                v = 0.9 * std::sin(2 * pi * 15000 * t);
            } else {
                v = 0.4 * std::sin(2 * pi * 440 * t + c) + 0.4 * std::sin(2 * pi * 1000 * t);
            }
            values[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = v;
        }
    }
    return values;
}

void export_wav(const fs::path &wav, int format, int rate, int channels,
                const std::vector<double> &values) {
    const auto frames = static_cast<sf_count_t>(values.size() / static_cast<std::size_t>(channels));
    write_with_libsndfile(
        wav, SF_FORMAT_WAV | format, channels, rate,
        [&](SNDFILE *file) { return sf_writef_double(file, values.data(), frames) * channels; },
        frames);
}

int as_signed(std::uint8_t byte) {
    return byte < 128 ? byte : byte - 256;
}

// Whether the converter in test resamples, asked once: a short 44.1 kHz file in a dry run.
bool converter_resamples() {
    static const bool resamples = [] {
        const fs::path dir =
            fs::temp_directory_path() / ("batchwav-resample-probe." + std::to_string(getpid()));
        fs::create_directories(dir);
        steady_wav(dir / "V00s01.wav", SF_FORMAT_PCM_16, 44100, 44);
        const batchwav_result result = run_batchwav(dir, {"-b", "-n", "-k"});
        fs::remove_all(dir);
        return result.err.find("no resampler") == std::string::npos;
    }();
    return resamples;
}

// Only a build made without libsoxr (BATCHWAV_RESAMPLE=OFF, or AUTO where it was not found)
// skips these rows; scripts/test builds every converter with it, and fails a stage whose rows
// skip so.
#define SKIP_WITHOUT_RESAMPLER()                                                                   \
    if (!converter_resamples()) {                                                                  \
        GTEST_SKIP() << "this build of batchwav has no resampler (built with BATCHWAV_RESAMPLE="   \
                        "OFF, or AUTO where libsoxr was not found)";                               \
    }

std::string resampled_warning(const std::string &wav, int rate) {
    return "batchwav: warning: " + wav + ": " + std::to_string(rate) +
           " Hz, resampled to 22050 Hz\n";
}

// The frames at 22050 Hz of `frames` at `rate`, rounded to the nearest, half up.
std::size_t resampled_count(std::size_t frames, int rate) {
    return static_cast<std::size_t>(
        (2 * static_cast<std::uint64_t>(frames) * 22050 + static_cast<std::uint64_t>(rate)) /
        (2 * static_cast<std::uint64_t>(rate)));
}

struct rate_case : labelled {
    int rate;
    int format; // libsndfile's
    int channels;
    signal_kind kind;
};

class Resampled : public ScratchDir, public ::testing::WithParamInterface<rate_case> {};

// Within one step of `sox -D IN -t s8 -r 22050 -c 1 OUT`, at its length (a frame either way at
// most), and of the length the report gave.
TEST_P(Resampled, IsWithinAStepOfSox) {
    SKIP_WITHOUT_RESAMPLER();
    const std::string sox = program_on_path("sox");
    if (sox.empty()) {
        GTEST_SKIP() << "sox is not installed (scripts/install-packages sox installs it)";
    }
    const rate_case &c = GetParam();
    // Half a second and a few frames, so that the length is rounded.
    const std::size_t frames = static_cast<std::size_t>(c.rate / 2 + 7);
    export_wav(dir / "V00s01.wav", c.format, c.rate, c.channels,
               signal_of(c.kind, c.rate, c.channels, frames));
    write_empty_wavs_after_first(dir, "", "");

    const batchwav_result result = run_batchwav(dir, {"-b"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const std::size_t count = resampled_count(frames, c.rate);
    // The first entry's lines of the walk; its "writing" line follows the walk.
    EXPECT_EQ(result.out.substr(0, result.out.find("checking V00s02")),
              "checking V00s01.wav \nsize = " + std::to_string(count) + "\n");
    EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1),
              resampled_warning("V00s01.wav", c.rate));
    const bytes ours = read_file(dir / "V00s01.sap");
    EXPECT_EQ(ours.size(), count);

    // sox's warnings (a float header without its extended part, clipped samples) are left out
    // (-V1): they end their lines as this host does, not as the Windows build under test does.
    run_options options;
    options.command = {sox};
    const batchwav_result by_sox = run_batchwav(
        dir, {"-V1", "-D", "V00s01.wav", "-t", "s8", "-r", "22050", "-c", "1", "theirs.s8"},
        options);
    ASSERT_EQ(by_sox.exit_status, 0) << by_sox.err;
    const bytes theirs = read_file(dir / "theirs.s8");
    EXPECT_LE(std::max(ours.size(), theirs.size()) - std::min(ours.size(), theirs.size()), 1u);
    int worst = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i) {
        const int apart = std::abs(as_signed(ours[i]) - as_signed(theirs[i]));
        if (apart > worst) {
            worst = apart;
            at = i;
        }
    }
    EXPECT_LE(worst, 1) << "at frame " << at;
}

INSTANTIATE_TEST_SUITE_P(
    Rates, Resampled,
    ::testing::Values(
        rate_case{{"Tone8000Mono16"}, 8000, SF_FORMAT_PCM_16, 1, signal_kind::tone},
        rate_case{{"Noise8000StereoFloat"}, 8000, SF_FORMAT_FLOAT, 2, signal_kind::noise},
        rate_case{{"Tone11025Stereo16"}, 11025, SF_FORMAT_PCM_16, 2, signal_kind::tone},
        rate_case{{"Noise11025MonoU8"}, 11025, SF_FORMAT_PCM_U8, 1, signal_kind::noise},
        rate_case{{"Tone44100Stereo16"}, 44100, SF_FORMAT_PCM_16, 2, signal_kind::tone},
        rate_case{{"Noise44100Stereo16"}, 44100, SF_FORMAT_PCM_16, 2, signal_kind::noise},
        rate_case{{"HighTone44100Mono16"}, 44100, SF_FORMAT_PCM_16, 1, signal_kind::high_tone},
        rate_case{{"Tone44100Mono32"}, 44100, SF_FORMAT_PCM_32, 1, signal_kind::tone},
        rate_case{{"Tone48000Mono24"}, 48000, SF_FORMAT_PCM_24, 1, signal_kind::tone},
        rate_case{{"Noise48000StereoFloat"}, 48000, SF_FORMAT_FLOAT, 2, signal_kind::noise},
        rate_case{{"Noise48000StereoDouble"}, 48000, SF_FORMAT_DOUBLE, 2, signal_kind::noise},
        rate_case{{"Tone96000Stereo32"}, 96000, SF_FORMAT_PCM_32, 2, signal_kind::tone},
        rate_case{{"Noise96000Stereo24"}, 96000, SF_FORMAT_PCM_24, 2, signal_kind::noise},
        rate_case{{"Tone192000MonoFloat"}, 192000, SF_FORMAT_FLOAT, 1, signal_kind::tone},
        rate_case{{"Noise384000Mono16"}, 384000, SF_FORMAT_PCM_16, 1, signal_kind::noise}),
    case_name<rate_case>);

using ResampledWithoutAlias = ScratchDir;

// A 15 kHz tone is above the 11025 Hz that 22050 Hz can hold: it comes back as silence, not as
// the 7050 Hz alias a resampler without its filter would make. Its first and last few frames
// are the filter's answer to a sound that starts and stops at once, as sox's are (the row of
// the table above holds them to sox's).
TEST_F(ResampledWithoutAlias, ToneAboveHalfTheRateIsSilence) {
    SKIP_WITHOUT_RESAMPLER();
    export_wav(dir / "V00s01.wav", SF_FORMAT_PCM_16, 44100, 1,
               signal_of(signal_kind::high_tone, 44100, 1, 44100));
    write_empty_wavs_after_first(dir, "", "");

    const batchwav_result result = run_batchwav(dir, {"-b", "-q"});

    ASSERT_EQ(result.exit_status, 0) << result.err;
    const bytes ours = read_file(dir / "V00s01.sap");
    ASSERT_EQ(ours.size(), 22050u);
    int loudest = 0;
    for (std::size_t i = 32; i + 32 < ours.size(); ++i) {
        loudest = std::max(loudest, std::abs(as_signed(ours[i])));
    }
    EXPECT_LE(loudest, 2);
}

// A file at 22050 Hz never meets the resampler: its bytes are the exact rule's, 16-bit stereo
// floor((L + R) / 512 + 1/2), and nothing is said of a rate.
TEST_F(ResampledWithoutAlias, FileAt22050IsTakenExactly) {
    const std::size_t frames = 5000;
    const std::vector<double> values = signal_of(signal_kind::noise, 22050, 2, frames);
    export_wav(dir / "V00s01.wav", SF_FORMAT_PCM_16, 22050, 2, values);
    write_empty_wavs_after_first(dir, "", "");
    SNDFILE *file = nullptr;
    SF_INFO info{};
    file = sf_open((dir / "V00s01.wav").string().c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    std::vector<short> stored(frames * 2);
    ASSERT_EQ(sf_readf_short(file, stored.data(), static_cast<sf_count_t>(frames)),
              static_cast<sf_count_t>(frames));
    sf_close(file);
    bytes want;
    for (std::size_t f = 0; f < frames; ++f) {
        const int sum = stored[2 * f] + stored[2 * f + 1];
        const int step = static_cast<int>(std::floor((sum + 256) / 512.0));
        want.push_back(static_cast<std::uint8_t>(std::clamp(step, -128, 127) & 0xFF));
    }

    const batchwav_result result = run_batchwav(dir, {"-b"});

    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(read_file(dir / "V00s01.sap"), want);
    EXPECT_EQ(result.err.find(" Hz"), std::string::npos) << result.err;
}

// The warning names the rate, in a dry run too, and -q leaves it out: standard error is the same
// without it, and standard output the same whatever is said.
struct said_case : labelled {
    std::vector<std::string> args;
};

class ResampledSaid : public ScratchDir, public ::testing::WithParamInterface<said_case> {};

TEST_P(ResampledSaid, AtTheWarningLevel) {
    SKIP_WITHOUT_RESAMPLER();
    const said_case &c = GetParam();
    steady_wav(dir / "V00s01.wav", SF_FORMAT_PCM_24, 48000, 4800);
    write_empty_wavs_after_first(dir, "", "");
    std::vector<std::string> quiet_args = c.args;
    quiet_args.emplace_back("-q");

    // Both in the same folder, which the dry run's room line names (by its path on Windows),
    // the first run's sample files removed before the second.
    const batchwav_result quiet = run_batchwav(dir, quiet_args);
    for (const std::string &sample : files_ending_in(dir, ".sap")) {
        fs::remove(dir / sample);
    }
    const batchwav_result plain = run_batchwav(dir, c.args);

    EXPECT_EQ(plain.exit_status, 0) << plain.err;
    EXPECT_EQ(quiet.exit_status, 0) << quiet.err;
    EXPECT_EQ(plain.out, quiet.out);
    EXPECT_EQ(plain.out.substr(0, plain.out.find("size = 2205\n") + 12),
              "checking V00s01.wav \nsize = 2205\n");
    EXPECT_EQ(masked_room_line(plain.err),
              resampled_warning("V00s01.wav", 48000) + masked_room_line(quiet.err));
    EXPECT_EQ(quiet.err.find("Hz"), std::string::npos) << quiet.err;
}

INSTANTIATE_TEST_SUITE_P(Runs, ResampledSaid,
                         ::testing::Values(said_case{{"Conversion"}, {"-b"}},
                                           said_case{{"DryRun"}, {"-b", "-n"}}),
                         case_name<said_case>);

// The round trip of an editor's export at another rate: forwards, then the WAV file replaced by
// a 44.1 kHz 16-bit export of it made with sox, -b -f (which resamples it), and forwards again,
// which holds the export to its sample file through the same resampling and dither: it is
// unchanged, left as it is (its bytes, file and time), every sample file too, and the run exits
// 0.
struct cycle_case : labelled {
    std::vector<std::string> back_args;
};

class ResampledRoundTrip : public ScratchDir, public ::testing::WithParamInterface<cycle_case> {};

TEST_P(ResampledRoundTrip, LeavesTheExportUnchanged) {
    SKIP_WITHOUT_RESAMPLER();
    const std::string sox = program_on_path("sox");
    if (sox.empty()) {
        GTEST_SKIP() << "sox is not installed (scripts/install-packages sox installs it)";
    }
    write_table_samples(dir);
    bytes tone;
    for (int i = 0; i < 22050; ++i) {
        tone.push_back(static_cast<std::uint8_t>(
            static_cast<int>(std::lround(90 * std::sin(i * 0.0627))) & 0xFF));
    }
    write_file(dir / "V00s01.sap", tone);
    ASSERT_EQ(run_batchwav(dir, {"-q"}).exit_status, 0);
    run_options options;
    options.command = {sox};
    const batchwav_result by_sox =
        run_batchwav(dir, {"V00s01.wav", "-r", "44100", "-b", "16", "export.wav"}, options);
    ASSERT_EQ(by_sox.exit_status, 0) << by_sox.err;
    fs::rename(dir / "export.wav", dir / "V00s01.wav");
    const batchwav_result back = run_batchwav(dir, GetParam().back_args);
    ASSERT_EQ(back.exit_status, 0) << back.err;
    std::vector<bytes> samples;
    for (const std::string &name : table_names()) {
        samples.push_back(read_file(dir / (name + ".sap")));
    }
    ASSERT_EQ(samples[0].size(), tone.size());
    struct stat before {};
    ASSERT_EQ(stat((dir / "V00s01.wav").c_str(), &before), 0);
    const bytes exported = read_file(dir / "V00s01.wav");

    const batchwav_result result = run_batchwav(dir);

    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.substr(0, result.out.find("checking V00s02")),
              converted_report("V00s01.sap", "V00s01", tone.size()));
    struct stat after {};
    ASSERT_EQ(stat((dir / "V00s01.wav").c_str(), &after), 0);
    EXPECT_EQ(read_file(dir / "V00s01.wav"), exported);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(modified_ns(after), modified_ns(before));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(read_file(dir / (table_names()[i] + ".sap")), samples[i]) << table_names()[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, ResampledRoundTrip,
                         ::testing::Values(cycle_case{{"Plain"}, {"-b", "-f", "-q"}},
                                           cycle_case{{"Dithered"},
                                                      {"-b", "-f", "--dither", "-q"}}),
                         case_name<cycle_case>);

// A build without the resampler refuses the file, saying why, with the commands that resample
// it; with one, this row is the others'.
using WithoutResampler = ScratchDir;

TEST_F(WithoutResampler, RefusesWithTheCommandsThatResample) {
    if (converter_resamples()) {
        GTEST_SKIP() << "this build of batchwav resamples: the rows above check it";
    }
    steady_wav(dir / "V00s01.wav", SF_FORMAT_PCM_16, 44100, 441);

    const batchwav_result result = run_batchwav(dir, {"-b"});

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, read_error_report("V00s01.wav"));
    EXPECT_EQ(result.err,
              back_stop("V00s01.wav",
                        "44100 Hz, not 22050 Hz, and this build of batchwav has no resampler", 0) +
                  resample_hint("V00s01.wav"));
}

} // namespace
