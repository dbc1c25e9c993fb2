// The options, and what standard error tells a person whose run failed.

#include "test_support.h"

#include <algorithm>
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
    return {"Usage: batchwav [-k] [PREFIX]\n",
            "--keep-going",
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

// An option whose only work is to write, on a full disk, has failed and says why.
class OptionOnFullDisk : public ScratchDir, public ::testing::WithParamInterface<option_case> {};

TEST_P(OptionOnFullDisk, FailsAndSaysWhy) {
    run_options options;
    options.out = standard_output::full_disk;

    const batchwav_result result = run_batchwav(dir, GetParam().args, options);

    EXPECT_EQ(result.exit_status, 1);
    if (testing_windows_build()) {
        // Wine's C runtime gives a write to /dev/full no errno of its own.
        EXPECT_EQ(result.err.rfind("batchwav: write error: ", 0), 0U) << result.err;
    } else {
        EXPECT_EQ(result.err, "batchwav: write error: No space left on device\n");
    }
}

INSTANTIATE_TEST_SUITE_P(FirstArguments, OptionOnFullDisk,
                         ::testing::Values(option_case{{"Version"}, {"--version"}},
                                           option_case{{"Help"}, {"--help"}}),
                         case_name<option_case>);

// Only the whole first argument is an option: anything else is a prefix, as ever.
struct not_an_option_case : labelled {
    std::vector<std::string> args;
    std::string prefix;
};

class NotAnOption : public ScratchDir, public ::testing::WithParamInterface<not_an_option_case> {};

TEST_P(NotAnOption, IsAPrefix) {
    const not_an_option_case &c = GetParam();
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
        not_an_option_case{{"OptionAsSecondArgument"}, {"in/", "--help"}, "in/"},
        not_an_option_case{{"OtherSpelling"}, {"-help"}, "-help"},
        // -k counts only as the first argument, as every option does.
        not_an_option_case{{"KeepGoingAsSecondArgument"}, {"in/", "-k"}, "in/"}),
    case_name<not_an_option_case>);

// What standard error adds to a first file not found: the reason, how far the batch came and
// at most one hint, naming the fix for the mistake the prefix shows. Standard output is the
// same as without it.
struct explained_case : labelled {
    std::function<void(const fs::path &dir)> make; // what the scratch directory holds
    std::string argument;
    std::function<std::string(const std::string &separator)> hint; // the last line, if any
};

class MissingFirstFile : public ScratchDir, public ::testing::WithParamInterface<explained_case> {};

TEST_P(MissingFirstFile, IsExplained) {
    const explained_case &c = GetParam();
    c.make(dir);
    std::string input = c.argument + "V00s01.sap";
    const std::size_t space = input.find(' ');
    if (space != std::string::npos) {
        input.erase(space, input.find('V', space) - space); // the prefix ends at white space
    }

    const batchwav_result result = run_batchwav(dir, {c.argument});

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, read_error_report(input));
    EXPECT_EQ(result.err, missing_explained(input, 0) + c.hint(hint_separator()));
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

std::string cut_at_white_space(const std::string &kept, const std::string &separator) {
    const std::string link =
        testing_windows_build() ? "mklink /J samples \"DIR\"" : "ln -s \"DIR\" samples";
    return "batchwav: the prefix ends at the first white space (here after " + kept +
           "); to read a directory whose path holds white space, link it under a name without "
           "any (" +
           link + ") and give that name with its trailing separator, or cd into it and give ." +
           separator + " (the WAV files are then written there)\n";
}

INSTANTIATE_TEST_SUITE_P(
    Prefixes, MissingFirstFile,
    ::testing::Values(
        explained_case{{"DirectoryWithoutSeparator"},
                       [](const fs::path &d) { write_table_samples(d / "samples"); },
                       "samples",
                       [](const std::string &sep) {
                           return "batchwav: samples is a directory: give samples" + sep +
                                  " to read the files inside it\n";
                       }},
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
        explained_case{{"CutAtWhiteSpace"},
                       [](const fs::path &d) { write_table_samples(d / "sp ace"); },
                       "sp ace/",
                       [](const std::string &sep) { return cut_at_white_space("sp", sep); }},
        // White space after the prefix, and nothing more, cuts nothing.
        explained_case{{"TrailingWhiteSpaceOnly"},
                       directories({"my"}),
                       "my/nothere/ ",
                       [](const std::string & /*sep*/) {
                           return std::string("batchwav: the directory my/nothere/ does not "
                                              "exist\n");
                       }},
        explained_case{{"MisspelledDirectory"},
                       directories({"my/samples"}),
                       "my/sampels/",
                       [](const std::string & /*sep*/) {
                           return std::string("batchwav: the directory my/sampels/ does not "
                                              "exist\n");
                       }},
        explained_case{{"MissingFirstDirectory"},
                       nothing,
                       "nothere/samples/",
                       [](const std::string & /*sep*/) {
                           return std::string("batchwav: the directory nothere/ does not exist\n");
                       }},
        // The root itself is never said to be missing.
        explained_case{{"MissingAbsoluteDirectory"},
                       nothing,
                       "/nothere-batchwav/samples/",
                       [](const std::string & /*sep*/) {
                           return std::string("batchwav: the directory /nothere-batchwav/ does "
                                              "not exist\n");
                       }},
        explained_case{{"MisspelledOption"},
                       nothing,
                       "--halp",
                       [](const std::string &sep) {
                           return "batchwav: --halp is not an option (see batchwav --help); a "
                                  "prefix that begins with - can be written ." +
                                  sep + "--halp\n";
                       }},
        explained_case{{"UnknownShortOption"},
                       nothing,
                       "-v",
                       [](const std::string &sep) {
                           return "batchwav: -v is not an option (see batchwav --help); a "
                                  "prefix that begins with - can be written ." +
                                  sep + "-v\n";
                       }},
        // A directory of that name is no misspelled option.
        explained_case{{"DirectoryNamedLikeAnOption"},
                       directories({"-dir"}),
                       "-dir",
                       [](const std::string &sep) {
                           return "batchwav: -dir is a directory: give -dir" + sep +
                                  " to read the files inside it\n";
                       }},
        // As a shell expands samples/*.sap.
        explained_case{{"SampleFileAsPrefix"},
                       [](const fs::path &d) { write_table_samples(d / "samples"); },
                       "samples/V00s01.sap",
                       [](const std::string & /*sep*/) {
                           return std::string("batchwav: samples/V00s01.sap is a file: give the "
                                              "directory that holds it, samples/\n");
                       }},
        explained_case{{"FileHereAsPrefix"},
                       [](const fs::path &d) { write_file(d / "notes.txt", {}); },
                       "notes.txt",
                       [](const std::string &sep) {
                           return "batchwav: notes.txt is a file: give the directory that "
                                  "holds it, ." +
                                  sep + "\n";
                       }}),
    case_name<explained_case>);

using FailureExplained = ScratchDir;

TEST_F(FailureExplained, UnreadableSampleSaysPermissionDenied) {
    SKIP_ON_WINDOWS("a file's mode cannot forbid reading to Windows programs under Wine");
    write_table_samples(dir);
    fs::permissions(dir / "V00s02.sap", fs::perms::none);
    run_options options;
    options.unprivileged = true;

    const batchwav_result result = run_batchwav(dir, {}, options);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, converted_report("V00s01.sap", "V00s01", table_sample(0).size()) +
                              read_error_report("V00s02.sap"));
    EXPECT_EQ(result.err, stop_explained("V00s02.sap", "Permission denied", 1));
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
};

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
            reasons += "batchwav: " + input + ": No such file or directory\n";
            if (reasons.find('\n') == reasons.size() - 1) {
                reasons += c.first_hint;
            }
        } else if (name == c.unwritable) {
            fs::create_directory(dir / (name + ".wav"));
            out += "checking " + input + " \nsize = " + std::to_string(size) + "\nwriting " + name +
                   ".wav ...file write  errror " + name + ".wav\n";
            reasons += "batchwav: " + name + ".wav: Is a directory\n";
        } else {
            out += converted_report(input, name, size);
            wavs.push_back(name + ".wav");
        }
    }
    std::sort(wavs.begin(), wavs.end());
    const bool all_converted = c.missing.empty() && c.unwritable.empty();

    const batchwav_result result = run_batchwav(dir, c.args);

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
        keep_going_case{{"NoneFails"}, {"-k"}, "", {}, "", ""},
        keep_going_case{{"NoneFailsWithPrefix"}, {"--keep-going", "in/"}, "in/", {}, "", ""}),
    case_name<keep_going_case>);

// Every file fails the same way, but the hint comes once, after the first failure's reason.
using KeepGoingHint = ScratchDir;

TEST_F(KeepGoingHint, IsForTheFirstFailureOnly) {
    write_table_samples(dir / "samples");
    std::string out;
    std::string err;
    std::string names;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string input = "samples" + table_names()[i] + ".sap";
        out += read_error_report(input);
        err += "batchwav: " + input + ": No such file or directory\n";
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
    EXPECT_EQ(result.err, err + "batchwav: 0 of 140 converted; 140 failed:\n" + names);
    EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{});
}

} // namespace
