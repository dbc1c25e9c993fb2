// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// One file's conversion: the WAV bytes, and every way it can fail. Each test puts only
// V00s01.sap in place, so after converting it the batch stops at the missing V00s02.sap.

#include "expected_text.h"
#include "test_support.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#if BATCHWAV_TEST_LINUX
#include <sys/inotify.h>
#endif
#if defined(__linux__)
#include <sys/sysmacros.h> // makedev
#endif
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char *const no_fifos = "Windows has no FIFOs";

const std::string stop_at_second = read_error_report("V00s02.sap");
const std::string second_missing = missing_explained("V00s02.sap", 1);

std::string first_converted(std::size_t size) {
    return converted_report("V00s01.sap", "V00s01", size) + stop_at_second;
}

std::string report_until_writing(std::size_t size) {
    return "checking V00s01.sap \nsize = " + std::to_string(size) + "\nwriting V00s01.wav ...";
}

bytes counting_bytes(std::size_t size) {
    bytes content(size);
    for (std::size_t i = 0; i < size; ++i) {
        content[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
    }
    return content;
}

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

// The canonical header with the two size fields given: RIFF size, then data size.
bytes header(std::initializer_list<std::uint8_t> riff_size,
             std::initializer_list<std::uint8_t> data_size) {
    bytes h = {'R', 'I', 'F', 'F'};
    h.insert(h.end(), riff_size);
    const bytes middle = {'W',  'A',  'V',  'E',  'f',  'm',  't',  ' ',  0x10, 0x00, 0x00,
                          0x00, 0x01, 0x00, 0x01, 0x00, 0x22, 0x56, 0x00, 0x00, 0x22, 0x56,
                          0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 'd',  'a',  't',  'a'};
    h.insert(h.end(), middle.begin(), middle.end());
    h.insert(h.end(), data_size);
    return h;
}

bytes concat(bytes a, const bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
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

// Wine reports a write beyond RLIMIT_FSIZE, and a read of /proc/self/mem, as Windows errors
// that its C runtime turns into EINVAL.
const std::string wine_reason = reason_for(EINVAL);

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

void make_fifo(const fs::path &path) {
    if (mkfifo(path.c_str(), 0600) != 0) {
        throw std::runtime_error("mkfifo: " + std::string(std::strerror(errno)));
    }
}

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

// Reads the FIFO whose reading end is `fifo` until `received` holds at least `wanted` bytes, or,
// with `wanted` 0, until its writer has come and gone; false when the deadline comes first.
bool read_fifo_until(int fifo, bytes &received, std::size_t wanted,
                     std::chrono::steady_clock::time_point deadline) {
    while (wanted == 0 || received.size() < wanted) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // poll reports no hang-up until a writer has come and gone, so this waits for one.
        pollfd fd = {fifo, POLLIN, 0};
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        std::uint8_t chunk[65536];
        const ssize_t got = read(fifo, chunk, sizeof chunk);
        if (got > 0) {
            received.insert(received.end(), chunk, chunk + got);
        } else if (got == 0) {
            return wanted == 0;
        } else if (errno != EAGAIN && errno != EINTR) {
            return false;
        }
    }
    return true;
}

// A FIFO at the WAV path whose reader is there when the converter opens it: the reader gets
// the WAV file, written as to any file. It is larger than a pipe holds, so the writes must wait
// for the reader rather than fail.
using FifoOutput = ScratchDir;

TEST_F(FifoOutput, ReaderGetsTheExactWav) {
    SKIP_ON_WINDOWS(no_fifos);
    const bytes sample = counting_bytes(300000);
    write_file(dir / "V00s01.sap", sample);
    make_fifo(dir / "V00s01.wav");
    const int fifo = open((dir / "V00s01.wav").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fifo, 0) << std::strerror(errno);
    running_batchwav run = start_batchwav(dir, {});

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

constexpr std::uintmax_t largest_input = (std::uintmax_t{1} << 31U) - 37;

void write_sparse_sample(const fs::path &sample, std::uintmax_t size) {
    write_file(sample, {});
    fs::resize_file(sample, size);
}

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

// The bytes the converter writes before the "size" line: the "checking" line, which a
// Windows program ends with CR LF.
std::size_t checking_line_size() {
    return std::string("checking V00s01.sap \n").size() + (testing_windows_build() ? 1 : 0);
}

// Converts V00s01.sap, which holds `counted`, applying `change` to it after the counting
// pass, with `options` (whose report_room this sets); `signal_number`, when not 0, is sent
// while the converter is held.
batchwav_result convert_with_change(const fs::path &dir, const bytes &counted,
                                    const std::function<void(const fs::path &)> &change,
                                    run_options options = {}, int signal_number = 0) {
    write_file(dir / "V00s01.sap", counted);
    options.report_room = checking_line_size();
#if BATCHWAV_TEST_LINUX
    const int watch = inotify_init1(IN_NONBLOCK);
    if (watch < 0 || inotify_add_watch(watch, (dir / "V00s01.sap").c_str(), IN_CLOSE_NOWRITE) < 0) {
        ADD_FAILURE() << "inotify: " << std::strerror(errno);
        return {};
    }
    running_batchwav run = start_batchwav(dir, {}, options);
    pollfd counted_event = {watch, POLLIN, 0};
    const bool seen = poll(&counted_event, 1, 10000) == 1;
    close(watch);
    EXPECT_TRUE(seen) << "the counting pass never closed the input";
    change(dir / "V00s01.sap");
    if (signal_number != 0) {
        kill(run.pid, signal_number);
    }
    return finish_batchwav(run);
#else
    static_cast<void>(change);
    static_cast<void>(signal_number);
    ADD_FAILURE() << "holding the converter needs Linux; the test should have skipped";
    return {};
#endif
}

// Why a test that holds the converter between its passes cannot run off Linux.
const char *const holding_needs =
    "inotify tells when the counting pass has closed the input, and F_SETPIPE_SZ leaves the "
    "report pipe room for exactly the \"checking\" line";

const bytes earlier_wav(100, 0x55);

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
        changed_input_case{{"ReadFailsDuringCopy"},
                           [](const fs::path &s) {
                               fs::remove(s);
                               fs::create_symlink("/proc/self/mem", s);
                           },
                           "file read errror V00s01.sap\n",
                           stop_explained("V00s01.sap", reason_for(EIO), 0),
                           earlier_wav,
                           nullptr,
                           stop_explained("V00s01.sap", wine_reason, 0)}),
    case_name<changed_input_case>);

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

// A signal that would end the process, during the copy of a large file: the incomplete WAV
// file is removed, and the process ends by that signal, as it would have (core dumps are off
// for those that dump core). The input is sparse; should the signal come too late, the file
// size limit ends the copy with a write error instead, and the test fails. With both standard
// streams closed, the WAV path is a link to a regular file, which is kept: the handler's message
// must not land in it. A WAV file moved away meanwhile is left where it went, and said to be
// unchecked: the path names nothing that can be checked; a file put in its place is not ours.
// A removal that the folder refuses says why. A second signal ends the process even while the
// handler's line waits for a standard error that nobody reads.
struct interrupt_case : labelled {
    int signal_number;
    bool streams_closed = false;
    bool moved_away = false;
    bool replaced = false;        // another file is put at the path after the move
    bool real_time = false;       // SIGRTMIN to SIGRTMAX
    bool removal_refused = false; // the folder is closed to the converter's user meanwhile
    bool second_signal = false;   // sent once the file is gone, standard error full
};

class Interrupted : public ScratchDir, public ::testing::WithParamInterface<interrupt_case> {};

TEST_P(Interrupted, RemovesTheIncompleteWav) {
    SKIP_ON_WINDOWS("Wine turns no signal sent from here into a console control event");
    const interrupt_case &c = GetParam();
    if (c.real_time && testing_under_qemu()) {
        GTEST_SKIP() << "qemu's user-mode emulation keeps real-time signals for itself";
    }
    if (c.removal_refused) {
        SKIP_UNLESS_MODES_ENFORCED();
    }
    if (c.second_signal) {
        SKIP_UNLESS_LINUX("a pipe of standard error held full (F_SETPIPE_SZ)");
    }
    write_sparse_sample(dir / "V00s01.sap", largest_input);
    const fs::path written = c.streams_closed ? dir / "real.wav" : dir / "V00s01.wav";
    if (c.streams_closed) {
        fs::create_symlink("real.wav", dir / "V00s01.wav");
    }
    run_options options;
    options.file_size_limit = std::uintmax_t{1} << 30U;
    options.deadline = std::chrono::seconds(60);
    options.out = c.streams_closed ? standard_output::closed : standard_output::pipe;
    options.error_closed = c.streams_closed;
    options.core_dumps_off = true;
    options.unprivileged = c.removal_refused;
    options.error_full = c.second_signal;
    running_batchwav run = start_batchwav(dir, {}, options);

    // Sent once the copy is under way: the WAV file holds its header and some samples.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto copy_under_way = [&] {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(written, error);
        return !error && size >= (1U << 20U);
    };
    while (!copy_under_way() && std::chrono::steady_clock::now() < give_up) {
        usleep(1000);
    }
    EXPECT_TRUE(copy_under_way()) << "the copy never got under way";
    const bytes replacement(10, 0x55);
    if (c.moved_away) {
        fs::rename(written, dir / "moved.data");
    }
    if (c.replaced) {
        write_file(written, replacement);
    }
    if (c.removal_refused) {
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read |
                                 fs::perms::others_exec);
    }
    kill(run.pid, c.signal_number);
    if (c.second_signal) {
        const auto removed_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (fs::exists(written) && std::chrono::steady_clock::now() < removed_by) {
            usleep(1000);
        }
        EXPECT_FALSE(fs::exists(written)) << "the first signal did not remove the WAV file";
        // Sent again until the process has ended, which it does only if the handler let the
        // signal through; nothing reads standard error meanwhile.
        const auto ended_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        siginfo_t ended{};
        while (ended.si_pid == 0 && std::chrono::steady_clock::now() < ended_by) {
            kill(run.pid, c.signal_number);
            usleep(20000);
            waitid(P_PID, static_cast<id_t>(run.pid), &ended, WEXITED | WNOHANG | WNOWAIT);
        }
        EXPECT_NE(ended.si_pid, 0) << "a second signal did not end the process";
    }
    const batchwav_result result = finish_batchwav(run);
    if (c.removal_refused) {
        fs::permissions(dir, fs::perms::owner_all);
    }

    EXPECT_EQ(result.exit_status, 128 + c.signal_number);
    EXPECT_EQ(result.end_signal, c.signal_number);
    if (c.streams_closed) {
        const bytes kept = read_file(written);
        ASSERT_GE(kept.size(), 44U);
        EXPECT_EQ(std::count(kept.begin() + 44, kept.end(), 0x80), kept.size() - 44)
            << "the WAV file holds something besides silent samples";
        return;
    }
    EXPECT_EQ(result.out, report_until_writing(largest_input));
    std::string err = result.err;
    // qemu's user-mode emulation says itself that a signal which dumps core ended its program.
    const std::size_t emulator_line = err.find("qemu: uncaught target signal ");
    if (testing_under_qemu() && emulator_line != std::string::npos) {
        err.erase(emulator_line, err.find('\n', emulator_line) + 1 - emulator_line);
    }
    if (c.replaced) {
        EXPECT_EQ(err, left_line("V00s01.wav"));
        EXPECT_EQ(read_file(written), replacement) << "a file that is not the output was touched";
        return;
    }
    if (c.removal_refused) {
        EXPECT_EQ(err, "batchwav: V00s01.wav: incomplete, and it could not be removed: " +
                           reason_for(EACCES) + "\n");
        EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{"V00s01.wav"});
        return;
    }
    EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{});
    if (c.second_signal) {
        EXPECT_EQ(err, ""); // the line never got past the full pipe
    } else if (c.moved_away) {
        EXPECT_EQ(err, unchecked_line("V00s01.wav"));
        EXPECT_TRUE(fs::exists(dir / "moved.data"));
    } else {
        EXPECT_EQ(err, removed_line("V00s01.wav"));
    }
}

std::vector<interrupt_case> interrupt_cases() {
    std::vector<interrupt_case> cases = {
        {{"Interrupt"}, SIGINT},
        {{"Terminate"}, SIGTERM},
        {{"HangUp"}, SIGHUP},
        {{"Quit"}, SIGQUIT},
        {{"Alarm"}, SIGALRM},
        {{"User1"}, SIGUSR1},
        {{"User2"}, SIGUSR2},
        {{"CpuTimeLimit"}, SIGXCPU},
        {{"VirtualTimer"}, SIGVTALRM},
        {{"ProfilingTimer"}, SIGPROF},
        {{"StreamsClosed"}, SIGINT, true},
        {{"MovedAway"}, SIGTERM, false, true},
        {{"ReplacedMeanwhile"}, SIGTERM, false, true, true},
        {{"RemovalRefused"}, SIGTERM, false, false, false, false, true},
        {{"SecondSignalWhileErrorIsFull"}, SIGTERM, false, false, false, false, false, true},
    };
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    // The first real-time signal that every C library lets a program catch: musl keeps the
    // first three above 31 for itself (its SIGRTMIN is glibc's SIGRTMIN + 1), and one of them
    // ends a musl program before any handler could run.
    cases.push_back({{"RealTimeFirst"}, SIGRTMIN + 1, false, false, false, true});
    cases.push_back({{"RealTimeLast"}, SIGRTMAX, false, false, false, true});
#endif
#ifdef SIGPOLL
    cases.push_back({{"Poll"}, SIGPOLL});
#endif
#ifdef SIGPWR
    cases.push_back({{"PowerFailure"}, SIGPWR});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, ::testing::ValuesIn(interrupt_cases()),
                         case_name<interrupt_case>);

// A signal ignored by whoever started the converter (nohup, a background job) stays ignored.
// The converter is held between its passes (its report pipe full) when the signal comes.
using IgnoredInterrupt = ScratchDir;

TEST_F(IgnoredInterrupt, StaysIgnored) {
    SKIP_ON_WINDOWS("Windows has no signals to inherit as ignored");
    if (testing_under_qemu()) {
        // Seen with qemu-aarch64 in 10 of 200 runs; a kernel never interrupts a write for an
        // ignored signal.
        GTEST_SKIP() << "qemu's own handler catches even an ignored signal, and the write it "
                        "interrupts fails with EINTR, which costs a report line";
    }
    SKIP_UNLESS_LINUX(holding_needs);
    const bytes sample = counting_bytes(1000);
    run_options options;
    options.ignored_signal = SIGINT;

    const batchwav_result result = convert_with_change(
        dir, sample, [](const fs::path & /*sample*/) {}, options, SIGINT);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, first_converted(sample.size()));
    EXPECT_EQ(result.err, second_missing);
    EXPECT_TRUE(wav_holds(dir / "V00s01.wav", sample));
}

} // namespace
