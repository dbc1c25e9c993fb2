// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The options as people give them: where the sample files are read and the WAV files written,
// the list, the dry run, the command lines that cannot be run, and the hints for the mistakes
// people make most.

#include "test_support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The report of a whole table read from `input` and written to `output` (folders with their
// separators, or empty).
std::string table_report(const std::string &input, const std::string &output) {
    std::string report;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        report += "checking " + input + name +
                  ".sap \nsize = " + std::to_string(table_sample(i).size()) + "\nwriting " +
                  output + name + ".wav ...done.\n";
    }
    return report;
}

const std::string try_help = "Try 'batchwav --help' for more.\n";

// A command line that cannot be run: status 2, nothing on standard output, what is wrong and
// where to look on standard error, and nothing opened or written.
struct usage_case : labelled {
    std::vector<std::string> args;
    std::string first_line;
};

class UsageError : public ScratchDir, public ::testing::WithParamInterface<usage_case> {};

TEST_P(UsageError, ExitsWithStatus2AndConvertsNothing) {
    const usage_case &c = GetParam();
    write_table_samples(dir);
    write_table_samples(dir, "in/");
    write_file(dir / "notes.txt", {});

    const batchwav_result result = run_batchwav(dir, c.args);

    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.first_line + "\n" + try_help);
    EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, UsageError,
    ::testing::Values(
        usage_case{{"MisspelledLongOption"},
                   {"--keep-gong", "in/"},
                   "batchwav: unknown option '--keep-gong'"},
        usage_case{{"UnknownShortOption"}, {"-v"}, "batchwav: unknown option '-v'"},
        usage_case{{"UnknownInABundle"}, {"-kx", "in/"}, "batchwav: unknown option '-x'"},
        usage_case{{"UnknownWithValue"}, {"--colour=yes"}, "batchwav: unknown option '--colour'"},
        usage_case{{"NoNameBeforeTheValue"}, {"--=x"}, "batchwav: unknown option '--=x'"},
        usage_case{
            {"UnknownBeforeHelp"}, {"--halp", "--help"}, "batchwav: unknown option '--halp'"},
        usage_case{{"ArgumentToAFlag"},
                   {"--keep-going=yes", "in/"},
                   "batchwav: option '--keep-going' takes no argument"},
        usage_case{{"ArgumentToAnAbbreviation"},
                   {"--keep=yes"},
                   "batchwav: option '--keep-going' takes no argument"},
        usage_case{{"ShortOptionWithoutFolder"}, {"-o"}, "batchwav: option '-o' requires a folder"},
        usage_case{{"BundleEndingInOptionWithoutFolder"},
                   {"-ki"},
                   "batchwav: option '-i' requires a folder"},
        usage_case{{"LongOptionWithoutFolder"},
                   {"--input-dir"},
                   "batchwav: option '--input-dir' requires a folder"},
        usage_case{{"EmptyFolder"},
                   {"-i", ""},
                   "batchwav: option '-i' requires a folder, not an empty argument"},
        usage_case{{"EmptyLongFolder"},
                   {"--output-dir="},
                   "batchwav: option '--output-dir' requires a folder, not an empty argument"},
        usage_case{{"InputDirAndPrefix"},
                   {"-i", "in", "in/"},
                   "batchwav: -i and a prefix both name the sample files' folder: give one of "
                   "them (the prefix here is 'in/')"},
        usage_case{{"ListAndDryRun"},
                   {"-ln"},
                   "batchwav: -l (--list) and -n (--dry-run) cannot be given together"},
        usage_case{{"OutputDirMissing"},
                   {"-o", "nothere", "in/"},
                   "batchwav: -o nothere: " + reason_for(ENOENT)},
        usage_case{{"OutputDirIsAFile"},
                   {"--output-dir=notes.txt"},
                   "batchwav: -o notes.txt: " + reason_for(ENOTDIR)}),
    case_name<usage_case>);

// The options that convert: where the sample files are read, where the WAV files go, and what
// standard error says of arguments that are ignored. The samples are in `input` (relative to
// the scratch directory, its separator given as /), the WAV files in `output`.
struct converting_case : labelled {
    std::vector<std::string> args;
    std::string input;  // the folder the report shows, with its separator
    std::string output; // the same for the WAV files; empty: the current directory
    std::string err = "";
};

class OptionRun : public ScratchDir, public ::testing::WithParamInterface<converting_case> {};

// The separator the converter adds to a folder named without one.
std::string with_separator(const std::string &folder) {
    if (folder.empty() || folder.back() == '/') {
        return folder;
    }
    return folder + hint_separator();
}

TEST_P(OptionRun, ConvertsTheWholeTable) {
    const converting_case &c = GetParam();
    write_table_samples(dir, c.input.empty() || c.input.back() == '/' ? c.input : c.input + "/");
    if (!c.output.empty()) {
        fs::create_directories(dir / c.output);
    }
    const std::string input = with_separator(c.input);
    const std::string output = with_separator(c.output);

    const batchwav_result result = run_batchwav(dir, c.args);

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, table_report(input, output));
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(files_ending_in(dir / c.output, ".wav").size(), 140U);
    if (!c.output.empty()) {
        EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{});
    }
    for (std::size_t i = 0; i < table_names().size(); i += 23) {
        EXPECT_TRUE(wav_holds(dir / c.output / (table_names()[i] + ".wav"), table_sample(i)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, OptionRun,
    ::testing::Values(
        // -i takes the whole argument, white space and all, and adds the separator.
        converting_case{{"InputDirWithSpace"}, {"-i", "my samples"}, "my samples", ""},
        converting_case{{"InputDirWithSeparator"}, {"-i", "my samples/"}, "my samples/", ""},
        converting_case{{"InputDirJoined"}, {"-imy samples"}, "my samples", ""},
        converting_case{{"InputDirLong"}, {"--input-dir=my samples"}, "my samples", ""},
        converting_case{{"InputDirLongNextArgument"}, {"--input-dir", " lead"}, " lead", ""},
        converting_case{{"OutputDir"}, {"-o", "out", "in/"}, "in/", "out"},
        converting_case{{"OutputDirJoined"}, {"-oout/", "in/"}, "in/", "out/"},
        converting_case{{"OutputDirLong"}, {"--output-dir=out", "in/"}, "in/", "out"},
        converting_case{{"BundledWithFolder"}, {"-ko", "out", "in/"}, "in/", "out"},
        converting_case{{"Abbreviated"}, {"--out=out", "--in", "in", "--k"}, "in", "out"},
        converting_case{
            {"BothFolders"}, {"-i", "my samples", "-o", "wav files"}, "my samples", "wav files"},
        // A prefix that begins with - after the end of the options.
        converting_case{{"PrefixAfterEndOfOptions"}, {"--", "-in/"}, "-in/", ""},
        converting_case{{"OptionsThenEndThenPrefix"}, {"-k", "--", "-in/"}, "-in/", ""},
        // Options stand anywhere, as getopt_long permutes them: after the prefix too.
        converting_case{{"OptionAfterPrefix"}, {"in/", "-k"}, "in/", ""},
        converting_case{{"OptionsAfterPrefix"}, {"in/", "-k", "-o", "out"}, "in/", "out"},
        converting_case{{"BundleAfterPrefix"}, {"in/", "-ko", "out/"}, "in/", "out/"},
        // A second argument that is no option is named, the run unchanged; after -- nothing is
        // an option, and "-" never is.
        converting_case{{"SecondPrefixBetweenOptions"},
                        {"-k", "in/", "--keep-going", "more/"},
                        "in/",
                        "",
                        "batchwav: ignoring 'more/': the prefix is the first argument that is no "
                        "option\n"},
        converting_case{{"DashAfterPrefix"},
                        {"in/", "-"},
                        "in/",
                        "",
                        "batchwav: ignoring '-': the prefix is the first argument that is no "
                        "option\n"},
        converting_case{{"OptionAfterEndOfOptions"},
                        {"--", "in/", "--", "-k"},
                        "in/",
                        "",
                        "batchwav: ignoring '--': the prefix is the first argument that is no "
                        "option\n"
                        "batchwav: ignoring '-k': the prefix is the first argument that is no "
                        "option\n"}),
    case_name<converting_case>);

// -l: the path of every sample file, one a line, in the order of the table; nothing opened.
struct list_case : labelled {
    std::vector<std::string> args;
    std::string prefix; // what each path begins with
    std::string err = "";
};

class ListOption : public ScratchDir, public ::testing::WithParamInterface<list_case> {};

TEST_P(ListOption, PrintsEveryInputPathInOrder) {
    const list_case &c = GetParam();
    std::string expected;
    for (const std::string &name : table_names()) {
        expected += c.prefix + name + ".sap\n";
    }

    const batchwav_result result = run_batchwav(dir, c.args);

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Options, ListOption,
    ::testing::Values(list_case{{"Here"}, {"-l"}, ""},
                      list_case{{"Prefix"}, {"--list", "samples/"}, "samples/"},
                      // The prefix is its argument's first word, as for a conversion.
                      list_case{{"PrefixFirstWord"}, {"-l", "my samples/"}, "my"},
                      list_case{
                          {"InputDir"}, {"-li", "my samples"}, "my samples" + hint_separator()},
                      list_case{{"WithIgnoredArgument"},
                                {"-l", "samples/", "more/"},
                                "samples/",
                                "batchwav: ignoring 'more/': the prefix is the first argument "
                                "that is no option\n"},
                      list_case{{"OptionAfterPrefix"}, {"samples/", "-l"}, "samples/"}),
    case_name<list_case>);

// -n: every sample file checked as the counting pass checks it, its lines or its failure
// printed, nothing written or touched, and a summary in its own words.
struct dry_run_case : labelled {
    std::vector<std::string> args;
    std::string input;                // the folder the samples are in, as the report shows it
    std::vector<std::string> missing; // sample names left out
    std::string directory_in_place;   // a sample name whose .sap is a directory
    std::string first_hint = "";      // after the first failure's reason
    std::string err_tail = "";        // after the summary's names
    std::string folder = "";          // a folder made beside the samples
};

class DryRun : public ScratchDir, public ::testing::WithParamInterface<dry_run_case> {};

TEST_P(DryRun, ChecksEveryFileAndWritesNothing) {
    const dry_run_case &c = GetParam();
    write_table_samples(dir, c.input);
    if (!c.folder.empty()) {
        fs::create_directories(dir / c.folder);
    }
    const bytes old_wav = {'o', 'l', 'd'};
    write_file(dir / "V00s01.wav", old_wav);
    std::string out;
    std::string err;
    std::string names;
    int failures = 0;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        const std::string input = c.input + name + ".sap";
        const bool missing = std::find(c.missing.begin(), c.missing.end(), name) != c.missing.end();
        if (missing || name == c.directory_in_place) {
            fs::remove(dir / input);
            if (!missing) {
                fs::create_directory(dir / input);
            }
            out += read_error_report(input);
            err += "batchwav: " + input + ": " + reason_for(missing ? ENOENT : EISDIR) + "\n" +
                   (failures == 0 ? c.first_hint : "");
            names += (failures % 10 == 0 ? "batchwav:   " : " ") + name +
                     (failures % 10 == 9 ? "\n" : "");
            ++failures;
        } else {
            out +=
                "checking " + input + " \nsize = " + std::to_string(table_sample(i).size()) + "\n";
        }
    }
    if (failures > 0) {
        err += "batchwav: " + std::to_string(140 - failures) + " of 140 can be converted; " +
               std::to_string(failures) + " cannot:\n" + names + (failures % 10 != 0 ? "\n" : "") +
               c.err_tail;
    }

    const batchwav_result result = run_batchwav(dir, c.args);

    EXPECT_EQ(result.exit_status, failures == 0 ? 0 : 1);
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{"V00s01.wav"});
    EXPECT_EQ(read_file(dir / "V00s01.wav"), old_wav);
}

const std::string samples_is_a_directory = "batchwav: samples is a directory: give samples" +
                                           hint_separator() + " to read the files inside it\n";

INSTANTIATE_TEST_SUITE_P(
    Runs, DryRun,
    ::testing::Values(
        dry_run_case{{"AllCanBe"}, {"-n"}, "", {}, ""},
        dry_run_case{{"ThreeCannot"}, {"--dry-run"}, "", {"V06s08", "V10s03", "V94s03"}, "V03s01"},
        dry_run_case{{"WithInputDir"}, {"-n", "-i", "in/"}, "in/", {"V94s03"}, ""},
        dry_run_case{{"BundledWithKeepGoing"}, {"-kn", "in/"}, "in/", {"V00s02"}, ""},
        // Asked for after the prefix, it still writes nothing.
        dry_run_case{{"AfterThePrefix"}, {"in/", "--dry-run"}, "in/", {"V10s03"}, ""},
        // Every file fails: the hint given after the first ends the summary again.
        dry_run_case{{"NoneCanBe"},
                     {"-n", "samples"},
                     "samples",
                     table_names(),
                     "",
                     samples_is_a_directory,
                     samples_is_a_directory,
                     "samples"},
        // One file can be: the hint is not given again.
        dry_run_case{{"AllButTheLastCannotBe"},
                     {"-n", "samples"},
                     "samples",
                     std::vector<std::string>(table_names().begin(), table_names().end() - 1),
                     "",
                     samples_is_a_directory,
                     "",
                     "samples"}),
    case_name<dry_run_case>);

// The hints for a first sample file not found, from what is around the path given. The
// converter runs in `run_in` under the scratch directory.
struct hint_case : labelled {
    std::function<void(const fs::path &dir)> make;
    std::string run_in;
    std::vector<std::string> args;
    std::string input; // the first sample file's path as the report shows it; ? stands for the
                       // separator the converter adds
    std::function<std::string(const std::string &separator)> hint;
    bool case_sensitive_only = false;     // the names must differ from the file system's in case
    const char *not_on_windows = nullptr; // why the case cannot be shown there
};

class FirstFileHint : public ScratchDir, public ::testing::WithParamInterface<hint_case> {};

TEST_P(FirstFileHint, NamesTheFix) {
    const hint_case &c = GetParam();
    if (c.case_sensitive_only && testing_windows_build()) {
        GTEST_SKIP() << "Windows names are not case-sensitive: the file opens";
    }
    if (c.not_on_windows != nullptr) {
        SKIP_ON_WINDOWS(c.not_on_windows);
    }
    fs::create_directories(dir / c.run_in);
    c.make(dir);
    std::string input = c.input;
    std::replace(input.begin(), input.end(), '?', hint_separator()[0]);

    const batchwav_result result = run_batchwav(dir / c.run_in, c.args);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, read_error_report(input));
    EXPECT_EQ(result.err, missing_explained(input, 0) + c.hint(hint_separator()));
}

void samples_in(const fs::path &dir, const std::string &folder) {
    write_table_samples(dir / folder);
}

// The table's files, renamed by `rename`.
std::function<void(const fs::path &)>
renamed_samples(std::function<std::string(std::string)> rename) {
    return [rename](const fs::path &dir) {
        write_table_samples(dir / "samples");
        for (const std::string &name : table_names()) {
            fs::rename(dir / "samples" / (name + ".sap"), dir / "samples" / rename(name + ".sap"));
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

const std::string rename_command =
    "for f in *.[Ss][Aa][Pp]; do g=$(printf %s \"$f\" | sed "
    "'s/^v/V/;s/^\\(V..\\)S/\\1s/;s/\\.[Ss][Aa][Pp]$/.sap/'); [ \"$f\" = \"$g\" ] || mv -n -- "
    "\"$f\" \"$g\"; done";

INSTANTIATE_TEST_SUITE_P(
    Prefixes, FirstFileHint,
    ::testing::Values(
        hint_case{{"ParentFolder"},
                  [](const fs::path &d) { samples_in(d, "samples"); },
                  "wav",
                  {"../"},
                  "../V00s01.sap",
                  [](const std::string &) {
                      // The separator the prefix uses.
                      return std::string("batchwav: ../ holds no sample files, but ../samples/ "
                                         "does: give ../samples/\n");
                  }},
        hint_case{{"ParentFolderWithInputDir"},
                  [](const fs::path &d) { samples_in(d, "samples"); },
                  "wav",
                  {"-i", ".."},
                  "..?V00s01.sap",
                  [](const std::string &sep) {
                      // -i gets no trailing separator, which before a quote cmd would take as
                      // escaping it.
                      return "batchwav: .." + sep + " holds no sample files, but .." + sep +
                             "samples" + sep + " does: give -i " +
                             quoted_for_shell(".." + sep + "samples") + "\n";
                  }},
        hint_case{{"CurrentFolderAboveTheSamples"},
                  [](const fs::path &d) {
                      samples_in(d, "samples");
                      fs::create_directories(d / "another");
                  },
                  "",
                  {},
                  "V00s01.sap",
                  [](const std::string &sep) {
                      return "batchwav: the current directory holds no sample files, but samples" +
                             sep + " does: give samples" + sep + "\n";
                  }},
        // Among other folders, every one looked into (sorted by name, the listing grown to
        // hold them all).
        hint_case{{"FolderBelowAmongOthers"},
                  [](const fs::path &d) {
                      samples_in(d, "samples");
                      for (const char *other : {"a", "b", "c", "d", "e", "f", "x", "y", "z"}) {
                          fs::create_directories(d / other);
                      }
                  },
                  "",
                  {},
                  "V00s01.sap",
                  [](const std::string &sep) {
                      return "batchwav: the current directory holds no sample files, but samples" +
                             sep + " does: give samples" + sep + "\n";
                  }},
        // Some of the table here but not the first: the folder below is not what was meant.
        hint_case{{"FolderWithSomeSamples"},
                  [](const fs::path &d) {
                      samples_in(d, "samples");
                      write_file(d / "V00s02.sap", table_sample(1));
                  },
                  "",
                  {},
                  "V00s01.sap",
                  [](const std::string &sep) {
                      return "batchwav: run batchwav in the directory that holds the sample files, "
                             "or give that directory with its trailing separator, as in batchwav "
                             "samples" +
                             sep + "\n";
                  }},
        // A folder whose name holds a space can only be given with -i.
        hint_case{{"FolderBelowWithSpace"},
                  [](const fs::path &d) { samples_in(d, "my samples"); },
                  "",
                  {},
                  "V00s01.sap",
                  [](const std::string &sep) {
                      return "batchwav: the current directory holds no sample files, but my "
                             "samples" +
                             sep + " does: give -i " + quoted_for_shell("my samples") + "\n";
                  }},
        // The folder in a suggested command is quoted for the shell: pasted, nothing in its
        // name runs.
        hint_case{{"FolderBelowWithShellCharacters"},
                  [](const fs::path &d) { samples_in(d, "a $(id) \"q\" `b`"); },
                  "",
                  {},
                  "V00s01.sap",
                  [](const std::string &) {
                      return "batchwav: the current directory holds no sample files, but a $(id) "
                             "\"q\" `b`/ does: give -i 'a $(id) \"q\" `b`'\n";
                  },
                  false,
                  "no Windows name holds a quote"},
        // The sample file is there by name, a link to nothing: that is what is wrong, not the
        // folder (and not its case).
        hint_case{{"DanglingSampleLink"},
                  [](const fs::path &d) {
                      samples_in(d, "samples");
                      fs::remove(d / "samples" / "V00s01.sap");
                      fs::create_symlink("gone/V00s01.sap", d / "samples" / "V00s01.sap");
                  },
                  "samples",
                  {},
                  "V00s01.sap",
                  [](const std::string &) {
                      return "batchwav: V00s01.sap is a link to gone/V00s01.sap, which does not "
                             "exist\n";
                  },
                  false,
                  "the links Windows makes are not read for their target"},
        // An empty folder below the samples: the folder above is no folder below.
        hint_case{{"EmptyFolderBelowTheSamples"},
                  [](const fs::path &d) {
                      samples_in(d, "samples");
                      fs::create_directories(d / "samples" / "sub");
                  },
                  "samples/sub",
                  {},
                  "V00s01.sap",
                  [](const std::string &sep) {
                      return "batchwav: run batchwav in the directory that holds the sample files, "
                             "or give that directory with its trailing separator, as in batchwav "
                             "samples" +
                             sep + "\n";
                  }},
        hint_case{{"LowerCaseNames"},
                  renamed_samples(lower),
                  "",
                  {"samples/"},
                  "samples/V00s01.sap",
                  [](const std::string &) {
                      return "batchwav: samples/ holds v00s01.sap, not V00s01.sap: names are "
                             "case-sensitive here; to rename them all: (cd samples/ && " +
                             rename_command + ")\n";
                  },
                  true},
        // The folder goes into the command quoted for the shell, a quote in its name too.
        hint_case{{"LowerCaseNamesInAFolderWithAQuote"},
                  [](const fs::path &d) {
                      renamed_samples(lower)(d);
                      fs::rename(d / "samples", d / "it's");
                  },
                  "",
                  {"it's/"},
                  "it's/V00s01.sap",
                  [](const std::string &) {
                      return "batchwav: it's/ holds v00s01.sap, not V00s01.sap: names are "
                             "case-sensitive here; to rename them all: (cd 'it'\\''s/' && " +
                             rename_command + ")\n";
                  },
                  true},
        hint_case{{"UpperCaseNamesHere"},
                  [](const fs::path &d) {
                      renamed_samples(upper)(d);
                      for (const std::string &name : table_names()) {
                          fs::rename(d / "samples" / upper(name + ".sap"),
                                     d / upper(name + ".sap"));
                      }
                  },
                  "",
                  {},
                  "V00s01.sap",
                  [](const std::string &) {
                      return "batchwav: the current directory holds V00S01.SAP, not V00s01.sap: "
                             "names are case-sensitive here; to rename them all: " +
                             rename_command + "\n";
                  },
                  true},
        hint_case{{"QuotedTilde"},
                  [](const fs::path &d) { samples_in(d, "samples"); },
                  "",
                  {"~/samples/"},
                  "~/samples/V00s01.sap",
                  [](const std::string &) {
                      return std::string("batchwav: ~/samples/ begins with ~, which the shell did "
                                         "not expand (it was quoted): leave the ~ outside the "
                                         "quotes, or write $HOME in its place\n");
                  }},
        // A file outside the samples' folder: its folder would not help.
        hint_case{{"SystemFile"},
                  [](const fs::path &d) { samples_in(d, "samples"); },
                  "",
                  {"/etc/passwd"},
                  "/etc/passwdV00s01.sap",
                  [](const std::string &) {
                      return std::string(
                          "batchwav: /etc/passwd names a file, not the folder of the sample "
                          "files\n");
                  }},
        hint_case{{"WhiteSpaceOffersInputDir"},
                  [](const fs::path &d) { samples_in(d, "my samples"); },
                  "",
                  {" my samples/ "},
                  "myV00s01.sap",
                  [](const std::string &sep) {
                      const std::string link = testing_windows_build() ? "mklink /J samples \"DIR\""
                                                                       : "ln -s \"DIR\" samples";
                      return "batchwav: the prefix ends at the first white space (here after "
                             "my); for a folder whose path holds white space, give -i " +
                             quoted_for_shell("my samples") +
                             ", which takes the whole argument; or link it under a name "
                             "without any (" +
                             link +
                             ") and give that name with its trailing separator, or cd into it "
                             "and give ." +
                             sep + " (the WAV files are then written there)\n";
                  }}),
    case_name<hint_case>);

// The folder of the WAV files refuses them: where they go is said once, with what to do, and
// with -k not again for every file (only once more at the end of a run where all failed).
struct refused_case : labelled {
    std::vector<std::string> args; // ro/ is the closed folder, in/ holds the samples
    std::string run_in;
    std::string wav_folder; // as the writing lines name it
    bool keep_going;
    std::function<std::string(const fs::path &dir)> hint;
    int error = EACCES;
    // The current directory is a read-only bind mount of itself, in a mount namespace of the
    // run's own (unshare), where the folder's mode would not refuse: EROFS.
    bool read_only_mount = false;
    std::string input = "in/"; // the samples' folder as the report names it, from run_in
    bool wav_link = false;     // V00s01.wav, in the scratch directory, is a link into ro/
};

class RefusedFolder : public ScratchDir, public ::testing::WithParamInterface<refused_case> {};

TEST_P(RefusedFolder, IsNamedOnce) {
    SKIP_ON_WINDOWS("a folder's mode cannot refuse Windows programs under Wine");
    SKIP_UNLESS_MODES_ENFORCED();
    const refused_case &c = GetParam();
    write_table_samples(dir, "in/");
    fs::create_directories(dir / c.run_in);
    fs::create_directories(dir / "ro");
    if (c.wav_link) {
        fs::create_symlink("ro/V00s01.wav", dir / "V00s01.wav");
    }
    // Run as another user when root, who writes anywhere; the binary is copied where that user
    // reaches it, outside the folder that refuses the WAV files.
    std::vector<std::string> command = converter_command();
    const fs::path copy = dir / ".batchwav-under-test";
    fs::copy_file(command.back(), copy);
    command.back() = copy.string();
    if (geteuid() == 0) {
        fs::permissions(dir, fs::perms::all);
    }
    const fs::perms read_only = fs::perms::owner_read | fs::perms::owner_exec |
                                fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(dir / "ro", read_only);
    if (!c.run_in.empty()) {
        fs::permissions(dir / c.run_in, read_only);
    }
    if (c.read_only_mount) {
        if (std::system("unshare -rm true 2>/dev/null") != 0) {
            fs::permissions(dir / "ro", fs::perms::all);
            GTEST_SKIP() << "no mount namespace of its own here (unshare -rm)";
        }
        command.insert(command.begin(),
                       {"unshare", "-rm", "sh", "-c",
                        "mount --bind \"$PWD\" \"$PWD\" && mount -o remount,ro,bind \"$PWD\" && "
                        "cd \"$PWD\" && exec \"$@\"",
                        "sh"});
    }
    run_options options;
    options.command = command;
    options.unprivileged = true;
    options.binary_reachable = true;
    const fs::path run_dir = dir / c.run_in;
    const std::string hint = c.hint(run_dir);
    std::string out;
    std::string err;
    const std::size_t files = c.keep_going ? table_names().size() : 1;
    for (std::size_t i = 0; i < files; ++i) {
        const std::string &name = table_names()[i];
        const std::string wav = c.wav_folder + name + ".wav";
        out += "checking " + c.input + name +
               ".sap \nsize = " + std::to_string(table_sample(i).size()) + "\nwriting " + wav +
               " ...file write  errror " + wav + "\n";
        err += "batchwav: " + wav + ": " + reason_for(c.error) + "\n";
        if (i == 0) {
            err += c.keep_going
                       ? hint
                       : "batchwav: stopped at file 1 of 140 (V00s01); 0 converted\n" + hint;
        }
    }
    if (c.keep_going) {
        err += "batchwav: 0 of 140 converted; 140 failed:\n";
        for (std::size_t i = 0; i < files; ++i) {
            err +=
                (i % 10 == 0 ? "batchwav:   " : " ") + table_names()[i] + (i % 10 == 9 ? "\n" : "");
        }
        err += hint;
    }

    const batchwav_result result = run_batchwav(run_dir, c.args, options);

    fs::permissions(dir / c.run_in, fs::perms::all);
    fs::permissions(dir / "ro", fs::perms::all);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, err);
}

std::string current_folder_refused(const fs::path &run_dir) {
    return "batchwav: the WAV files are written into the current directory, " +
           fs::canonical(run_dir).string() +
           ", which cannot be written: cd to a directory that can be, or give -o DIR\n";
}

std::string output_folder_refused(const fs::path & /*run_dir*/) {
    return "batchwav: the WAV files are written into ro, the folder -o names, which cannot be "
           "written: give -o a folder that can be\n";
}

INSTANTIATE_TEST_SUITE_P(
    Folders, RefusedFolder,
    ::testing::Values(
        refused_case{{"CurrentFolder"},
                     {"../in/"},
                     "ro",
                     "",
                     false,
                     current_folder_refused,
                     EACCES,
                     false,
                     "../in/"},
        refused_case{{"ReadOnlyMount"},
                     {"../in/"},
                     "ro",
                     "",
                     false,
                     current_folder_refused,
                     EROFS,
                     true,
                     "../in/"},
        // A path longer than a first guess at its size is named whole.
        refused_case{{"LongCurrentFolder"},
                     {"../../../../in/"},
                     "ro/" + std::string(100, 'a') + "/" + std::string(100, 'b') + "/" +
                         std::string(100, 'c'),
                     "",
                     false,
                     current_folder_refused,
                     EACCES,
                     false,
                     "../../../../in/"},
        // The WAV path is a link into the closed folder: the link is to blame, not the current
        // directory, which can be written.
        refused_case{{"WavPathLinksIntoIt"},
                     {"in/"},
                     "",
                     "",
                     false,
                     [](const fs::path &) {
                         return std::string("batchwav: V00s01.wav is a link to ro/V00s01.wav, "
                                            "where the WAV file could not be written: remove the "
                                            "link, or give -o DIR\n");
                     },
                     EACCES,
                     false,
                     "in/",
                     true},
        refused_case{{"CurrentFolderKeepGoing"},
                     {"-k", "../in/"},
                     "ro",
                     "",
                     true,
                     current_folder_refused,
                     EACCES,
                     false,
                     "../in/"},
        refused_case{
            {"OutputFolder"}, {"-o", "ro", "in/"}, "", "ro/", false, output_folder_refused},
        refused_case{{"OutputFolderKeepGoing"},
                     {"-ko", "ro", "in/"},
                     "",
                     "ro/",
                     true,
                     output_folder_refused}),
    case_name<refused_case>);

// A folder that took a WAV file of this batch is no folder that cannot be written: a later
// refusal there (EACCES, made by strace for the second WAV file) gets no hint that blames it.
using RefusedAfterAWrite = ScratchDir;

TEST_F(RefusedAfterAWrite, BlamesNoFolder) {
    const std::string unusable = strace_unusable();
    if (!unusable.empty()) {
        GTEST_SKIP() << unusable;
    }
    write_table_samples(dir);
    run_options options;
    options.command = under_strace({"-P", "V00s02.wav", "-e", "inject=openat:error=EACCES"});

    const batchwav_result result = run_batchwav(dir, {}, options);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out,
              converted_report("V00s01.sap", "V00s01", 0) +
                  "checking V00s02.sap \nsize = " + std::to_string(table_sample(1).size()) +
                  "\nwriting V00s02.wav ...file write  errror V00s02.wav\n");
    EXPECT_EQ(result.err, stop_explained("V00s02.wav", reason_for(EACCES), 1));
}

// A WAV file renamed .sap converts to noise: a warning says so, and nothing else changes.
using WavGivenAsSample = ScratchDir;

TEST_F(WavGivenAsSample, IsWarnedOfAndConverted) {
    write_table_samples(dir);
    // The shortest file that names both: twelve bytes.
    const bytes wav_like = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
    write_file(dir / "V00s02.sap", wav_like);
    // RIFF alone, or WAVE elsewhere, is no WAV file.
    write_file(dir / "V00s03.sap", {'R', 'I', 'F', 'F', 'W', 'A', 'V', 'E', 0, 0, 0, 0});
    // Only the file's start tells: the same bytes at the start of its second block do not.
    bytes wav_like_later(std::size_t{2} << 20U, 0x11);
    std::copy(wav_like.begin(), wav_like.end(), wav_like_later.begin() + (1U << 20U));
    write_file(dir / "V00s04.sap", wav_like_later);
    std::string out;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        const std::size_t size = i == 1   ? wav_like.size()
                                 : i == 2 ? 12
                                 : i == 3 ? wav_like_later.size()
                                          : table_sample(i).size();
        out += converted_report(name + ".sap", name, size);
    }

    const batchwav_result result = run_batchwav(dir, {});

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, "batchwav: warning: V00s02.sap begins like a WAV file (RIFF, then WAVE "
                          "at byte 8); it is converted as raw samples all the same\n");
    EXPECT_TRUE(wav_holds(dir / "V00s02.wav", wav_like));
}

// A name with control characters (an escape sequence, DEL) is shown on standard error as the
// shell writes it, so that the terminal does not act on them; the report keeps its bytes.
using ControlCharacters = ScratchDir;

TEST_F(ControlCharacters, AreShownEscapedOnStandardError) {
    SKIP_ON_WINDOWS("no Windows name holds a control character");
    const std::string prefix = "e\x1b[1mx\x7f/";

    const batchwav_result result = run_batchwav(dir, {prefix});

    const std::string shown = "'e'$'\\033''[1mx'$'\\177''/";
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, read_error_report(prefix + "V00s01.sap"));
    EXPECT_EQ(result.err, "batchwav: " + shown + "V00s01.sap': " + reason_for(ENOENT) +
                              "\nbatchwav: stopped at file 1 of 140 (V00s01); 0 converted\n"
                              "batchwav: the directory " +
                              shown + "' does not exist\n");
}

// A dry run promises only what the real run can do: a folder of the WAV files that takes no
// new file fails it, said once at the end, and so does a WAV path that is a directory, for
// that file. The sample files are all there; the report is the counting pass's.
struct dry_run_refused_case : labelled {
    std::vector<std::string> args; // ro/ is a folder closed to the converter's user
    std::string run_in;
    std::string input;                        // the samples' folder as the report names it
    std::string err;                          // or, for a directory in the way, empty
    const char *directory_in_place = nullptr; // a WAV path that is a directory
};

class DryRunRefused : public ScratchDir,
                      public ::testing::WithParamInterface<dry_run_refused_case> {};

TEST_P(DryRunRefused, FailsOnceWithTheReason) {
    const dry_run_refused_case &c = GetParam();
    run_options options;
    if (c.directory_in_place == nullptr) {
        SKIP_ON_WINDOWS("a folder's mode cannot refuse Windows programs under Wine");
        SKIP_UNLESS_MODES_ENFORCED();
        options.unprivileged = true;
    }
    write_table_samples(dir, "in/");
    fs::create_directories(dir / "ro");
    if (c.directory_in_place != nullptr) {
        fs::create_directories(dir / c.run_in / c.directory_in_place);
    }
    std::string out;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        out += "checking " + c.input + name +
               ".sap \nsize = " + std::to_string(table_sample(i).size()) + "\n";
        if (c.directory_in_place != nullptr && name + ".wav" == c.directory_in_place) {
            out += "file write  errror " + name + ".wav\n";
        }
    }
    std::string err = c.err;
    if (c.directory_in_place != nullptr) {
        err = "batchwav: " + std::string(c.directory_in_place) + ": " + reason_for(EISDIR) +
              "\nbatchwav: 139 of 140 can be converted; 1 cannot:\nbatchwav:   " +
              std::string(c.directory_in_place).substr(0, 6) + "\n";
    }
    // Started first, so that the binary is copied where that user reaches it before the
    // folder closes.
    std::vector<std::string> command = converter_command();
    if (options.unprivileged) {
        const fs::path copy = dir / ".batchwav-under-test";
        fs::copy_file(command.back(), copy);
        command.back() = copy.string();
        options.command = command;
        options.binary_reachable = true;
        if (geteuid() == 0) {
            fs::permissions(dir, fs::perms::all);
        }
        fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                        fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    }
    const fs::path run_dir = dir / c.run_in;
    if (c.err.find("%s") != std::string::npos) {
        err.replace(err.find("%s"), 2, fs::canonical(run_dir).string());
    }

    const batchwav_result result = run_batchwav(run_dir, c.args, options);

    fs::permissions(dir / "ro", fs::perms::all);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(files_ending_in(dir / c.run_in, ".wav").size(),
              c.directory_in_place != nullptr ? 1U : 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DryRunRefused,
    ::testing::Values(
        dry_run_refused_case{{"CurrentFolder"},
                             {"-n", "../in/"},
                             "ro",
                             "../in/",
                             "batchwav: the WAV files would be written into the current "
                             "directory, %s, which cannot be written (" +
                                 reason_for(EACCES) +
                                 "): cd to a directory that can be, or give -o DIR\n"},
        dry_run_refused_case{{"OutputFolder"},
                             {"in/", "-no", "ro"},
                             "",
                             "in/",
                             "batchwav: the WAV files would be written into ro, the folder -o "
                             "names, which cannot be written (" +
                                 reason_for(EACCES) + "): give -o a folder that can be\n"},
        dry_run_refused_case{{"DirectoryInTheWay"}, {"-n", "in/"}, "", "in/", "", "V00s03.wav"}),
    case_name<dry_run_refused_case>);

// Standard output and standard error merged (2>&1), as a log gets them: each line in its
// place, the size line before the summary, every reason right after its file's message.
struct merged_case : labelled {
    std::vector<std::string> args;
    std::string text;
};

class MergedStreams : public ScratchDir, public ::testing::WithParamInterface<merged_case> {};

TEST_P(MergedStreams, KeepTheirOrder) {
    const merged_case &c = GetParam();
    write_table_samples(dir);
    fs::remove(dir / "V00s02.sap");
    fs::remove(dir / "V94s03.sap");
    run_options options;
    options.merged = true;

    const batchwav_result result = run_batchwav(dir, c.args, options);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, c.text);
    EXPECT_EQ(result.err, "");
}

// The merged text of a run with V00s02 and V94s03 missing, converting or (dry) only checking.
std::string merged_text(bool dry) {
    std::string text;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        if (name == "V00s02" || name == "V94s03") {
            text += read_error_report(name + ".sap") + "batchwav: " + name +
                    ".sap: " + reason_for(ENOENT) + "\n";
            continue;
        }
        text += "checking " + name + ".sap \nsize = " + std::to_string(table_sample(i).size()) +
                "\n" + (dry ? "" : "writing " + name + ".wav ...done.\n");
    }
    return text + "batchwav: 138 of 140 " +
           (dry ? "can be converted; 2 cannot" : "converted; 2 failed") +
           ":\nbatchwav:   V00s02 V94s03\n";
}

INSTANTIATE_TEST_SUITE_P(Runs, MergedStreams,
                         ::testing::Values(merged_case{{"KeepGoing"}, {"-k"}, merged_text(false)},
                                           merged_case{{"DryRun"}, {"-n"}, merged_text(true)}),
                         case_name<merged_case>);

// An -o folder that this user cannot reach is refused with the system's own reason.
using UnreachableOutputDir = ScratchDir;

TEST_F(UnreachableOutputDir, IsRefusedWithTheReason) {
    SKIP_ON_WINDOWS("Wine runs as root here, and a folder's mode refuses root nothing");
    SKIP_UNLESS_MODES_ENFORCED();
    fs::create_directories(dir / "closed" / "out");
    fs::permissions(dir / "closed", fs::perms::owner_all);
    run_options options;
    options.unprivileged = true;

    const batchwav_result result = run_batchwav(dir, {"-o", "closed/out"}, options);

    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "batchwav: -o closed/out: " + reason_for(EACCES) + "\n" + try_help);
}

// A reader that goes away after the first lines of the list took what it wanted.
using ListToAReaderGone = ScratchDir;

TEST_F(ListToAReaderGone, IsNoFailure) {
    run_options options;
    options.out = standard_output::reader_gone;

    const batchwav_result result = run_batchwav(dir, {"-l"}, options);

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
}

} // namespace
