// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// POSIX side of the system layer: the process put in order at start, the ending signals, and
// the watched output, which a signal or a discard removes when it was left incomplete.

#include "os.h"
#include "os_unix_retry.h"
#include "os_unix_watch.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every signal whose default action ends the process and that a handler may catch, with the
// real-time ones (SIGRTMIN to SIGRTMAX, known only at run time) and the faults below added to
// them. SIGPIPE and SIGXFSZ are ignored, so that their writes fail instead; SIGKILL and SIGSTOP
// cannot be caught.
constexpr int ending_signals[] = {
    SIGHUP,    SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
};

// The signals of a fault. Sent by another process (kill, sigqueue: a code at or below 0),
// each ends the process as the ending signals do; a fault of the program's own (the kernel's
// code, above 0) keeps the action it had at start, since a handler that returned from it would
// only run into it again.
constexpr int fault_signals[] = {SIGSYS, SIGTRAP, SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE};

// The output being written, for the signal handler: everything it needs is made ready
// beforehand, so that it calls only async-signal-safe functions. While the watch is being set
// up or ended (`changing`), a signal is held in `held_signal` and acted on once that is done,
// which costs no system call; nothing that can wait runs meanwhile.
volatile std::sig_atomic_t watching;
volatile std::sig_atomic_t changing;
volatile std::sig_atomic_t held_signal;
const char *watched_path;
os_folder watched_folder; // the folder it was opened in
at_name watched_place;    // and where it is there
const os_discard_lines *watched_lines;
dev_t watched_device; // what was opened, as the discard finds it at the path
ino_t watched_inode;

// What the way back's bank says when a signal ends the process before its commit: made
// beforehand, written after the discarded output's line; null when there is nothing to say.
const char *volatile ending_line;
std::size_t volatile ending_line_length;
// Where standard output and standard error are one terminal, whether the last text written to
// either left its line open: the handler's line then starts on a line of its own.
bool one_terminal;
volatile std::sig_atomic_t line_open;

// The ending signals, the real-time ones and the faults included, put together once before any
// handler is set, so that the handler needs no call to find SIGRTMIN.
sigset_t ending_set;

// The fault signals among them, and what each did before the handler was set: the default, or
// a sanitizer's own.
sigset_t fault_set;
struct sigaction fault_action_at_start[NSIG];

void write_all(const char *text, std::size_t length) {
    while (length > 0) {
        const ssize_t done = write(STDERR_FILENO, text, length);
        if (done <= 0) {
            if (done < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        text += done;
        length -= static_cast<std::size_t>(done);
    }
}

struct discard_line {
    const char *text;
    std::size_t length;
    os_discarded fate;
    int error; // why the removal failed
};

// The line, and after a failed removal its reason: the words made beforehand, or the number.
// Async-signal-safe.
void write_discard_line(const discard_line &line) {
    write_all(line.text, line.length);
    if (line.fate != os_discarded::not_removed) {
        return;
    }
    const os_discard_lines &lines = *watched_lines;
    for (std::size_t i = 0; i < lines.reason_count; ++i) {
        if (lines.reasons[i].error == line.error) {
            write_all(lines.reasons[i].text, lines.reasons[i].length);
            return;
        }
    }
    char number[32] = "error ";
    std::size_t length = 6;
    char digits[12];
    std::size_t count = 0;
    for (unsigned value = static_cast<unsigned>(line.error); count == 0 || value > 0; value /= 10) {
        digits[count++] = static_cast<char>('0' + value % 10);
    }
    while (count > 0) {
        number[length++] = digits[--count];
    }
    number[length++] = '\n';
    write_all(number, length);
}

// Ends the watch, removing the output when the path still names the regular file that was
// opened (a link is followed by the open, and what it leads to is not ours to remove, nor is a
// file put in its place since); returns what standard error is to say of it. The check is made
// here, not at every open, because it matters only for a file that is discarded.
discard_line remove_watched_output() {
    watching = 0;
    const os_discard_lines &lines = *watched_lines;
    struct stat named {};
    const at_name place = watched_place;
    if (retried([&] { return fstatat(place.folder, place.name, &named, AT_SYMLINK_NOFOLLOW); }) !=
        0) {
        return {lines.unchecked, lines.unchecked_length, os_discarded::unchecked, 0};
    }
    if (!S_ISREG(named.st_mode) || named.st_dev != watched_device ||
        named.st_ino != watched_inode) {
        return {lines.left, lines.left_length, os_discarded::left, 0};
    }
    if (retried([&] { return unlinkat(place.folder, place.name, 0); }) != 0) {
        return {lines.not_removed, lines.not_removed_length, os_discarded::not_removed, errno};
    }
    return {lines.removed, lines.removed_length, os_discarded::removed, 0};
}

void make_ending_set() {
    sigemptyset(&ending_set);
    for (const int signal_number : ending_signals) {
        sigaddset(&ending_set, signal_number);
    }
    sigemptyset(&fault_set);
    for (const int signal_number : fault_signals) {
        sigaddset(&ending_set, signal_number);
        sigaddset(&fault_set, signal_number);
    }
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        sigaddset(&ending_set, signal_number);
    }
#endif
}

bool is_fault(int signal_number) {
    return sigismember(&fault_set, signal_number) == 1;
}

// A fault of the program's own gets the action it had at start, once the handler returns: the
// faulting instruction runs again and faults again, but for a trap and a bad system call,
// which are raised again.
void keep_action_at_start(int signal_number) {
    sigaction(signal_number, &fault_action_at_start[signal_number], nullptr);
    if (signal_number == SIGTRAP || signal_number == SIGSYS) {
        std::raise(signal_number);
    }
}

extern "C" void end_by_signal(int signal_number, siginfo_t *info, void * /*context*/) {
    if (is_fault(signal_number) && info->si_code > 0) {
        keep_action_at_start(signal_number);
        return;
    }
    if (changing != 0) {
        held_signal = signal_number;
        return;
    }
    const bool discarding = watching != 0;
    const discard_line line =
        discarding ? remove_watched_output() : discard_line{nullptr, 0, os_discarded::nothing, 0};
    remove_staged_files();
    if ((discarding || ending_line != nullptr) && one_terminal && line_open != 0) {
        write_all("\n", 1);
    }
    // Nothing is left to remove: a second signal may end the process at once, even while the
    // line below waits for a standard error that nobody reads.
    sigprocmask(SIG_UNBLOCK, &ending_set, nullptr);
    if (discarding) {
        write_discard_line(line);
    }
    const char *said = ending_line;
    if (said != nullptr) {
        write_all(said, ending_line_length);
    }
    // Ends the process as the signal would have: the shell sees 128 + its number, and a
    // signal that dumps core still does.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    // Still running: process 1 of a PID namespace (a container without an init), whose own
    // signals the kernel drops when their action is the default. Nothing may run on after an
    // ending signal, so it ends itself, with the status a shell gives a death by that signal.
    _exit(128 + signal_number);
}

// Both streams on the same terminal device, as a console run has them.
bool streams_share_terminal() {
    struct stat output {};
    struct stat error {};
    return isatty(STDOUT_FILENO) == 1 && isatty(STDERR_FILENO) == 1 &&
           fstat(STDOUT_FILENO, &output) == 0 && fstat(STDERR_FILENO, &error) == 0 &&
           output.st_rdev == error.st_rdev;
}

void handle_ending_signal(int signal_number) {
    struct sigaction action {};
    // A signal ignored by whoever started the program (nohup, a background job) stays ignored.
    if (sigaction(signal_number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) {
        return;
    }
    if (is_fault(signal_number)) {
        fault_action_at_start[signal_number] = action;
    }
    action = {};
    action.sa_sigaction = end_by_signal;
    action.sa_flags = SA_SIGINFO;
    action.sa_mask = ending_set;
    sigaction(signal_number, &action, nullptr);
}

} // namespace

// The changes may nest (a removal within the commit's held signals): the signal acts at the
// outermost end.
void begin_watch_change() {
    changing = changing + 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// A signal that came meanwhile is acted on now, as it would have been at once.
void end_watch_change() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    changing = changing - 1;
    if (changing != 0) {
        return;
    }
    const int held = held_signal;
    if (held != 0) {
        held_signal = 0;
        std::raise(held);
    }
}

void watch_output(const os_folder &folder, const char *path, const os_discard_lines *lines,
                  dev_t device, ino_t inode) {
    watched_path = path;
    watched_folder = folder;
    watched_place = name_in(folder, path);
    watched_lines = lines;
    watched_device = device;
    watched_inode = inode;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    watching = 1;
}

void end_watch() {
    watching = 0;
}

const char *watched_output_path() {
    return watched_path;
}

const os_folder &watched_output_folder() {
    return watched_folder;
}

void note_line_open(const char *text, std::size_t length) {
    if (length > 0) {
        line_open = text[length - 1] != '\n' ? 1 : 0;
    }
}

os_start os_prepare_process() {
    os_start start{};
    // Without descriptors 0, 1 and 2 the first files opened would take their places, and a
    // message meant for the console could land in a WAV file.
    start.output_open = retried([] { return fcntl(STDOUT_FILENO, F_GETFD); }) != -1;
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (retried([&] { return fcntl(descriptor, F_GETFD); }) != -1) {
            continue;
        }
        const int opened = retried([] { return open("/dev/null", O_RDWR); });
        if (opened != descriptor) {
            if (opened >= 0) {
                close(opened);
            }
            start.failed_descriptor = descriptor;
            start.error = opened < 0 ? errno : EBADF;
            return start;
        }
    }
    // The report is best effort: a reader that goes away costs the report, not the batch.
    std::signal(SIGPIPE, SIG_IGN);
    // A write beyond the file-size limit (ulimit -f) would otherwise end the process and leave
    // the WAV file incomplete; as an error (EFBIG) it is removed like any other.
    std::signal(SIGXFSZ, SIG_IGN);
    one_terminal = streams_share_terminal();
    make_ending_set();
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (sigismember(&ending_set, signal_number) == 1) {
            handle_ending_signal(signal_number);
        }
    }
    return start;
}

// Set and cleared with the signals held, so that the handler sees a whole line or none.
void os_say_when_ended(const char *line) {
    begin_watch_change();
    ending_line = nullptr;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    ending_line_length = line != nullptr ? std::strlen(line) : 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    ending_line = line;
    end_watch_change();
}

os_discarded os_discard_output() {
    if (watching == 0) {
        return os_discarded::nothing;
    }
    begin_watch_change();
    const discard_line line = remove_watched_output();
    end_watch_change();
    write_discard_line(line);
    return line.fate;
}

unsigned long os_process_number() {
    return static_cast<unsigned long>(getpid());
}
