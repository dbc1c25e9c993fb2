// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// One file's conversion, from the side of the sample file read: its size at the limit and
// beyond, inputs that are no regular file, a link, and an input changed while it is converted
// (rewritten during the copy, or changed between the counting pass and the copy). Each test
// puts only V00s01.sap in place, so after converting it the batch stops at the missing
// V00s02.sap.

#include "expected_text.h"
#include "forward_support.h"
#include "test_support.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A writer cuts the sample file to nothing and writes it back (as cp over it does) while the
// copy runs. The converter is held between the reads of its copy: its WAV file is a FIFO that
// the test reads at its own pace, and the write of a block waits until the test has read most
// of it. After the read that found the input cut, nothing more is read: what the writer put
// back would land at the wrong place.
using InputRewrittenDuringCopy = ScratchDir;

TEST_F(InputRewrittenDuringCopy, IsNotReadOnAfterTheCut) {
    SKIP_ON_WINDOWS(no_fifos);
    const std::size_t block = std::size_t{1} << 20U; // the converter's reads
    const bytes sample = counting_bytes(3 * block);
    write_file(dir / "V00s01.sap", sample);
    make_fifo(dir / "V00s01.wav");
    const int fifo = open((dir / "V00s01.wav").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fifo, 0) << std::strerror(errno);
    running_batchwav run = start_batchwav(dir, {});

    bytes received;
    // The first bytes leave after the copy's first read; its second waits for this reader.
    EXPECT_TRUE(read_fifo_until(fifo, received, 1, run.deadline));
    fs::resize_file(dir / "V00s01.sap", 0);
    // A byte of the second block: its read has found the input cut.
    EXPECT_TRUE(read_fifo_until(fifo, received, 44 + block + 1, run.deadline));
    write_file(dir / "V00s01.sap", sample);
    EXPECT_TRUE(read_fifo_until(fifo, received, 0, run.deadline));
    close(fifo);
    const batchwav_result result = finish_batchwav(run);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, report_until_writing(3 * block) + "file read errror V00s01.sap\n");
    EXPECT_EQ(result.err, stop_explained("V00s01.sap",
                                         "shrank while being converted (1048576 of 3145728 "
                                         "bytes left); the rest is silence",
                                         0));
    bytes heard(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(block));
    heard.resize(3 * block, 0x00); // signed 0 is silence, 0x80 in the WAV file
    write_file(dir / "received.data", received);
    EXPECT_TRUE(wav_holds(dir / "received.data", heard));
}

// The largest input is 2^31 - 37 bytes: one more and the RIFF size byte_count + 36 no longer
// fits a signed 32-bit number. Sparse files cost no disk, and the WAV file that the largest
// one makes goes to /dev/null.
using SizeLimit = ScratchDir;

TEST_F(SizeLimit, LargestInputConverts) {
    write_sparse_sample(dir / "V00s01.sap", largest_input);
    fs::create_symlink("/dev/null", dir / "V00s01.wav");
    run_options options;
    // 4 GiB of reading and 2 of writing, which take a while under qemu.
    options.deadline = std::chrono::seconds(240);

    const batchwav_result result = run_batchwav(dir, {}, options);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, first_converted(largest_input));
    EXPECT_EQ(result.err, second_missing);
}

// Refused once counted past the limit, before any output, whatever the host's word size.
struct too_large_case : labelled {
    std::uintmax_t size;
};

class TooLarge : public ScratchDir, public ::testing::WithParamInterface<too_large_case> {};

TEST_P(TooLarge, IsRefusedBeforeAnyOutput) {
    write_sparse_sample(dir / "V00s01.sap", GetParam().size);
    run_options options;
    options.deadline = std::chrono::seconds(120); // two GiB of reading, under qemu too

    const batchwav_result result = run_batchwav(dir, {}, options);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "checking V00s01.sap \nfile too large V00s01.sap\n");
    EXPECT_EQ(result.err,
              stop_explained("V00s01.sap", "larger than the limit of 2147483611 bytes", 0));
    EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Sizes, TooLarge,
                         ::testing::Values(too_large_case{{"OneByteMore"}, largest_input + 1},
                                           // Beyond 32-bit file offsets.
                                           too_large_case{{"ThreeGibibytes"},
                                                          std::uintmax_t{3} << 30U}),
                         case_name<too_large_case>);

// Only a regular file reads the same twice. Anything else is refused at its first open,
// before the size is reported and before an existing WAV file is touched.
struct irregular_case : labelled {
    std::function<void(const fs::path &sample)> make;
    std::string reason;
    const char *not_on_windows = nullptr; // why the case cannot apply there
    std::string windows_reason = "";      // what Wine says instead, when it differs
};

class IrregularInput : public ScratchDir, public ::testing::WithParamInterface<irregular_case> {};

TEST_P(IrregularInput, IsAReadErrorBeforeAnyOutput) {
    const irregular_case &c = GetParam();
    if (c.not_on_windows != nullptr) {
        SKIP_ON_WINDOWS(c.not_on_windows);
    }
    c.make(dir / "V00s01.sap");
    SKIP_IF_TARGET_MISSING(dir / "V00s01.sap");
    const bytes old_wav(100, 0x55);
    write_file(dir / "V00s01.wav", old_wav);
    // The "Fifo" case gets a writer that never finishes, so reading it to its end would never
    // end; "FifoWithoutWriter" would wait forever in a blocking open.
    const int writer = c.label == std::string("Fifo")
                           ? open((dir / "V00s01.sap").c_str(), O_RDWR | O_NONBLOCK)
                           : -1;

    const batchwav_result result = run_batchwav(dir);

    if (writer >= 0) {
        close(writer);
    }
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, read_error_report("V00s01.sap"));
    const std::string &reason =
        !c.windows_reason.empty() && testing_windows_build() ? c.windows_reason : c.reason;
    EXPECT_EQ(result.err, stop_explained("V00s01.sap", reason, 0));
    EXPECT_EQ(read_file(dir / "V00s01.wav"), old_wav);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, IrregularInput,
    ::testing::Values(
        irregular_case{{"Fifo"}, make_fifo, "Not a regular file", no_fifos},
        irregular_case{{"FifoWithoutWriter"}, make_fifo, "Not a regular file", no_fifos},
        // Read to its end at once, so the count would be 0 and the samples lost.
        irregular_case{{"LinkToCharacterDevice"},
                       [](const fs::path &s) { fs::create_symlink("/dev/null", s); },
                       "Not a regular file"},
        // Endless: the count would stop at the size limit, not at its end.
        irregular_case{{"EndlessDevice"},
                       [](const fs::path &s) { fs::create_symlink("/dev/zero", s); },
                       "Not a regular file"},
        irregular_case{
            {"Directory"}, [](const fs::path &s) { fs::create_directory(s); }, reason_for(EISDIR)},
        // A regular file whose every read fails: the count must not pass for an empty file.
        irregular_case{{"ReadFails"},
                       [](const fs::path &s) { fs::create_symlink("/proc/self/mem", s); },
                       reason_for(EIO),
                       nullptr,
                       wine_reason}),
    case_name<irregular_case>);

using LinkedInput = ScratchDir;

TEST_F(LinkedInput, IsFollowedToItsRegularFile) {
    const bytes sample = {0x00, 0x7F, 0x80, 0xFF};
    write_file(dir / "real.sap", sample);
    fs::create_symlink("real.sap", dir / "V00s01.sap");

    const batchwav_result result = run_batchwav(dir);

    EXPECT_EQ(result.out, first_converted(sample.size()));
    EXPECT_TRUE(wav_holds(dir / "V00s01.wav", sample));
}

// The input changes between the counting pass and the copy. The converter is held between
// them: once the count has closed the input (inotify tells), its report pipe has no room for
// the "size" line, so it waits there until the change is made and the test reads on.
struct changed_input_case : labelled {
    std::function<void(const fs::path &sample)> change;
    std::string report_tail; // after "writing V00s01.wav ..."
    std::string err;
    std::optional<bytes> wav; // what V00s01.wav holds afterwards; none: it is gone
    const char *not_on_windows = nullptr;
    std::string windows_err = ""; // what Wine says instead, when it differs
};

class InputChangedBetweenPasses : public ScratchDir,
                                  public ::testing::WithParamInterface<changed_input_case> {};

const bytes earlier_wav = own_form_wav(bytes(56, 0x55)); // 100 bytes, an earlier run's

TEST_P(InputChangedBetweenPasses, LeavesNoWavFileThatLies) {
    const changed_input_case &c = GetParam();
    if (c.not_on_windows != nullptr) {
        SKIP_ON_WINDOWS(c.not_on_windows);
    }
    SKIP_UNLESS_LINUX(holding_needs);
    write_file(dir / "V00s01.wav", earlier_wav);
    const bytes counted = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};

    const batchwav_result result = convert_with_change(dir, counted, c.change);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, report_until_writing(10) + c.report_tail);
    EXPECT_EQ(result.err,
              !c.windows_err.empty() && testing_windows_build() ? c.windows_err : c.err);
    if (c.wav) {
        EXPECT_EQ(read_file(dir / "V00s01.wav"), *c.wav);
    } else {
        EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{});
    }
}

using InputShrankBetweenPasses = ScratchDir;

TEST_F(InputShrankBetweenPasses, EveryMissingBlockIsFilledWithSilence) {
    SKIP_UNLESS_LINUX(holding_needs);
    const std::size_t counted_size = (3U << 20U) + 5;
    const std::size_t kept_size = (1U << 20U) + 3;
    const bytes counted = counting_bytes(counted_size);

    const batchwav_result result = convert_with_change(
        dir, counted, [&](const fs::path &s) { fs::resize_file(s, kept_size); });

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, report_until_writing(counted_size) + "file read errror V00s01.sap\n");
    // Signed 0 is silence: it becomes 0x80, the fill byte.
    bytes heard(counted.begin(), counted.begin() + kept_size);
    heard.resize(counted_size, 0x00);
    EXPECT_TRUE(wav_holds(dir / "V00s01.wav", heard));
}

const bytes ten_sample_header = header({46, 0, 0, 0}, {10, 0, 0, 0});

INSTANTIATE_TEST_SUITE_P(
    Changes, InputChangedBetweenPasses,
    ::testing::Values(
        // Complete, so that the file matches its header, but no success.
        changed_input_case{{"ShrankFilledWithSilenceAndFails"},
                           [](const fs::path &s) { fs::resize_file(s, 4); },
                           "file read errror V00s01.sap\n",
                           stop_explained("V00s01.sap",
                                          "shrank while being converted (4 of 10 bytes left); "
                                          "the rest is silence",
                                          0),
                           concat(ten_sample_header,
                                  {0x80, 0x81, 0x82, 0x83, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80})},
        // Complete with the counted bytes, but samples were left out.
        changed_input_case{{"GrewIsAReadError"},
                           [](const fs::path &s) {
                               write_file(s, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                              0x09, 0x0A, 0x0B, 0x0C});
                           },
                           "file read errror V00s01.sap\n",
                           stop_explained("V00s01.sap",
                                          "grew while being converted; only the 10 bytes "
                                          "counted are converted",
                                          0),
                           concat(ten_sample_header,
                                  {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89})},
        // The input is opened again before the output, so the earlier WAV file survives.
        changed_input_case{{"RemovedLeavesTheEarlierWav"},
                           [](const fs::path &s) { fs::remove(s); },
                           "file read errror V00s01.sap\n",
                           missing_explained("V00s01.sap", 0),
                           earlier_wav},
        changed_input_case{{"BecameADirectory"},
                           [](const fs::path &s) {
                               fs::remove(s);
                               fs::create_directory(s);
                           },
                           "file read errror V00s01.sap\n",
                           stop_explained("V00s01.sap", reason_for(EISDIR), 0),
                           earlier_wav},
        // Refused at once, without waiting for a writer that never comes.
        changed_input_case{{"BecameAFifoWithoutWriter"},
                           [](const fs::path &s) {
                               fs::remove(s);
                               make_fifo(s);
                           },
                           "file read errror V00s01.sap\n",
                           stop_explained("V00s01.sap", "Not a regular file", 0),
                           earlier_wav,
                           no_fifos},
        // Opened, but every read fails: the earlier WAV file, compared with nothing yet, is
        // left as it was.
        changed_input_case{
            {"ReadFailsDuringCopy"},
            [](const fs::path &s) {
                fs::remove(s);
                fs::create_symlink("/proc/self/mem", s);
            },
            "file read errror V00s01.sap\n",
            stop_explained("V00s01.sap", reason_for(EIO), 0, left_as_it_was_line("V00s01.wav")),
            earlier_wav,
            nullptr,
            stop_explained("V00s01.sap", wine_reason, 0, left_as_it_was_line("V00s01.wav"))}),
    case_name<changed_input_case>);

} // namespace
