// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// --dither: triangular dither of one step before the way back's rounding, the same bytes every
// run and whatever else the run converts, each sample within a step of the plain way back's,
// its error unbiased and of the power triangular dither gives; where the sound has nothing to
// reduce (8-bit mono PCM at 22050 Hz) the bytes of the plain way back; and forwards, a WAV file
// that went back dithered still holds its sample file's sound.

#include "back_support.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

int as_signed(std::uint8_t byte) {
    return byte < 128 ? byte : byte - 256;
}

// A 16-bit mono WAV file at 22050 Hz of these values.
void wav16(const fs::path &wav, const std::vector<short> &values) {
    write_with_libsndfile(
        wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050,
        [&](SNDFILE *file) {
            return sf_write_short(file, values.data(), static_cast<sf_count_t>(values.size()));
        },
        static_cast<sf_count_t>(values.size()));
}

// A fade-out over `frames` frames of a 440 Hz tone that starts at `level` steps of a signed
// byte (256 of a 16-bit value) above `offset` steps, in 16 bits.
std::vector<short> quiet_fade(std::size_t frames, double level, double offset) {
    std::vector<short> values(frames);
    const double pi = std::acos(-1.0);
    for (std::size_t f = 0; f < frames; ++f) {
        const double left = 1.0 - static_cast<double>(f) / static_cast<double>(frames);
        const double steps = offset + level * left * std::sin(2 * pi * 440 * f / 22050.0);
        values[f] = static_cast<short>(std::lround(256 * steps));
    }
    return values;
}

// The sample file that `args` make of the WAV file `values` as V00s01, in a folder of its own
// under `dir` (the rest of the table is empty).
bytes taken_back(const fs::path &dir, const std::string &folder, const std::vector<short> &values,
                 const std::vector<std::string> &args) {
    const fs::path here = dir / folder;
    fs::create_directory(here);
    wav16(here / "V00s01.wav", values);
    write_empty_wavs_after_first(here, "", "");
    const batchwav_result result = run_batchwav(here, args);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return read_file(here / "V00s01.sap");
}

using Dither = ScratchDir;

// Twice the same bytes, from the built binary, in another folder and with another file
// beside it: the dither's seed is the entry's own.
TEST_F(Dither, GivesTheSameBytesEveryRun) {
    const std::vector<short> fade = quiet_fade(22050, 3, 0);
    const bytes first = taken_back(dir, "first", fade, {"-b", "--dither"});
    const bytes second = taken_back(dir, "second", fade, {"-b", "--dither", "-q"});
    EXPECT_EQ(first, second);

    // The same sound as V00s02 too, with a long file before it: V00s02's bytes are the same in
    // both runs, and differ from V00s01's, whose seed is another.
    for (const char *folder : {"alone", "after"}) {
        fs::create_directory(dir / folder);
        write_empty_wavs_after_first(dir / folder, "", "");
        wav16(dir / folder / "V00s02.wav", fade);
    }
    wav16(dir / "alone" / "V00s01.wav", {});
    wav16(dir / "after" / "V00s01.wav", quiet_fade(100000, 40, 0));
    ASSERT_EQ(run_batchwav(dir / "alone", {"-b", "--dither"}).exit_status, 0);
    ASSERT_EQ(run_batchwav(dir / "after", {"-b", "--dither"}).exit_status, 0);
    const bytes alone = read_file(dir / "alone" / "V00s02.sap");
    EXPECT_EQ(read_file(dir / "after" / "V00s02.sap"), alone);
    EXPECT_NE(alone, first);
}

// The dither of V00s01 on 16-bit silence, the generator's own pattern: the same bytes on every
// system the suite runs on (under Wine too), as the seed and the generator are the program's.
TEST_F(Dither, IsTheSameOnEverySystem) {
    const bytes dithered =
        taken_back(dir, "silence", std::vector<short>(64, 0), {"-b", "--dither"});
    const std::vector<int> want = {0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, -1, 0, 0,
                                   0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0,
                                   0, 0,  0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0,  0, 0,
                                   0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0};
    std::vector<int> got;
    for (const std::uint8_t byte : dithered) {
        got.push_back(as_signed(byte));
    }
    EXPECT_EQ(got, want);
}

// A quiet fade in 16 bits: plain rounding steps it into silence; dithered, it differs, each
// sample within one step of the plain way back's (and so within one and a half of the exact
// value), and the end of the fade is a hiss, not silence.
TEST_F(Dither, StaysWithinAStepOnAQuietFade) {
    const std::vector<short> fade = quiet_fade(22050, 2.5, 0);
    const bytes plain = taken_back(dir, "plain", fade, {"-b"});
    const bytes dithered = taken_back(dir, "dithered", fade, {"-b", "--dither"});
    ASSERT_EQ(plain.size(), fade.size());
    ASSERT_EQ(dithered.size(), fade.size());
    EXPECT_NE(plain, dithered);
    std::size_t apart = 0;
    std::size_t tail_noise = 0;
    for (std::size_t i = 0; i < fade.size(); ++i) {
        const int step = as_signed(dithered[i]);
        EXPECT_LE(std::abs(step - as_signed(plain[i])), 1) << "at frame " << i;
        EXPECT_LT(std::fabs(step - fade[i] / 256.0), 1.5) << "at frame " << i;
        apart += step != as_signed(plain[i]) ? 1 : 0;
        tail_noise += i >= fade.size() * 9 / 10 && step != 0 ? 1 : 0;
    }
    EXPECT_GT(apart, fade.size() / 10);
    // The last tenth is below half a step: plain rounding makes it silence.
    for (std::size_t i = fade.size() * 9 / 10; i < fade.size(); ++i) {
        ASSERT_EQ(plain[i], 0) << "at frame " << i;
    }
    EXPECT_GT(tail_noise, fade.size() / 100);
}

// Over a long quiet tone a third of a step off centre, the dithered error is unbiased (the
// plain rounding's is not) and of the power of triangular dither of one step on top of the
// rounding: 1/12 + 2/12 of a step squared (no dither, or a uniform one, gives less).
TEST_F(Dither, HasNoBiasOverALongTone) {
    const std::size_t frames = 10 * 22050;
    const std::vector<short> tone = quiet_fade(frames, 0.4, 0.3);
    const bytes plain = taken_back(dir, "plain", tone, {"-b"});
    const bytes dithered = taken_back(dir, "dithered", tone, {"-b", "--dither"});
    ASSERT_EQ(dithered.size(), frames);
    double plain_error = 0;
    double error = 0;
    double power = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double exact = tone[i] / 256.0;
        plain_error += as_signed(plain[i]) - exact;
        error += as_signed(dithered[i]) - exact;
        power += (as_signed(dithered[i]) - exact) * (as_signed(dithered[i]) - exact);
    }
    const double n = static_cast<double>(frames);
    EXPECT_GT(std::fabs(plain_error / n), 0.05);
    EXPECT_LT(std::fabs(error / n), 0.01);
    EXPECT_NEAR(power / n, 0.25, 0.02);
}

// Which files are dithered: every one whose sound is finer than a step, and none that has
// nothing to reduce, whose bytes stay the plain way back's.
struct dithered_case : labelled {
    int format; // libsndfile's
    int channels;
    bool dithered;
};

class DitherApplies : public ScratchDir, public ::testing::WithParamInterface<dithered_case> {};

TEST_P(DitherApplies, WhereTheSoundIsFinerThanAStep) {
    const dithered_case &c = GetParam();
    const std::size_t frames = 4000;
    std::vector<double> values(frames * static_cast<std::size_t>(c.channels));
    std::uint32_t seed = 2463534242U;
    for (double &value : values) {
        seed ^= seed << 13U;
        seed ^= seed >> 17U;
        seed ^= seed << 5U;
        value = 0.05 * (static_cast<double>(seed) / 2147483648.0 - 1.0);
    }
    for (const char *folder : {"plain", "dithered"}) {
        fs::create_directory(dir / folder);
        write_with_libsndfile(
            dir / folder / "V00s01.wav", SF_FORMAT_WAV | c.format, c.channels, 22050,
            [&](SNDFILE *file) {
                return sf_writef_double(file, values.data(), static_cast<sf_count_t>(frames)) *
                       c.channels;
            },
            static_cast<sf_count_t>(frames));
        write_empty_wavs_after_first(dir / folder, "", "");
    }

    const batchwav_result plain_run = run_batchwav(dir / "plain", {"-b"});
    const batchwav_result dithered_run = run_batchwav(dir / "dithered", {"-b", "--dither"});

    ASSERT_EQ(plain_run.exit_status, 0) << plain_run.err;
    ASSERT_EQ(dithered_run.exit_status, 0) << dithered_run.err;
    EXPECT_EQ(dithered_run.out, plain_run.out);
    const bytes plain = read_file(dir / "plain" / "V00s01.sap");
    const bytes dithered = read_file(dir / "dithered" / "V00s01.sap");
    ASSERT_EQ(dithered.size(), frames);
    if (!c.dithered) {
        EXPECT_EQ(dithered, plain);
        return;
    }
    EXPECT_NE(dithered, plain);
    for (std::size_t i = 0; i < frames; ++i) {
        ASSERT_LE(std::abs(as_signed(dithered[i]) - as_signed(plain[i])), 1) << "at frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DitherApplies,
                         ::testing::Values(dithered_case{{"MonoU8"}, SF_FORMAT_PCM_U8, 1, false},
                                           dithered_case{{"StereoU8"}, SF_FORMAT_PCM_U8, 2, true},
                                           dithered_case{{"Mono16"}, SF_FORMAT_PCM_16, 1, true},
                                           dithered_case{{"Stereo24"}, SF_FORMAT_PCM_24, 2, true},
                                           dithered_case{{"Mono32"}, SF_FORMAT_PCM_32, 1, true},
                                           dithered_case{{"StereoFloat"}, SF_FORMAT_FLOAT, 2, true},
                                           dithered_case{{"MonoDouble"}, SF_FORMAT_DOUBLE, 1, true},
                                           dithered_case{{"MonoMuLaw"}, SF_FORMAT_ULAW, 1, true}),
                         case_name<dithered_case>);

struct file_state {
    bytes content;
    struct stat status;
};

file_state state_of(const fs::path &path) {
    file_state state{read_file(path), {}};
    EXPECT_EQ(stat(path.c_str(), &state.status), 0) << path;
    return state;
}

// Forwards, a 16-bit export that went back with --dither holds its sample file's sound: the
// next forward run leaves it as it is (its bytes, file and time) and exits 0.
TEST_F(Dither, GoesForwardsUnchanged) {
    write_empty_wavs_after_first(dir, "", "");
    wav16(dir / "V00s01.wav", quiet_fade(22050, 3, 0));
    ASSERT_EQ(run_batchwav(dir, {"-b", "--dither", "-q"}).exit_status, 0);
    const file_state before = state_of(dir / "V00s01.wav");
    const bytes sample = read_file(dir / "V00s01.sap");

    const batchwav_result result = run_batchwav(dir, {"-q"});

    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const file_state after = state_of(dir / "V00s01.wav");
    EXPECT_EQ(after.content, before.content);
    EXPECT_EQ(after.status.st_ino, before.status.st_ino);
    EXPECT_EQ(modified_ns(after.status), modified_ns(before.status));
    EXPECT_EQ(read_file(dir / "V00s01.sap"), sample);
}

} // namespace
