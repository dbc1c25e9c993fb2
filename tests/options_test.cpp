// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The options as people give them: where the sample files are read and the WAV files written,
// the list, the dry run, the command lines that cannot be run, and the hints for the mistakes
// people make most. A folder that refuses the WAV files is tested in refused_folder_test.cpp.

#include "expected_text.h"
#include "forward_support.h"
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

// A command line that cannot be run: status 2, nothing on standard output, what is wrong and
// where to look on standard error, and nothing opened or written.
struct usage_case : labelled {
    std::vector<std::string> args;
    std::string first_line;
    std::string samples_in = ""; // one more folder that holds the table
    std::string file = "";       // one more file, empty
};

class UsageError : public ScratchDir, public ::testing::WithParamInterface<usage_case> {};

TEST_P(UsageError, ExitsWithStatus2AndConvertsNothing) {
    const usage_case &c = GetParam();
    write_table_samples(dir);
    write_table_samples(dir, "in/");
    write_file(dir / "notes.txt", {});
    if (!c.samples_in.empty()) {
        write_table_samples(dir / c.samples_in);
    }
    if (!c.file.empty()) {
        write_file(dir / c.file, {});
    }

    const batchwav_result result = run_batchwav(dir, c.args);

    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.first_line + "\n" + try_help);
    EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{});
}

// -i followed by the table's files, as a shell expands in/*.sap.
std::vector<std::string> input_dir_and_every_file(const std::string &folder) {
    std::vector<std::string> args{"-i"};
    for (const std::string &name : table_names()) {
        args.push_back(folder + name + ".sap");
    }
    return args;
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
        // A name that standard error shows in the shell's quotes gets no quotes around those.
        usage_case{
            {"UnknownWithControlCharacter"}, {"--x\ny"}, "batchwav: unknown option '--x'$'\\n''y'"},
        usage_case{
            {"UnknownShortControlCharacter"}, {"-k\x1b"}, "batchwav: unknown option '-'$'\\033'"},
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
        usage_case{{"InputDirAndPrefixWithControlCharacter"},
                   {"-i", "in", "x\ny"},
                   "batchwav: -i and a prefix both name the sample files' folder: give one of "
                   "them (the prefix here is 'x'$'\\n''y')"},
        usage_case{{"ListAndDryRun"},
                   {"-ln"},
                   "batchwav: -l (--list) and -n (--dry-run) cannot be given together"},
        usage_case{{"ListAndKeepGoing"},
                   {"-l", "-k"},
                   "batchwav: -l (--list) and -k (--keep-going) cannot be given together"},
        usage_case{{"ListAndDither"},
                   {"-l", "-b", "--dither"},
                   "batchwav: -l (--list) and --dither cannot be given together"},
        // --dither works on the way back's rounding: forwards there is none.
        usage_case{{"DitherWithoutBack"},
                   {"--dither", "in/"},
                   "batchwav: --dither works on the way back only: give -b (--back) with it"},
        usage_case{{"DitherAbbreviatedWithoutBack"},
                   {"-k", "--dit"},
                   "batchwav: --dither works on the way back only: give -b (--back) with it"},
        // -o is never used by the list, so its folder is not looked at.
        usage_case{{"ListAndOutputDir"},
                   {"-l", "-o", "nothere"},
                   "batchwav: -l (--list) and -o (--output-dir) cannot be given together"},
        // -i is looked at before anything is touched, as -o is.
        usage_case{
            {"InputDirMissing"}, {"-i", "nothere"}, "batchwav: -i nothere: " + reason_for(ENOENT)},
        usage_case{{"InputDirIsAFile"},
                   {"--input-dir", "notes.txt"},
                   "batchwav: -i notes.txt: " + reason_for(ENOTDIR)},
        usage_case{{"InputDirIsASampleFile"},
                   {"-i", "in/V00s03.sap"},
                   "batchwav: -i in/V00s03.sap is a sample file: -i takes the folder that holds "
                   "it: give -i in"},
        usage_case{{"InputDirIsASampleFileHere"},
                   {"-iV00s03.sap"},
                   "batchwav: -i V00s03.sap is a sample file: -i takes the folder that holds it: "
                   "give -i ."},
        // A sample file's name in another case is one still, where case is ignored.
        usage_case{{"InputDirIsASampleFileInAnotherCase"},
                   {"-i", "in/v00S03.SAP"},
                   "batchwav: -i in/v00S03.SAP is a sample file: -i takes the folder that holds "
                   "it: give -i in",
                   "",
                   "in/v00S03.SAP"},
        // -o's folder is no sample file's: it gets its own words.
        usage_case{{"OutputDirIsASampleFile"},
                   {"-o", "in/V00s03.sap", "in/"},
                   "batchwav: -o in/V00s03.sap: " + reason_for(ENOTDIR)},
        usage_case{{"InputDirAndEveryFile"},
                   input_dir_and_every_file("in/"),
                   "batchwav: -i is given " + std::to_string(table_files) +
                       " sample files, as a shell expands in/*.sap, but takes their folder: "
                       "give -i in"},
        // The folder whose name holds a space, split by the shell: the pieces are one folder.
        usage_case{{"InputDirSplitAtSpace"},
                   {"-i", "x/dev", "dump"},
                   "batchwav: the folder x/dev dump was split at its white space into separate "
                   "arguments: quote it, as in -i " +
                       quoted_for_shell("x/dev dump"),
                   "x/dev dump"},
        usage_case{{"InputDirSplitWithSeparator"},
                   {"-i", "x/dev", "dump/"},
                   "batchwav: the folder x/dev dump/ was split at its white space into separate "
                   "arguments: quote it, as in -i " +
                       quoted_for_shell("x/dev dump"),
                   "x/dev dump"},
        usage_case{{"InputDirWithEquals"},
                   {"-i=in"},
                   "batchwav: -i's folder =in begins with '=': write -i in or --input-dir=in; a "
                   "folder whose name begins with = is given as -i " +
                       std::string(testing_windows_build() ? ".\\" : "./") + "=in"},
        usage_case{{"OutputDirWithEquals"},
                   {"-o=in", "in/"},
                   "batchwav: -o's folder =in begins with '=': write -o in or --output-dir=in; a "
                   "folder whose name begins with = is given as -o " +
                       std::string(testing_windows_build() ? ".\\" : "./") + "=in"},
        // A shell expands ~ only at the start of a word, unquoted.
        usage_case{{"TildeAfterEquals"},
                   {"--input-dir=~/in"},
                   "batchwav: -i ~/in: the shell does not expand ~ after = or joined to an "
                   "option: write -i ~/in, with a space before the ~, or $HOME in its place"},
        usage_case{{"TildeJoined"},
                   {"-o~/out", "in/"},
                   "batchwav: -o ~/out: the shell does not expand ~ after = or joined to an "
                   "option: write -o ~/out, with a space before the ~, or $HOME in its place"},
        usage_case{{"TildeQuoted"},
                   {"-i", "~/in"},
                   "batchwav: -i ~/in begins with ~, which the shell did not expand (it was "
                   "quoted): leave the ~ outside the quotes, or write $HOME in its place"},
        // A ~ that names a file here is no ~ the shell left: the path goes through a file
        // (which Windows says only by not finding it).
        usage_case{{"TildeNamingAFile"},
                   {"-i", "~x/sub"},
                   "batchwav: -i ~x/sub: " + reason_for(testing_windows_build() ? ENOENT : ENOTDIR),
                   "",
                   "~x"},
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
    EXPECT_EQ(files_ending_in(dir / c.output, ".wav").size(), table_files);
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
        // A folder whose name begins with = is given with ./ in front.
        converting_case{{"InputDirBeginningWithEquals"}, {"-i", "./=x/"}, "./=x/", ""},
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
                        ignored_argument_line("more/")},
        converting_case{{"DashAfterPrefix"}, {"in/", "-"}, "in/", "", ignored_argument_line("-")},
        converting_case{{"OptionAfterEndOfOptions"},
                        {"--", "in/", "--", "-k"},
                        "in/",
                        "",
                        ignored_argument_line("--") + ignored_argument_line("-k")}),
    case_name<converting_case>);

// -l: the path of every sample file, one a line, in the order of the table; nothing opened.
struct list_case : labelled {
    std::vector<std::string> args;
    std::string prefix; // what each path begins with
    std::string err = "";
    std::string folder = ""; // made before the run
};

class ListOption : public ScratchDir, public ::testing::WithParamInterface<list_case> {};

TEST_P(ListOption, PrintsEveryInputPathInOrder) {
    const list_case &c = GetParam();
    std::string expected;
    for (const std::string &name : table_names()) {
        expected += c.prefix + name + ".sap\n";
    }
    if (!c.folder.empty()) {
        fs::create_directories(dir / c.folder);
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
                                ignored_argument_line("more/")},
                      list_case{{"IgnoredArgumentWithControlCharacter"},
                                {"-l", "./", "x\ny"},
                                "./",
                                "batchwav: ignoring 'x'$'\\n''y': the prefix is the first "
                                "argument that is no option\n"},
                      list_case{{"OptionAfterPrefix"}, {"samples/", "-l"}, "samples/"},
                      // A folder without its separator: the list is as asked, with a warning.
                      list_case{{"FolderWithoutSeparator"},
                                {"-l", "samples"},
                                "samples",
                                list_without_separator("samples"),
                                "samples"}),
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
    const bytes old_wav = own_form_wav({'o', 'l', 'd'}); // an earlier run's
    write_file(dir / "V00s01.wav", old_wav);
    make_earlier(dir / "V00s01.wav");
    std::string out;
    std::string err;
    std::vector<std::string> cannot;
    wav_fates fates; // the dry run names the WAV files it would write new or replace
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
            err += reason_line(input, reason_for(missing ? ENOENT : EISDIR)) +
                   (cannot.empty() ? c.first_hint : "");
            cannot.push_back(name);
        } else {
            out +=
                "checking " + input + " \nsize = " + std::to_string(table_sample(i).size()) + "\n";
            (i == 0 ? fates.replaced : fates.made).push_back(name);
        }
    }
    // It met V00s01.wav when it could check its sample file.
    err += dry_run_summary(cannot) + (cannot.empty() ? "" : c.err_tail) +
           (fates.replaced.empty() ? "" : wav_files_summary(fates, true));

    const batchwav_result result = run_batchwav(dir, c.args);

    EXPECT_EQ(result.exit_status, cannot.empty() ? 0 : 1);
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{"V00s01.wav"});
    EXPECT_EQ(read_file(dir / "V00s01.wav"), old_wav);
}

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
                     is_a_directory("samples"),
                     is_a_directory("samples"),
                     "samples"},
        // One file can be: the hint is not given again.
        dry_run_case{{"AllButTheLastCannotBe"},
                     {"-n", "samples"},
                     "samples",
                     std::vector<std::string>(table_names().begin(), table_names().end() - 1),
                     "",
                     is_a_directory("samples"),
                     "",
                     "samples"}),
    case_name<dry_run_case>);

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
                          "at byte 8); it is converted as raw samples all the same\n"
                          "batchwav: to make a sample file of it: batchwav -b, or sox -t wav "
                          "V00s02.sap -t raw -e signed-integer -b 8 -c 1 -r 22050 "
                          "V00s02.raw, then put that in its place\n");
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
    EXPECT_EQ(result.err, "batchwav: " + shown + "V00s01.sap': " + reason_for(ENOENT) + "\n" +
                              stopped_at_line(0) + "batchwav: the directory " + shown +
                              "' does not exist\n");
}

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
    return text + "batchwav: " + std::to_string(table_files - 2) + " of " +
           std::to_string(table_files) + " " +
           (dry ? "can be converted; 2 cannot" : "converted; 2 failed") +
           ":\nbatchwav:   V00s02 V94s03\n";
}

INSTANTIATE_TEST_SUITE_P(Runs, MergedStreams,
                         ::testing::Values(merged_case{{"KeepGoing"}, {"-k"}, merged_text(false)},
                                           merged_case{{"DryRun"}, {"-n"}, merged_text(true)}),
                         case_name<merged_case>);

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
