// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// A first sample file not found: the reason, how far the batch came and the one hint that
// names the fix for the mistake the prefix, and what is around the path it gives, show.

#include "expected_text.h"
#include "test_support.h"
#include "windows_support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

namespace fs = std::filesystem;

namespace {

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
    int error = ENOENT;       // why the first file could not be read; 0: Windows' words for a name
                              // that no file can have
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
    EXPECT_EQ(result.err,
              c.ignored +
                  stop_explained(input,
                                 c.error != 0 ? reason_for(c.error)
                                              : windows_system_reason("ERROR_INVALID_NAME"),
                                 0) +
                  c.hint);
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
                        0},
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

} // namespace
