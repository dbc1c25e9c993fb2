// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// The commands that the way back's refusals suggest, run as typed: each makes of the refused
// file one that the way back takes, whose sample file is that of the same frames in a whole
// file. They are sox's, so the cases skip, saying so, where sox is not installed.

#include "back_support.h"
#include "test_support.h"

#include <algorithm>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace {

// A shell command run in `dir`; its exit status.
batchwav_result run_shell(const fs::path &dir, const std::string &command) {
    run_options options;
    options.command = {"/bin/sh"};
    return run_batchwav(dir, {"-c", command}, options);
}

// The command of the hint that follows the refusal on standard error `err`, as typed there.
std::string suggested_command(const std::string &err) {
    const std::string rewrite = "; if not, ";
    std::size_t start = err.find(rewrite);
    std::size_t end = std::string::npos;
    if (start != std::string::npos) {
        start += rewrite.size();
        end = err.find(" rewrites it whole", start);
    } else {
        for (const char *lead : {"batchwav reads: ", "are there: "}) {
            start = err.find(lead);
            if (start != std::string::npos) {
                start += std::string(lead).size();
                break;
            }
        }
        if (start == std::string::npos) {
            return "";
        }
        end = std::min(err.find('\n', start), err.find(" (sox clips", start));
    }
    return err.substr(start, end - start);
}

// The sample file the way back makes of dir/V00s01.wav, the rest of the table empty WAV files.
bytes sample_made_of(const fs::path &dir) {
    write_empty_wavs_after_first(dir, "", "");
    const batchwav_result result = run_batchwav(dir, {"-b"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return fs::exists(dir / "V00s01.sap") ? read_file(dir / "V00s01.sap") : bytes{};
}

// 16-bit stereo frames that vary.
bytes frames_16_stereo(std::size_t count) {
    bytes data;
    for (std::size_t i = 0; i < count * 2; ++i) {
        put_le16(data, static_cast<std::uint32_t>((i * 7919 + 13) % 65536));
    }
    return data;
}

// RIFF, WAVE, a fmt chunk with `fmt` as its body, then a data chunk that declares `declared`
// bytes and holds `data`.
void write_by_hand(const fs::path &wav, const bytes &fmt, std::uint32_t declared,
                   const bytes &data) {
    bytes file;
    put_text(file, "RIFF");
    put_le32(file, static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + data.size()));
    put_text(file, "WAVE");
    put_chunk(file, "fmt ", fmt);
    put_text(file, "data");
    put_le32(file, declared);
    file.insert(file.end(), data.begin(), data.end());
    write_file(wav, file);
}

// The first 30 bytes of an extensible fmt body of 16-bit stereo PCM: the GUID's first 6 only.
bytes extensible_of_30() {
    bytes fmt = pcm_fmt(2, 16);
    fmt[0] = 0xFE;
    fmt[1] = 0xFF;
    put_le16(fmt, 12); // the extension's size, as far as it goes
    put_le16(fmt, 16);
    put_le32(fmt, 0);
    put_le32(fmt, 1);
    put_le16(fmt, 0);
    return fmt;
}

// sox's 0.01 s of a tone in `format` (sox's words), written to a pipe or to the file itself.
std::string sox_tone(const std::string &format, bool through_a_pipe) {
    const std::string made = "sox -R -D -n -r 22050 " + format + " -t wav - synth 0.01 sine 440";
    return through_a_pipe ? made + " | cat > V00s01.wav" : made + " > V00s01.wav";
}

struct mend_case : labelled {
    // Writes the refused file into the folder, and the whole one.
    std::function<void(const fs::path &dir)> refused;
    std::function<void(const fs::path &dir)> whole;
};

class SuggestedCommand : public ScratchDir, public ::testing::WithParamInterface<mend_case> {};

TEST_P(SuggestedCommand, WorksAsTyped) {
    if (testing_windows_build()) {
        GTEST_SKIP() << "the commands run in a POSIX shell here; this row is the native suite's";
    }
    if (run_shell(dir, "command -v sox").exit_status != 0) {
        GTEST_SKIP() << "sox is not installed (scripts/install-packages sox installs it)";
    }
    const mend_case &c = GetParam();
    fs::create_directory(dir / "refused");
    fs::create_directory(dir / "whole");
    c.refused(dir / "refused");
    c.whole(dir / "whole");
    const batchwav_result refused = run_batchwav(dir / "refused", {"-b"});
    ASSERT_EQ(refused.exit_status, 1);
    const std::string command = suggested_command(refused.err);
    ASSERT_NE(command, "") << refused.err;

    const batchwav_result mended = run_shell(dir / "refused", command);

    ASSERT_EQ(mended.exit_status, 0) << command << "\n" << mended.err;
    const bytes want = sample_made_of(dir / "whole");
    EXPECT_NE(want, bytes{});
    EXPECT_EQ(sample_made_of(dir / "refused"), want) << command;
}

INSTANTIATE_TEST_SUITE_P(
    Files, SuggestedCommand,
    ::testing::Values(
        mend_case{{"WrongBlockAlign"},
                  [](const fs::path &dir) {
                      bytes fmt = pcm_fmt(2, 16);
                      fmt[12] = 8;
                      write_by_hand(dir / "V00s01.wav", fmt, 400, frames_16_stereo(100));
                  },
                  [](const fs::path &dir) {
                      write_by_hand(dir / "V00s01.wav", pcm_fmt(2, 16), 400, frames_16_stereo(100));
                  }},
        mend_case{{"ExtensibleFmtOf30Bytes"},
                  [](const fs::path &dir) {
                      write_by_hand(dir / "V00s01.wav", extensible_of_30(), 400,
                                    frames_16_stereo(100));
                  },
                  [](const fs::path &dir) {
                      write_by_hand(dir / "V00s01.wav", pcm_fmt(2, 16), 400, frames_16_stereo(100));
                  }},
        // A download cut short, inside a frame: the frames there are kept.
        mend_case{{"CutShort"},
                  [](const fs::path &dir) {
                      bytes data = frames_16_stereo(100);
                      data.resize(203);
                      write_by_hand(dir / "V00s01.wav", pcm_fmt(2, 16), 400, data);
                  },
                  [](const fs::path &dir) {
                      bytes data = frames_16_stereo(100);
                      data.resize(200);
                      write_by_hand(dir / "V00s01.wav", pcm_fmt(2, 16), 200, data);
                  }},
        mend_case{{"SoxPipeOfThreeFloatChannels"},
                  [](const fs::path &dir) {
                      run_shell(dir, sox_tone("-c 3 -e floating-point -b 32", true));
                  },
                  [](const fs::path &dir) {
                      run_shell(dir, sox_tone("-c 3 -e floating-point -b 32", false));
                  }},
        mend_case{{"SoxPipeOfSix24BitChannels"},
                  [](const fs::path &dir) { run_shell(dir, sox_tone("-c 6 -b 24", true)); },
                  [](const fs::path &dir) { run_shell(dir, sox_tone("-c 6 -b 24", false)); }},
        mend_case{{"SoxPipeOf24BitMono"},
                  [](const fs::path &dir) { run_shell(dir, sox_tone("-c 1 -b 24", true)); },
                  [](const fs::path &dir) { run_shell(dir, sox_tone("-c 1 -b 24", false)); }}),
    case_name<mend_case>);

} // namespace
