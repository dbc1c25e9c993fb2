// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// What the POSIX system layer promises beyond a plain run, through the built converter: an
// ending signal ends the process even as process 1 of a PID namespace, where the kernel drops
// the signal the handler raises again; a call that a signal interrupts (EINTR) is made again,
// whichever it is; a new file put in place of another reaches the disk with its folder; and a
// fault's signal that another process sends ends the process as an ending signal does, and a
// fault of the converter's own keeps its default action. Last, what the layer does that no
// other test held it to: a signal held while an output is opened is acted on, a new file that
// cannot take its target's place is removed, and a folder must be searchable to take files.

#include "back_support.h"
#include "expected_text.h"
#include "test_support.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The largest sample file, sparse, so that it costs no disk: its copy takes long enough for a
// signal to come while the WAV file is being written.
constexpr std::uintmax_t largest_input = (std::uintmax_t{1} << 31U) - 37;

void write_sparse_sample(const fs::path &sample, std::uintmax_t size) {
    write_file(sample, {});
    fs::resize_file(sample, size);
}

std::string report_until_writing(std::uintmax_t size) {
    return "checking V00s01.sap \nsize = " + std::to_string(size) + "\nwriting V00s01.wav ...";
}

// Waits until `holds` does, for at most `seconds`; whether it did.
bool wait_until(const std::function<bool()> &holds, int seconds) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= give_up) {
            return false;
        }
        usleep(1000);
    }
    return true;
}

// Whether the file at `path` holds at least `size` bytes.
bool holds_bytes(const fs::path &path, std::uintmax_t size) {
    std::error_code error;
    const std::uintmax_t held = fs::file_size(path, error);
    return !error && held >= size;
}

// The parent of process `pid`, as /proc tells it; -1 when it is gone. The command name in
// parentheses may hold anything, so the fields are read after its last ')'.
pid_t parent_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
        return -1;
    }
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    std::string state;
    pid_t parent = -1;
    fields >> state >> parent;
    return parent;
}

// The child of `parent` (the converter that unshare started), as /proc lists it; -1 when
// there is none.
pid_t child_of(pid_t parent) {
    DIR *processes = opendir("/proc");
    if (processes == nullptr) {
        return -1;
    }
    pid_t child = -1;
    while (const dirent *entry = readdir(processes)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end == '\0' && pid > 0 && parent_of(static_cast<pid_t>(pid)) == parent) {
            child = static_cast<pid_t>(pid);
            break;
        }
    }
    closedir(processes);
    return child;
}

// Process 1 of a PID namespace (a container started without an init) gets no default action
// for a signal that it sends itself: the handler's re-raise, after the incomplete WAV file is
// removed, is dropped. The process must still end, and nothing after the signal may run: no
// "done." for the WAV file removed, no success. SIGTERM comes from outside the namespace, during
// the copy of a large input; should it come too late, the file size limit ends the copy with a
// write error instead, and the test fails.
using ProcessOne = ScratchDir;

TEST_F(ProcessOne, EndsByAnEndingSignal) {
    SKIP_ON_WINDOWS("Wine turns no signal sent from here into a console control event");
    SKIP_UNLESS_LINUX("PID namespaces (unshare --pid)");
    if (testing_under_qemu()) {
        GTEST_SKIP() << "qemu's user-mode emulation ends a program that a signal ends by sending "
                        "that signal to itself, which process 1 never gets";
    }
    const std::vector<std::string> prefix = as_process_one();
    if (prefix.empty()) {
        GTEST_SKIP() << "unshare --pid is refused here, with or without a user namespace";
    }
    write_sparse_sample(dir / "V00s01.sap", largest_input);
    run_options options;
    options.command = prefix;
    const std::vector<std::string> converter = converter_command();
    options.command.insert(options.command.end(), converter.begin(), converter.end());
    options.file_size_limit = std::uintmax_t{1} << 30U;
    options.deadline = std::chrono::seconds(60);
    running_batchwav run = start_batchwav(dir, {}, options);

    const bool copying = wait_until([&] { return holds_bytes(dir / "V00s01.wav", 1U << 20U); }, 30);
    EXPECT_TRUE(copying) << "the copy never got under way";
    pid_t converter_pid = -1;
    EXPECT_TRUE(wait_until([&] { return (converter_pid = child_of(run.pid)) > 0; }, 10))
        << "unshare's child, the converter, was not found";
    if (converter_pid > 0) {
        kill(converter_pid, SIGTERM);
    }
    const batchwav_result result = finish_batchwav(run);

    EXPECT_EQ(result.exit_status, 128 + SIGTERM);
    EXPECT_EQ(result.out, report_until_writing(largest_input));
    EXPECT_EQ(result.err, removed_line("V00s01.wav"));
    EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{});
}

// An 8-bit mono WAV file of 22050 Hz that holds `samples` (signed, as a sample file does).
bytes wav8(const bytes &samples) {
    bytes file;
    const auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            file.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    };
    const auto size = static_cast<std::uint32_t>(samples.size());
    file = {'R', 'I', 'F', 'F'};
    put(36 + size, 4);
    file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);
    put(1, 2); // PCM
    put(1, 2); // mono
    put(22050, 4);
    put(22050, 4);
    put(1, 2);
    put(8, 2);
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    put(size, 4);
    for (const std::uint8_t sample : samples) {
        file.push_back(sample ^ 0x80U);
    }
    return file;
}

// Why a test that has strace make its failures cannot run here, or "" when it can; it skips
// saying so.
#define SKIP_UNLESS_STRACE()                                                                       \
    do {                                                                                           \
        const std::string strace_missing = strace_unusable();                                      \
        if (!strace_missing.empty()) {                                                             \
            GTEST_SKIP() << strace_missing;                                                        \
        }                                                                                          \
    } while (false)

// The converter under strace, the how-manieth (`when`) of `calls` on `path` (any path when
// empty) failing with EINTR, as if a signal had come while it waited. An output is named by
// its name in the output folder that the run opened, which strace's -P sees through the
// folder's descriptor: the folder is given too (its calls come only after the path's).
std::vector<std::string> interrupting(const std::string &calls, const std::string &path,
                                      int when = 1) {
    std::vector<std::string> settings = {"-e", "inject=" + calls +
                                                   ":error=EINTR:when=" + std::to_string(when)};
    if (!path.empty()) {
        settings.insert(settings.begin(),
                        {"-P", path, "-P", fs::path(path).parent_path().string()});
    }
    return under_strace(settings);
}

// A call that a signal interrupts (EINTR, made by strace) is made again, and the entry goes on
// as though nothing had come between. The files are named by absolute paths (-i and -o), as
// strace's -P matches them, so that the failure hits the first such call on that file; the
// batch then stops at the missing second file, as ever.
struct interrupted_call_case : labelled {
    const char *calls;         // strace's names of the calls, in -e inject=CALLS
    const char *file;          // the file they act on; any file when null
    bool back = false;         // -b -f: the sample file is replaced
    bool output_there = false; // an older output, which is emptied or replaced
    int when = 1;              // the how-manieth of the calls on the file is interrupted
};

class InterruptedCall : public ScratchDir,
                        public ::testing::WithParamInterface<interrupted_call_case> {};

TEST_P(InterruptedCall, IsMadeAgain) {
    SKIP_UNLESS_STRACE();
    const interrupted_call_case &c = GetParam();
    const std::string folder = fs::canonical(dir).string() + "/";
    const bytes samples = {0x00, 0x7F, 0x80, 0xFF};
    const std::string input = folder + (c.back ? "V00s01.wav" : "V00s01.sap");
    const std::string output = folder + (c.back ? "V00s01.sap" : "V00s01.wav");
    write_file(input, c.back ? wav8(samples) : samples);
    if (c.output_there) {
        write_file(output, wav8(bytes(56, 0x55))); // 100 bytes
        make_earlier(output); // an earlier run's, not an edit made since the input
    }
    run_options options;
    options.command = interrupting(c.calls, c.file != nullptr ? folder + c.file : "", c.when);
    std::vector<std::string> args = {"-i", folder, "-o", folder};
    if (c.back) {
        args.emplace_back("-bf");
    }

    // The way back puts its files in place only at the end of the table: the rest of it is
    // there, as WAV files of no frames.
    const back_run_report rest =
        c.back ? write_empty_wavs_after_first(dir, folder, folder) : back_run_report{};

    const batchwav_result result = run_batchwav(dir, args, options);

    const std::string second = folder + (c.back ? "V00s02.wav" : "V00s02.sap");
    const std::string first_report =
        "checking " + input + " \nsize = 4\nwriting " + output + " ...done.\n";
    if (c.back) {
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.out, with_first_staged(input, output, samples.size(), rest));
        EXPECT_EQ(result.err,
                  bank_written_line(c.output_there ? table_size - 1 : table_size,
                                    c.output_there ? 1 : 0, 0) +
                      named_files("replaced", c.output_there ? std::vector<std::string>{"V00s01"}
                                                             : std::vector<std::string>{}));
        EXPECT_EQ(read_file(output), samples);
        EXPECT_EQ(files_ending_in(dir, ".sap").size(), table_files);
    } else {
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.out, first_report + read_error_report(second));
        wav_fates fates; // the end names the earlier run's file that it replaced
        fates.replaced = {"V00s01"};
        EXPECT_EQ(result.err, reason_line(second, reason_for(ENOENT)) + stopped_at_line(1) +
                                  keep_going_hint +
                                  (c.output_there ? wav_files_summary(fates) : ""));
        EXPECT_TRUE(wav_holds(output, samples));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, InterruptedCall,
    ::testing::Values(
        interrupted_call_case{{"OpenOfTheSampleFile"}, "?open,openat", "V00s01.sap"},
        interrupted_call_case{{"StatOfTheSampleFile"}, "%fstat", "V00s01.sap"},
        interrupted_call_case{{"OpenOfTheWavFile"}, "?open,openat", "V00s01.wav"},
        interrupted_call_case{{"StatOfTheWavFile"}, "%fstat", "V00s01.wav"},
        interrupted_call_case{{"TruncationOfTheWavFile"}, "ftruncate", "V00s01.wav", false, true},
        interrupted_call_case{{"SeekInTheWavFile"}, "lseek", "V00s01.wav", false, true},
        // The check that the sample file did not change while it was converted: its stat
        // after those of the gathering of the table's sample files and of its two opens.
        interrupted_call_case{
            {"ChangeCheckOfTheSampleFile"}, "%%stat", "V00s01.sap", false, false, 4},
        // The first call of the run: whether standard output is open.
        interrupted_call_case{{"CheckOfStandardOutput"}, "fcntl", nullptr},
        interrupted_call_case{{"OpenOfTheWavFileBack"}, "?open,openat", "V00s01.wav", true},
        interrupted_call_case{
            {"WriteBackOfTheNewSampleFile"}, "sync_file_range", nullptr, true, true},
        interrupted_call_case{{"SyncOfTheNewSampleFile"}, "fsync", nullptr, true, true},
        // strace's -P does not see the new file's name in a rename: the only one is the first.
        interrupted_call_case{
            {"RenameOntoTheSampleFile"}, "?rename,renameat,renameat2", nullptr, true, true}),
    case_name<interrupted_call_case>);

// A dry run's checks are made again too: that the WAV path is no directory (a stat), and that
// the folder takes new files (faccessat). Every sample file of the table is there.
struct interrupted_check_case : labelled {
    const char *calls;
    const char *file;      // in the scratch directory; any file when null
    bool wav_is_directory; // V00s01.wav is a directory, which the run must find
};

class InterruptedCheck : public ScratchDir,
                         public ::testing::WithParamInterface<interrupted_check_case> {};

TEST_P(InterruptedCheck, IsMadeAgain) {
    SKIP_UNLESS_STRACE();
    const interrupted_check_case &c = GetParam();
    const std::string folder = fs::canonical(dir).string() + "/";
    write_table_samples(dir);
    if (c.wav_is_directory) {
        fs::create_directory(dir / "V00s01.wav");
    }
    run_options options;
    options.command = interrupting(c.calls, c.file != nullptr ? folder + c.file : "");

    const batchwav_result result = run_batchwav(dir, {"-n", "-i", folder, "-o", folder}, options);

    std::string out;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        out += "checking " + folder + name +
               ".sap \nsize = " + std::to_string(table_sample(i).size()) + "\n";
        if (i == 0 && c.wav_is_directory) {
            out += "file write  errror " + folder + "V00s01.wav\n";
        }
    }
    EXPECT_EQ(result.out, out);
    if (c.wav_is_directory) {
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.err, reason_line(folder + "V00s01.wav", reason_for(EISDIR)) +
                                  dry_run_summary({"V00s01"}));
    } else {
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.err, dry_run_summary({}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Checks, InterruptedCheck,
    ::testing::Values(interrupted_check_case{{"StatOfTheWavPath"}, "%%stat", "V00s01.wav", true},
                      // The folder's check is the only such call of the run.
                      interrupted_check_case{
                          {"AccessOfTheFolder"}, "?faccessat,faccessat2", nullptr, false}),
    case_name<interrupted_check_case>);

// A line of strace -f's log without the process number in front, its spaces squeezed.
std::string squeezed_call(const std::string &line) {
    const std::size_t start = line.find_first_not_of("0123456789 ");
    std::string squeezed;
    for (std::size_t i = start == std::string::npos ? line.size() : start; i < line.size(); ++i) {
        if (line[i] != ' ' || (!squeezed.empty() && squeezed.back() != ' ')) {
            squeezed.push_back(line[i]);
        }
    }
    return squeezed;
}

// What strace logged after the rename (or swap, or link) onto `sample_file`: the open of a
// folder, written open("FOLDER") = D, and the calls on its descriptor, written with D for it.
std::vector<std::string> folder_calls_after_rename(const std::string &log,
                                                   const std::string &sample_file) {
    std::vector<std::string> calls;
    std::istringstream lines(log);
    std::string line;
    bool renamed = false;
    std::string descriptor;
    while (std::getline(lines, line)) {
        const std::string call = squeezed_call(line);
        if (!renamed) {
            renamed = (call.rfind("rename", 0) == 0 || call.rfind("link", 0) == 0) &&
                      call.find("\"" + sample_file + "\"") != std::string::npos &&
                      call.substr(call.rfind(") = ")) == ") = 0";
            continue;
        }
        // glibc opens with openat, musl with open where the system has it.
        const bool opening = call.rfind("openat(", 0) == 0 || call.rfind("open(", 0) == 0;
        if (descriptor.empty() && opening && call.find("O_DIRECTORY") != std::string::npos) {
            const std::size_t name = call.find('"');
            descriptor = call.substr(call.rfind("= ") + 2);
            calls.push_back("open(" + call.substr(name, call.find('"', name + 1) + 1 - name) +
                            ") = D");
            continue;
        }
        const std::string on_descriptor = "(" + descriptor + ")";
        if (!descriptor.empty() && call.find(on_descriptor) == call.find('(')) {
            calls.push_back(call.substr(0, call.find('(')) + "(D)" +
                            call.substr(call.find(')') + 1));
        }
    }
    return calls;
}

// After the rename that puts a new sample file in place, the folder that holds it reaches the
// disk too, so that a crash cannot take the rename back: it is opened, synced and closed, after
// the rename, whether or not a file was replaced. Seen in the calls that strace logs.
struct folder_sync_case : labelled {
    bool older_there;
    std::vector<std::string> args;
    std::string sample_file; // in the scratch directory
    std::string folder;      // as the converter opens it, in the output folder it opened
};

class FolderOfReplacement : public ScratchDir,
                            public ::testing::WithParamInterface<folder_sync_case> {};

TEST_P(FolderOfReplacement, IsSyncedAfterTheRename) {
    SKIP_UNLESS_STRACE();
    const folder_sync_case &c = GetParam();
    const bytes samples = {0x00, 0x7F, 0x80, 0x01};
    write_file(dir / "V00s01.wav", wav8(samples));
    fs::create_directory(dir / "out");
    if (c.older_there) {
        write_file(dir / c.sample_file, bytes(100, 0x55));
    }
    // The rest of the table, so that the bank is put in place at the end.
    write_empty_wavs_after_first(dir, "", "");
    const fs::path log = dir / "calls.log";
    run_options options;
    options.command =
        under_strace({"-e", "trace=?open,openat,fsync,close,?rename,renameat,renameat2,link,linkat",
                      "-o", log.string()});

    const batchwav_result result = run_batchwav(dir, c.args, options);

    const bytes logged = read_file(log);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(read_file(dir / c.sample_file), samples);
    // The converter names it in the output folder it opened.
    const std::string named = fs::path(c.sample_file).filename().string();
    EXPECT_EQ(folder_calls_after_rename(std::string(logged.begin(), logged.end()), named),
              (std::vector<std::string>{"open(\"" + c.folder + "\") = D", "fsync(D) = 0",
                                        "close(D) = 0"}));
}

INSTANTIATE_TEST_SUITE_P(
    Replacements, FolderOfReplacement,
    ::testing::Values(
        folder_sync_case{{"OverAnOlderFile"}, true, {"-bf"}, "V00s01.sap", "."},
        folder_sync_case{{"NothingToReplace"}, false, {"-bf"}, "V00s01.sap", "."},
        folder_sync_case{{"InTheOutputFolder"}, true, {"-bf", "-o", "out"}, "out/V00s01.sap", "."}),
    case_name<folder_sync_case>);

// A folder that takes new files but may not be read (a mode of -wx) cannot be opened to be
// synced: the replacement is still made, and done.
using UnreadableFolder = ScratchDir;

TEST_F(UnreadableFolder, TakesTheReplacement) {
    SKIP_ON_WINDOWS("a folder's mode cannot refuse Windows programs under Wine");
    SKIP_UNLESS_MODES_ENFORCED();
    const bytes samples = {0x00, 0x7F, 0x80, 0x01};
    write_file(dir / "V00s01.wav", wav8(samples));
    fs::create_directory(dir / "out");
    write_file(dir / "out" / "V00s01.sap", bytes(100, 0x55));
    const fs::perms write_and_search = fs::perms::owner_write | fs::perms::owner_exec |
                                       fs::perms::group_write | fs::perms::group_exec |
                                       fs::perms::others_write | fs::perms::others_exec;
    fs::permissions(dir / "out", write_and_search);
    run_options options;
    options.unprivileged = true;

    const back_run_report rest = write_empty_wavs_after_first(dir, "", "out/");

    const batchwav_result result = run_batchwav(dir, {"-bf", "-o", "out"}, options);

    fs::permissions(dir / "out", fs::perms::all);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, with_first_staged("V00s01.wav", "out/V00s01.sap", samples.size(), rest));
    EXPECT_EQ(result.err,
              bank_written_line(table_size - 1, 1, 0) + named_files("replaced", {"V00s01"}));
    EXPECT_EQ(read_file(dir / "out" / "V00s01.sap"), samples);
    EXPECT_EQ(files_ending_in(dir / "out", ".sap").size(), table_files);
}

// A fault's signal that another process sends (kill, sigqueue) is no fault of the converter's:
// it ends the process as the ending signals do, the incomplete WAV file removed first, by that
// signal (core dumps are off for those that dump core). Sent during the copy of a large input.
struct sent_fault_case : labelled {
    int signal_number;
    bool queued = false; // sent with sigqueue (SI_QUEUE) rather than kill (SI_USER)
};

// sigqueue belongs to POSIX's realtime signals, which macOS lacks (its unistd.h says -1).
#if defined(_POSIX_REALTIME_SIGNALS) && _POSIX_REALTIME_SIGNALS > 0
constexpr bool signals_queue = true;
bool send_signal(pid_t pid, int signal_number, bool queued) {
    return queued ? sigqueue(pid, signal_number, sigval{}) == 0 : kill(pid, signal_number) == 0;
}
#else
constexpr bool signals_queue = false;
bool send_signal(pid_t pid, int signal_number, bool /*queued*/) {
    return kill(pid, signal_number) == 0;
}
#endif

class SentFault : public ScratchDir, public ::testing::WithParamInterface<sent_fault_case> {};

TEST_P(SentFault, RemovesTheIncompleteWav) {
    SKIP_ON_WINDOWS("Wine turns no signal sent from here into a console control event");
    const sent_fault_case &c = GetParam();
    if (c.queued && !signals_queue) {
        GTEST_SKIP() << "this system has no sigqueue (POSIX's realtime signals)";
    }
    write_sparse_sample(dir / "V00s01.sap", largest_input);
    run_options options;
    options.file_size_limit = std::uintmax_t{1} << 30U;
    options.deadline = std::chrono::seconds(60);
    options.core_dumps_off = true;
    running_batchwav run = start_batchwav(dir, {}, options);

    const bool copying = wait_until([&] { return holds_bytes(dir / "V00s01.wav", 1U << 20U); }, 30);
    EXPECT_TRUE(copying) << "the copy never got under way";
    EXPECT_TRUE(send_signal(run.pid, c.signal_number, c.queued)) << std::strerror(errno);
    const batchwav_result result = finish_batchwav(run);

    EXPECT_EQ(result.exit_status, 128 + c.signal_number);
    EXPECT_EQ(result.end_signal, c.signal_number);
    EXPECT_EQ(result.out, report_until_writing(largest_input));
    std::string err = result.err;
    // qemu's user-mode emulation says itself that a signal which dumps core ended its program.
    const std::size_t emulator_line = err.find("qemu: uncaught target signal ");
    if (testing_under_qemu() && emulator_line != std::string::npos) {
        err.erase(emulator_line, err.find('\n', emulator_line) + 1 - emulator_line);
    }
    EXPECT_EQ(err, removed_line("V00s01.wav"));
    EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SentFault,
    ::testing::Values(sent_fault_case{{"BadSystemCall"}, SIGSYS},
                      sent_fault_case{{"Trap"}, SIGTRAP}, sent_fault_case{{"Abort"}, SIGABRT},
                      sent_fault_case{{"SegmentationFault"}, SIGSEGV},
                      sent_fault_case{{"BusError"}, SIGBUS},
                      sent_fault_case{{"IllegalInstruction"}, SIGILL},
                      sent_fault_case{{"FloatingPointException"}, SIGFPE},
                      sent_fault_case{{"QueuedSegmentationFault"}, SIGSEGV, true}),
    case_name<sent_fault_case>);

// A fault of the converter's own keeps its default action: the process ends by it at once,
// and dumps core where it faulted, nothing cleaned up on the way. The fault is the SIGSYS that
// a seccomp filter raises for fsync (trap_fsync), which the way back's commit calls on the new
// sample file before it takes the old one's place: that file stays, and the old one is
// untouched. The rest of the table is there, as WAV files of no frames, so that the walk ends
// and the commit begins.
using OwnFault = ScratchDir;

TEST_F(OwnFault, KeepsItsDefaultAction) {
    SKIP_ON_WINDOWS("a seccomp filter is Linux's");
    SKIP_UNLESS_LINUX("a seccomp filter raises the fault");
    if (testing_under_qemu()) {
        GTEST_SKIP() << "the filter sees qemu's system calls, not the converter's own";
    }
#ifdef BATCHWAV_TRAP_FSYNC
    const bytes samples = {0x00, 0x7F, 0x80, 0x01};
    const bytes old_sample(100, 0x55);
    write_file(dir / "V00s01.wav", wav8(samples));
    write_file(dir / "V00s01.sap", old_sample);
    run_options options;
    options.command = {BATCHWAV_TRAP_FSYNC};
    const std::vector<std::string> converter = converter_command();
    options.command.insert(options.command.end(), converter.begin(), converter.end());
    options.core_dumps_off = true;
    const back_run_report rest = write_empty_wavs_after_first(dir, "", "");

    const batchwav_result result = run_batchwav(dir, {"-bf"}, options);

    EXPECT_EQ(result.exit_status, 128 + SIGSYS);
    EXPECT_EQ(result.end_signal, SIGSYS);
    // The "writing" lines wait for the commit, which never came.
    EXPECT_EQ(result.out, "checking V00s01.wav \nsize = 4\n" + rest.walk);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(dir / "V00s01.sap"), old_sample);
    std::vector<std::string> new_files;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("V00s01.sap.batchwav-", 0) == 0) {
            new_files.push_back(name);
        }
    }
    EXPECT_EQ(new_files.size(), 1U) << "the new sample file is not left as the fault found it";
#else
    GTEST_SKIP() << "trap_fsync is built on Linux alone";
#endif
}

// An ending signal that comes while the output is being opened (and its watch set up) is held
// until the open is done, then acted on: the file just opened is removed and the process ends
// by the signal. strace holds the open of the WAV file for 2 s on its way back, once the file
// is made; SIGTERM goes to the converter, strace's child, meanwhile.
using SignalDuringOpen = ScratchDir;

TEST_F(SignalDuringOpen, IsActedOnOnceTheOpenIsDone) {
    SKIP_UNLESS_STRACE();
    write_file(dir / "V00s01.sap", {0x00, 0x7F, 0x80, 0xFF});
    run_options options;
    // V00s01.wav is not there yet, so strace takes the name as it is given.
    options.command =
        under_strace({"-P", "V00s01.wav", "-e", "inject=?open,openat:delay_exit=2000000"});
    running_batchwav run = start_batchwav(dir, {}, options);

    EXPECT_TRUE(wait_until([&] { return fs::exists(dir / "V00s01.wav"); }, 10))
        << "the WAV file was never made";
    pid_t converter_pid = -1;
    EXPECT_TRUE(wait_until([&] { return (converter_pid = child_of(run.pid)) > 0; }, 10))
        << "strace's child, the converter, was not found";
    if (converter_pid > 0) {
        kill(converter_pid, SIGTERM);
    }
    const batchwav_result result = finish_batchwav(run);

    EXPECT_EQ(result.exit_status, 128 + SIGTERM);
    EXPECT_EQ(result.out, report_until_writing(4));
    EXPECT_EQ(result.err, removed_line("V00s01.wav"));
    EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{});
}

// `text` with the rest of each new file's name (<name>.sap.batchwav-...) written N.
std::string masked_new_names(const std::string &text) {
    return std::regex_replace(text, std::regex("\\.batchwav-[^:]*"), ".batchwav-N");
}

// With -f, the new sample file is written beside the old one and renamed over it; when the
// sample path is a directory, the rename fails, and the new file is removed, saying so. The
// directory is left as it is.
using DirectoryAtTheSamplePath = ScratchDir;

TEST_F(DirectoryAtTheSamplePath, LeavesNoNewFile) {
    SKIP_ON_WINDOWS("Windows refuses a move onto a folder with a reason of its own");
    write_file(dir / "V00s01.wav", wav8({0x00, 0x7F, 0x80, 0x01}));
    fs::create_directory(dir / "V00s01.sap");

    const batchwav_result result = run_batchwav(dir, {"-bf"});

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "checking V00s01.wav \nsize = 4\nwriting V00s01.sap ...file write  "
                          "errror V00s01.sap\n");
    // The directory is met before a new file is made beside it: nothing is left to remove.
    EXPECT_EQ(masked_new_names(result.err),
              reason_line("V00s01.sap", reason_for(EISDIR)) + back_stopped_at_line(0));
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"V00s01.sap", "V00s01.wav"}));
    EXPECT_TRUE(fs::is_empty(dir / "V00s01.sap"));
}

// A folder takes new files only when it may be both written and searched: a dry run into one
// of mode 0600, the converter's user's own, says that it cannot be written, and fails. Run as
// user 65534 when root, who writes anywhere.
using UnsearchableOutputFolder = ScratchDir;

TEST_F(UnsearchableOutputFolder, FailsADryRun) {
    SKIP_ON_WINDOWS("a folder's mode cannot refuse Windows programs under Wine");
    SKIP_UNLESS_MODES_ENFORCED();
    write_table_samples(dir);
    fs::create_directory(dir / "out");
    if (geteuid() == 0 && chown((dir / "out").c_str(), 65534, 65534) != 0) {
        FAIL() << "chown: " << std::strerror(errno);
    }
    fs::permissions(dir / "out", fs::perms::owner_read | fs::perms::owner_write);
    run_options options;
    options.unprivileged = true;

    const batchwav_result result = run_batchwav(dir, {"-n", "-o", "out"}, options);

    fs::permissions(dir / "out", fs::perms::owner_all);
    std::string out;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        out += "checking " + table_names()[i] +
               ".sap \nsize = " + std::to_string(table_sample(i).size()) + "\n";
    }
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, "batchwav: the WAV files would be written into out, the folder -o "
                          "names, which cannot be written (" +
                              reason_for(EACCES) + "): give -o a folder that can be\n");
}

} // namespace
