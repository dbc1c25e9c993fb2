// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// --sheet=FILE on the way back: the page's audio elements find the WAV files the sample files
// came from, wherever the folders are, through the built converter.

#include "sheet_support.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

struct url_case : labelled {
    const char *run_in;         // where the converter runs, in the scratch directory
    const char *wav_folder;     // where the WAV files are, in the scratch directory
    std::string input_dir;      // -i, as given; "@" stands for the scratch directory's path
    std::string output_dir;     // -o, as given (null: the current directory, ""); "@" as above,
                                // and the folder of --sheet=FILE's FILE, sheet.html
    const char *sheet_folder;   // where the page lands, in the scratch directory
    std::string expected_src;   // of V00s02's audio element
    const char *not_on_windows; // why the case cannot run against a Windows build; null: it can
};

std::string with_scratch(const std::string &text, const fs::path &dir) {
    return !text.empty() && text[0] == '@' ? dir.string() + text.substr(1) : text;
}

class SheetUrl : public ScratchDir, public ::testing::WithParamInterface<url_case> {};

} // namespace

// The way back's audio elements find the WAV files the sample files came from, wherever the
// two folders and the page are, by a URL relative to the page: each byte but the unreserved
// ones percent-encoded.
TEST_P(SheetUrl, LeadsToTheWavFile) {
    const url_case &c = GetParam();
    if (c.not_on_windows != nullptr) {
        SKIP_ON_WINDOWS(c.not_on_windows);
    }
    write_table_samples(dir / "in");
    fs::create_directories(dir / c.wav_folder);
    fs::create_directories(dir / c.run_in);
    fs::create_directories(dir / c.sheet_folder);
    ASSERT_EQ(run_batchwav(dir / c.wav_folder, {"-i", (dir / "in").string()}).exit_status, 0);
    const std::string output_dir = with_scratch(c.output_dir, dir);
    const std::string page = output_dir.empty() ? "sheet.html" : output_dir + "/sheet.html";
    std::vector<std::string> args = {"-b", "--sheet=" + page, "-i", with_scratch(c.input_dir, dir)};
    if (!c.output_dir.empty()) {
        args.insert(args.end(), {"-o", output_dir});
    }
    const batchwav_result result = run_batchwav(dir / c.run_in, args);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const std::string card = card_of(text_of(dir / c.sheet_folder / "sheet.html"), "V00s02");
    EXPECT_EQ(attribute_of(card, "src"), c.expected_src);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, SheetUrl,
    ::testing::Values(
        url_case{{"Beside"}, ".", "wav", "wav", "out", "out", "../wav/V00s02.wav", nullptr},
        url_case{{"Awkward"},
                 ".",
                 "wav dir #?%\"'<\xff",
                 "wav dir #?%\"'<\xff",
                 "out",
                 "out",
                 "../wav%20dir%20%23%3F%25%22%27%3C%FF/V00s02.wav",
                 "no Windows name holds \" < or a byte that is not UTF-8"},
        url_case{{"SpacesHashPercent"},
                 ".",
                 "my wav #1 100%",
                 "my wav #1 100%",
                 "out dir",
                 "out dir",
                 "../my%20wav%20%231%20100%25/V00s02.wav",
                 nullptr},
        url_case{{"Unreserved"},
                 ".",
                 "A-z_0.9~",
                 "A-z_0.9~",
                 "out",
                 "out",
                 "../A-z_0.9~/V00s02.wav",
                 nullptr},
        url_case{{"InTheCurrentDirectory"},
                 "here",
                 "wav",
                 "../wav",
                 "",
                 "here",
                 "../wav/V00s02.wav",
                 nullptr},
        url_case{{"OutputInsideInput"},
                 ".",
                 "wav",
                 "wav",
                 "wav/back",
                 "wav/back",
                 "../V00s02.wav",
                 nullptr},
        url_case{{"InputInsideOutput"},
                 ".",
                 "out/wav",
                 "out/wav",
                 "out",
                 "out",
                 "wav/V00s02.wav",
                 nullptr},
        url_case{
            {"OutputAbove"}, "a", "a/wav", "wav", "../out", "out", "../a/wav/V00s02.wav", nullptr},
        // Each folder of the page's that the WAV files' path does not share is climbed.
        url_case{{"OutputDeeper"},
                 ".",
                 "wav",
                 "wav",
                 "out/a/b",
                 "out/a/b",
                 "../../../wav/V00s02.wav",
                 nullptr},
        url_case{{"BothDeeper"},
                 ".",
                 "x/y/wav",
                 "x/y/wav",
                 "x/out/deep",
                 "x/out/deep",
                 "../../y/wav/V00s02.wav",
                 nullptr},
        url_case{{"DotsInPaths"},
                 ".",
                 "wav",
                 "./wav/../wav/",
                 "./out/.",
                 "out",
                 "../wav/V00s02.wav",
                 nullptr},
        url_case{
            {"OutputAbsolute"},
            ".",
            "wav",
            "wav",
            "@/out",
            "out",
            "../wav/V00s02.wav",
            "the suite's absolute paths are POSIX ones, which Wine takes from the current drive"},
        url_case{
            {"InputAbsolute"},
            ".",
            "wav",
            "@/wav",
            "out",
            "out",
            "../wav/V00s02.wav",
            "the suite's absolute paths are POSIX ones, which Wine takes from the current drive"}),
    case_name<url_case>);
