// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// The mistakes of cmd's users, each typed in cmd as they type it, and the words that fit it:
// a sample file given to -i in another case, a wildcard that cmd leaves, a missing drive, a
// \\?\ path with forward slashes, the \" that makes one argument of the rest of the line, and
// a folder of no sample files given without its separator. They run only against the Windows
// build under Wine.

#include "back_support.h"
#include "expected_text.h"
#include "test_support.h"
#include "windows_support.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A line typed in cmd, in the scratch directory's folder wav\ (empty\ beside it holds no
// file, samples\ the table): <dir> stands for the scratch directory's Windows path, in the
// line and in what the converter writes, and <drive> for a drive letter that Wine maps to
// nothing.
struct typed_case : labelled {
    const char *typed;
    int exit_status;
    std::string out;
    std::string err;
};

class CmdMistakes : public ScratchDir, public ::testing::WithParamInterface<typed_case> {};

// Wine's drives are the links of its prefix's dosdevices folder: the first letter from Q on
// that has none; empty when every one has.
std::string unmapped_drive() {
    const char *prefix = std::getenv("WINEPREFIX");
    const char *home = std::getenv("HOME");
    const fs::path devices = prefix != nullptr && *prefix != '\0' ? fs::path(prefix) / "dosdevices"
                             : home != nullptr ? fs::path(home) / ".wine" / "dosdevices"
                                               : fs::path();
    for (char letter = 'q'; letter <= 'y'; ++letter) {
        std::error_code error;
        if (!fs::exists(fs::symlink_status(devices / (std::string(1, letter) + ":"), error))) {
            return std::string(1, static_cast<char>(letter - 'a' + 'A')) + ":";
        }
    }
    return "";
}

// Run as `cmd /c LINE`, the line reaching cmd through a variable that it expands, since Wine
// would quote it as a Unix argument.
TEST_P(CmdMistakes, GetTheWordsThatFit) {
    SKIP_UNLESS_WINDOWS();
    const typed_case &c = GetParam();
    write_table_samples(dir, "samples/");
    fs::create_directories(dir / "wav");
    fs::create_directories(dir / "empty");
    fs::create_directories(dir / "old,samples");
    const std::string drive = unmapped_drive();
    if (drive.empty()) {
        GTEST_SKIP() << "Wine maps every drive letter from Q: to Y: here";
    }
    const auto filled = [&](const std::string &text) {
        std::string with_drive = with_dir(text, windows_path(dir));
        for (std::size_t at = with_drive.find("<drive>"); at != std::string::npos;
             at = with_drive.find("<drive>", at)) {
            with_drive.replace(at, 7, drive);
        }
        return with_drive;
    };
    run_options options;
    options.command = wine_loader();
    options.command.emplace_back("cmd");
    options.command.emplace_back("/c");
    options.environment = {"BATCHWAV_TEST_LINE=" + converter_for_windows() + " " + filled(c.typed)};
    options.deadline = std::chrono::seconds(60);

    const batchwav_result result = run_batchwav(dir / "wav", {"%BATCHWAV_TEST_LINE%"}, options);

    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(result.out, filled(c.out));
    EXPECT_EQ(result.err, filled(c.err));
    EXPECT_EQ(files_ending_in(dir / "wav", ".wav"), std::vector<std::string>{});
}

// A usage error: its line, then where to look.
typed_case refused(const char *name, const char *typed, const std::string &line) {
    return {{name}, typed, 2, "", line + "\n" + try_help};
}

// The first sample file failed, for the `reason`: its hint follows.
typed_case first_failed(const char *name, const char *typed, const std::string &input,
                        const std::string &reason, const std::string &hint) {
    return {{name}, typed, 1, read_error_report(input), stop_explained(input, reason, 0) + hint};
}

// A dry run of a prefix that reads none of the sample files: each one's lines, the first one's
// hint, and the summary, with that hint again, since every file failed.
typed_case none_there(const char *name, const char *typed, const std::string &prefix,
                      const std::string &hint) {
    typed_case c{{name}, typed, 1, "", ""};
    for (const std::string &sample : table_names()) {
        const std::string input = prefix + sample + ".sap";
        c.out += read_error_report(input);
        c.err += reason_line(input, reason_for(ENOENT)) + (c.err.empty() ? hint : "");
    }
    c.err += dry_run_summary(table_names()) + hint;
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Typed, CmdMistakes,
    ::testing::Values(
        // The file system ignores case: the sample file is found in any case.
        refused("SampleFileInAnotherCase", R"(-i ..\samples\v00s01.SAP)",
                R"(batchwav: -i ..\samples\v00s01.SAP is a sample file: -i takes the folder )"
                R"(that holds it: give -i ..\samples)"),
        // cmd expands no wildcard: the folder before it is the one to give.
        refused("WildcardInInputDir", R"(-i ..\samples\*.sap)",
                R"(batchwav: -i ..\samples\*.sap holds a wildcard (*), which cmd does not )"
                R"(expand: -i takes the folder of the sample files: give -i ..\samples)"),
        refused("QuestionMarkInInputDir", R"(-i <dir>\samples\V00s0?.sap)",
                R"(batchwav: -i <dir>\samples\V00s0?.sap holds a wildcard (?), which cmd does )"
                R"(not expand: -i takes the folder of the sample files: give -i <dir>\samples)"),
        first_failed("WildcardInPrefix", R"(..\samples\*.sap)", R"(..\samples\*.sapV00s01.sap)",
                     windows_system_reason("ERROR_INVALID_NAME"),
                     R"(batchwav: the prefix ..\samples\*.sap holds a wildcard (*), which cmd )"
                     R"(does not expand: give the folder of the sample files, -i ..\samples)"
                     "\n"),
        // In the folder of the sample files: the folder to give is this one.
        first_failed("WildcardWithoutFolder", "*.sap", "*.sapV00s01.sap",
                     windows_system_reason("ERROR_INVALID_NAME"),
                     "batchwav: the prefix *.sap holds a wildcard (*), which cmd does not expand: "
                     "give the folder of the sample files, -i .\n"),
        // A folder named without its separator, quoted for cmd: the backslash before the
        // closing quote doubled, so that it does not escape the quote.
        first_failed("FolderQuotedWithItsSeparator", R"(..\old,samples)",
                     R"(..\old,samplesV00s01.sap)", reason_for(ENOENT),
                     R"(batchwav: ..\old,samples is a directory: give "..\old,samples\\" to )"
                     R"(read the files inside it)"
                     "\n"),
        // An escaped backslash (\\) before the \" that kept the quote: the folder typed is the
        // one before all of them.
        first_failed("EscapedBackslashBeforeQuote", R"("..\samples\\\")",
                     R"(..\samples\"V00s01.sap)", windows_system_reason("ERROR_INVALID_NAME"),
                     R"(batchwav: the prefix ..\samples\" ends in a quote, which no Windows name )"
                     R"(can: in "..\samples\" the backslash kept the closing quote as part of the )"
                     R"(name; type "..\samples\\" (the last backslash doubled) or, without )"
                     R"(quotes, ..\samples\)"
                     "\n"),
        first_failed("EscapedBackslashSwallowed", R"("..\samples\\\" -k)",
                     R"(..\samples\"V00s01.sap)", windows_system_reason("ERROR_INVALID_NAME"),
                     R"(batchwav: the prefix ..\samples\" holds a quote ("), which no Windows )"
                     R"(name can: in "..\samples\" the backslash kept the closing quote, and )"
                     R"(with it the rest of the line, -k, as part of the argument; type )"
                     R"("..\samples\\" -k (the last backslash doubled) or, without quotes, )"
                     R"(..\samples\ -k)"
                     "\n"),
        // A drive that is not there is no missing directory.
        refused("MissingDriveOfInputDir", R"(-i <drive>\samples)",
                R"(batchwav: -i <drive>\samples: the drive <drive> does not exist)"),
        refused("MissingDriveOfOutputDir", R"(-o <drive>\wav ..\samples\)",
                R"(batchwav: -o <drive>\wav: the drive <drive> does not exist)"),
        first_failed("MissingDriveOfPrefix", R"(<drive>\samples\)", R"(<drive>\samples\V00s01.sap)",
                     reason_for(ENOENT), "batchwav: the drive <drive> does not exist\n"),
        // \" before a closing quote in the middle of the line: the rest of the line went into
        // the folder, named with the option as typed, and the line that works.
        refused("SwallowedByInputDir", R"(-i "..\my samples\" -o out)",
                R"(batchwav: -i ..\my samples" -o out holds a quote ("), which no Windows name )"
                R"(can: in -i "..\my samples\" the backslash kept the closing quote, and with )"
                R"(it the rest of the line, -o out, as part of the folder; type )"
                R"(-i "..\my samples" -o out)"),
        refused("SwallowedByInputDirJoined", R"("--input-dir=..\samples\" -o out)",
                R"(batchwav: --input-dir=..\samples" -o out holds a quote ("), which no )"
                R"(Windows name can: in --input-dir="..\samples\" the backslash kept the )"
                R"(closing quote, and with it the rest of the line, -o out, as part of the )"
                R"(folder; type --input-dir="..\samples" -o out)"),
        refused("SwallowedByOutputDir", R"(-o "<dir>\wav\" ..\samples\)",
                R"(batchwav: -o <dir>\wav" ..\samples\ holds a quote ("), which no Windows )"
                R"(name can: in -o "<dir>\wav\" the backslash kept the closing quote, and with )"
                R"(it the rest of the line, ..\samples\, as part of the folder; type )"
                R"(-o "<dir>\wav" ..\samples\)"),
        refused("SwallowedByOutputDirJoined", R"(--output-dir="..\wav\" ..\samples\)",
                R"(batchwav: --output-dir=..\wav" ..\samples\ holds a quote ("), which no )"
                R"(Windows name can: in --output-dir="..\wav\" the backslash kept the closing )"
                R"(quote, and with it the rest of the line, ..\samples\, as part of the )"
                R"(folder; type --output-dir="..\wav" ..\samples\)"),
        first_failed("SwallowedByPrefix", R"("..\samples\" -k)", R"(..\samples"V00s01.sap)",
                     windows_system_reason("ERROR_INVALID_NAME"),
                     R"(batchwav: the prefix ..\samples" holds a quote ("), which no Windows )"
                     R"(name can: in "..\samples\" the backslash kept the closing quote, and )"
                     R"(with it the rest of the line, -k, as part of the argument; type )"
                     R"("..\samples\\" -k (the last backslash doubled) or, without quotes, )"
                     R"(..\samples\ -k)"
                     "\n"),
        first_failed("SwallowedByPrefixWithSpace", R"("..\my samples\" -k)", R"(..\myV00s01.sap)",
                     reason_for(ENOENT),
                     R"(batchwav: in "..\my samples\" the backslash kept the closing quote, and )"
                     R"(with it the rest of the line, -k, as part of the prefix, which ends at )"
                     R"(white space: type -i "..\my samples" -k)"
                     "\n"),
        // \\?\ takes the path as it is: no '/' separates, no .. goes up.
        first_failed("ExtendedPathWithDotDot", R"(\\?\<dir>\wav\..\samples\)",
                     R"(\\?\<dir>\wav\..\samples\V00s01.sap)",
                     windows_system_reason("ERROR_INVALID_NAME"),
                     R"(batchwav: the prefix \\?\<dir>\wav\..\samples\ begins with \\?\, )"
                     R"(which hands the path to the file system as it is: there '/' is no )"
                     R"(separator and . and .. name no folder; give \\?\<dir>\samples\)"
                     "\n"),
        first_failed("ExtendedPathWithForwardSlashes", R"(\\?\<dir>/samples/)",
                     R"(\\?\<dir>/samples/V00s01.sap)", windows_system_reason("ERROR_INVALID_NAME"),
                     R"(batchwav: the prefix \\?\<dir>/samples/ begins with \\?\, which hands )"
                     R"(the path to the file system as it is: there '/' is no separator and . and )"
                     R"(.. name no folder; give \\?\<dir>\samples\)"
                     "\n"),
        // A switch as other Windows programs take them: the option that begins with -, or
        // that there is none; read as the prefix only where a folder of its name is.
        refused("SwitchForOption", R"(/n <dir>\samples\)",
                "batchwav: /n: options begin with - here: -n"),
        refused("SwitchInCapitals", R"(/N ..\samples\)",
                "batchwav: /N: options begin with - here: -n"),
        refused("SwitchForLongOption", R"(/keep ..\samples\)",
                "batchwav: /keep: options begin with - here: --keep-going"),
        refused("SwitchWithValue", R"(/o:..\wav ..\samples\)",
                R"(batchwav: /o:..\wav: options begin with - here: -o)"),
        refused("SwitchAfterPrefix", R"(..\samples\ /k)",
                "batchwav: /k: options begin with - here: -k"),
        refused("SwitchOfNoOption", "/x",
                "batchwav: /x: options begin with - here, and batchwav has no option -x"),
        refused("LongSwitchOfNoOption", "/recurse",
                "batchwav: /recurse: options begin with - here, and batchwav has no option "
                "--recurse"),
        first_failed("SwitchThatIsAFolder", "/usr", "/usrV00s01.sap", reason_for(ENOENT),
                     is_a_directory("/usr", "/")),
        // -i=DIR: an absolute folder has no name that begins with =; a relative one is given
        // after .\ as cmd writes it.
        refused("EqualsBeforeAbsoluteFolder", R"(-i=<dir>\samples)",
                R"(batchwav: -i's folder =<dir>\samples begins with '=': write )"
                R"(-i <dir>\samples or --input-dir=<dir>\samples)"),
        refused("EqualsBeforeRelativeFolder", R"(-o=out ..\samples\)",
                R"(batchwav: -o's folder =out begins with '=': write -o out or )"
                R"(--output-dir=out; a folder whose name begins with = is given as -o .\=out)"),
        // A folder given without its separator that holds no sample file: the separator would
        // not help, and for . would name the same folder.
        none_there("CurrentFolderOfNoSampleFiles", "-n .", ".",
                   "batchwav: . holds no sample files\n"),
        first_failed("ExtendedPathWithSlashes", R"(\\?\<dir>/samples/)",
                     R"(\\?\<dir>/samples/V00s01.sap)", windows_system_reason("ERROR_INVALID_NAME"),
                     R"(batchwav: the prefix \\?\<dir>/samples/ begins with \\?\, which )"
                     R"(hands the path to the file system as it is: there '/' is no separator )"
                     R"(and . and .. name no folder; give \\?\<dir>\samples\)"
                     "\n")),
    case_name<typed_case>);

} // namespace

namespace {

// A dry run of the way back names the folder the new sample files would go to by its path, not
// as ., and each size of a KB or more as Explorer shows it beside its bytes: here a file of 7500
// bytes for each entry of the table, counted in the folder's clusters.
using DryRunRoom = ScratchDir;

TEST_F(DryRunRoom, IsSaidAsExplorerSaysIt) {
    SKIP_UNLESS_WINDOWS();
    for (const std::string &name : table_names()) {
        write_wav8(dir / (name + ".wav"), bytes(7500, 0x40));
    }

    const batchwav_result result = run_batchwav(dir, {"-b", "-n"});

    EXPECT_EQ(result.exit_status, 0);
    const std::regex room("batchwav: the new sample files need ([0-9]+) blocks of ([0-9]+) "
                          "bytes( \\([0-9. KMGTPB]+\\))? beside the old ones; (.*) has ([0-9]+) "
                          "blocks( \\([0-9. KMGTPB]+\\))? free\n");
    std::smatch said;
    ASSERT_TRUE(std::regex_search(result.err, said, room)) << result.err;
    const std::uintmax_t block = std::stoull(said[2].str());
    const std::uintmax_t blocks = std::stoull(said[1].str());
    EXPECT_EQ(blocks, table_files * ((7500 + block - 1) / block));
    EXPECT_EQ(said[3].str(), explorer_size(blocks * block));
    EXPECT_EQ(said[4].str(), windows_path(fs::canonical(dir)));
    EXPECT_EQ(said[6].str(), explorer_size(std::stoull(said[5].str()) * block));
}

} // namespace
