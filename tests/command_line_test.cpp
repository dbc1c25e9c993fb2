// The options, and what standard error tells a person whose run failed.

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// An option converts nothing, even with every sample file in place.
struct option_case {
    const char *label;
    std::vector<std::string> args;
    std::vector<std::string> out_holds; // texts that standard output must contain
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const option_case &c, std::ostream *os) {
    *os << c.label;
}

class HelpOption : public ScratchDir, public ::testing::WithParamInterface<option_case> {};

TEST_P(HelpOption, ShowsUsageAndConvertsNothing) {
    const option_case &c = GetParam();
    write_table_samples(dir);

    const batchwav_result result = run_batchwav(dir, c.args);

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    for (const std::string &text : c.out_holds) {
        EXPECT_NE(result.out.find(text), std::string::npos) << text << " not in:\n" << result.out;
    }
    EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{});
}

const std::vector<std::string> usage_texts = {"Usage: batchwav [PREFIX]\n",
                                              "trailing separator",
                                              "current directory",
                                              "--version",
                                              "Exit status: 0",
                                              "man batchwav"};

INSTANTIATE_TEST_SUITE_P(
    FirstArguments, HelpOption,
    ::testing::Values(option_case{"Help", {"--help"}, usage_texts},
                      option_case{"ShortHelp", {"-h"}, usage_texts},
                      option_case{"HelpWithMoreArguments", {"--help", "in/"}, usage_texts}),
    [](const ::testing::TestParamInfo<option_case> &info) { return info.param.label; });

using VersionOption = ScratchDir;

TEST_F(VersionOption, IsOneLineAndConvertsNothing) {
    write_table_samples(dir);

    const batchwav_result result = run_batchwav(dir, {"--version"});

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "batchwav " BATCHWAV_VERSION "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{});
}

// Only the whole first argument is an option: anything else is a prefix, as ever.
struct not_an_option_case {
    const char *label;
    std::vector<std::string> args;
    std::string prefix;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const not_an_option_case &c, std::ostream *os) {
    *os << c.label;
}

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
    ::testing::Values(not_an_option_case{"DirectoryNamedLikeAnOption", {"./--help/"}, "./--help/"},
                      not_an_option_case{"OptionAfterWhiteSpace", {" --version"}, "--version"},
                      not_an_option_case{"OptionAsSecondArgument", {"in/", "--help"}, "in/"},
                      not_an_option_case{"OtherSpelling", {"-help"}, "-help"}),
    [](const ::testing::TestParamInfo<not_an_option_case> &info) { return info.param.label; });

// What standard error adds to a failure: the reason, how far the batch came and at most one
// hint. Standard output is the same as without it.
struct explained_case {
    const char *label;
    std::string samples_in; // the directory that holds the samples
    std::string argument;
    std::string hint; // the last line on standard error, if any
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const explained_case &c, std::ostream *os) {
    *os << c.label;
}

class MissingFirstFile : public ScratchDir, public ::testing::WithParamInterface<explained_case> {};

TEST_P(MissingFirstFile, IsExplained) {
    const explained_case &c = GetParam();
    write_table_samples(dir / c.samples_in);
    fs::create_directories(dir / "samples");
    const std::string input = c.argument + "V00s01.sap";

    const batchwav_result result = run_batchwav(dir, {c.argument});

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, read_error_report(input));
    EXPECT_EQ(result.err, missing_explained(input, 0) + c.hint);
}

INSTANTIATE_TEST_SUITE_P(
    Prefixes, MissingFirstFile,
    ::testing::Values(
        explained_case{"DirectoryWithoutSeparator", "samples", "samples",
                       "batchwav: samples is a directory: give samples/ to read the files "
                       "inside it\n"},
        // The prefix is a directory as meant, without the files: no hint would help.
        explained_case{"DirectoryWithSeparator", "elsewhere", "samples/", ""},
        explained_case{"NoDirectory", "", "V", ""}),
    [](const ::testing::TestParamInfo<explained_case> &info) { return info.param.label; });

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

} // namespace
