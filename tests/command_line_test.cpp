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
    return {"Usage: batchwav [OPTION]... [PREFIX]\n",
            "-k, --keep-going",
            "-i, --input-dir=DIR",
            "-o, --output-dir=DIR",
            "-n, --dry-run",
            "-l, --list",
            windows ? "-h, --help, /?" : "-h, --help",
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

// What standard error adds to a first file not found: the reason, how far the batch came and
// at most one hint, naming the fix for the mistake that the prefix, and what is around the path
// it gives, show. Standard output is the same as without it. The converter runs in `run_in`
// under the scratch directory.
enum class runs_on { everywhere, windows_only, unix_devices, case_sensitive_names, unix_names };

struct first_file_case : labelled {
    std::vector<std::string> args;
    std::function<void(const fs::path &dir)> make; // what the scratch directory holds
    std::string hint;                              // the last line, if any
    runs_on where = runs_on::everywhere;
    std::string run_in = "";
    // What the input path begins with, ? standing for the separator the converter adds; by
    // default the first word of the last argument, as the prefix is taken.
    std::optional<std::string> prefix = std::nullopt;
    int error = ENOENT;       // why the first file could not be read
    std::string ignored = ""; // the lines before the reason: arguments named as ignored
};

class MissingFirstFile : public ScratchDir,
                         public ::testing::WithParamInterface<first_file_case> {};

// The first white-space-delimited word of `argument`.
std::string first_word(const std::string &argument) {
    const char *const white_space = " \t\n\v\f\r";
    const std::size_t start = std::min(argument.find_first_not_of(white_space), argument.size());
    return argument.substr(start, argument.find_first_of(white_space, start) - start);
}

TEST_P(MissingFirstFile, IsExplained) {
    const first_file_case &c = GetParam();
    if (c.where == runs_on::windows_only && !testing_windows_build()) {
        GTEST_SKIP() << "a Windows spelling; elsewhere it is an ordinary name";
    }
    if (c.where == runs_on::unix_devices) {
        SKIP_ON_WINDOWS("Wine shows no Unix device as a file, and Windows has no device file");
    }
    if (c.where == runs_on::case_sensitive_names) {
        SKIP_ON_WINDOWS("Windows names are not case-sensitive: the file opens");
    }
    if (c.where == runs_on::unix_names) {
        SKIP_ON_WINDOWS("no Windows name holds a quote, and the links Windows makes are not read "
                        "for their target");
    }
    fs::create_directories(dir / c.run_in);
    c.make(dir);
    const std::string prefix =
        c.prefix ? separated(*c.prefix) : first_word(c.args.empty() ? "" : c.args.back());
    const std::string input = prefix + "V00s01.sap";

    const batchwav_result result = run_batchwav(dir / c.run_in, c.args);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, read_error_report(input));
    EXPECT_EQ(result.err, c.ignored + stop_explained(input, reason_for(c.error), 0) + c.hint);
}

// The shapes of the scratch directory.
using fixture = std::function<void(const fs::path &)>;

void nothing(const fs::path & /*dir*/) {}

fixture directories(std::vector<std::string> names) {
    return [names](const fs::path &dir) {
        for (const std::string &name : names) {
            fs::create_directories(dir / name);
        }
    };
}

// The first sample file in samples/ a link to nothing.
void dangling_sample_link(const fs::path &dir) {
    write_table_samples(dir / "samples");
    fs::remove(dir / "samples" / "V00s01.sap");
    fs::create_symlink("gone/V00s01.sap", dir / "samples" / "V00s01.sap");
}

// Empty files, and the folders they are in.
fixture files(std::vector<std::string> names) {
    return [names](const fs::path &dir) {
        for (const std::string &name : names) {
            fs::create_directories((dir / name).parent_path());
            write_file(dir / name, {});
        }
    };
}

// The whole table in `folder` (empty: the scratch directory itself).
fixture samples_in(const std::string &folder) {
    return [folder](const fs::path &dir) { write_table_samples(dir / folder); };
}

// Only the sample at table position `index`, where the converter runs.
fixture one_sample_here(std::size_t index) {
    return [index](const fs::path &dir) {
        write_file(dir / (table_names()[index] + ".sap"), table_sample(index));
    };
}

// The whole table in `folder`, each name changed by `rename`.
fixture samples_renamed(std::string (*rename)(std::string), const std::string &folder) {
    return [rename, folder](const fs::path &dir) {
        write_table_samples(dir / folder);
        for (const std::string &name : table_names()) {
            fs::rename(dir / folder / (name + ".sap"), dir / folder / rename(name + ".sap"));
        }
    };
}

fixture all_of(std::vector<fixture> parts) {
    return [parts](const fs::path &dir) {
        for (const fixture &part : parts) {
            part(dir);
        }
    };
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char ch) {
        return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    });
    return text;
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char ch) {
        return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
    });
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Prefixes, MissingFirstFile,
    ::testing::Values(
        first_file_case{{"DirectoryWithoutSeparator"},
                        {"samples"},
                        samples_in("samples"),
                        is_a_directory("samples")},
        // The prefix is a directory as meant, without the files: no hint would help.
        first_file_case{{"DirectoryWithSeparator"}, {"samples/"}, directories({"samples"}), ""},
        // A prefix that begins no name here is no folder's either.
        first_file_case{{"NoDirectory"}, {"V"}, nothing, names_no_folder("V")},
        first_file_case{{"MissingFolderNamed"}, {"nosuch"}, nothing, names_no_folder("nosuch")},
        // A prefix that begins a name here may be meant: no hint.
        first_file_case{{"BeginsAFileName"}, {"not"}, files({"notes.txt"}), ""},
        // An empty prefix is the same as none.
        first_file_case{{"EmptyArgument"}, {""}, nothing, run_where_the_samples_are()},
        first_file_case{{"CutAtWhiteSpace"},
                        {"sp ace/"},
                        samples_in("sp ace"),
                        cut_at_white_space("sp", "sp ace")},
        // White space after the prefix, and nothing more, cuts nothing.
        first_file_case{{"TrailingWhiteSpaceOnly"},
                        {"my/nothere/ "},
                        directories({"my"}),
                        directory_does_not_exist("my/nothere/")},
        first_file_case{{"MisspelledDirectory"},
                        {"my/sampels/"},
                        directories({"my/samples"}),
                        directory_does_not_exist("my/sampels/")},
        first_file_case{{"MissingFirstDirectory"},
                        {"nothere/samples/"},
                        nothing,
                        directory_does_not_exist("nothere/")},
        // The root itself is never said to be missing.
        first_file_case{{"MissingAbsoluteDirectory"},
                        {"/nothere-batchwav/samples/"},
                        nothing,
                        directory_does_not_exist("/nothere-batchwav/")},
        // Nor a drive's root.
        first_file_case{{"MissingDriveDirectory"},
                        {"Z:\\nothere-batchwav\\samples\\"},
                        nothing,
                        directory_does_not_exist("Z:\\nothere-batchwav\\"),
                        runs_on::windows_only},
        // The separator the prefix uses.
        first_file_case{{"DirectoryNamedLikeAnOption"},
                        {"./-dir"},
                        directories({"-dir"}),
                        is_a_directory("./-dir", "/")},
        // As a shell expands samples/*.sap.
        first_file_case{{"SampleFileAsPrefix"},
                        {"samples/V00s01.sap"},
                        samples_in("samples"),
                        is_a_file("samples/V00s01.sap", "samples/")},
        // Its folder is suggested only when it holds the sample files.
        first_file_case{
            {"FileHereAsPrefix"}, {"notes.txt"}, files({"notes.txt"}), names_a_file("notes.txt")},
        first_file_case{{"FileHereBesideTheSamples"},
                        {"notes.txt"},
                        all_of({samples_in(""), files({"notes.txt"})}),
                        is_a_file("notes.txt", separated(".?"))},
        first_file_case{{"FileElsewhereAsPrefix"},
                        {"etc/passwd"},
                        all_of({samples_in("samples"), files({"etc/passwd"})}),
                        names_a_file("etc/passwd")},
        // A file outside the samples' folder: its folder would not help.
        first_file_case{
            {"SystemFile"}, {"/etc/passwd"}, samples_in("samples"), names_a_file("/etc/passwd")},
        // A device is a file too, as far as a prefix goes.
        first_file_case{{"DeviceAsPrefix"},
                        {"/dev/null"},
                        nothing,
                        names_a_file("/dev/null"),
                        runs_on::unix_devices},
        first_file_case{{"LeadingWhiteSpace"},
                        {" nothere/samples/"},
                        nothing,
                        directory_does_not_exist("nothere/")},
        // The hint adds the kind of separator the prefix already has, on Windows too.
        first_file_case{{"SlashKeptInHint"},
                        {"in/samples"},
                        directories({"in/samples"}),
                        is_a_directory("in/samples", "/")},
        // A drive alone names its current directory, which is no mistake.
        first_file_case{{"DriveAlone"}, {"Z:"}, nothing, "", runs_on::windows_only},
        // A drive alone is that drive's current directory (here the scratch directory), not
        // its root.
        first_file_case{{"DriveAloneAboveTheSamples"},
                        {"Z:"},
                        samples_in("samples"),
                        "batchwav: Z: holds no sample files, but Z:samples\\ does: give "
                        "Z:samples\\\n",
                        runs_on::windows_only},
        // A network path's root is its server and share, which are not looked at.
        first_file_case{{"NetworkFolderMissing"},
                        {"\\\\server\\share\\dir\\"},
                        nothing,
                        directory_does_not_exist("\\\\server\\share\\dir\\"),
                        runs_on::windows_only},
        first_file_case{{"NetworkFolderWithSlashes"},
                        {"//server/share/dir/"},
                        nothing,
                        directory_does_not_exist("//server/share/dir/"),
                        runs_on::windows_only},
        first_file_case{{"LoneQuote"},
                        {"\""},
                        nothing,
                        holds_a_quote("\""),
                        runs_on::windows_only,
                        "",
                        std::nullopt,
                        EINVAL},
        // The folder that holds the sample files, one further down, is named as the prefix
        // gave its folder (with the prefix's separator) ...
        first_file_case{{"ParentFolder"},
                        {"../"},
                        samples_in("samples"),
                        sample_files_below("../", "../samples/", "../samples/"),
                        runs_on::everywhere,
                        "wav"},
        // ... and with -i, without the trailing separator, which before a quote cmd would
        // take as escaping it.
        first_file_case{{"ParentFolderWithInputDir"},
                        {"-i", ".."},
                        samples_in("samples"),
                        sample_files_below(separated("..?"), separated("..?samples?"),
                                           "-i " + quoted_for_shell(separated("..?samples"))),
                        runs_on::everywhere,
                        "wav",
                        "..?"},
        first_file_case{{"CurrentFolderAboveTheSamples"},
                        {},
                        all_of({samples_in("samples"), directories({"another"})}),
                        sample_files_below("", separated("samples?"), separated("samples?"))},
        // Some of the table here but not the first: the folder below is not what was meant.
        // The folder holds sample files: it is the right one, and the rest may be converted.
        first_file_case{{"FolderWithSomeSamples"},
                        {},
                        all_of({samples_in("samples"), one_sample_here(1)}),
                        rest_of_the_table_here},
        first_file_case{{"NothingHere"}, {}, nothing, run_where_the_samples_are()},
        // An unquoted folder with a space: the arguments name it; the second is not said to be
        // ignored.
        first_file_case{{"FolderSplitAtSpace"},
                        {"x/dev", "dump/"},
                        samples_in("x/dev dump"),
                        split_folder("x/dev dump/", "x/dev dump"),
                        runs_on::everywhere,
                        "",
                        "x/dev"},
        first_file_case{{"FolderSplitTwice"},
                        {"a", "b", "c"},
                        samples_in("a b c"),
                        split_folder("a b c", "a b c"),
                        runs_on::everywhere,
                        "",
                        "a"},
        // Arguments that make no folder with the prefix are named, as any ignored one is.
        first_file_case{{"MissingFolderThenArgument"},
                        {"nothere/", "extra"},
                        nothing,
                        directory_does_not_exist("nothere/"),
                        runs_on::everywhere,
                        "",
                        "nothere/",
                        ENOENT,
                        ignored_argument_line("extra")},
        // A prefix that names a folder without its separator: the folder alone is not taken
        // for one the shell split, and the argument after it is named.
        first_file_case{{"DirectoryWithoutSeparatorThenArgument"},
                        {"../in", "extra"},
                        samples_in("in"),
                        is_a_directory("../in", "/"),
                        runs_on::everywhere,
                        "sub",
                        "../in",
                        ENOENT,
                        ignored_argument_line("extra")},
        // A folder whose name holds a space can only be given with -i.
        first_file_case{{"FolderBelowWithSpace"},
                        {},
                        samples_in("my samples"),
                        sample_files_below("", separated("my samples?"),
                                           "-i " + quoted_for_shell("my samples"))},
        // The folder in a suggested command is quoted for the shell: pasted, nothing in its
        // name runs.
        first_file_case{{"FolderBelowWithShellCharacters"},
                        {},
                        samples_in("a $(id) \"q\" `b`"),
                        sample_files_below("", "a $(id) \"q\" `b`/", "-i 'a $(id) \"q\" `b`'"),
                        runs_on::unix_names},
        // Among other folders, every one looked into (sorted by name, the listing grown to
        // hold them all).
        first_file_case{{"FolderBelowAmongOthers"},
                        {},
                        all_of({samples_in("samples"),
                                directories({"a", "b", "c", "d", "e", "f", "x", "y", "z"})}),
                        sample_files_below("", separated("samples?"), separated("samples?"))},
        // The sample file is there by name, a link to nothing: that is what is wrong, not the
        // folder (and not its case).
        first_file_case{
            {"DanglingSampleLink"},
            {},
            dangling_sample_link,
            // The folder holds the rest of the table, which -k would convert.
            "batchwav: V00s01.sap is a link to gone/V00s01.sap, which does not exist\n" +
                rest_of_the_table_here,
            runs_on::unix_names,
            "samples",
            ""},
        // An empty folder below the samples: the folder above is no folder below.
        first_file_case{{"EmptyFolderBelowTheSamples"},
                        {},
                        all_of({samples_in("samples"), directories({"samples/sub"})}),
                        run_where_the_samples_are(),
                        runs_on::everywhere,
                        "samples/sub",
                        ""},
        first_file_case{{"LowerCaseNames"},
                        {"samples/"},
                        samples_renamed(lower, "samples"),
                        names_in_another_case("samples/", "v00s01.sap", "samples/"),
                        runs_on::case_sensitive_names},
        // The folder goes into the command quoted for the shell, a quote in its name too.
        first_file_case{{"LowerCaseNamesInAFolderWithAQuote"},
                        {"it's/"},
                        samples_renamed(lower, "it's"),
                        names_in_another_case("it's/", "v00s01.sap", "'it'\\''s/'"),
                        runs_on::case_sensitive_names},
        first_file_case{{"UpperCaseNamesHere"},
                        {},
                        samples_renamed(upper, ""),
                        names_in_another_case("", "V00S01.SAP"),
                        runs_on::case_sensitive_names},
        first_file_case{
            {"QuotedTilde"}, {"~/samples/"}, samples_in("samples"), unexpanded_tilde("~/samples/")},
        first_file_case{{"WhiteSpaceOffersInputDir"},
                        {" my samples/ "},
                        samples_in("my samples"),
                        cut_at_white_space("my", "my samples")}),
    case_name<first_file_case>);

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
    // The hint is not lost above 140 failures: the summary ends with it again.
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
