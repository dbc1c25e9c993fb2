// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// The options, and what standard error tells a person whose run failed.

#include "expected_text.h"
#include "test_support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

namespace fs = std::filesystem;

namespace {

// An option converts nothing, even with every sample file in place.
struct option_case : labelled {
    std::vector<std::string> args;
    bool windows_only = false;
};

class HelpOption : public ScratchDir, public ::testing::WithParamInterface<option_case> {};

// What the help must say, in the words of the build under test.
std::vector<std::string> usage_texts() {
    const bool windows = testing_windows_build();
    return {
        "Usage: batchwav [OPTION]... [PREFIX]\n", "-k, --keep-going", "-i, --input-dir=DIR",
        "-o, --output-dir=DIR",
        // What -i and -o name, in each direction.
        "  -i, --input-dir=DIR   read from DIR, instead of a PREFIX: the sample files,\n"
        "                        or with -b the WAV files\n",
        "  -o, --output-dir=DIR  write into DIR, which must exist: the WAV files, or\n"
        "                        with -b the sample files\n",
        "-n, --dry-run", "-l, --list", windows ? "-h, --help, /?" : "-h, --help", "-- ends them",
        "2 when the command line is wrong", "trailing separator", "current directory", "--version",
        "Exit status: 0", windows ? "(samples\\ reads" : "(samples/ reads",
        windows ? "is written -- -dir\\ (or .\\-dir\\).\n" : "is written -- -dir/ (or ./-dir/).\n",
        windows ? "See batchwav.txt" : "See man batchwav"};
}

TEST_P(HelpOption, ShowsUsageAndConvertsNothing) {
    const option_case &c = GetParam();
    if (c.windows_only && !testing_windows_build()) {
        GTEST_SKIP() << "/? is a Windows spelling; elsewhere it is a path";
    }
    write_table_samples(dir);

    const batchwav_result result = run_batchwav(dir, c.args);

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    for (const std::string &text : usage_texts()) {
        EXPECT_NE(result.out.find(text), std::string::npos) << text << " not in:\n" << result.out;
    }
    std::size_t line_start = 0;
    while (line_start < result.out.size()) {
        const std::size_t line_end = result.out.find('\n', line_start);
        EXPECT_LE(line_end - line_start, 79U) << result.out.substr(line_start, line_end);
        line_start = line_end + 1;
    }
    EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    FirstArguments, HelpOption,
    ::testing::Values(option_case{{"Help"}, {"--help"}}, option_case{{"ShortHelp"}, {"-h"}},
                      option_case{{"HelpWithMoreArguments"}, {"--help", "in/"}},
                      // Bundled short options: -h acts as it is met.
                      option_case{{"BundledHelp"}, {"-help"}},
                      option_case{{"HelpAfterOptions"}, {"-k", "-o", ".", "--he"}},
                      option_case{{"WindowsHelp"}, {"/?"}, true},
                      // What else Windows users type for help, in any case, wherever it stands.
                      option_case{{"WindowsHelpLetter"}, {"/h"}, true},
                      option_case{{"WindowsHelpWord"}, {"/HELP"}, true},
                      option_case{{"WindowsHelpDashQuestion"}, {"-k", "-?"}, true}),
    case_name<option_case>);

using VersionOption = ScratchDir;

TEST_F(VersionOption, IsOneLineAndConvertsNothing) {
    write_table_samples(dir);

    const batchwav_result result = run_batchwav(dir, {"--version"});

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "batchwav " BATCHWAV_VERSION "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{});
}

// An option whose only work is to write has failed, and says why, when its text cannot go
// out: on a full disk, or with standard output closed, in the words of a conversion's lost
// report.
struct unwritten_option_case : labelled {
    std::vector<std::string> args;
    standard_output out;
    std::string reason;
};

class OptionCannotWrite : public ScratchDir,
                          public ::testing::WithParamInterface<unwritten_option_case> {};

TEST_P(OptionCannotWrite, FailsAndSaysWhy) {
    const unwritten_option_case &c = GetParam();
    // Under Wine a closed descriptor 1 starts the program with no standard output handle.
    if (c.out == standard_output::full_disk && !fs::exists("/dev/full")) {
        GTEST_SKIP() << "this system has no /dev/full";
    }
    run_options options;
    options.out = c.out;

    const batchwav_result result = run_batchwav(dir, c.args, options);

    EXPECT_EQ(result.exit_status, 1);
    if (testing_windows_build()) {
        // Wine's C runtime gives a write to /dev/full no errno of its own.
        EXPECT_EQ(result.err.rfind("batchwav: the report could not be written: ", 0), 0U)
            << result.err;
    } else {
        EXPECT_EQ(result.err, "batchwav: the report could not be written: " + c.reason + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    FirstArguments, OptionCannotWrite,
    ::testing::Values(
        unwritten_option_case{
            {"VersionOnFullDisk"}, {"--version"}, standard_output::full_disk, reason_for(ENOSPC)},
        unwritten_option_case{
            {"HelpOnFullDisk"}, {"--help"}, standard_output::full_disk, reason_for(ENOSPC)},
        unwritten_option_case{
            {"VersionToClosedOutput"}, {"--version"}, standard_output::closed, reason_for(EBADF)},
        unwritten_option_case{
            {"HelpToClosedOutput"}, {"--help"}, standard_output::closed, reason_for(EBADF)},
        unwritten_option_case{
            {"ListToClosedOutput"}, {"-l"}, standard_output::closed, reason_for(EBADF)}),
    case_name<unwritten_option_case>);

// Only the whole first argument is an option: anything else is a prefix, as ever.
struct not_an_option_case : labelled {
    std::vector<std::string> args;
    std::string prefix;
    bool not_on_windows = false;
};

class NotAnOption : public ScratchDir, public ::testing::WithParamInterface<not_an_option_case> {};

TEST_P(NotAnOption, IsAPrefix) {
    const not_an_option_case &c = GetParam();
    if (c.not_on_windows) {
        SKIP_ON_WINDOWS("an option there");
    }
    fs::create_directories(dir / "--help");

    const batchwav_result result = run_batchwav(dir, c.args);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, read_error_report(c.prefix + "V00s01.sap"));
}

INSTANTIATE_TEST_SUITE_P(
    FirstArguments, NotAnOption,
    ::testing::Values(
        not_an_option_case{{"DirectoryNamedLikeAnOption"}, {"./--help/"}, "./--help/"},
        not_an_option_case{{"OptionAfterWhiteSpace"}, {" --version"}, "--version"},
        not_an_option_case{{"OptionAfterPrefixAndEnd"}, {"in/", "--", "--help"}, "in/"},
        not_an_option_case{{"AfterTheEndOfOptions"}, {"--", "--help"}, "--help"},
        not_an_option_case{{"DashAlone"}, {"-"}, "-"},
        // After -- nothing is an option, wherever it stands.
        not_an_option_case{{"KeepGoingAfterEnd"}, {"in/", "--", "-k"}, "in/"},
        // /? asks for help on Windows only; elsewhere it is a path like any other.
        not_an_option_case{{"WindowsHelpElsewhere"}, {"/?"}, "/?", true},
        // After -- even /? is a prefix, on Windows too.
        not_an_option_case{{"WindowsHelpAfterEnd"}, {"--", "/?"}, "/?"}),
    case_name<not_an_option_case>);

using FailureExplained = ScratchDir;

TEST_F(FailureExplained, UnreadableSampleSaysPermissionDenied) {
    SKIP_ON_WINDOWS("a file's mode cannot forbid reading to Windows programs under Wine");
    SKIP_UNLESS_MODES_ENFORCED();
    write_table_samples(dir);
    fs::permissions(dir / "V00s02.sap", fs::perms::none);
    run_options options;
    options.unprivileged = true;

    const batchwav_result result = run_batchwav(dir, {}, options);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, converted_report("V00s01.sap", "V00s01", table_sample(0).size()) +
                              read_error_report("V00s02.sap"));
    EXPECT_EQ(result.err, stop_explained("V00s02.sap", reason_for(EACCES), 1));
}

// With -k the batch goes on past the files that fail: each gets its report and its reason as
// without -k, and the end lists every one that failed. A run in which none fails is exactly
// the run without -k.
struct keep_going_case : labelled {
    std::vector<std::string> args;
    std::string prefix;               // where the samples are, and what the report shows
    std::vector<std::string> missing; // sample names left out of the table
    std::string unwritable = "";      // a sample name whose WAV path is a directory
    std::string first_hint = "";      // after the first failure's reason, and only there
    std::string cut_short = "";       // a sample name whose WAV file the file-size limit cuts
};

// Larger than the file-size limit of a run with cut_short, which every other WAV file is within.
constexpr std::size_t cut_sample_size = 2000;
constexpr std::uintmax_t cut_file_size_limit = 800;

class KeepGoing : public ScratchDir, public ::testing::WithParamInterface<keep_going_case> {};

TEST_P(KeepGoing, ConvertsEveryFileThatCanBe) {
    const keep_going_case &c = GetParam();
    write_table_samples(dir, c.prefix);
    std::string out;
    std::string reasons;
    std::vector<std::string> failed;
    std::vector<std::string> wavs;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        const std::string input = c.prefix + name + ".sap";
        const std::size_t size = table_sample(i).size();
        const bool missing = std::find(c.missing.begin(), c.missing.end(), name) != c.missing.end();
        if (missing || name == c.cut_short || name == c.unwritable) {
            failed.push_back(name);
        }
        if (missing) {
            fs::remove(dir / input);
            out += read_error_report(input);
            reasons +=
                reason_line(input, reason_for(ENOENT)) + (failed.size() == 1 ? c.first_hint : "");
        } else if (name == c.cut_short) {
            write_file(dir / input, bytes(cut_sample_size, 0x11));
            out += "checking " + input + " \nsize = " + std::to_string(cut_sample_size) +
                   "\nwriting " + name + ".wav ...file write  errror " + name + ".wav\n";
            // Wine reports a write beyond the limit as EINVAL.
            reasons += reason_line(name + ".wav",
                                   std::strerror(testing_windows_build() ? EINVAL : EFBIG)) +
                       removed_line(name + ".wav");
        } else if (name == c.unwritable) {
            fs::create_directory(dir / (name + ".wav"));
            out += "checking " + input + " \nsize = " + std::to_string(size) + "\nwriting " + name +
                   ".wav ...file write  errror " + name + ".wav\n";
            reasons += reason_line(name + ".wav", reason_for(EISDIR));
        } else {
            out += converted_report(input, name, size);
            wavs.push_back(name + ".wav");
        }
    }
    std::sort(wavs.begin(), wavs.end());
    const bool all_converted = c.missing.empty() && c.unwritable.empty() && c.cut_short.empty();
    run_options options;
    options.file_size_limit = c.cut_short.empty() ? 0 : cut_file_size_limit;

    const batchwav_result result = run_batchwav(dir, c.args, options);

    EXPECT_EQ(result.exit_status, all_converted ? 0 : 1);
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, reasons + keep_going_summary(failed));
    EXPECT_EQ(files_ending_in(dir, ".wav").size(), wavs.size() + (c.unwritable.empty() ? 0 : 1));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, KeepGoing,
    // The folder holds sample files: it is the right one, and no hint says otherwise.
    ::testing::Values(
        keep_going_case{{"ThreeMissing"}, {"-k"}, "", {"V00s01", "V03s01", "V94s03"}, "", ""},
        // The hint is for the first failure only; the list comes ten names a line.
        keep_going_case{{"FirstMissingWithPrefix"},
                        {"--keep-going", "in/"},
                        "in/",
                        {"V00s01", "V00s02", "V00s03", "V00s04", "V00s06", "V00s07", "V00s08",
                         "V01s01", "V01s02", "V01s03", "V02s01", "V02s02"}},
        keep_going_case{{"WriteErrorGoesOn"}, {"-k"}, "", {}, "V03113"},
        // The watch on a discarded WAV file ends with it: the next failure, which
        // opened no WAV file, says nothing of one.
        keep_going_case{{"CutShortThenMissing"}, {"-k"}, "", {"V00s02"}, "", "", "V00s01"},
        keep_going_case{{"NoneFails"}, {"-k"}, "", {}},
        keep_going_case{{"NoneFailsWithPrefix"}, {"--keep-going", "in/"}, "in/", {}}),
    case_name<keep_going_case>);

// Every file fails the same way, but the hint comes once after the first failure's reason, and
// once more at the end.
using KeepGoingHint = ScratchDir;

TEST_F(KeepGoingHint, IsForTheFirstFailureOnly) {
    write_table_samples(dir / "samples");
    std::string out;
    std::string err;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string input = "samples" + table_names()[i] + ".sap";
        out += read_error_report(input);
        err += reason_line(input, reason_for(ENOENT)) + (i == 0 ? is_a_directory("samples") : "");
    }

    const batchwav_result result = run_batchwav(dir, {"-k", "samples"});

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, out);
    // The hint is not lost when every file of the table fails: the summary ends with it again.
    EXPECT_EQ(result.err, err + keep_going_summary(table_names()) + is_a_directory("samples"));
    EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{});
}

// A run that goes on past its failures must close each file's streams before the next file:
// with only a few descriptors to spare, a leak would fail later files with EMFILE.
using KeepGoingStreams = ScratchDir;

TEST_F(KeepGoingStreams, AreClosedAfterEachFailure) {
    SKIP_ON_WINDOWS("Wine needs descriptors of its own beyond any small limit");
    // Larger than the output's buffer, so the write fails while the input is still open.
    const bytes sample(70000, 0x11);
    std::string out;
    std::string err;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        write_file(dir / (name + ".sap"), sample);
        fs::create_symlink("/dev/full", dir / (name + ".wav"));
        out += "checking " + name + ".sap \nsize = " + std::to_string(sample.size()) +
               "\nwriting " + name + ".wav ...file write  errror " + name + ".wav\n";
        err += reason_line(name + ".wav", reason_for(ENOSPC)) + left_line(name + ".wav");
    }
    SKIP_IF_TARGET_MISSING(dir / "V00s01.wav");
    run_options options;
    options.open_files_limit = 8; // 0, 1, 2, an input and an output, and a few to spare

    const batchwav_result result = run_batchwav(dir, {"-k"}, options);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, err + keep_going_summary(table_names()));
}

} // namespace
