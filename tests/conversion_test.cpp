// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// One file's conversion: the WAV bytes, and every way the WAV file can fail to be written,
// the standard streams closed among them. Each test puts only V00s01.sap in place, so after
// converting it the batch stops at the missing V00s02.sap.

#include "expected_text.h"
#include "forward_support.h"
#include "test_support.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/sysmacros.h> // makedev
#endif
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Small inputs, with the whole WAV file spelled out byte by byte.
struct exact_file_case : labelled {
    bytes sample;
    bytes wav;
};

class ExactWavBytes : public ScratchDir, public ::testing::WithParamInterface<exact_file_case> {};

TEST_P(ExactWavBytes, MatchesByteForByte) {
    const exact_file_case &c = GetParam();
    write_file(dir / "V00s01.sap", c.sample);

    const batchwav_result result = run_batchwav(dir);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, first_converted(c.sample.size()));
    EXPECT_EQ(result.err, second_missing);
    EXPECT_EQ(read_file(dir / "V00s01.wav"), c.wav);
    EXPECT_TRUE(wav_holds(dir / "V00s01.wav", c.sample));
}

INSTANTIATE_TEST_SUITE_P(
    Samples, ExactWavBytes,
    ::testing::Values(
        exact_file_case{{"Empty"}, {}, header({36, 0, 0, 0}, {0, 0, 0, 0})},
        exact_file_case{
            {"OneSampleNoPadByte"}, {0x00}, concat(header({37, 0, 0, 0}, {1, 0, 0, 0}), {0x80})},
        exact_file_case{{"OddLength"},
                        {0x01, 0xFE, 0x40},
                        concat(header({39, 0, 0, 0}, {3, 0, 0, 0}), {0x81, 0x7E, 0xC0})},
        exact_file_case{{"TopBitFlipped"},
                        {0x00, 0x7F, 0x80, 0xFF},
                        concat(header({40, 0, 0, 0}, {4, 0, 0, 0}), {0x80, 0xFF, 0x00, 0x7F})},
        // What a text-mode stream would change: LF to CR LF, and an end at 0x1A, both ways.
        exact_file_case{{"TextModeBytes"},
                        {0x0A, 0x0D, 0x1A, 0x8A, 0x8D, 0x9A, 0x0D, 0x0A},
                        concat(header({44, 0, 0, 0}, {8, 0, 0, 0}),
                               {0x8A, 0x8D, 0x9A, 0x0A, 0x0D, 0x1A, 0x8D, 0x8A})}),
    case_name<exact_file_case>);

// Larger inputs: the size fields spelled out, the samples checked through libsndfile.
struct sized_case : labelled {
    std::size_t size;
    bytes riff_size;
    bytes data_size;
};

class SizedWav : public ScratchDir, public ::testing::WithParamInterface<sized_case> {};

TEST_P(SizedWav, DeclaresItsSizesAndHoldsEverySample) {
    const sized_case &c = GetParam();
    const bytes sample = counting_bytes(c.size);
    write_file(dir / "V00s01.sap", sample);

    const batchwav_result result = run_batchwav(dir);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, first_converted(c.size));
    EXPECT_EQ(result.err, second_missing);
    const bytes wav = read_file(dir / "V00s01.wav");
    ASSERT_GE(wav.size(), 44U);
    EXPECT_EQ(bytes(wav.begin() + 4, wav.begin() + 8), c.riff_size);
    EXPECT_EQ(bytes(wav.begin() + 40, wav.begin() + 44), c.data_size);
    EXPECT_TRUE(wav_holds(dir / "V00s01.wav", sample));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SizedWav,
    ::testing::Values(sized_case{{"EveryByteValue"}, 256, {0x24, 0x01, 0, 0}, {0x00, 0x01, 0, 0}},
                      sized_case{{"ThreeHundred"}, 300, {0x50, 0x01, 0, 0}, {0x2C, 0x01, 0, 0}},
                      sized_case{{"TwoMebibytes"}, 2097152, {0x24, 0, 0x20, 0}, {0, 0, 0x20, 0}},
                      sized_case{
                          {"OverAMebibyteOdd"}, 1048699, {0x9F, 0, 0x10, 0}, {0x7B, 0, 0x10, 0}}),
    case_name<sized_case>);

// Output that cannot be written: the write message follows "writing ... " on its line, the
// status is 1 and "done." never appears. A WAV file that was opened but is left incomplete
// is removed when it is a regular file of its own, and left alone (so said) when it is not.
struct unwritable_case : labelled {
    std::size_t sample_size;
    std::function<void(const fs::path &wav)> make_unwritable;
    std::string reason; // as standard error gives it
    enum { untouched, removed, left } fate;
    bool unprivileged = false;
    std::uintmax_t file_size_limit = 0;
    const char *not_on_windows = nullptr; // why the case cannot be shown there
    bool needs_root = false;
    // A failure that strace makes in the calls on the WAV file (-e inject=...), or null.
    const char *injected = nullptr;
};

class UnwritableOutput : public ScratchDir,
                         public ::testing::WithParamInterface<unwritable_case> {};

TEST_P(UnwritableOutput, FailsWithTheWriteMessage) {
    const unwritable_case &c = GetParam();
    if (c.unprivileged) {
        SKIP_ON_WINDOWS("Wine runs as root here, and root writes files whatever their mode");
        SKIP_UNLESS_MODES_ENFORCED();
    }
    if (c.not_on_windows != nullptr) {
        SKIP_ON_WINDOWS(c.not_on_windows);
    }
    if (c.needs_root && geteuid() != 0) {
        GTEST_SKIP() << "only root can make the device node";
    }
    write_file(dir / "V00s01.sap", counting_bytes(c.sample_size));
    c.make_unwritable(dir / "V00s01.wav");
    SKIP_IF_TARGET_MISSING(dir / "V00s01.wav");
    if (c.needs_root) {
        // A root that is only pretended (fakeroot) makes a plain file that only looks like one.
        SKIP_UNLESS_MODES_ENFORCED();
        // On a file system mounted nodev (a /tmp of some systems) a node opens for no one.
        const int device = open((dir / "V00s01.wav").c_str(), O_WRONLY);
        if (device < 0) {
            GTEST_SKIP() << "the device node made in TMPDIR cannot be opened there (a file "
                            "system mounted nodev?): "
                         << std::strerror(errno);
        }
        close(device);
    }
    const fs::file_type type_before = fs::symlink_status(dir / "V00s01.wav").type();
    const bytes before =
        fs::is_regular_file(dir / "V00s01.wav") ? read_file(dir / "V00s01.wav") : bytes{};
    run_options options;
    options.unprivileged = c.unprivileged;
    options.file_size_limit = c.file_size_limit;
    if (c.injected != nullptr) {
        const std::string unusable = strace_unusable();
        if (!unusable.empty()) {
            GTEST_SKIP() << unusable;
        }
        options.command =
            under_strace({"-P", (fs::canonical(dir) / "V00s01.wav").string(), "-e", c.injected});
    }

    const batchwav_result result = run_batchwav(dir, {}, options);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, report_until_writing(c.sample_size) + "file write  errror V00s01.wav\n");
    const std::string fate = c.fate == unwritable_case::removed ? removed_line("V00s01.wav")
                             : c.fate == unwritable_case::left  ? left_line("V00s01.wav")
                                                                : "";
    const std::string &reason =
        c.file_size_limit > 0 && testing_windows_build() ? wine_reason : c.reason;
    EXPECT_EQ(result.err, stop_explained("V00s01.wav", reason, 0, fate));
    if (c.fate == unwritable_case::removed) {
        EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{});
    } else {
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir / "V00s01.wav")));
        EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{"V00s01.wav"});
    }
    if (c.fate == unwritable_case::untouched && fs::is_regular_file(dir / "V00s01.wav")) {
        EXPECT_EQ(read_file(dir / "V00s01.wav"), before);
    }
    if (c.fate != unwritable_case::removed) {
        EXPECT_EQ(fs::symlink_status(dir / "V00s01.wav").type(), type_before);
    }
}

void link_to_dev_full(const fs::path &wav) {
    fs::create_symlink("/dev/full", wav);
}

void no_wav_yet(const fs::path & /*wav*/) {}

// A device node of its own with /dev/full's numbers, behind no link.
void full_device(const fs::path &wav) {
    if (mknod(wav.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        throw std::runtime_error("mknod: " + std::string(std::strerror(errno)));
    }
}

// A link to a regular file, which the file-size limit cuts short.
void link_to_regular_file(const fs::path &wav) {
    const fs::path target = wav.parent_path() / "real.data";
    write_file(target, {});
    fs::create_symlink(target, wav);
}

// A WAV file of an earlier run.
void old_wav_file(const fs::path &wav) {
    write_file(wav, {'o', 'l', 'd'});
}

// A WAV path that leads to the sample file itself, by a link or a second name.
void link_to_sample(const fs::path &wav) {
    fs::create_symlink(wav.parent_path() / "V00s01.sap", wav);
}

void hard_link_to_sample(const fs::path &wav) {
    fs::create_hard_link(wav.parent_path() / "V00s01.sap", wav);
}

const std::string is_the_sample_file =
    "it is V00s01.sap, the file being converted, by another name (a link leads there); "
    "nothing was written to it";

const char *const wine_follows_links =
    "Wine shows a Unix link as the file it leads to, with no reparse point, and its delete of "
    "the open file removes that file; Windows marks a symbolic link as a reparse point, which "
    "is left";

INSTANTIATE_TEST_SUITE_P(
    Outputs, UnwritableOutput,
    ::testing::Values(
        // The header and samples fit the stream's buffer, so only the close can tell.
        unwritable_case{
            {"FullDiskAtClose"}, 10, link_to_dev_full, reason_for(ENOSPC), unwritable_case::left},
        unwritable_case{
            {"FullDiskEmptyInput"}, 0, link_to_dev_full, reason_for(ENOSPC), unwritable_case::left},
        unwritable_case{{"FullDiskDuringCopy"},
                        3 << 20,
                        link_to_dev_full,
                        reason_for(ENOSPC),
                        unwritable_case::left},
        // A regular file that stops growing part-way, as on a full disk: it would promise more
        // samples than it holds.
        unwritable_case{{"FileFullDuringCopy"},
                        3 << 20,
                        no_wav_yet,
                        reason_for(EFBIG),
                        unwritable_case::removed,
                        false,
                        1 << 20},
        unwritable_case{{"FileFullAtClose"},
                        10,
                        no_wav_yet,
                        reason_for(EFBIG),
                        unwritable_case::removed,
                        false,
                        20},
        // The sample file is never emptied to be written over itself.
        unwritable_case{{"LinkToSampleFile"},
                        10,
                        link_to_sample,
                        is_the_sample_file,
                        unwritable_case::untouched},
        unwritable_case{{"HardLinkToSampleFile"},
                        10,
                        hard_link_to_sample,
                        is_the_sample_file,
                        unwritable_case::untouched},
        // Refused at once: without a reader, an open that waited would wait forever.
        unwritable_case{{"FifoWithoutReader"},
                        10,
                        make_fifo,
                        reason_for(ENXIO),
                        unwritable_case::untouched,
                        false,
                        0,
                        no_fifos},
        // Each of the two reasons to leave an output alone, on its own: a device that is no
        // link, and a link to a regular file.
        unwritable_case{{"DeviceInTheWay"},
                        10,
                        full_device,
                        reason_for(ENOSPC),
                        unwritable_case::left,
                        false,
                        0,
                        nullptr,
                        true},
        unwritable_case{{"LinkToRegularFileCut"},
                        3 << 20,
                        link_to_regular_file,
                        reason_for(EFBIG),
                        unwritable_case::left,
                        false,
                        1 << 20,
                        wine_follows_links},
        unwritable_case{{"DirectoryInTheWay"},
                        10,
                        [](const fs::path &wav) { fs::create_directory(wav); },
                        reason_for(EISDIR),
                        unwritable_case::untouched},
        // Every write went through, but the close says the data did not (a network file
        // system): the file would promise what it may not hold.
        unwritable_case{{"CloseFails"},
                        10,
                        no_wav_yet,
                        reason_for(EIO),
                        unwritable_case::removed,
                        false,
                        0,
                        nullptr,
                        false,
                        "inject=close:error=EIO:when=1"},
        // A WAV file that cannot be looked at once it is open cannot be told from the sample
        // file: it is left as it was, not emptied.
        unwritable_case{{"OutputNotIdentified"},
                        10,
                        old_wav_file,
                        reason_for(EIO),
                        unwritable_case::untouched,
                        false,
                        0,
                        nullptr,
                        false,
                        "inject=%fstat:error=EIO"},
        // The check right after the open of a new WAV file fails (strace's -P, given the
        // absolute path while the run names it relatively, sees the calls on its descriptor
        // alone): the file that open made is removed.
        unwritable_case{{"NewFileNotIdentified"},
                        10,
                        no_wav_yet,
                        reason_for(EIO),
                        unwritable_case::removed,
                        false,
                        0,
                        nullptr,
                        false,
                        "inject=%fstat:error=EIO:when=1"},
        // Run without root's right to write anything, the file's mode counts.
        unwritable_case{{"ReadOnlyFile"},
                        10,
                        [](const fs::path &wav) {
                            write_file(wav, bytes(7, 0x55));
                            fs::permissions(wav, fs::perms::owner_read | fs::perms::group_read |
                                                     fs::perms::others_read);
                        },
                        reason_for(EACCES),
                        unwritable_case::untouched,
                        true}),
    case_name<unwritable_case>);

// A FIFO at the WAV path whose reader is there when the converter opens it: the reader gets
// the WAV file, written as to any file. It is larger than a pipe holds, so the writes must wait
// for the reader rather than fail: the open's O_NONBLOCK is taken off (fcntl), which a signal
// may interrupt, made to by strace.
struct fifo_case : labelled {
    const char *injected; // -e inject=... on the FIFO's calls, or null
};

class FifoOutput : public ScratchDir, public ::testing::WithParamInterface<fifo_case> {};

TEST_P(FifoOutput, ReaderGetsTheExactWav) {
    SKIP_ON_WINDOWS(no_fifos);
    const fifo_case &c = GetParam();
    run_options options;
    if (c.injected != nullptr) {
        const std::string unusable = strace_unusable();
        if (!unusable.empty()) {
            GTEST_SKIP() << unusable;
        }
        options.command =
            under_strace({"-P", (fs::canonical(dir) / "V00s01.wav").string(), "-e", c.injected});
    }
    const bytes sample = counting_bytes(300000);
    write_file(dir / "V00s01.sap", sample);
    make_fifo(dir / "V00s01.wav");
    const int fifo = open((dir / "V00s01.wav").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fifo, 0) << std::strerror(errno);
    running_batchwav run = start_batchwav(dir, {}, options);

    bytes received;
    const bool ended = read_fifo_until(fifo, received, 0, run.deadline);
    close(fifo);
    const batchwav_result result = finish_batchwav(run);

    EXPECT_TRUE(ended) << "the converter never closed the FIFO";
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, first_converted(sample.size()));
    EXPECT_EQ(result.err, second_missing);
    write_file(dir / "received.data", received);
    EXPECT_TRUE(wav_holds(dir / "received.data", sample));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FifoOutput,
    ::testing::Values(fifo_case{{"Plain"}, nullptr},
                      fifo_case{{"FlagsReadInterrupted"}, "inject=fcntl:error=EINTR:when=1"},
                      fifo_case{{"FlagsSetInterrupted"}, "inject=fcntl:error=EINTR:when=2"}),
    case_name<fifo_case>);

// Closed standard streams: the files the converter opens would take their descriptors, and a
// message written while a WAV file is open could land in it. Here a write fails part-way
// through the copy, into a WAV file that is a link (so it is kept) to a regular file.
struct closed_stream_case : labelled {
    standard_output out;
    bool error_closed;
};

class ClosedStandardStream : public ScratchDir,
                             public ::testing::WithParamInterface<closed_stream_case> {};

TEST_P(ClosedStandardStream, NoMessageLandsInTheWavFile) {
    SKIP_ON_WINDOWS("a closed descriptor 1 or 2 is a POSIX matter");
    const closed_stream_case &c = GetParam();
    const std::size_t size = 3U << 20U;
    write_file(dir / "V00s01.sap", counting_bytes(size));
    fs::create_symlink("real.wav", dir / "V00s01.wav");
    run_options options;
    options.out = c.out;
    options.error_closed = c.error_closed;
    options.file_size_limit = 1U << 20U;

    const batchwav_result result = run_batchwav(dir, {}, options);

    EXPECT_EQ(result.exit_status, 1);
    if (c.out == standard_output::pipe) {
        EXPECT_EQ(result.out, report_until_writing(size) + "file write  errror V00s01.wav\n");
    }
    if (!c.error_closed) {
        // A standard output closed at start is a report lost, said last.
        const std::string lost =
            c.out == standard_output::closed
                ? "batchwav: the report could not be written: " + reason_for(EBADF) + "\n"
                : "";
        EXPECT_EQ(result.err,
                  stop_explained("V00s01.wav", reason_for(EFBIG), 0, left_line("V00s01.wav")) +
                      lost);
    }
    const bytes written = read_file(dir / "real.wav");
    ASSERT_GE(written.size(), 44U);
    EXPECT_EQ(bytes(written.begin(), written.begin() + 44),
              header({0x24, 0, 0x30, 0}, {0, 0, 0x30, 0}));
    const bytes samples = counting_bytes(written.size() - 44);
    bytes flipped(written.begin() + 44, written.end());
    for (std::uint8_t &b : flipped) {
        b ^= 0x80U;
    }
    EXPECT_EQ(flipped, samples) << "the WAV file holds something besides its samples";
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ClosedStandardStream,
    ::testing::Values(closed_stream_case{{"Output"}, standard_output::closed, false},
                      closed_stream_case{{"Error"}, standard_output::pipe, true},
                      closed_stream_case{{"Both"}, standard_output::closed, true}),
    case_name<closed_stream_case>);

// Started with standard output closed where the null device cannot be opened in its place,
// the converter cannot start, and says why. A file that the converter, run as an ordinary
// user, may not open is mounted over /dev/null, in a mount namespace of the run's own.
using FailedStart = ScratchDir;

TEST_F(FailedStart, SaysWhy) {
    SKIP_ON_WINDOWS("a closed descriptor 1 is a POSIX matter");
    SKIP_UNLESS_LINUX("unshare, mount --bind and setpriv");
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can mount over /dev/null in a mount namespace of its own";
    }
    // A root that is only pretended (fakeroot) can neither mount nor drop to another user.
    SKIP_UNLESS_MODES_ENFORCED();
    const fs::path blocked = dir / "no-access";
    write_file(blocked, {});
    fs::permissions(blocked, fs::perms::none);
    // The converter runs where it was built, which user 65534 reaches (else the test skipped
    // above, saying so).
    const std::vector<std::string> converter = converter_command();
    fs::permissions(dir, fs::perms::all);
    run_options options;
    options.out = standard_output::closed;
    options.command = {"unshare",
                       "--mount",
                       "sh",
                       "-c",
                       "mount --bind \"$0\" /dev/null && exec setpriv --reuid=65534 "
                       "--regid=65534 --clear-groups \"$@\"",
                       blocked.string()};
    options.command.insert(options.command.end(), converter.begin(), converter.end());

    const batchwav_result result = run_batchwav(dir, {"--version"}, options);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, std::string("batchwav: standard output was closed at start, and the "
                                      "null device could not be opened in its place: ") +
                              std::strerror(EACCES) + "\n");
}

} // namespace
