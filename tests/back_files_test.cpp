// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// The sample file that the way back (-b) writes, through the built converter: an existing one
// is replaced only with -f, whole or not at all, synced before it takes the old one's name; a
// write that fails, a WAV file that shrinks or is too long, and an ending signal leave no new
// file behind and the old one whole.

#include "back_support.h"
#include "expected_text.h"
#include "test_support.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <system_error>
#include <thread>
#include <unistd.h>
#if BATCHWAV_TEST_LINUX
#include <poll.h>
#include <sys/inotify.h>
#endif

namespace fs = std::filesystem;

namespace {

// An existing sample file is the device's, often its only copy: without -f the entry is a write
// error that leaves it as it is, and with -f it is replaced whole. V00s02.sap is there already.
struct existing_case : labelled {
    std::vector<std::string> args; // run in <dir>/back, the WAV files in <dir>/wav
    std::string output;            // the sample files' folder as the report shows it
    bool replaced;
    bool keep_going = false;
};

class ExistingSampleFile : public ScratchDir,
                           public ::testing::WithParamInterface<existing_case> {};

TEST_P(ExistingSampleFile, IsReplacedOnlyWithForce) {
    const existing_case &c = GetParam();
    write_table_wavs(dir / "wav");
    const fs::path written = c.output.empty() ? dir / "back" : dir / "back" / "out";
    fs::create_directories(written);
    const bytes old_sample(1000, 0x55); // longer than the new one
    write_file(written / "V00s02.sap", old_sample);
    back_run_report out;
    std::string err;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        const std::string wav = "../wav/" + name + ".wav";
        const std::string sample_file = c.output + name + ".sap";
        if (i == 1 && !c.replaced) {
            out.walk += write_error_report(wav, sample_file, table_sample(i).size());
            if (!c.keep_going) {
                err = back_stop(sample_file, exists_already, i);
                break;
            }
            err = "batchwav: " + sample_file + ": " + exists_already + "\n";
            continue;
        }
        add_staged(&out, wav, sample_file, table_sample(i).size());
    }
    if (c.replaced) {
        err = bank_written_line(table_size - 1, 1, 0) + named_files("replaced", {"V00s02"});
    } else if (c.keep_going) {
        err += bank_written_line(table_size - 1, 0, 0) + "batchwav: kept as they were: V00s02\n" +
               failed_summary({"V00s02"}, false);
    }

    const batchwav_result result = run_batchwav(dir / "back", c.args);

    EXPECT_EQ(result.exit_status, c.replaced ? 0 : 1);
    // A run that stops says "done." of no file: none was put in place.
    EXPECT_EQ(result.out, c.replaced || c.keep_going ? whole_report(out) : out.walk);
    EXPECT_EQ(result.err, err);
    // A run that stops puts nothing in place: V00s01.sap, ready, is not left behind.
    EXPECT_EQ(files_ending_in(written, ".sap").size(),
              c.replaced || c.keep_going ? table_files : 1U);
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const fs::path sample_file = written / (table_names()[i] + ".sap");
        if (i == 1) {
            EXPECT_EQ(read_file(sample_file), c.replaced ? table_sample(1) : old_sample);
        } else if (c.keep_going || c.replaced) {
            EXPECT_EQ(read_file(sample_file), table_sample(i)) << sample_file;
        }
    }
    EXPECT_EQ(new_files_left(written), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ExistingSampleFile,
    ::testing::Values(existing_case{{"LeftWithoutForce"}, {"-b", "../wav/"}, "", false},
                      existing_case{
                          {"LeftWithoutForceKeepGoing"}, {"-b", "-k", "../wav/"}, "", false, true},
                      existing_case{{"ReplacedWithForce"}, {"-b", "-f", "../wav/"}, "", true},
                      existing_case{{"ReplacedWithForceInOutputFolder"},
                                    {"--back", "--force", "-o", "out", "../wav/"},
                                    "out" + hint_separator(),
                                    true}),
    case_name<existing_case>);

// A write that fails part-way (RLIMIT_FSIZE, EFBIG, as on a full disk): the new file is removed
// and an older sample file is left whole.
struct full_disk_case : labelled {
    std::size_t size;     // of the sample file the WAV file gives
    std::uintmax_t limit; // how large a file may grow
    bool replacing;       // -f over an older V00s01.sap
};

class FullDisk : public ScratchDir, public ::testing::WithParamInterface<full_disk_case> {};

// Wine reports a write beyond RLIMIT_FSIZE as a Windows error that its C runtime turns into
// EINVAL.
const std::string wine_reason = reason_for(EINVAL);

TEST_P(FullDisk, LeavesTheOlderSampleFileWhole) {
    const full_disk_case &c = GetParam();
    bytes samples(c.size);
    for (std::size_t i = 0; i < c.size; ++i) {
        samples[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
    }
    write_wav8(dir / "V00s01.wav", samples);
    const bytes old_sample(100, 0x55);
    if (c.replacing) {
        write_file(dir / "V00s01.sap", old_sample);
    }
    run_options options;
    options.file_size_limit = c.limit;
    running_batchwav run = start_batchwav(dir, {c.replacing ? "-bf" : "-b"}, options);
    const pid_t pid = run.pid;

    const batchwav_result result = finish_batchwav(run);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, write_error_report("V00s01.wav", "V00s01.sap", c.size));
    // The new file is written beside the sample file whether one is there or not.
    const std::string written = new_file_name("V00s01.sap", pid);
    EXPECT_EQ(comparable_err(result.err),
              back_stop("V00s01.sap", testing_windows_build() ? wine_reason : reason_for(EFBIG), 0,
                        "batchwav: " + written + removed_temporary("V00s01.sap")));
    if (c.replacing) {
        EXPECT_EQ(files_ending_in(dir, ".sap"), std::vector<std::string>{"V00s01.sap"});
        EXPECT_EQ(read_file(dir / "V00s01.sap"), old_sample);
    } else {
        EXPECT_EQ(files_ending_in(dir, ".sap"), std::vector<std::string>{});
    }
    EXPECT_EQ(new_files_left(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Writes, FullDisk,
    ::testing::Values(full_disk_case{{"ReplacementCutInItsFirstBlock"}, 3 << 20, 1 << 20, true},
                      full_disk_case{{"ReplacementShortByOneByte"}, 1000, 999, true},
                      full_disk_case{{"NewFileCut"}, 3 << 20, 1 << 20, false}),
    case_name<full_disk_case>);

// A sample file is counted in a signed 32-bit number, and the WAV file the forward direction
// makes of it needs 36 bytes more: a WAV file of that many frames or more is refused before
// anything is written; one frame fewer is taken. The WAV files are sparse (a header, then a
// length set with ftruncate), and the file size limit cuts the sample file that an accepted
// one begins, so that no case writes more than 1 MiB.
struct frame_limit_case : labelled {
    std::uint32_t bits;
    std::uint64_t frames;
    bool refused;
};

class FrameLimit : public ScratchDir, public ::testing::WithParamInterface<frame_limit_case> {};

constexpr std::uint64_t frame_limit = (std::uint64_t{1} << 31U) - 36;

TEST_P(FrameLimit, RefusesWhatTheForwardDirectionCouldNotTakeBack) {
    const frame_limit_case &c = GetParam();
    const std::uint64_t data_size = c.frames * (c.bits / 8);
    bytes header;
    put_text(header, "RIFF");
    put_le32(header, static_cast<std::uint32_t>(data_size + 36));
    put_text(header, "WAVE");
    put_chunk(header, "fmt ", pcm_fmt(1, c.bits));
    put_text(header, "data");
    put_le32(header, static_cast<std::uint32_t>(data_size));
    write_file(dir / "V00s01.wav", header);
    std::error_code error;
    fs::resize_file(dir / "V00s01.wav", header.size() + data_size, error);
    if (error) {
        GTEST_SKIP() << "the temporary file system cannot hold a sparse file of " << data_size
                     << " bytes: " << error.message();
    }
    run_options options;
    options.file_size_limit = std::uintmax_t{1} << 20U;

    running_batchwav run = start_batchwav(dir, {"-b"}, options);
    const pid_t pid = run.pid;
    const batchwav_result result = finish_batchwav(run);

    EXPECT_EQ(result.exit_status, 1);
    if (c.refused) {
        EXPECT_EQ(result.out, "checking V00s01.wav \nfile too large V00s01.wav\n");
        EXPECT_EQ(result.err,
                  back_stop("V00s01.wav",
                            std::to_string(c.frames) + " frames, more than the limit of " +
                                std::to_string(frame_limit - 1),
                            0));
    } else {
        EXPECT_EQ(result.out, write_error_report("V00s01.wav", "V00s01.sap", c.frames));
        EXPECT_EQ(comparable_err(result.err),
                  back_stop("V00s01.sap", testing_windows_build() ? wine_reason : reason_for(EFBIG),
                            0,
                            "batchwav: " + new_file_name("V00s01.sap", pid) +
                                removed_temporary("V00s01.sap")));
    }
    EXPECT_EQ(files_ending_in(dir, ".sap"), std::vector<std::string>{});
    EXPECT_EQ(new_files_left(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FrameLimit,
    ::testing::Values(frame_limit_case{{"Pcm8AtTheLimit"}, 8, frame_limit - 1, false},
                      frame_limit_case{{"Pcm8OneOver"}, 8, frame_limit, true},
                      // Frames, not bytes: 4 GiB of data, one frame over.
                      frame_limit_case{{"Pcm16OneOver"}, 16, frame_limit, true}),
    case_name<frame_limit_case>);

// A sample file that replaces an older one reaches the disk before it is closed and takes the
// older one's name, so that a crash leaves one of the two whole; so does a new one that
// replaces nothing, since no stat decides whether there is something to lose. Its write-back
// is started once it is written (sync_file_range) and waited for (fsync) at the commit, with
// the other files', before the first is put in place. The old
// file swaps names with the new one and is removed once the bank is in place (where the file
// system cannot swap, it keeps a name of its own meanwhile, not seen here); with nothing
// there, the new file is linked to its name, never replacing one that came since. Seen in the
// system calls that strace logs on the new file's descriptor and name, each made in the output
// folder that the run opened once.
struct replacement_order_case : labelled {
    bool older_there;
    std::vector<std::string> calls;        // with N for the descriptor, NEW for the new file's name
    std::vector<std::string> without_swap; // the same where the file system cannot swap
};

class ReplacementOrder : public ScratchDir,
                         public ::testing::WithParamInterface<replacement_order_case> {};

TEST_P(ReplacementOrder, SyncsThenClosesThenRenames) {
    const replacement_order_case &c = GetParam();
    const std::string unusable = strace_unusable();
    if (!unusable.empty()) {
        GTEST_SKIP() << unusable;
    }
    const bytes samples = {0x00, 0x7F, 0x80, 0x01};
    write_wav8(dir / "V00s01.wav", samples);
    if (c.older_there) {
        write_file(dir / "V00s01.sap", bytes(100, 0x55));
    }
    const fs::path log = dir / "calls.log";
    run_options options;
    options.command = under_strace(
        {"-e",
         "trace=?open,openat,sync_file_range,fsync,close,rename,renameat,renameat2,?link,linkat,"
         "?unlink,unlinkat",
         "-o", log.string()});
    const back_run_report rest = write_empty_wavs_after_first(dir, "", "");
    const batchwav_result result = run_batchwav(dir, {"-bf"}, options);
    const bytes logged = read_file(log);

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, with_first_staged("V00s01.wav", "V00s01.sap", samples.size(), rest));
    EXPECT_EQ(read_file(dir / "V00s01.sap"), samples);
    const std::vector<std::string> calls =
        calls_on_new_file(std::string(logged.begin(), logged.end()), "V00s01.sap");
    if (calls != c.without_swap) {
        EXPECT_EQ(calls, c.calls);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replacements, ReplacementOrder,
    ::testing::Values(
        replacement_order_case{
            {"OverAnOlderFile"},
            true,
            {"sync_file_range(N, 0, 0, SYNC_FILE_RANGE_WRITE) = 0", "fsync(N) = 0", "close(N) = 0",
             "rename(NEW, F, \"V00s01.sap\", RENAME_EXCHANGE) = 0", "unlink(NEW) = 0"},
            {"sync_file_range(N, 0, 0, SYNC_FILE_RANGE_WRITE) = 0", "fsync(N) = 0", "close(N) = 0",
             "rename(NEW, F, \"V00s01.sap\") = 0"}},
        replacement_order_case{
            {"NothingToReplace"},
            false,
            {"sync_file_range(N, 0, 0, SYNC_FILE_RANGE_WRITE) = 0", "fsync(N) = 0", "close(N) = 0",
             "rename(NEW, F, \"V00s01.sap\", RENAME_EXCHANGE) = -1 ENOENT",
             "link(NEW, \"V00s01.sap\") = 0", "unlink(NEW) = 0"},
            {"sync_file_range(N, 0, 0, SYNC_FILE_RANGE_WRITE) = 0", "fsync(N) = 0", "close(N) = 0",
             "link(NEW, \"V00s01.sap\") = 0", "unlink(NEW) = 0"}}),
    case_name<replacement_order_case>);

// The check right after the open of the new sample file fails (an EIO from its fstat): the file
// that open made is removed, with or without -f, and an old sample file stays as it was. Its
// name is the run's own, so a first run logs the stat calls and the second fails the one
// that follows the new file's open.
struct unidentified_case : labelled {
    bool older_there; // -bf over an older V00s01.sap; else -b into a folder without one
};

class NewFileUnidentified : public ScratchDir,
                            public ::testing::WithParamInterface<unidentified_case> {};

// Which of the log's stat calls (counted from 1) is the first after the new file's open.
std::string stat_after_new_file(const std::string &log) {
    int stats = 0;
    bool opened = false;
    std::size_t at = 0;
    while (at < log.size()) {
        std::size_t end = log.find('\n', at);
        end = end == std::string::npos ? log.size() : end;
        const std::string call = squeezed_call(log.substr(at, end - at));
        at = end + 1;
        const bool opening = call.rfind("openat(", 0) == 0 || call.rfind("open(", 0) == 0;
        if (opening) {
            opened = opened || call.find(".sap.batchwav-") != std::string::npos;
        } else if (!call.empty() && call.rfind("+++", 0) != 0) {
            ++stats;
            if (opened) {
                return std::to_string(stats);
            }
        }
    }
    return "0";
}

TEST_P(NewFileUnidentified, IsRemoved) {
    const unidentified_case &c = GetParam();
    const std::string unusable = strace_unusable();
    if (!unusable.empty()) {
        GTEST_SKIP() << unusable;
    }
    if (std::getenv("FAKEROOTKEY") != nullptr) {
        GTEST_SKIP() << "under fakeroot the stat calls are its library's as much as the "
                        "converter's: the one to fail cannot be counted from one run to the next";
    }
    if (std::getenv("BATCHWAV_TEST_REASONS") != nullptr) {
        GTEST_SKIP() << "the converter is built with another C library than the suite's, whose "
                        "stat calls are not counted alike from one run to the next";
    }
    const bytes samples = {0x00, 0x7F, 0x80, 0x01};
    write_wav8(dir / "V00s01.wav", samples);
    const bytes old_sample(100, 0x55);
    if (c.older_there) {
        write_file(dir / "V00s01.sap", old_sample);
    }
    const std::vector<std::string> args = {c.older_there ? "-bf" : "-b"};
    const fs::path log = dir / "calls.log";
    run_options logging;
    logging.command = under_strace({"-e", "trace=%fstat,?open,openat", "-o", log.string()});
    run_batchwav(dir, args, logging);
    const bytes logged = read_file(log);
    const std::string when = stat_after_new_file(std::string(logged.begin(), logged.end()));
    ASSERT_NE(when, "0");
    fs::remove(log);
    if (c.older_there) {
        write_file(dir / "V00s01.sap", old_sample);
    } else {
        fs::remove(dir / "V00s01.sap");
    }
    run_options options;
    options.command = under_strace({"-e", "inject=%fstat:error=EIO:when=" + when});

    const batchwav_result result = run_batchwav(dir, args, options);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, write_error_report("V00s01.wav", "V00s01.sap", samples.size()));
    const std::size_t name_at = result.err.find("V00s01.sap.batchwav-");
    ASSERT_NE(name_at, std::string::npos) << result.err;
    const std::string made = result.err.substr(name_at, result.err.find(':', name_at) - name_at);
    EXPECT_EQ(result.err, back_stop(made, reason_for(EIO), 0,
                                    "batchwav: " + made + removed_temporary("V00s01.sap")));
    EXPECT_EQ(new_files_left(dir), std::vector<std::string>{});
    EXPECT_EQ(fs::exists(dir / "V00s01.sap"), c.older_there);
    if (c.older_there) {
        EXPECT_EQ(read_file(dir / "V00s01.sap"), old_sample);
    }
}

INSTANTIATE_TEST_SUITE_P(NewFiles, NewFileUnidentified,
                         ::testing::Values(unidentified_case{{"ReplacingAnOlderOne"}, true},
                                           unidentified_case{{"WithoutForce"}, false}),
                         case_name<unidentified_case>);

// A WAV file cut between the scan and the copy: the frames it no longer holds are not made
// up. The entry fails, and the sample file begun is discarded. The converter is held after its
// scan by a report pipe with room for the "checking" line alone.
using WavShrankBetweenPasses = ScratchDir;

// Why a test that holds the converter after its scan cannot run here.
const char *const holding_after_scan_needs =
    "inotify tells when the scan has read the file, and F_SETPIPE_SZ holds the converter after "
    "it";
const char *const held_pipes_on_wine = "Wine's pipes are not held as the test holds them";

// Takes V00s01.wav of `frames` 8-bit frames back, its data cut to `kept` bytes once the scan
// has read it, and checks that the entry fails and leaves no sample file.
void expect_cut_discarded(const fs::path &dir, std::uint32_t frames, std::uintmax_t kept) {
#if BATCHWAV_TEST_LINUX
    bytes wav = wav8_header(frames);
    wav.resize(44 + std::size_t{frames}, 0x90);
    write_file(dir / "V00s01.wav", wav);
    run_options options;
    options.report_room = std::string("checking V00s01.wav \n").size();
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0) << std::strerror(errno);
    ASSERT_GE(inotify_add_watch(watch, (dir / "V00s01.wav").c_str(), IN_ACCESS), 0)
        << std::strerror(errno);
    running_batchwav run = start_batchwav(dir, {"-b"}, options);
    pollfd scanned = {watch, POLLIN, 0};
    const bool seen = poll(&scanned, 1, 10000) == 1;
    close(watch);
    EXPECT_TRUE(seen) << "the scan never read the WAV file";
    fs::resize_file(dir / "V00s01.wav", 44 + kept);

    const pid_t pid = run.pid;
    const batchwav_result result = finish_batchwav(run);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "checking V00s01.wav \nsize = " + std::to_string(frames) +
                              "\nwriting V00s01.sap ...file read errror V00s01.wav\n");
    EXPECT_EQ(comparable_err(result.err),
              reason_line("V00s01.wav", "shrank while being converted; its sample file is "
                                        "discarded") +
                  removed_temporary_line(new_file_name("V00s01.sap", pid), "V00s01.sap") +
                  back_stopped_at_line(0));
    EXPECT_EQ(files_ending_in(dir, ".sap"), std::vector<std::string>{});
#else
    static_cast<void>(dir);
    static_cast<void>(frames);
    static_cast<void>(kept);
    ADD_FAILURE() << "holding the converter needs Linux; the test should have skipped";
#endif
}

// Beyond the bytes the scan reads; cut after its first block, so that the read of the second
// finds nothing.
TEST_F(WavShrankBetweenPasses, LeavesNoSampleFile) {
    SKIP_UNLESS_LINUX(holding_after_scan_needs);
    SKIP_ON_WINDOWS(held_pipes_on_wine);
    expect_cut_discarded(dir, 3U << 20U, std::uintmax_t{1} << 20U);
}

// Cut inside its last block: that read comes back short, and the frames missing from it are
// not taken from what the block held before.
TEST_F(WavShrankBetweenPasses, CutInsideTheLastBlockLeavesNoSampleFile) {
    SKIP_UNLESS_LINUX(holding_after_scan_needs);
    SKIP_ON_WINDOWS(held_pipes_on_wine);
    expect_cut_discarded(dir, 3U << 20U, (std::uintmax_t{3} << 20U) - 1000);
}

// With -f the new file is written beside the sample file, under a name that holds the
// converter's process number and a random part, opened with O_CREAT|O_EXCL: something already
// at a name it picks (a file left by a run that was killed, or a link planted there) is
// neither written through nor taken for the sample file, and what is there is left as it was.
// strace makes the random part known: getrandom returns at once, its buffer left as it was (0),
// so that every pick is <name>.batchwav-<pid>-00000000. The converter is held before it opens
// the new file by a report pipe with room for the "checking" line alone, while the test looks
// up its process number (in the name of the log that strace -ff writes for it) and, once the
// converter has read its folder through (where it looks for what runs that ended left, and
// would take a file put there before for one), puts something at that name. Every pick meets
// it, and the entry fails with what the system said of the new file, without telling to give
// the -f that was given.
enum class planted_thing { nothing, file, link };

struct taken_name_case : labelled {
    planted_thing planted; // a symbolic link leads to another file
};

class NewFileNameTaken : public ScratchDir,
                         public ::testing::WithParamInterface<taken_name_case> {};

// Each open of `name` in the log, as "FLAGS = RESULT": FLAGS is O_CREAT|O_EXCL when the open
// carried both, else its flags as logged; a descriptor is written N, and the words strace
// gives an error are left out.
std::vector<std::string> opens_of(const std::string &log, const std::string &name) {
    std::vector<std::string> opens;
    const std::string quoted = "\"" + name + "\", ";
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(quoted);
        const bool opening = line.rfind("openat(", 0) == 0 || line.rfind("open(", 0) == 0;
        if (!opening || at == std::string::npos) {
            continue;
        }
        const std::size_t flags_at = at + quoted.size();
        std::string flags = line.substr(flags_at, line.find_first_of(",)", flags_at) - flags_at);
        const std::string words = "|" + flags + "|";
        if (words.find("|O_CREAT|") != std::string::npos &&
            words.find("|O_EXCL|") != std::string::npos) {
            flags = "O_CREAT|O_EXCL";
        }
        std::string result = line.substr(line.rfind(") = ") + 4);
        result = result.substr(0, result.find(" ("));
        opens.push_back(flags + " = " + (result.rfind("-1", 0) == 0 ? result : "N"));
    }
    return opens;
}

// Waits until strace's log at `path` shows a directory read through (getdents64 giving 0);
// false after 10 s.
bool folder_read_through(const fs::path &path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const bytes logged = read_file(path);
        std::istringstream lines(std::string(logged.begin(), logged.end()));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("getdents64(", 0) == 0 && line.size() > 4 &&
                line.compare(line.size() - 4, 4, " = 0") == 0) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST_P(NewFileNameTaken, IsNeitherWrittenThroughNorReplaced) {
    SKIP_UNLESS_LINUX("F_SETPIPE_SZ holds the converter before it opens the new file");
    const std::string unusable = strace_unusable();
    if (!unusable.empty()) {
        GTEST_SKIP() << unusable;
    }
    const taken_name_case &c = GetParam();
    const bytes samples = {0x00, 0x7F, 0x80, 0x01};
    write_wav8(dir / "V00s01.wav", samples);
    const bytes old_sample(100, 0x55);
    write_file(dir / "V00s01.sap", old_sample);
    const bytes planted = {'p', 'l', 'a', 'n', 't', 'e', 'd'};
    write_file(dir / "planted.data", planted);
    const bool taken_there = c.planted != planted_thing::nothing;
    const back_run_report rest =
        taken_there ? back_run_report{} : write_empty_wavs_after_first(dir, "", "");
    fs::create_directory(dir / "log");
    run_options options;
    options.report_room = std::string("checking V00s01.wav \n").size();
    options.command =
        under_strace({"-ff", "-o", (dir / "log" / "calls").string(), "-e",
                      "trace=?open,openat,getrandom,getdents64", "-e",
                      "inject=getrandom:retval=" + std::to_string(sizeof(unsigned long))});
    running_batchwav run = start_batchwav(dir, {"-bf"}, options);
    const pid_t converter_pid = traced_process(dir / "log");
    EXPECT_GT(converter_pid, 0) << "strace wrote no log for the converter";
    const std::string taken = "V00s01.sap.batchwav-" + std::to_string(converter_pid) + "-00000000";
    EXPECT_TRUE(folder_read_through(dir / "log" / ("calls." + std::to_string(converter_pid))));
    if (c.planted == planted_thing::link) {
        fs::create_symlink("planted.data", dir / taken);
    } else if (c.planted == planted_thing::file) {
        write_file(dir / taken, planted);
    }

    const batchwav_result result = finish_batchwav(run);
    const bytes logged = read_file(dir / "log" / ("calls." + std::to_string(converter_pid)));
    const std::vector<std::string> opens =
        opens_of(std::string(logged.begin(), logged.end()), taken);

    if (!taken_there) {
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.out, with_first_staged("V00s01.wav", "V00s01.sap", samples.size(), rest));
        EXPECT_EQ(result.err,
                  bank_written_line(table_size - 1, 1, 0) + named_files("replaced", {"V00s01"}));
        EXPECT_EQ(read_file(dir / "V00s01.sap"), samples);
        EXPECT_EQ(opens, std::vector<std::string>{"O_CREAT|O_EXCL = N"});
        EXPECT_EQ(new_files_left(dir), std::vector<std::string>{});
        return;
    }
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, write_error_report("V00s01.wav", "V00s01.sap", samples.size()));
    EXPECT_EQ(result.err, back_stop(taken, reason_for(EEXIST), 0));
    EXPECT_EQ(fs::symlink_status(dir / "V00s01.sap").type(), fs::file_type::regular);
    EXPECT_EQ(read_file(dir / "V00s01.sap"), old_sample);
    EXPECT_EQ(fs::symlink_status(dir / taken).type(),
              c.planted == planted_thing::link ? fs::file_type::symlink : fs::file_type::regular);
    EXPECT_EQ(read_file(dir / "planted.data"), planted);
    EXPECT_EQ(read_file(dir / taken), planted);
    EXPECT_EQ(new_files_left(dir), std::vector<std::string>{taken});
    // Picked again on EEXIST, and each time refused, never opened through.
    EXPECT_GT(opens.size(), 1U);
    EXPECT_EQ(opens, std::vector<std::string>(opens.size(), "O_CREAT|O_EXCL = -1 EEXIST"));
}

INSTANTIATE_TEST_SUITE_P(
    Leftovers, NewFileNameTaken,
    ::testing::Values(taken_name_case{{"NothingThere"}, planted_thing::nothing},
                      taken_name_case{{"FileLeftByAnEarlierRun"}, planted_thing::file},
                      taken_name_case{{"LinkPlantedThere"}, planted_thing::link}),
    case_name<taken_name_case>);

// An ending signal while a large WAV file is taken back: the new file is removed, an older
// sample file is left whole, and the process ends by the signal; standard error names the
// removed file as the temporary file it is, and says that no sample file was written. The
// report has said "done." of nothing. The WAV file holds 1 GiB of 8-bit data and is sparse: a
// header, then a length set with ftruncate, so it costs no disk. The sample file that it would
// give is cut at 256 MiB by the file size limit, should the signal come too late, and the test
// then fails.
struct interrupted_case : labelled {
    bool replacing;              // -f over an older V00s01.sap
    int signal_number = SIGTERM; // under Wine always SIGINT, which it turns into Ctrl+C
};

class InterruptedWayBack : public ScratchDir,
                           public ::testing::WithParamInterface<interrupted_case> {};

constexpr std::uint32_t gibibyte = std::uint32_t{1} << 30U;

TEST_P(InterruptedWayBack, LeavesNoNewFileAndTheOldOneWhole) {
    const interrupted_case &c = GetParam();
    const std::uintmax_t limit = std::uintmax_t{256} << 20U;
    std::error_code error;
    write_file(dir / "V00s01.wav", wav8_header(gibibyte));
    fs::resize_file(dir / "V00s01.wav", 44 + std::uintmax_t{gibibyte}, error);
    if (error) {
        GTEST_SKIP() << "the temporary file system cannot hold a sparse file of 1 GiB: "
                     << error.message();
    }
    const fs::space_info space = fs::space(dir, error);
    if (!error && space.available < limit + (std::uintmax_t{64} << 20U)) {
        GTEST_SKIP() << "the temporary file system has less than 320 MiB free for the sample "
                        "file the way back begins";
    }
    const bytes old_sample(100, 0x55);
    if (c.replacing) {
        write_file(dir / "V00s01.sap", old_sample);
    }
    run_options options;
    options.file_size_limit = limit;
    options.deadline = std::chrono::seconds(60);
    running_batchwav run = start_batchwav(dir, {c.replacing ? "-bf" : "-b"}, options);

    EXPECT_TRUE(wait_for_report(run, "size = " + std::to_string(gibibyte)));
    // Sent once the copy is under way: the file being written holds some samples.
    // As long as the run may take, its start-up under a loaded Wine or qemu included.
    const auto give_up = run.deadline;
    fs::path written;
    const auto copy_under_way = [&] {
        written = new_file_in(dir, "V00s01.sap");
        if (written.empty()) {
            return false;
        }
        std::error_code size_error;
        const std::uintmax_t size = fs::file_size(written, size_error);
        return !size_error && size >= (1U << 20U);
    };
    while (!copy_under_way() && std::chrono::steady_clock::now() < give_up) {
        usleep(1000);
    }
    EXPECT_TRUE(copy_under_way()) << "the copy never got under way in " << written;
    // Wine turns SIGINT alone into a console event, Ctrl+C.
    const int sent = testing_windows_build() ? SIGINT : c.signal_number;
    kill(run.pid, sent);
    const batchwav_result result = finish_batchwav(run);

    EXPECT_EQ(result.exit_status, interrupted_status(sent));
    EXPECT_EQ(result.end_signal, testing_windows_build() ? 0 : sent);
    EXPECT_EQ(result.out, "checking V00s01.wav \nsize = " + std::to_string(gibibyte) + "\n");
    EXPECT_EQ(result.err, "batchwav: " + written.filename().string() +
                              removed_temporary("V00s01.sap") + nothing_written);
    if (c.replacing) {
        EXPECT_EQ(files_ending_in(dir, ".sap"), std::vector<std::string>{"V00s01.sap"});
        EXPECT_EQ(read_file(dir / "V00s01.sap"), old_sample);
    } else {
        EXPECT_EQ(files_ending_in(dir, ".sap"), std::vector<std::string>{});
    }
    EXPECT_EQ(new_files_left(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedWayBack,
                         ::testing::Values(interrupted_case{{"ReplacingWithForce"}, true},
                                           interrupted_case{{"NewFile"}, false},
                                           interrupted_case{{"InterruptedWithForce"}, true, SIGINT},
                                           interrupted_case{{"InterruptedNewFile"}, false, SIGINT}),
                         case_name<interrupted_case>);

} // namespace
