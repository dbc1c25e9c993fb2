// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// -q (--quiet): standard error keeps what failed and why, and leaves out the hints, the
// warnings and the lines that name ignored arguments. Each run is made twice, in two folders
// made alike, without -q and with it: standard output and the exit status must be the same,
// and standard error exactly what each run says.

#include "expected_text.h"
#include "test_support.h"

#include <cerrno>
#include <functional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A WAV file of one channel at 22050 Hz, `bits` a sample, with `data` as its samples.
bytes wav_file(std::uint16_t bits, const bytes &data) {
    bytes wav = {'R', 'I', 'F', 'F'};
    const auto put = [&wav](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            wav.push_back(
                static_cast<std::uint8_t>((value >> (8U * static_cast<unsigned>(i))) & 0xFFU));
        }
    };
    put(static_cast<std::uint32_t>(36 + data.size()), 4);
    wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    const std::uint32_t frame_bytes = bits / 8U;
    put(16, 4);
    put(1, 2); // PCM
    put(1, 2);
    put(22050, 4);
    put(22050 * frame_bytes, 4);
    put(frame_bytes, 2);
    put(bits, 2);
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    put(static_cast<std::uint32_t>(data.size()), 4);
    wav.insert(wav.end(), data.begin(), data.end());
    return wav;
}

// The shortest sample file that begins like a WAV file.
const bytes wav_like = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};

std::string wav_like_warning(const std::string &path) {
    const std::string raw = path.substr(0, path.size() - 4) + ".raw";
    return "batchwav: warning: " + path +
           " begins like a WAV file (RIFF, then WAVE at byte 8); it is converted as raw samples "
           "all the same\nbatchwav: to make a sample file of it: batchwav -b, or sox -t wav " +
           path + " -t raw -e signed-integer -b 8 -c 1 -r 22050 " + raw +
           ", then put that in its place\n";
}

const std::string try_help = "Try 'batchwav --help' for more.\n";

// Every sample file missing under a prefix whose folder does not exist, with -k: each reason,
// the hint after the first, the summary, and that hint again at the end.
std::string all_missing(bool quiet) {
    const std::string hint = quiet ? "" : directory_does_not_exist("in/");
    std::string err;
    for (const std::string &name : table_names()) {
        err += reason_line("in/" + name + ".sap", reason_for(ENOENT)) +
               (name == table_names()[0] ? hint : "");
    }
    return err + keep_going_summary(table_names()) + hint;
}

// One run, without -q and with it.
struct quiet_case : labelled {
    std::vector<std::string> args; // the run without -q
    std::function<void(const fs::path &)> prepare;
    int exit_status;
    std::string err;
    std::string quiet_err;
    // How -q is given, and before which argument of `args` (their number: at the end).
    std::string quiet = "-q";
    std::size_t quiet_at = 0;
    standard_output out = standard_output::pipe;
    std::uintmax_t file_size_limit = 0;
    bool unprivileged = false; // ro/ is a folder closed to the converter's user
};

class Quiet : public ScratchDir, public ::testing::WithParamInterface<quiet_case> {};

TEST_P(Quiet, LeavesOutHintsAndWarningsOnly) {
    const quiet_case &c = GetParam();
    if (c.out == standard_output::full_disk && !fs::exists("/dev/full")) {
        GTEST_SKIP() << "this system has no /dev/full";
    }
    run_options options;
    options.out = c.out;
    options.file_size_limit = c.file_size_limit;
    if (c.unprivileged) {
        SKIP_ON_WINDOWS("a folder's mode cannot refuse Windows programs under Wine");
        SKIP_UNLESS_MODES_ENFORCED();
        options.unprivileged = true;
        options.run_dir_prepared = true;
        if (geteuid() == 0) {
            fs::permissions(dir, fs::perms::all);
        }
    }
    std::vector<std::string> quiet_args = c.args;
    quiet_args.insert(quiet_args.begin() + static_cast<std::ptrdiff_t>(c.quiet_at), c.quiet);
    batchwav_result results[2];
    std::vector<std::string> outputs[2];
    for (int quiet = 0; quiet < 2; ++quiet) {
        const fs::path run_dir = dir / (quiet == 0 ? "plain" : "quiet");
        fs::create_directory(run_dir);
        c.prepare(run_dir);
        if (c.unprivileged) {
            fs::create_directory(run_dir / "ro");
            fs::permissions(run_dir / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                                fs::perms::group_read | fs::perms::group_exec |
                                                fs::perms::others_read | fs::perms::others_exec);
        }
        results[quiet] = run_batchwav(run_dir, quiet == 0 ? c.args : quiet_args, options);
        if (c.unprivileged) {
            fs::permissions(run_dir / "ro", fs::perms::all);
        }
        outputs[quiet] =
            files_ending_in(run_dir, c.args.empty() || c.args[0] != "-b" ? ".wav" : ".sap");
    }

    EXPECT_EQ(results[0].exit_status, c.exit_status);
    EXPECT_EQ(results[1].exit_status, c.exit_status);
    EXPECT_EQ(results[1].out, results[0].out);
    EXPECT_EQ(results[0].err, c.err);
    EXPECT_EQ(results[1].err, c.quiet_err);
    EXPECT_EQ(outputs[1], outputs[0]);
}

void nothing(const fs::path & /*dir*/) {}

void table_here(const fs::path &dir) {
    write_table_samples(dir);
}

void table_in_folder(const fs::path &dir) {
    write_table_samples(dir, "in/");
}

void folder_with_space(const fs::path &dir) {
    write_table_samples(dir, "my samples/");
}

// The table, its second file missing and its first begun like a WAV file.
void wav_like_first_second_missing(const fs::path &dir) {
    write_table_samples(dir);
    write_file(dir / "V00s01.sap", wav_like);
    fs::remove(dir / "V00s02.sap");
}

void wav_like_second(const fs::path &dir) {
    write_table_samples(dir);
    write_file(dir / "V00s02.sap", wav_like);
}

// The second file is larger than the file-size limit of its run, which every other is within.
void second_too_large(const fs::path &dir) {
    write_table_samples(dir);
    write_file(dir / "V00s02.sap", bytes(2000, 0x11));
}

// For -b: a WAV file, then one that is none.
void second_wav_refused(const fs::path &dir) {
    write_file(dir / "V00s01.wav", wav_file(8, {0x80, 0x90}));
    write_file(dir / "V00s02.wav", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', 0, 0});
}

// For -b: the first WAV file ends inside its last 16-bit frame; the second is missing.
void first_wav_cut(const fs::path &dir) {
    write_file(dir / "V00s01.wav", wav_file(16, {0x00, 0x10, 0x20}));
}

// For -b -f: the table's WAV files beside the sample files that hold their sounds, but for
// V00s02.sap, which holds another.
void bank_with_one_changed(const fs::path &dir) {
    write_table_samples(dir);
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        bytes unsigned_samples = table_sample(i);
        for (std::uint8_t &sample : unsigned_samples) {
            sample ^= 0x80U;
        }
        write_file(dir / (table_names()[i] + ".wav"), wav_file(8, unsigned_samples));
    }
    write_file(dir / "V00s02.sap", {'o', 'l', 'd'});
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Quiet,
    ::testing::Values(
        // The first sample file missing: the stop stays, the hint goes.
        quiet_case{{"FirstFileMissing"},
                   {},
                   nothing,
                   1,
                   missing_explained("V00s01.sap", 0) + run_where_the_samples_are(),
                   missing_explained("V00s01.sap", 0)},
        // -k over failures: every reason and the summary stay, the hints go, the first one's
        // repetition at the end too.
        quiet_case{{"KeepGoingOverFailures"},
                   {"-k", "in/"},
                   nothing,
                   1,
                   all_missing(false),
                   all_missing(true),
                   "--quiet",
                   2},
        // A dry run: its summary stays; the warning goes.
        quiet_case{{"DryRun"},
                   {"-n"},
                   wav_like_first_second_missing,
                   1,
                   wav_like_warning("V00s01.sap") + reason_line("V00s02.sap", reason_for(ENOENT)) +
                       dry_run_summary({"V00s02"}),
                   reason_line("V00s02.sap", reason_for(ENOENT)) + dry_run_summary({"V00s02"}),
                   "-q",
                   1},
        quiet_case{{"DryRunAllCan"},
                   {"-n"},
                   wav_like_second,
                   0,
                   wav_like_warning("V00s02.sap") + all_can_be_converted(),
                   all_can_be_converted()},
        // A dry run's verdict on a folder that would not take the WAV files stays.
        quiet_case{{"DryRunUnwritableFolder"},
                   {"-n", "-o", "ro"},
                   table_here,
                   1,
                   "batchwav: the WAV files would be written into ro, the folder -o names, which "
                   "cannot be written (" +
                       reason_for(EACCES) + "): give -o a folder that can be\n",
                   "batchwav: the WAV files would be written into ro, the folder -o names, which "
                   "cannot be written (" +
                       reason_for(EACCES) + "): give -o a folder that can be\n",
                   "-q",
                   0,
                   standard_output::pipe,
                   0,
                   true},
        quiet_case{{"WavLikeSample"}, {}, wav_like_second, 0, wav_like_warning("V00s02.sap"), ""},
        quiet_case{{"IgnoredArgument"},
                   {"in/", "extra"},
                   table_in_folder,
                   0,
                   ignored_argument_line("extra"),
                   "",
                   "--qui",
                   2},
        quiet_case{{"ListWithoutSeparator"},
                   {"-l", "in"},
                   table_in_folder,
                   0,
                   list_without_separator("in"),
                   ""},
        // A usage error is written whole, its advice and its last line too.
        quiet_case{{"UsageError"},
                   {"--bogus"},
                   table_here,
                   2,
                   "batchwav: unknown option '--bogus'\n" + try_help,
                   "batchwav: unknown option '--bogus'\n" + try_help},
        quiet_case{{"UsageErrorWithAdvice"},
                   {"-i", "my", "samples/"},
                   folder_with_space,
                   2,
                   split_folder("my samples/", "my samples") + try_help,
                   split_folder("my samples/", "my samples") + try_help,
                   "-q",
                   3},
        // The line about the incomplete WAV file stays with its reason and the stop.
        quiet_case{
            {"DiscardedOutput"},
            {},
            second_too_large,
            1,
            stop_explained("V00s02.wav", reason_for(testing_windows_build() ? EINVAL : EFBIG), 1,
                           removed_line("V00s02.wav")),
            stop_explained("V00s02.wav", reason_for(testing_windows_build() ? EINVAL : EFBIG), 1,
                           removed_line("V00s02.wav")),
            "-q",
            0,
            standard_output::pipe,
            800},
        // A report that could not be written is said, last; the warning before it goes.
        quiet_case{{"LostReport"},
                   {},
                   wav_like_second,
                   1,
                   wav_like_warning("V00s02.sap") +
                       "batchwav: the report could not be written: " + reason_for(ENOSPC) + "\n",
                   "batchwav: the report could not be written: " + reason_for(ENOSPC) + "\n",
                   "-q",
                   0,
                   standard_output::full_disk},
        // The way back refusing a WAV file: its reason and the stop stay, -k's hint goes.
        quiet_case{{"BackRefusesAFile"},
                   {"-b"},
                   second_wav_refused,
                   1,
                   reason_line("V00s02.wav", "not a RIFF WAVE file (it begins with hell)") +
                       back_stopped_at_line(1) + keep_going_hint,
                   reason_line("V00s02.wav", "not a RIFF WAVE file (it begins with hell)") +
                       back_stopped_at_line(1),
                   "-q",
                   1},
        // The way back's warning goes; the next file's failure stays.
        quiet_case{{"BackWarning"},
                   {"-b"},
                   first_wav_cut,
                   1,
                   "batchwav: warning: V00s01.wav: the data ends inside its last frame, which is "
                   "dropped\n" +
                       reason_line("V00s02.wav", reason_for(ENOENT)) + back_stopped_at_line(1) +
                       keep_going_hint,
                   reason_line("V00s02.wav", reason_for(ENOENT)) + back_stopped_at_line(1)},
        // The way back's end, with the file it replaced by name: a reason's line, which stays.
        quiet_case{{"BackNamesTheReplaced"},
                   {"-b", "-f"},
                   bank_with_one_changed,
                   0,
                   bank_written_summary(0, {"V00s02"}, table_size - 1),
                   bank_written_summary(0, {"V00s02"}, table_size - 1)}),
    case_name<quiet_case>);

} // namespace
