// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// The options, and what standard error tells a person whose run failed.

#include "test_support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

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
    return {"Usage: batchwav [OPTION]... [PREFIX]\n",
            "-k, --keep-going",
            "-i, --input-dir=DIR",
            "-o, --output-dir=DIR",
            "-n, --dry-run",
            "-l, --list",
            "-h, --help",
            "-- ends them",
            "2 when the command line is wrong",
            "trailing separator",
            "current directory",
            "--version",
            "Exit status: 0",
            windows ? "(samples\\ reads" : "(samples/ reads",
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
                      option_case{{"WindowsHelp"}, {"/?"}, true}),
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

// What standard error adds to a first file not found: the reason, how far the batch came and
// at most one hint, naming the fix for the mistake the prefix shows. Standard output is the
// same as without it.
struct explained_case : labelled {
    std::function<void(const fs::path &dir)> make; // what the scratch directory holds
    std::string argument;
    std::function<std::string(const std::string &separator)> hint; // the last line, if any
    bool windows_only = false;
    int error = ENOENT;                   // why the first file could not be read
    const char *not_on_windows = nullptr; // why the case cannot be shown there
};

class MissingFirstFile : public ScratchDir, public ::testing::WithParamInterface<explained_case> {};

TEST_P(MissingFirstFile, IsExplained) {
    const explained_case &c = GetParam();
    if (c.windows_only && !testing_windows_build()) {
        GTEST_SKIP() << "a Windows spelling; elsewhere a backslash is part of a name";
    }
    if (c.not_on_windows != nullptr) {
        SKIP_ON_WINDOWS(c.not_on_windows);
    }
    c.make(dir);
    std::string input = c.argument + "V00s01.sap";
    input.erase(0, input.find_first_not_of(' ')); // white space before the prefix is skipped
    const std::size_t space = input.find(' ');
    if (space != std::string::npos) {
        input.erase(space, input.find('V', space) - space); // the prefix ends at white space
    }

    const batchwav_result result = run_batchwav(dir, {c.argument});

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, read_error_report(input));
    EXPECT_EQ(result.err, stop_explained(input, reason_for(c.error), 0) + c.hint(hint_separator()));
}

void nothing(const fs::path & /*dir*/) {}

std::function<void(const fs::path &)> directories(std::vector<std::string> names) {
    return [names](const fs::path &dir) {
        for (const std::string &name : names) {
            fs::create_directories(dir / name);
        }
    };
}

std::string no_hint(const std::string & /*separator*/) {
    return "";
}

// -i is offered first, with the whole argument less its trailing separator.
std::string cut_at_white_space(const std::string &kept, const std::string &folder,
                               const std::string &separator) {
    const std::string link =
        testing_windows_build() ? "mklink /J samples \"DIR\"" : "ln -s \"DIR\" samples";
    return "batchwav: the prefix ends at the first white space (here after " + kept +
           "); for a folder whose path holds white space, give -i " + quoted_for_shell(folder) +
           ", which takes the whole argument; or link it under a name without any (" + link +
           ") and give that name with its trailing separator, or cd into it and give ." +
           separator + " (the WAV files are then written there)\n";
}

using hint_text = std::function<std::string(const std::string &separator)>;

hint_text is_a_directory(const std::string &prefix) {
    return [prefix](const std::string &sep) {
        return "batchwav: " + prefix + " is a directory: give " + prefix + sep +
               " to read the files inside it\n";
    };
}

hint_text missing_directory(const std::string &directory) {
    return [directory](const std::string & /*sep*/) {
        return "batchwav: the directory " + directory + " does not exist\n";
    };
}

hint_text names_a_file(const std::string &prefix) {
    return [prefix](const std::string & /*sep*/) {
        return "batchwav: " + prefix + " names a file, not the folder of the sample files\n";
    };
}

// `holder` empty: the file is in the current directory.
hint_text is_a_file(const std::string &prefix, const std::string &holder) {
    return [prefix, holder](const std::string &sep) {
        return "batchwav: " + prefix + " is a file: give the directory that holds it, " +
               (holder.empty() ? "." + sep : holder) + "\n";
    };
}

INSTANTIATE_TEST_SUITE_P(
    Prefixes, MissingFirstFile,
    ::testing::Values(
        explained_case{{"DirectoryWithoutSeparator"},
                       [](const fs::path &d) { write_table_samples(d / "samples"); },
                       "samples",
                       is_a_directory("samples")},
        // The prefix is a directory as meant, without the files: no hint would help.
        explained_case{{"DirectoryWithSeparator"}, directories({"samples"}), "samples/", no_hint},
        explained_case{{"NoDirectory"}, nothing, "V", no_hint},
        // An empty prefix is the same as none.
        explained_case{{"EmptyArgument"},
                       nothing,
                       "",
                       [](const std::string &sep) {
                           return "batchwav: run batchwav in the directory that holds the sample "
                                  "files, or give that directory with its trailing separator, "
                                  "as in batchwav samples" +
                                  sep + "\n";
                       }},
        explained_case{
            {"CutAtWhiteSpace"},
            [](const fs::path &d) { write_table_samples(d / "sp ace"); },
            "sp ace/",
            [](const std::string &sep) { return cut_at_white_space("sp", "sp ace", sep); }},
        // White space after the prefix, and nothing more, cuts nothing.
        explained_case{{"TrailingWhiteSpaceOnly"},
                       directories({"my"}),
                       "my/nothere/ ",
                       missing_directory("my/nothere/")},
        explained_case{{"MisspelledDirectory"},
                       directories({"my/samples"}),
                       "my/sampels/",
                       missing_directory("my/sampels/")},
        explained_case{
            {"MissingFirstDirectory"}, nothing, "nothere/samples/", missing_directory("nothere/")},
        // The root itself is never said to be missing.
        explained_case{{"MissingAbsoluteDirectory"},
                       nothing,
                       "/nothere-batchwav/samples/",
                       missing_directory("/nothere-batchwav/")},
        // Nor a drive's root.
        explained_case{{"MissingDriveDirectory"},
                       nothing,
                       "Z:\\nothere-batchwav\\samples\\",
                       missing_directory("Z:\\nothere-batchwav\\"),
                       true},
        // The separator the prefix uses.
        explained_case{{"DirectoryNamedLikeAnOption"},
                       directories({"-dir"}),
                       "./-dir",
                       [](const std::string &) {
                           return std::string("batchwav: ./-dir is a directory: give ./-dir/ to "
                                              "read the files inside it\n");
                       }},
        // As a shell expands samples/*.sap.
        explained_case{{"SampleFileAsPrefix"},
                       [](const fs::path &d) { write_table_samples(d / "samples"); },
                       "samples/V00s01.sap",
                       is_a_file("samples/V00s01.sap", "samples/")},
        // Its folder is suggested only when it holds the sample files.
        explained_case{{"FileHereAsPrefix"},
                       [](const fs::path &d) { write_file(d / "notes.txt", {}); },
                       "notes.txt",
                       names_a_file("notes.txt")},
        explained_case{{"FileHereBesideTheSamples"},
                       [](const fs::path &d) {
                           write_table_samples(d);
                           write_file(d / "notes.txt", {});
                       },
                       "notes.txt",
                       is_a_file("notes.txt", "")},
        explained_case{{"FileElsewhereAsPrefix"},
                       [](const fs::path &d) {
                           write_table_samples(d / "samples");
                           fs::create_directories(d / "etc");
                           write_file(d / "etc" / "passwd", {});
                       },
                       "etc/passwd",
                       names_a_file("etc/passwd")},
        // A device is a file too, as far as a prefix goes.
        explained_case{{"DeviceAsPrefix"},
                       nothing,
                       "/dev/null",
                       names_a_file("/dev/null"),
                       false,
                       ENOENT,
                       "Wine shows no Unix device as a file, and Windows has no device file"},
        explained_case{
            {"LeadingWhiteSpace"}, nothing, " nothere/samples/", missing_directory("nothere/")},
        // The hint adds the kind of separator the prefix already has, on Windows too.
        explained_case{{"SlashKeptInHint"},
                       directories({"in/samples"}),
                       "in/samples",
                       [](const std::string & /*sep*/) {
                           return std::string("batchwav: in/samples is a directory: give "
                                              "in/samples/ to read the files inside it\n");
                       }},
        // A drive alone names its current directory, which is no mistake.
        explained_case{{"DriveAlone"}, nothing, "Z:", no_hint, true},
        // A drive alone is that drive's current directory (here the scratch directory), not
        // its root.
        explained_case{{"DriveAloneAboveTheSamples"},
                       [](const fs::path &dir) { write_table_samples(dir / "samples"); },
                       "Z:",
                       [](const std::string &) {
                           return std::string("batchwav: Z: holds no sample files, but "
                                              "Z:samples\\ does: give Z:samples\\\n");
                       },
                       true},
        // A network path's root is its server and share, which are not looked at.
        explained_case{{"NetworkFolderMissing"},
                       nothing,
                       "\\\\server\\share\\dir\\",
                       missing_directory("\\\\server\\share\\dir\\"),
                       true},
        explained_case{{"NetworkFolderWithSlashes"},
                       nothing,
                       "//server/share/dir/",
                       missing_directory("//server/share/dir/"),
                       true},
        explained_case{{"LoneQuote"},
                       nothing,
                       "\"",
                       [](const std::string & /*sep*/) {
                           return std::string("batchwav: the prefix \" holds a quote (\"), which "
                                              "no Windows name can: give the folder without "
                                              "quotes inside it\n");
                       },
                       true,
                       EINVAL}),
    case_name<explained_case>);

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
    std::string unwritable;           // a sample name whose WAV path is a directory
    std::string err_tail;             // what standard error ends with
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
    std::vector<std::string> wavs;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        const std::string input = c.prefix + name + ".sap";
        const std::size_t size = table_sample(i).size();
        if (std::find(c.missing.begin(), c.missing.end(), name) != c.missing.end()) {
            fs::remove(dir / input);
            out += read_error_report(input);
            reasons += "batchwav: " + input + ": " + reason_for(ENOENT) + "\n";
            if (reasons.find('\n') == reasons.size() - 1) {
                reasons += c.first_hint;
            }
        } else if (name == c.cut_short) {
            write_file(dir / input, bytes(cut_sample_size, 0x11));
            out += "checking " + input + " \nsize = " + std::to_string(cut_sample_size) +
                   "\nwriting " + name + ".wav ...file write  errror " + name + ".wav\n";
            // Wine reports a write beyond the limit as EINVAL.
            reasons += "batchwav: " + name +
                       ".wav: " + std::strerror(testing_windows_build() ? EINVAL : EFBIG) + "\n" +
                       removed_line(name + ".wav");
        } else if (name == c.unwritable) {
            fs::create_directory(dir / (name + ".wav"));
            out += "checking " + input + " \nsize = " + std::to_string(size) + "\nwriting " + name +
                   ".wav ...file write  errror " + name + ".wav\n";
            reasons += "batchwav: " + name + ".wav: " + reason_for(EISDIR) + "\n";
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
    EXPECT_EQ(result.err, reasons + c.err_tail);
    EXPECT_EQ(files_ending_in(dir, ".wav").size(), wavs.size() + (c.unwritable.empty() ? 0 : 1));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, KeepGoing,
    ::testing::Values(
        keep_going_case{{"ThreeMissing"},
                        {"-k"},
                        "",
                        {"V00s01", "V03s01", "V94s03"},
                        "",
                        "batchwav: 137 of 140 converted; 3 failed:\n"
                        "batchwav:   V00s01 V03s01 V94s03\n",
                        "batchwav: run batchwav in the directory that holds the sample files, or "
                        "give that directory with its trailing separator, as in batchwav "
                        "samples" +
                            hint_separator() + "\n"},
        // The hint is for the first failure only; the list comes ten names a line.
        keep_going_case{{"FirstMissingWithPrefix"},
                        {"--keep-going", "in/"},
                        "in/",
                        {"V00s01", "V00s02", "V00s03", "V00s04", "V00s06", "V00s07", "V00s08",
                         "V01s01", "V01s02", "V01s03", "V02s01", "V02s02"},
                        "",
                        "batchwav: 128 of 140 converted; 12 failed:\n"
                        "batchwav:   V00s01 V00s02 V00s03 V00s04 V00s06 V00s07 V00s08 V01s01 "
                        "V01s02 V01s03\n"
                        "batchwav:   V02s01 V02s02\n"},
        keep_going_case{{"WriteErrorGoesOn"},
                        {"-k"},
                        "",
                        {},
                        "V03113",
                        "batchwav: 139 of 140 converted; 1 failed:\nbatchwav:   V03113\n"},
        // The watch on a discarded WAV file ends with it: the next failure, which opened no WAV
        // file, says nothing of one.
        keep_going_case{{"CutShortThenMissing"},
                        {"-k"},
                        "",
                        {"V00s02"},
                        "",
                        "batchwav: 138 of 140 converted; 2 failed:\nbatchwav:   V00s01 V00s02\n",
                        "",
                        "V00s01"},
        keep_going_case{{"NoneFails"}, {"-k"}, "", {}, "", ""},
        keep_going_case{{"NoneFailsWithPrefix"}, {"--keep-going", "in/"}, "in/", {}, "", ""}),
    case_name<keep_going_case>);

// Every file fails the same way, but the hint comes once after the first failure's reason, and
// once more at the end.
using KeepGoingHint = ScratchDir;

TEST_F(KeepGoingHint, IsForTheFirstFailureOnly) {
    write_table_samples(dir / "samples");
    std::string out;
    std::string err;
    std::string names;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string input = "samples" + table_names()[i] + ".sap";
        out += read_error_report(input);
        err += "batchwav: " + input + ": " + reason_for(ENOENT) + "\n";
        if (i == 0) {
            err += "batchwav: samples is a directory: give samples" + hint_separator() +
                   " to read the files inside it\n";
        }
        names +=
            (i % 10 == 0 ? "batchwav:   " : " ") + table_names()[i] + (i % 10 == 9 ? "\n" : "");
    }

    const batchwav_result result = run_batchwav(dir, {"-k", "samples"});

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, out);
    // The hint is not lost above 140 failures: the summary ends with it again.
    EXPECT_EQ(result.err, err + "batchwav: 0 of 140 converted; 140 failed:\n" + names +
                              "batchwav: samples is a directory: give samples" + hint_separator() +
                              " to read the files inside it\n");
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
    std::string names;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        write_file(dir / (name + ".sap"), sample);
        fs::create_symlink("/dev/full", dir / (name + ".wav"));
        out += "checking " + name + ".sap \nsize = " + std::to_string(sample.size()) +
               "\nwriting " + name + ".wav ...file write  errror " + name + ".wav\n";
        err +=
            "batchwav: " + name + ".wav: " + reason_for(ENOSPC) + "\n" + left_line(name + ".wav");
        names += (i % 10 == 0 ? "batchwav:   " : " ") + name + (i % 10 == 9 ? "\n" : "");
    }
    SKIP_IF_TARGET_MISSING(dir / "V00s01.wav");
    run_options options;
    options.open_files_limit = 8; // 0, 1, 2, an input and an output, and a few to spare

    const batchwav_result result = run_batchwav(dir, {"-k"}, options);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, err + "batchwav: 0 of 140 converted; 140 failed:\n" + names);
}

} // namespace
