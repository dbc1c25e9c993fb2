// One file's conversion: the WAV bytes, and every way it can fail. Each test puts only
// V00s01.sap in place, so after converting it the batch stops at the missing V00s02.sap.

#include "test_support.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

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
struct exact_file_case {
    const char *label;
    bytes sample;
    bytes wav;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const exact_file_case &c, std::ostream *os) {
    *os << c.label;
}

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
        exact_file_case{"Empty", {}, header({36, 0, 0, 0}, {0, 0, 0, 0})},
        exact_file_case{
            "OneSampleNoPadByte", {0x00}, concat(header({37, 0, 0, 0}, {1, 0, 0, 0}), {0x80})},
        exact_file_case{"OddLength",
                        {0x01, 0xFE, 0x40},
                        concat(header({39, 0, 0, 0}, {3, 0, 0, 0}), {0x81, 0x7E, 0xC0})},
        exact_file_case{"TopBitFlipped",
                        {0x00, 0x7F, 0x80, 0xFF},
                        concat(header({40, 0, 0, 0}, {4, 0, 0, 0}), {0x80, 0xFF, 0x00, 0x7F})},
        // What a text-mode stream would change: LF to CR LF, and an end at 0x1A, both ways.
        exact_file_case{"TextModeBytes",
                        {0x0A, 0x0D, 0x1A, 0x8A, 0x8D, 0x9A, 0x0D, 0x0A},
                        concat(header({44, 0, 0, 0}, {8, 0, 0, 0}),
                               {0x8A, 0x8D, 0x9A, 0x0A, 0x0D, 0x1A, 0x8D, 0x8A})}),
    [](const ::testing::TestParamInfo<exact_file_case> &info) { return info.param.label; });

// Larger inputs: the size fields spelled out, the samples checked through libsndfile.
struct sized_case {
    const char *label;
    std::size_t size;
    bytes riff_size;
    bytes data_size;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const sized_case &c, std::ostream *os) {
    *os << c.label;
}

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
    ::testing::Values(sized_case{"EveryByteValue", 256, {0x24, 0x01, 0, 0}, {0x00, 0x01, 0, 0}},
                      sized_case{"ThreeHundred", 300, {0x50, 0x01, 0, 0}, {0x2C, 0x01, 0, 0}},
                      sized_case{"TwoMebibytes", 2097152, {0x24, 0, 0x20, 0}, {0, 0, 0x20, 0}},
                      sized_case{
                          "OverAMebibyteOdd", 1048699, {0x9F, 0, 0x10, 0}, {0x7B, 0, 0x10, 0}}),
    [](const ::testing::TestParamInfo<sized_case> &info) { return info.param.label; });

// Output that cannot be written: the write message follows "writing ... " on its line, the
// status is 1, "done." never appears and nothing is deleted.
struct unwritable_case {
    const char *label;
    std::size_t sample_size;
    std::function<void(const fs::path &wav)> make_unwritable;
    const char *reason; // as standard error gives it
    bool unprivileged = false;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const unwritable_case &c, std::ostream *os) {
    *os << c.label;
}

class UnwritableOutput : public ScratchDir,
                         public ::testing::WithParamInterface<unwritable_case> {};

TEST_P(UnwritableOutput, FailsWithTheWriteMessage) {
    const unwritable_case &c = GetParam();
    if (c.unprivileged) {
        SKIP_ON_WINDOWS("Wine runs as root here, and root writes files whatever their mode");
    }
    write_file(dir / "V00s01.sap", counting_bytes(c.sample_size));
    c.make_unwritable(dir / "V00s01.wav");
    const bytes before =
        fs::is_regular_file(dir / "V00s01.wav") ? read_file(dir / "V00s01.wav") : bytes{};
    run_options options;
    options.unprivileged = c.unprivileged;

    const batchwav_result result = run_batchwav(dir, {}, options);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, report_until_writing(c.sample_size) + "file write  errror V00s01.wav\n");
    EXPECT_EQ(result.err, stop_explained("V00s01.wav", c.reason, 0));
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir / "V00s01.wav")));
    EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{"V00s01.wav"});
    if (fs::is_regular_file(dir / "V00s01.wav")) {
        EXPECT_EQ(read_file(dir / "V00s01.wav"), before);
    }
}

void link_to_dev_full(const fs::path &wav) {
    fs::create_symlink("/dev/full", wav);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, UnwritableOutput,
    ::testing::Values(
        // The header and samples fit the stream's buffer, so only the close can tell.
        unwritable_case{"FullDiskAtClose", 10, link_to_dev_full, "No space left on device"},
        unwritable_case{"FullDiskEmptyInput", 0, link_to_dev_full, "No space left on device"},
        unwritable_case{"FullDiskDuringCopy", 3 << 20, link_to_dev_full, "No space left on device"},
        unwritable_case{"DirectoryInTheWay", 10,
                        [](const fs::path &wav) { fs::create_directory(wav); }, "Is a directory"},
        // Run without root's right to write anything, the file's mode counts.
        unwritable_case{"ReadOnlyFile", 10,
                        [](const fs::path &wav) {
                            write_file(wav, bytes(7, 0x55));
                            fs::permissions(wav, fs::perms::owner_read | fs::perms::group_read |
                                                     fs::perms::others_read);
                        },
                        "Permission denied", true}),
    [](const ::testing::TestParamInfo<unwritable_case> &info) { return info.param.label; });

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

TEST_F(SizeLimit, OneByteMoreIsRefusedBeforeAnyOutput) {
    write_sparse_sample(dir / "V00s01.sap", largest_input + 1);
    run_options options;
    options.deadline = std::chrono::seconds(60); // two GiB of reading

    const batchwav_result result = run_batchwav(dir, {}, options);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "checking V00s01.sap \nfile too large V00s01.sap\n");
    EXPECT_EQ(result.err,
              stop_explained("V00s01.sap", "larger than the limit of 2147483611 bytes", 0));
    EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{});
}

// Only a regular file reads the same twice. Anything else is refused at its first open,
// before the size is reported and before an existing WAV file is touched.
struct irregular_case {
    const char *label;
    std::function<void(const fs::path &sample)> make;
    const char *reason;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const irregular_case &c, std::ostream *os) {
    *os << c.label;
}

class IrregularInput : public ScratchDir, public ::testing::WithParamInterface<irregular_case> {};

TEST_P(IrregularInput, IsAReadErrorBeforeAnyOutput) {
    const irregular_case &c = GetParam();
    if (std::string(c.label) == "Fifo") {
        SKIP_ON_WINDOWS("Windows has no FIFOs");
    }
    c.make(dir / "V00s01.sap");
    const bytes old_wav(100, 0x55);
    write_file(dir / "V00s01.wav", old_wav);
    // A FIFO gets a writer that never finishes, so reading it to its end would never end.
    const int writer = fs::is_fifo(dir / "V00s01.sap")
                           ? open((dir / "V00s01.sap").c_str(), O_RDWR | O_NONBLOCK)
                           : -1;

    const batchwav_result result = run_batchwav(dir);

    if (writer >= 0) {
        close(writer);
    }
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, read_error_report("V00s01.sap"));
    EXPECT_EQ(result.err, stop_explained("V00s01.sap", c.reason, 0));
    EXPECT_EQ(read_file(dir / "V00s01.wav"), old_wav);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, IrregularInput,
    ::testing::Values(irregular_case{"Fifo",
                                     [](const fs::path &s) {
                                         if (mkfifo(s.c_str(), 0600) != 0) {
                                             throw std::runtime_error(std::strerror(errno));
                                         }
                                     },
                                     "Not a regular file"},
                      // Read to its end at once, so the count would be 0 and the samples lost.
                      irregular_case{"LinkToCharacterDevice",
                                     [](const fs::path &s) { fs::create_symlink("/dev/null", s); },
                                     "Not a regular file"},
                      // Endless: the count would stop at the size limit, not at its end.
                      irregular_case{"EndlessDevice",
                                     [](const fs::path &s) { fs::create_symlink("/dev/zero", s); },
                                     "Not a regular file"},
                      irregular_case{"Directory",
                                     [](const fs::path &s) { fs::create_directory(s); },
                                     "Is a directory"}),
    [](const ::testing::TestParamInfo<irregular_case> &info) { return info.param.label; });

using LinkedInput = ScratchDir;

TEST_F(LinkedInput, IsFollowedToItsRegularFile) {
    const bytes sample = {0x00, 0x7F, 0x80, 0xFF};
    write_file(dir / "real.sap", sample);
    fs::create_symlink("real.sap", dir / "V00s01.sap");

    const batchwav_result result = run_batchwav(dir);

    EXPECT_EQ(result.out, first_converted(sample.size()));
    EXPECT_TRUE(wav_holds(dir / "V00s01.wav", sample));
}

// The input changes between the counting pass and the copy. The output is a FIFO, so the
// converter waits in its open of the output until the change has been made. That the
// "writing" text arrives while it waits also shows that each message is flushed at once.
struct changed_input_case {
    const char *label;
    std::function<void(const fs::path &sample)> change;
    std::string report_tail; // after "writing V00s01.wav ..."
    std::string err;
    std::optional<bytes> wav; // what reached the output, when it is checked
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const changed_input_case &c, std::ostream *os) {
    *os << c.label;
}

class InputChangedBetweenPasses : public ScratchDir,
                                  public ::testing::WithParamInterface<changed_input_case> {};

// Converts V00s01.sap, which holds `counted`, applying `change` to it after the counting
// pass; returns the report and whatever reached the output.
batchwav_result convert_with_change(const fs::path &dir, const bytes &counted,
                                    const std::function<void(const fs::path &)> &change,
                                    bytes &written) {
    write_file(dir / "V00s01.sap", counted);
    if (mkfifo((dir / "V00s01.wav").c_str(), 0600) != 0) {
        ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
        return {};
    }
    running_batchwav run = start_batchwav(dir, {});
    if (!wait_for_report(run, report_until_writing(counted.size()))) {
        ADD_FAILURE() << "no \"writing\" line: " << run.out << run.err;
        return finish_batchwav(run);
    }
    change(dir / "V00s01.sap");
    EXPECT_TRUE(read_fifo(dir / "V00s01.wav", written)) << "the output was never finished";
    return finish_batchwav(run);
}

const char *const no_fifos = "Windows has no FIFOs, which these tests wait on";

TEST_P(InputChangedBetweenPasses, OutputStillMatchesItsHeader) {
    SKIP_ON_WINDOWS(no_fifos);
    const changed_input_case &c = GetParam();
    const bytes counted = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    bytes written;

    const batchwav_result result = convert_with_change(dir, counted, c.change, written);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, report_until_writing(10) + c.report_tail);
    EXPECT_EQ(result.err, c.err);
    if (c.wav) {
        EXPECT_EQ(written, *c.wav);
    }
}

using InputShrankBetweenPasses = ScratchDir;

TEST_F(InputShrankBetweenPasses, EveryMissingBlockIsFilledWithSilence) {
    SKIP_ON_WINDOWS(no_fifos);
    const std::size_t counted_size = (3U << 20U) + 5;
    const std::size_t kept_size = (1U << 20U) + 3;
    const bytes counted = counting_bytes(counted_size);
    bytes written;

    const batchwav_result result = convert_with_change(
        dir, counted, [&](const fs::path &s) { fs::resize_file(s, kept_size); }, written);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, report_until_writing(counted_size) + "file read errror V00s01.sap\n");
    // Signed 0 is silence: it becomes 0x80, the fill byte.
    bytes heard(counted.begin(), counted.begin() + kept_size);
    heard.resize(counted_size, 0x00);
    write_file(dir / "received.wav", written);
    EXPECT_TRUE(wav_holds(dir / "received.wav", heard));
}

const bytes ten_sample_header = header({46, 0, 0, 0}, {10, 0, 0, 0});

INSTANTIATE_TEST_SUITE_P(
    Changes, InputChangedBetweenPasses,
    ::testing::Values(
        // Complete, so that the file matches its header, but no success.
        changed_input_case{"ShrankFilledWithSilenceAndFails",
                           [](const fs::path &s) { fs::resize_file(s, 4); },
                           "file read errror V00s01.sap\n",
                           stop_explained("V00s01.sap",
                                          "shrank while being converted (4 of 10 bytes left); "
                                          "the rest is silence",
                                          0),
                           concat(ten_sample_header,
                                  {0x80, 0x81, 0x82, 0x83, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80})},
        changed_input_case{"GrewCopiesOnlyTheCountedBytes",
                           [](const fs::path &s) {
                               write_file(s, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                              0x09, 0x0A, 0x0B, 0x0C});
                           },
                           "done.\n" + stop_at_second, second_missing,
                           concat(ten_sample_header,
                                  {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89})},
        changed_input_case{"RemovedCannotBeReopened", [](const fs::path &s) { fs::remove(s); },
                           "file read errror V00s01.sap\n", missing_explained("V00s01.sap", 0),
                           bytes{}},
        changed_input_case{"BecameADirectory",
                           [](const fs::path &s) {
                               fs::remove(s);
                               fs::create_directory(s);
                           },
                           "file read errror V00s01.sap\n",
                           stop_explained("V00s01.sap", "Is a directory", 0), bytes{}}),
    [](const ::testing::TestParamInfo<changed_input_case> &info) { return info.param.label; });

// With standard output closed, the files the converter opens would take its descriptor, and a
// message printed while the WAV file is open would land in it. Here the input disappears
// between the passes, so the message comes while the output (a FIFO) is open.
using ClosedStandardOutput = ScratchDir;

TEST_F(ClosedStandardOutput, NoMessageLandsInTheWavFile) {
    SKIP_ON_WINDOWS("Windows has no FIFOs, and a closed descriptor 1 is a POSIX matter");
    write_file(dir / "V00s01.sap", counting_bytes(10));
    ASSERT_EQ(mkfifo((dir / "V00s01.wav").c_str(), 0600), 0) << std::strerror(errno);
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0) << std::strerror(errno);
    ASSERT_GE(inotify_add_watch(watch, (dir / "V00s01.sap").c_str(), IN_CLOSE_NOWRITE), 0);
    run_options options;
    options.out = standard_output::closed;
    running_batchwav run = start_batchwav(dir, {}, options);

    // The counting pass has closed the input; the converter now waits to open the output.
    pollfd counted = {watch, POLLIN, 0};
    const bool seen = poll(&counted, 1, 10000) == 1;
    close(watch);
    fs::remove(dir / "V00s01.sap");
    bytes written;
    const bool finished = read_fifo(dir / "V00s01.wav", written);
    const batchwav_result result = finish_batchwav(run);

    EXPECT_TRUE(seen) << "the counting pass never closed the input";
    EXPECT_TRUE(finished);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, missing_explained("V00s01.sap", 0));
    EXPECT_EQ(std::string(written.begin(), written.end()), "");
}

} // namespace
