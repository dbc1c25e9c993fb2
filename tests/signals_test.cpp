// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// One file's conversion ended by a signal: the incomplete WAV file removed (or left, said so,
// when it is not the converter's own to remove) and the process ended by that signal; a
// signal ignored by whoever started the converter stays ignored. Each test puts only
// V00s01.sap in place.

#include "expected_text.h"
#include "forward_support.h"
#include "test_support.h"
#include "windows_support.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#if BATCHWAV_TEST_LINUX
#include <pty.h>
#endif

namespace fs = std::filesystem;

namespace {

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
    const interrupt_case &c = GetParam();
    // Wine turns SIGINT into Ctrl+C, and ends the process on the other signals itself, as
    // Windows has none of them: the rows about a signal of their own cannot run there, and
    // the others send Ctrl+C.
    const bool about_the_signal =
        !(c.streams_closed || c.moved_away || c.removal_refused || c.second_signal);
    if (testing_windows_build() && about_the_signal && c.signal_number != SIGINT) {
        GTEST_SKIP() << "Windows has no such signal (" << c.label
                     << "), and Wine ends the process on it with no console event";
    }
    if (testing_windows_build() && c.removal_refused) {
        GTEST_SKIP() << "Wine runs as root here, and a folder's mode refuses root nothing";
    }
    if (testing_windows_build() && c.streams_closed) {
        GTEST_SKIP() << "Wine shows a Unix symbolic link to Windows as no link at all";
    }
    const int sent = testing_windows_build() ? SIGINT : c.signal_number;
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
    // As long as the run may take, its start-up under a loaded Wine or qemu included.
    const auto give_up = run.deadline;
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
    kill(run.pid, sent);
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
            kill(run.pid, sent);
            usleep(20000);
            waitid(P_PID, static_cast<id_t>(run.pid), &ended, WEXITED | WNOHANG | WNOWAIT);
        }
        EXPECT_NE(ended.si_pid, 0) << "a second signal did not end the process";
    }
    const batchwav_result result = finish_batchwav(run);
    if (c.removal_refused) {
        fs::permissions(dir, fs::perms::owner_all);
    }

    EXPECT_EQ(result.exit_status, interrupted_status(sent));
    EXPECT_EQ(result.end_signal, testing_windows_build() ? 0 : sent);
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

// Both standard streams on one terminal, as a console run has them (on Windows, Wine's console
// on it): the interrupt's line starts a line of its own rather than ending the report's
// "writing V00s01.wav ..." line. SIGINT is sent once the copy is under way, as in the cases
// above; the terminal is read all along, so that the converter never waits for it.
using InterruptedOnTerminal = ScratchDir;

#if BATCHWAV_TEST_LINUX
// Reads what the terminal got for up to `wait_ms`: false once the last process on it has gone.
bool read_terminal(int terminal, std::string *raw, int wait_ms) {
    pollfd fd = {terminal, POLLIN, 0};
    if (poll(&fd, 1, wait_ms) <= 0) {
        return true;
    }
    char chunk[4096];
    const ssize_t got = read(terminal, chunk, sizeof chunk);
    if (got <= 0) { // EIO once the last process on the terminal has gone
        return false;
    }
    raw->append(chunk, static_cast<std::size_t>(got));
    return true;
}
#endif

TEST_F(InterruptedOnTerminal, StartsALineOfItsOwn) {
    SKIP_UNLESS_LINUX("forkpty gives the converter a pseudo terminal");
#if BATCHWAV_TEST_LINUX
    write_sparse_sample(dir / "V00s01.sap", largest_input);
    std::vector<std::string> words = converter_command();
    std::vector<char *> argv;
    for (std::string &word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0) << "forkpty: " << std::strerror(errno);
    if (pid == 0) {
        // Should the signal come too late, the limit ends the copy with a write error.
        const rlimit limit = {rlim_t{1} << 30U, rlim_t{1} << 30U};
        if (chdir(dir.c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            _exit(126);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    std::string raw;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto copy_under_way = [&] {
        std::error_code error;
        return fs::file_size(dir / "V00s01.wav", error) >= (1U << 20U) && !error;
    };
    bool open = true;
    while (open && !copy_under_way() && std::chrono::steady_clock::now() < deadline) {
        open = read_terminal(terminal, &raw, 1);
    }
    EXPECT_TRUE(copy_under_way()) << "the copy never got under way";
    kill(pid, SIGINT);
    while (open && std::chrono::steady_clock::now() < deadline) {
        open = read_terminal(terminal, &raw, 100);
    }
    EXPECT_FALSE(open) << "the converter did not end in time";
    if (open) {
        kill(pid, SIGKILL);
    }
    close(terminal);
    int status = 0;
    waitpid(pid, &status, 0);

    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
              interrupted_status(SIGINT));
    EXPECT_EQ(shown_text(raw),
              report_until_writing(largest_input) + "\n" + removed_line("V00s01.wav"));
    EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{});
#endif
}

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
