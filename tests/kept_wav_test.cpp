// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// Forwards over WAV files of other forms than batchwav's own, as audio editors save them: one
// whose way back gives exactly its sample file's bytes holds that sound and is left as it is,
// whatever its form or time; one with another sound is the user's, kept without -f; a kept file
// does not stop the walk, and the end names it. The round trip: forward, edits, -b -f, forward
// again, which changes nothing.

#include "back_support.h"
#include "expected_text.h"
#include "test_support.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// What a file is, to tell that a run left it as it was.
struct file_state {
    ino_t inode = 0;
    long long modified = 0; // in nanoseconds
    bytes content;
};

file_state state_of(const fs::path &path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        ADD_FAILURE() << path << ": " << std::strerror(errno);
        return {};
    }
    return {status.st_ino, modified_ns(status), read_file(path)};
}

// The report of the whole table converted in the current directory.
std::string whole_report() {
    std::string out;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        out +=
            converted_report(table_names()[i] + ".sap", table_names()[i], table_sample(i).size());
    }
    return out;
}

bool same_state(const file_state &a, const file_state &b) {
    return a.inode == b.inode && a.modified == b.modified && a.content == b.content;
}

std::vector<file_state> wav_states(const fs::path &dir) {
    std::vector<file_state> states;
    for (const std::string &name : table_names()) {
        states.push_back(state_of(dir / (name + ".wav")));
    }
    return states;
}

// `samples` (signed bytes) as libsndfile writes them in `format`, in each of `channels`, each
// sample taken as full-scale 32-bit value, so that every form holds them exactly; `strings` put a
// LIST chunk before the data.
void write_sound(const fs::path &path, const bytes &samples, int format, int channels = 1,
                 bool strings = false) {
    // Floats as doubles of the sample over 128; integers shifted to the top of 32 bits, which
    // libsndfile shifts down exactly.
    const bool is_float = (format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
    std::vector<int> values;
    std::vector<double> doubles;
    for (const std::uint8_t sample : samples) {
        const int value = static_cast<std::int8_t>(sample);
        values.insert(values.end(), static_cast<std::size_t>(channels), value * (1 << 24));
        doubles.insert(doubles.end(), static_cast<std::size_t>(channels), value / 128.0);
    }
    const auto frames = static_cast<sf_count_t>(samples.size());
    const auto items = static_cast<sf_count_t>(values.size());
    write_with_libsndfile(
        path, format, channels, 22050,
        [&](SNDFILE *file) {
            return is_float ? sf_write_double(file, doubles.data(), items)
                            : sf_write_int(file, values.data(), items);
        },
        frames,
        strings ? std::vector<std::pair<int, const char *>>{{SF_STR_TITLE, "kept"}}
                : std::vector<std::pair<int, const char *>>{});
}

// Another sound than `samples`: each halved.
bytes halved(const bytes &samples) {
    bytes other;
    for (const std::uint8_t sample : samples) {
        other.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(sample) / 2));
    }
    return other;
}

struct held_case : labelled {
    int format;
    int channels;
    bool strings;
    std::vector<std::string> args;
};

class HeldSound : public ScratchDir, public ::testing::WithParamInterface<held_case> {};

// V00s03.wav, older than its sample file, holds its sound in another form: left as it is, its
// entry done, the rest of the table converted, exit 0, nothing said.
TEST_P(HeldSound, IsLeftAsItIs) {
    const held_case &c = GetParam();
    write_table_samples(dir);
    write_sound(dir / "V00s03.wav", table_sample(2), SF_FORMAT_WAV | c.format, c.channels,
                c.strings);
    make_earlier(dir / "V00s03.wav");
    const file_state before = state_of(dir / "V00s03.wav");

    const batchwav_result result = run_batchwav(dir, c.args);

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, whole_report());
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(same_state(state_of(dir / "V00s03.wav"), before));
    EXPECT_EQ(files_ending_in(dir, ".wav").size(), 140U);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, HeldSound,
    ::testing::Values(held_case{{"Pcm16"}, SF_FORMAT_PCM_16, 1, false, {}},
                      held_case{{"Pcm24"}, SF_FORMAT_PCM_24, 1, false, {}},
                      held_case{{"Pcm32"}, SF_FORMAT_PCM_32, 1, false, {}},
                      held_case{{"Float"}, SF_FORMAT_FLOAT, 1, false, {}},
                      held_case{{"Stereo16"}, SF_FORMAT_PCM_16, 2, false, {}},
                      held_case{{"ExtraChunks24"}, SF_FORMAT_PCM_24, 1, true, {}},
                      held_case{{"Stereo16WithForce"}, SF_FORMAT_PCM_16, 2, false, {"-f"}}),
    case_name<held_case>);

TEST_F(HeldSound, ExtensibleIsLeftAsItIs) {
    write_table_samples(dir);
    write_sound(dir / "V00s03.wav", table_sample(2), SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 2);
    const file_state before = state_of(dir / "V00s03.wav");
    const batchwav_result result = run_batchwav(dir, {});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(same_state(state_of(dir / "V00s03.wav"), before));
}

// Over an earlier run's WAV files: V00s02.wav a 24-bit working copy of another sound, older
// than its sample file (the user's); V00s03.wav an edit in batchwav's own form, newer than its
// sample file; V00s04.sap changed since its WAV file was made, which is stale.
struct changed_case : labelled {
    std::vector<std::string> args;
    bool dry_run;
    bool force;
    bool quiet;
};

class ChangedFolder : public ScratchDir, public ::testing::WithParamInterface<changed_case> {};

TEST_P(ChangedFolder, SaysWhatChangesAndGoesOn) {
    const changed_case &c = GetParam();
    write_table_samples(dir);
    ASSERT_EQ(run_batchwav(dir, {}).exit_status, 0);
    write_sound(dir / "V00s02.wav", halved(table_sample(1)), SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    make_earlier(dir / "V00s02.wav");
    bytes edit = read_file(dir / "V00s03.wav");
    edit.back() ^= 1U;
    write_file(dir / "V00s03.wav", edit);
    make_earlier(dir / "V00s03.sap");
    const bytes stale_sample = halved(table_sample(3));
    write_file(dir / "V00s04.sap", stale_sample);
    make_earlier(dir / "V00s04.wav");
    const std::vector<file_state> before = wav_states(dir);

    const batchwav_result result = run_batchwav(dir, c.args);

    const bool kept = !c.force;
    std::string out;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        const std::size_t size = i == 3 ? stale_sample.size() : table_sample(i).size();
        const bool is_kept = kept && (i == 1 || i == 2);
        out += "checking " + name + ".sap \nsize = " + std::to_string(size) + "\n";
        if (!c.dry_run) {
            out += "writing " + name + ".wav ...";
        }
        out += is_kept ? "file write  errror " + name + ".wav\n" : (c.dry_run ? "" : "done.\n");
    }
    EXPECT_EQ(result.out, out);
    wav_fates fates;
    fates.replaced = {"V00s04"};
    fates.unchanged = table_size - 3;
    if (kept) {
        fates.kept_users = {"V00s02"};
        fates.kept_edits = {"V00s03"};
    } else {
        fates.replaced = {"V00s02", "V00s03", "V00s04"};
    }
    std::string summary = wav_files_summary(fates, c.dry_run);
    const std::string hint =
        "batchwav: take the kept files back with -b, or give -f to replace them\n";
    if (c.quiet) {
        summary.erase(summary.find(hint), hint.size());
    }
    const std::string reasons = kept ? reason_line("V00s02.wav", kept_users_reason("V00s02.sap")) +
                                           reason_line("V00s03.wav", kept_edit_reason("V00s03.sap"))
                                     : "";
    EXPECT_EQ(result.err, reasons + (c.dry_run && !kept ? all_can_be_converted() : "") + summary);
    EXPECT_EQ(result.exit_status, kept ? 1 : 0);
    const std::vector<file_state> after = wav_states(dir);
    for (std::size_t i = 0; i < after.size(); ++i) {
        const bool changes = !c.dry_run && (i == 3 || (c.force && (i == 1 || i == 2)));
        EXPECT_EQ(same_state(after[i], before[i]), !changes) << table_names()[i];
        if (changes) {
            EXPECT_TRUE(wav_holds(dir / (table_names()[i] + ".wav"),
                                  i == 3 ? stale_sample : table_sample(i)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ChangedFolder,
    ::testing::Values(changed_case{{"KeepsTheUsersAndTheEdit"}, {}, false, false, false},
                      changed_case{{"QuietKeepsTheReasons"}, {"-q"}, false, false, true},
                      changed_case{{"ForceReplacesThem"}, {"-f"}, false, true, false},
                      changed_case{{"DryRunNamesTheChangedOnly"}, {"-n"}, true, false, false},
                      changed_case{{"DryRunWithForce"}, {"-n", "-f"}, true, true, false}),
    case_name<changed_case>);

// The round trip, twice: forward, edits in other forms (24 and 32 bits, and the same sound in
// 16-bit stereo), -b -f into the bank, then forward again, which finds every WAV file in step
// with its sample file and changes none.
TEST_F(ChangedFolder, SecondLapChangesNothing) {
    fs::create_directories(dir / "bank");
    fs::create_directories(dir / "wav");
    write_table_samples(dir / "bank");
    ASSERT_EQ(run_batchwav(dir / "wav", {"-q", "-i", "../bank"}).exit_status, 0);
    write_sound(dir / "wav" / "V00s02.wav", halved(table_sample(1)),
                SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    write_sound(dir / "wav" / "V00s03.wav", table_sample(2), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2);
    write_sound(dir / "wav" / "V00s04.wav", halved(table_sample(3)),
                SF_FORMAT_WAV | SF_FORMAT_PCM_32);
    const batchwav_result back = run_batchwav(dir / "bank", {"-b", "-f", "-i", "../wav"});
    ASSERT_EQ(back.exit_status, 0) << back.err;
    EXPECT_EQ(read_file(dir / "bank" / "V00s02.sap"), halved(table_sample(1)));
    const std::vector<file_state> before = wav_states(dir / "wav");

    const batchwav_result again = run_batchwav(dir / "wav", {"-i", "../bank"});

    EXPECT_EQ(again.exit_status, 0);
    EXPECT_EQ(again.err, "");
    const std::vector<file_state> after = wav_states(dir / "wav");
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_TRUE(same_state(after[i], before[i])) << table_names()[i];
    }
    const batchwav_result dry = run_batchwav(dir / "wav", {"-n", "-i", "../bank"});
    wav_fates fates;
    fates.unchanged = table_size;
    EXPECT_EQ(dry.exit_status, 0);
    EXPECT_EQ(dry.err, all_can_be_converted() + wav_files_summary(fates, true));
}

} // namespace
