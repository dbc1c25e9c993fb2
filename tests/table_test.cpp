// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// The batch as a whole: the table's order, where it stops, and how the prefix is taken.

#include "expected_text.h"
#include "forward_support.h"
#include "test_support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

namespace {

// The report of converting table positions [0, count) read with `prefix`.
std::string table_report(std::size_t count, const std::string &prefix = "") {
    std::string report;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string &name = table_names()[i];
        report += converted_report(prefix + name + ".sap", name, table_sample(i).size());
    }
    return report;
}

std::vector<std::string> wav_names(std::size_t first, std::size_t count) {
    std::vector<std::string> names;
    for (std::size_t i = first; i < first + count; ++i) {
        names.push_back(table_names()[i] + ".wav");
    }
    std::sort(names.begin(), names.end());
    return names;
}

void expect_table_converted(const fs::path &dir, std::size_t count) {
    const std::vector<std::string> found = files_ending_in(dir, ".wav");
    EXPECT_EQ(found, wav_names(0, count));
    if (found != wav_names(0, count)) {
        return; // one failure says it; a line for each missing file would bury it
    }
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_TRUE(wav_holds(dir / (table_names()[i] + ".wav"), table_sample(i)));
    }
}

// A whole run, into an empty directory or over WAV files of an earlier run, which are
// truncated and rewritten (the old files are longer than any new one); or with the first write
// of the report interrupted by a signal (EINTR, made by strace), which is written again.
struct whole_table_case : labelled {
    bool old_wavs;
    bool report_interrupted = false;
};

class WholeTable : public ScratchDir, public ::testing::WithParamInterface<whole_table_case> {};

TEST_P(WholeTable, ConvertsEveryFileInTableOrder) {
    ASSERT_EQ(table_names().size(), table_files);
    run_options options;
    if (GetParam().report_interrupted) {
        const std::string unusable = strace_unusable();
        if (!unusable.empty()) {
            GTEST_SKIP() << unusable;
        }
        options.command = under_strace({"-e", "inject=write:error=EINTR:when=1"});
    }
    write_table_samples(dir);
    if (GetParam().old_wavs) {
        for (const std::string &name : table_names()) {
            write_file(dir / (name + ".wav"), own_form_wav(bytes(1000, 0xAA)));
            make_earlier(dir / (name + ".wav"));
        }
    }

    const batchwav_result result = run_batchwav(dir, {}, options);

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, table_report(table_files));
    wav_fates fates; // the end names the earlier run's files that it replaced
    if (GetParam().old_wavs) {
        fates.replaced = table_names();
    }
    EXPECT_EQ(result.err, GetParam().old_wavs ? wav_files_summary(fates) : "");
    expect_table_converted(dir, table_files);
}

INSTANTIATE_TEST_SUITE_P(Runs, WholeTable,
                         ::testing::Values(whole_table_case{{"IntoEmptyDirectory"}, false},
                                           whole_table_case{{"OverAnEarlierRun"}, true},
                                           whole_table_case{
                                               {"ReportWriteInterrupted"}, false, true}),
                         case_name<whole_table_case>);

// A reader that goes away (batchwav dir/ | head -1) costs the report, not the batch.
using BrokenPipe = ScratchDir;

TEST_F(BrokenPipe, WholeTableIsStillConverted) {
    write_table_samples(dir);
    run_options options;
    options.out = standard_output::reader_gone;

    const batchwav_result result = run_batchwav(dir, {}, options);

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    expect_table_converted(dir, table_files);
}

// A report that cannot be written (a log on a full disk) costs the report, not the batch: every
// file that can be is converted, and at the end standard error says once why the report is
// incomplete, and the run fails.
struct lost_report_case : labelled {
    std::vector<std::string> args;
    const char *missing;    // a sample file left out, or null
    std::string err_before; // what standard error says before the lost report
    std::size_t converted;  // the table's first files that are converted
    standard_output out = standard_output::full_disk;
    int error = ENOSPC; // why the report could not be written
};

class LostReport : public ScratchDir, public ::testing::WithParamInterface<lost_report_case> {};

TEST_P(LostReport, IsSaidOnceAtTheEnd) {
    const lost_report_case &c = GetParam();
    write_table_samples(dir);
    if (c.missing != nullptr) {
        fs::remove(dir / (std::string(c.missing) + ".sap"));
    }
    run_options options;
    options.out = c.out;

    const batchwav_result result = run_batchwav(dir, c.args, options);

    EXPECT_EQ(result.exit_status, 1);
    const std::string lost = "batchwav: the report could not be written: ";
    if (testing_windows_build()) {
        // Wine's C runtime gives a write to /dev/full no errno of its own.
        EXPECT_EQ(result.err.rfind(c.err_before + lost, 0), 0U) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'),
                  std::count(c.err_before.begin(), c.err_before.end(), '\n') + 1)
            << result.err;
    } else {
        EXPECT_EQ(result.err, c.err_before + lost + reason_for(c.error) + "\n");
    }
    if (c.converted == table_files) {
        expect_table_converted(dir, table_files);
    } else if (c.missing == nullptr || c.args.empty()) {
        expect_table_converted(dir, c.converted);
    } else {
        EXPECT_EQ(files_ending_in(dir, ".wav").size(), table_files - 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LostReport,
    ::testing::Values(
        lost_report_case{{"AllConverted"}, {}, nullptr, "", table_files},
        lost_report_case{
            {"StoppedAtAFailure"}, {}, "V03s01", missing_explained("V03s01.sap", 21), 21},
        lost_report_case{{"KeepGoing"},
                         {"-k"},
                         "V03s01",
                         reason_line("V03s01.sap", reason_for(ENOENT)) +
                             keep_going_summary({"V03s01"}),
                         table_files - 1},
        // Closed at start, standard output reads as the null device: the report is lost all
        // the same, though every write goes through.
        lost_report_case{
            {"OutputClosedAtStart"}, {}, nullptr, "", table_files, standard_output::closed, EBADF}),
    case_name<lost_report_case>);

// A sample that cannot be read stops the batch there; what came before stays converted.
struct unreadable_case : labelled {
    const char *name;
    bool directory; // a directory of that name rather than no file at all
    std::size_t converted_before;
    std::string hint;              // the last line on standard error, if any
    bool close_fails = false;      // the file is there, but its close fails (EIO, made by strace)
    const char *renamed = nullptr; // the file is there under this name, in another case
};

class UnreadableSample : public ScratchDir,
                         public ::testing::WithParamInterface<unreadable_case> {};

TEST_P(UnreadableSample, StopsWithStatus1AfterTheEarlierFiles) {
    const unreadable_case &c = GetParam();
    ASSERT_EQ(table_names()[c.converted_before], c.name);
    write_table_samples(dir);
    const std::string input = std::string(c.name) + ".sap";
    run_options options;
    if (c.renamed != nullptr) {
        SKIP_ON_WINDOWS("Windows names are not case-sensitive: the file opens");
        fs::rename(dir / input, dir / c.renamed);
    } else if (c.close_fails) {
        const std::string unusable = strace_unusable();
        if (!unusable.empty()) {
            GTEST_SKIP() << unusable;
        }
        options.command = under_strace(
            {"-P", (fs::canonical(dir) / input).string(), "-e", "inject=close:error=EIO:when=1"});
    } else {
        fs::remove(dir / input);
    }
    if (c.directory) {
        fs::create_directory(dir / input);
    }

    const batchwav_result result = run_batchwav(dir, {}, options);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, table_report(c.converted_before) + read_error_report(input));
    const int error = c.close_fails ? EIO : c.directory ? EISDIR : ENOENT;
    EXPECT_EQ(result.err, stop_explained(input, reason_for(error), c.converted_before) + c.hint);
    expect_table_converted(dir, c.converted_before);
}

// The folder holds the rest of the table: the stop offers to go on past the first file.
INSTANTIATE_TEST_SUITE_P(
    TablePositions, UnreadableSample,
    ::testing::Values(
        unreadable_case{{"V00s01Missing"}, "V00s01", false, 0, rest_of_the_table_here},
        unreadable_case{{"V03s01Missing"}, "V03s01", false, 21, ""},
        unreadable_case{{"V03s01CloseFails"}, "V03s01", false, 21, "", true},
        // Past the first file the prefix is right: no hint of its names.
        unreadable_case{{"V03s01InAnotherCase"}, "V03s01", false, 21, "", false, "v03s01.sap"},
        unreadable_case{{"V94s03Missing"}, "V94s03", false, table_files - 1, ""},
        unreadable_case{{"V10s01Directory"}, "V10s01", true, 65, ""}),
    case_name<unreadable_case>);

// How the first argument turns into the prefix of every input path.
struct prefix_case : labelled {
    std::vector<std::string> args;
    std::string prefix;   // what the input paths must start with
    std::string err = ""; // the warnings about what was given
};

class PathPrefix : public ScratchDir, public ::testing::WithParamInterface<prefix_case> {};

TEST_P(PathPrefix, ReadsFromThePrefixAndWritesHere) {
    const prefix_case &c = GetParam();
    write_table_samples(dir, c.prefix);

    const batchwav_result result = run_batchwav(dir, c.args);

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, table_report(table_files, c.prefix));
    EXPECT_EQ(result.err, c.err);
    expect_table_converted(dir, table_files);
    const fs::path input_dir = (dir / (c.prefix + "x")).parent_path();
    if (input_dir != dir) {
        EXPECT_EQ(files_ending_in(input_dir, ".wav"), std::vector<std::string>{});
    }
}

const std::string long_prefix =
    std::string(120, 'a') + "/" + std::string(120, 'b') + "/" + std::string(120, 'c') + "/";

INSTANTIATE_TEST_SUITE_P(
    Arguments, PathPrefix,
    ::testing::Values(prefix_case{{"None"}, {}, ""},
                      prefix_case{{"DirectoryWithSeparator"}, {"in/"}, "in/"},
                      prefix_case{{"NoSeparatorAdded"}, {"in"}, "in"},
                      prefix_case{{"FirstTokenOnly"}, {"my dir/"}, "my"},
                      prefix_case{{"SurroundingWhiteSpace"}, {" \t\n\v\f\rin/\r\f\v\n\t "}, "in/"},
                      // Each named on standard error, and nothing else changes.
                      prefix_case{{"LaterArgumentsIgnored"},
                                  {"in/", "other/", "x"},
                                  "in/",
                                  ignored_argument_line("other/") + ignored_argument_line("x")},
                      prefix_case{{"EmptyArgument"}, {""}, ""},
                      prefix_case{{"OnlyWhiteSpace"}, {" \t\n\v\f\r"}, ""},
                      prefix_case{{"LongerThanAnyFixedBuffer"}, {long_prefix}, long_prefix}),
    case_name<prefix_case>);

// Prefixes spelled as people type them on Windows, and names beyond ASCII, which must reach
// the file system whole (on Windows through its wide-character calls).
struct spelled_prefix_case : labelled {
    std::string directory; // where the samples are, relative to the scratch directory
    std::string argument;  // empty: the scratch directory's own path, spelled for Windows
    bool windows_only;
};

class SpelledPrefix : public ScratchDir,
                      public ::testing::WithParamInterface<spelled_prefix_case> {};

// Wine shows the root of the Unix file system as drive Z:.
std::string windows_spelling(const fs::path &path) {
    std::string spelled = "Z:" + path.string();
    std::replace(spelled.begin(), spelled.end(), '/', '\\');
    return spelled;
}

TEST_P(SpelledPrefix, ReadsFromThatDirectory) {
    const spelled_prefix_case &c = GetParam();
    if (c.windows_only && !testing_windows_build()) {
        GTEST_SKIP() << "a Windows spelling; elsewhere a backslash is part of a name";
    }
    write_table_samples(dir / c.directory);
    const std::string prefix =
        c.argument.empty() ? windows_spelling(dir / c.directory) + "\\" : c.argument;
    fs::create_directory(dir / "out");

    const batchwav_result result = run_batchwav(dir / "out", {prefix});

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, table_report(table_files, prefix));
    EXPECT_EQ(result.err, "");
    expect_table_converted(dir / "out", table_files);
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, SpelledPrefix,
    ::testing::Values(spelled_prefix_case{{"Latin"}, "échantillons", "../échantillons/", false},
                      spelled_prefix_case{{"Cyrillic"}, "образцы", "../образцы/", false},
                      spelled_prefix_case{{"Backslashes"}, "in/deeper", "..\\in\\deeper\\", true},
                      spelled_prefix_case{{"DriveAbsolute"}, "in", "", true},
                      spelled_prefix_case{{"DriveAbsoluteBeyondAscii"}, "образцы", "", true}),
    case_name<spelled_prefix_case>);

using PathPrefixLimits = ScratchDir;

TEST_F(PathPrefixLimits, AbsoluteDirectory) {
    const std::string prefix = (dir / "samples").string() + "/";
    // The converter takes the prefix up to its first white space, and an absolute one starts
    // with TMPDIR.
    if (prefix.find_first_of(" \t\n") != std::string::npos) {
        GTEST_SKIP() << "TMPDIR holds white space, which an absolute prefix cannot: "
                     << fs::temp_directory_path();
    }
    write_table_samples(dir / "samples");
    fs::create_directory(dir / "out");

    const batchwav_result result = run_batchwav(dir / "out", {prefix});

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, table_report(table_files, prefix));
    expect_table_converted(dir / "out", table_files);
    EXPECT_EQ(files_ending_in(dir / "samples", ".wav"), std::vector<std::string>{});
}

TEST_F(PathPrefixLimits, PathTheSystemRejectsFailsLikeAMissingFile) {
    const std::string prefix(5000, 'x'); // longer than any path the kernel accepts

    const batchwav_result result = run_batchwav(dir, {prefix});

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, read_error_report(prefix + "V00s01.sap"));
    // Linux says the name is too long; Windows (here Wine) finds no such file.
    const std::string reason = reason_for(testing_windows_build() ? ENOENT : ENAMETOOLONG);
    EXPECT_EQ(result.err, stop_explained(prefix + "V00s01.sap", reason, 0));
    EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{});
}

} // namespace
