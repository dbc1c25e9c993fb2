// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// Helpers for running the built converter in a scratch directory and checking what it leaves.
#ifndef BATCHWAV_TEST_SUPPORT_H
#define BATCHWAV_TEST_SUPPORT_H

#include "../src/table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

using bytes = std::vector<std::uint8_t>;

// How many sample files the program's own table holds (table_size, src/table.h), as the
// suite counts files and names: every count of the whole table that a test expects is made
// from it, so the suite follows the table rather than a number written out in it.
constexpr std::size_t table_files = static_cast<std::size_t>(table_size);

// The suite is POSIX but for what only Linux offers: inotify (to learn that the counting pass
// has closed the input), pipe sizes (F_SETPIPE_SZ, to hold the converter in a write) and
// pseudo terminals by forkpty. Elsewhere the tests that need them skip, saying so; building
// with -DBATCHWAV_TEST_LINUX=0 checks that the suite compiles without them. Paths that only
// some systems have (/proc/self/mem, /dev/full) are looked for at run time.
#ifndef BATCHWAV_TEST_LINUX
#ifdef __linux__
#define BATCHWAV_TEST_LINUX 1
#else
#define BATCHWAV_TEST_LINUX 0
#endif
#endif
#define SKIP_UNLESS_LINUX(what)                                                                    \
    do {                                                                                           \
        if (!BATCHWAV_TEST_LINUX) {                                                                \
            GTEST_SKIP() << "needs Linux: " << (what);                                             \
        }                                                                                          \
    } while (false)
// Skips the test when the symbolic link `link`, which it made, points to nothing on this
// system (Linux's /proc/self/mem, or a /dev/full that macOS lacks).
#define SKIP_IF_TARGET_MISSING(link)                                                               \
    do {                                                                                           \
        const std::string missing_target = missing_link_target(link);                              \
        if (!missing_target.empty()) {                                                             \
            GTEST_SKIP() << "this system has no " << missing_target;                               \
        }                                                                                          \
    } while (false)

// A converter process whose report is read while it runs.
struct running_batchwav {
    pid_t pid = -1;
    std::size_t filler_left = 0;       // bytes the test put in the report pipe, not yet read back
    std::size_t error_filler_left = 0; // the same for standard error's pipe
    int out_fd = -1;
    int err_fd = -1;
    std::string out;
    std::string err;
    std::chrono::steady_clock::time_point deadline;
};

// How the converter's standard output is connected, and who runs it.
enum class standard_output { pipe, closed, reader_gone, full_disk };
struct run_options {
    standard_output out = standard_output::pipe;
    bool error_closed = false; // start it with descriptor 2 closed
    int ignored_signal = 0;    // start it with this signal ignored, as nohup does
    // When not 0, the report pipe is left this many bytes of room, so that the converter
    // waits in its next write until the test reads: after the "checking" line, that holds it
    // between its two passes.
    std::size_t report_room = 0;
    // Standard error's pipe is full when the converter starts, and stays so until the test
    // reads it (at finish_batchwav): the converter's first message waits whole.
    bool error_full = false;
    // Standard error goes into the report's pipe, as 2>&1 sends it: `out` holds both, in the
    // order they were written.
    bool merged = false;
    // When not 0, files it writes may grow to this many bytes (RLIMIT_FSIZE); a write beyond
    // fails with EFBIG, as on a full disk.
    std::uintmax_t file_size_limit = 0;
    // When not 0, at most this many descriptors may be open (RLIMIT_NOFILE).
    std::uintmax_t open_files_limit = 0;
    // No core file is written (RLIMIT_CORE 0), for a signal whose default action dumps core.
    bool core_dumps_off = false;
    // As root, run the converter as user and group 65534 (set in the child before it starts the
    // converter), so that file permissions apply to it; anyone else is unprivileged already
    // and runs it as themselves. Tests that rely on it skip where modes are not enforced.
    bool unprivileged = false;
    // The converter is always run where it was built (never from TMPDIR, which may be
    // mounted noexec); as root, the run's directory is opened to everyone for that user,
    // unless the test has prepared it for that user itself.
    bool run_dir_prepared = false;
    std::chrono::seconds deadline = std::chrono::seconds(10); // for the whole run
    // When not empty, what runs instead of the converter, with the arguments after it.
    std::vector<std::string> command;
    // NAME=VALUE settings added to the environment of the run.
    std::vector<std::string> environment;
};

struct batchwav_result {
    int exit_status = -1; // 128 + signal number when killed by a signal
    int end_signal = 0;   // the signal that ended it, or 0 when it exited
    std::string out;
    std::string err;
};

// Starts the converter with `args` in `dir`. The command is BATCHWAV_TEST_COMMAND from the
// environment when set (words separated by white space), else the binary this suite was built
// with, as one argument.
running_batchwav start_batchwav(const std::filesystem::path &dir,
                                const std::vector<std::string> &args,
                                const run_options &options = {});
// Reads the converter's standard output until it holds `text`; false on end or time-out.
bool wait_for_report(running_batchwav &run, const std::string &text);
// Collects the rest of the report and the exit status; a converter still running at the
// deadline is killed and the test fails.
batchwav_result finish_batchwav(running_batchwav &run);
batchwav_result run_batchwav(const std::filesystem::path &dir,
                             const std::vector<std::string> &args = {},
                             const run_options &options = {});

// Every table of cases below is a struct that starts with a label: tests are named by it and
// GoogleTest prints it instead of the case's bytes.
struct labelled {
    const char *label;
};
inline std::ostream &operator<<(std::ostream &os, const labelled &c) {
    return os << c.label;
}
template <typename Case> std::string case_name(const ::testing::TestParamInfo<Case> &info) {
    return info.param.label;
}

// The words of the command that runs the converter: BATCHWAV_TEST_COMMAND, or the binary.
std::vector<std::string> converter_command();
// The converter run under strace with `settings` (-P, -e inject=...), which make its system
// calls fail on purpose; strace's own output is thrown away.
std::vector<std::string> under_strace(const std::vector<std::string> &settings);
// Why under_strace cannot be used here, or "": strace must be installed, and the converter a
// program of this system (not under qemu or Wine).
std::string strace_unusable();
// True when BATCHWAV_TEST_COMMAND runs the converter under qemu's user-mode emulation.
bool testing_under_qemu();
// True when BATCHWAV_TEST_COMMAND runs a Windows build (under Wine).
bool testing_windows_build();
// The exit status of a converter that an ending signal (Wine: SIGINT, as Ctrl+C) ended:
// 128 + the signal natively; on Windows the low byte of STATUS_CONTROL_C_EXIT, which the
// console handler ends the process with, as Wine gives it to its Unix parent.
int interrupted_status(int signal_number);
// The separator that the converter adds to a prefix in its hints: '\\' on Windows.
std::string hint_separator();
// `text` as the converter's hints quote it for the shell in a command they suggest: as it is
// when the shell takes it so; otherwise in single quotes (a quote inside written '\''), or on
// Windows in double quotes, a last backslash doubled.
std::string quoted_for_shell(const std::string &text);
// Skips the test in the run against a Windows build, saying why.
#define SKIP_ON_WINDOWS(reason)                                                                    \
    do {                                                                                           \
        if (testing_windows_build()) {                                                             \
            GTEST_SKIP() << "not on Windows: " << (reason);                                        \
        }                                                                                          \
    } while (false)

// Why a file's mode does not stop the converter run with `unprivileged` here, or "" when it
// does: under fakeroot, root's drop to an ordinary user is pretended; and as root, user 65534
// may not reach the converter where it was built. Found out once, by trying to read a file of
// mode 000 as that user, after checking that it can run the converter.
std::string file_modes_not_enforced();
#define SKIP_UNLESS_MODES_ENFORCED()                                                               \
    do {                                                                                           \
        const std::string modes_not_enforced = file_modes_not_enforced();                          \
        if (!modes_not_enforced.empty()) {                                                         \
            GTEST_SKIP() << modes_not_enforced;                                                    \
        }                                                                                          \
    } while (false)

// What the converter's C library says for the errno value `error` (ENOENT, EISDIR, ...): the
// suite's own std::strerror, or, when BATCHWAV_TEST_REASONS names a file of the lines that
// error_reasons prints (built with the converter's compiler), the words in that file, for a
// converter built with another C library (musl, Windows' C runtime).
std::string reason_for(int error);

// The target of the symbolic link `link` when that target does not exist, else "".
std::string missing_link_target(const std::filesystem::path &link);

// Opens the FIFO at `path` for reading without blocking and reads until its writer closes
// it, for at most `deadline`; false if the writer never came or never finished.
bool read_fifo(const std::filesystem::path &path, bytes &received,
               std::chrono::seconds deadline = std::chrono::seconds(10));

// The table's sample names (scripts/sample_names.txt, which must hold table_files of them) in
// the order the converter must take them.
const std::vector<std::string> &table_names();

// The report of one successful conversion, and of a sample file that cannot be read.
std::string converted_report(const std::string &input_path, const std::string &name,
                             std::size_t size);
std::string read_error_report(const std::string &input_path);

// Throws std::runtime_error when the file cannot be written, which ends the test.
void write_file(const std::filesystem::path &path, const bytes &content);
bytes read_file(const std::filesystem::path &path);
// A file's modification time and the time its status last changed, in nanoseconds, from what
// stat gave: POSIX's st_mtim and st_ctim, which macOS spells st_mtimespec and st_ctimespec.
inline long long nanoseconds_of(const timespec &time) {
    return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}
inline long long modified_ns(const struct stat &status) {
#ifdef __APPLE__
    return nanoseconds_of(status.st_mtimespec);
#else
    return nanoseconds_of(status.st_mtim);
#endif
}
inline long long changed_ns(const struct stat &status) {
#ifdef __APPLE__
    return nanoseconds_of(status.st_ctimespec);
#else
    return nanoseconds_of(status.st_ctim);
#endif
}
// Sets the file's modification time an hour back, as a WAV file of an earlier run is older
// than the sample files written since (a newer one that differs is taken for an edit).
void make_earlier(const std::filesystem::path &path);
// Distinct, small sample contents for table position `index`; index 0 is empty.
bytes table_sample(std::size_t index);
// Writes every sample of the table as dir/<prefix><name>.sap, making directories as needed.
void write_table_samples(const std::filesystem::path &dir, const std::string &prefix = "");
// The names of the files in `dir` that end with `extension`, sorted.
std::vector<std::string> files_ending_in(const std::filesystem::path &dir,
                                         const std::string &extension);

// Checks a WAV file against the samples it was made from: its size fields byte by byte, and
// everything libsndfile decodes from it (format, rate, channels, length and each sample).
::testing::AssertionResult wav_holds(const std::filesystem::path &wav, const bytes &samples);

// A scratch directory for each test, removed afterwards.
class ScratchDir : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path dir;
};

// The words that run a command as process 1 of a PID namespace of its own: root's, or, for
// anyone else, in a user namespace where they are root; empty when neither is allowed here.
inline std::vector<std::string> as_process_one() {
    const std::vector<std::vector<std::string>> ways = {
        {"unshare", "--pid", "--fork", "--mount-proc"},
        {"unshare", "--user", "--map-root-user", "--pid", "--fork", "--mount-proc"}};
    for (const std::vector<std::string> &way : ways) {
        std::string probe;
        for (const std::string &word : way) {
            probe += word + " ";
        }
        if (std::system((probe + "true >/dev/null 2>&1").c_str()) == 0) {
            return way;
        }
    }
    return {};
}

#endif
