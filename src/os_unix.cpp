// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// POSIX side of batchwav: plain POSIX calls only, so that Linux, macOS and the BSDs build it.

#include "os.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every signal whose default action ends the process and that a handler may catch, with the
// real-time ones (SIGRTMIN to SIGRTMAX, known only at run time) added to them. Faults of the
// program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) are left to end
// it as they do, even when another process sends one: a handler that returned from a real
// fault would run into it again. SIGPIPE and SIGXFSZ are ignored, so that their writes fail
// instead; SIGKILL and SIGSTOP cannot be caught.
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

// The output being written, for the signal handler: everything it needs is made ready
// beforehand, so that it calls only async-signal-safe functions. While the watch is being set
// up or ended (`changing`), a signal is held in `held_signal` and acted on once that is done,
// which costs no system call; nothing that can wait runs meanwhile.
volatile std::sig_atomic_t watching;
volatile std::sig_atomic_t changing;
volatile std::sig_atomic_t held_signal;
const char *watched_path;
const os_discard_lines *watched_lines;
dev_t watched_device; // what was opened, as the discard finds it at the path
ino_t watched_inode;

// The ending signals, the real-time ones included, put together once before any handler is
// set, so that the handler needs no call to find SIGRTMIN.
sigset_t ending_set;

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
    if (lstat(watched_path, &named) != 0) {
        return {lines.unchecked, lines.unchecked_length, os_discarded::unchecked, 0};
    }
    if (!S_ISREG(named.st_mode) || named.st_dev != watched_device ||
        named.st_ino != watched_inode) {
        return {lines.left, lines.left_length, os_discarded::left, 0};
    }
    if (unlink(watched_path) != 0) {
        return {lines.not_removed, lines.not_removed_length, os_discarded::not_removed, errno};
    }
    return {lines.removed, lines.removed_length, os_discarded::removed, 0};
}

void make_ending_set() {
    sigemptyset(&ending_set);
    for (const int signal_number : ending_signals) {
        sigaddset(&ending_set, signal_number);
    }
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        sigaddset(&ending_set, signal_number);
    }
#endif
}

extern "C" void end_by_signal(int signal_number) {
    if (changing != 0) {
        held_signal = signal_number;
        return;
    }
    const bool discarding = watching != 0;
    const discard_line line =
        discarding ? remove_watched_output() : discard_line{nullptr, 0, os_discarded::nothing, 0};
    // Nothing is left to remove: a second signal may end the process at once, even while the
    // line below waits for a standard error that nobody reads.
    sigprocmask(SIG_UNBLOCK, &ending_set, nullptr);
    if (discarding) {
        write_discard_line(line);
    }
    // Ends the process as the signal would have: the shell sees 128 + its number, and a
    // signal that dumps core still does.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void begin_change() {
    changing = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// A signal that came meanwhile is acted on now, as it would have been at once.
void end_change() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    changing = 0;
    const int held = held_signal;
    if (held != 0) {
        held_signal = 0;
        std::raise(held);
    }
}

void handle_ending_signal(int signal_number) {
    struct sigaction action {};
    // A signal ignored by whoever started the program (nohup, a background job) stays ignored.
    if (sigaction(signal_number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) {
        return;
    }
    action = {};
    action.sa_handler = end_by_signal;
    action.sa_mask = ending_set;
    sigaction(signal_number, &action, nullptr);
}

// 0 when the open descriptor is a regular file; otherwise why not (or *not_regular). Its
// O_NONBLOCK stays: it changes nothing for a regular file.
int check_regular_input(int descriptor, bool *not_regular, os_file_info *info) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        return errno;
    }
    if (S_ISDIR(status.st_mode)) {
        return EISDIR;
    }
    if (!S_ISREG(status.st_mode)) {
        *not_regular = true;
    }
    *info = {static_cast<long long>(status.st_size), static_cast<unsigned long long>(status.st_dev),
             static_cast<unsigned long long>(status.st_ino)};
    return 0;
}

// Marks an output that the open found to be the input.
constexpr int output_is_input = -1;

// Readies what the output opened: 0, output_is_input, or the errno that refuses it. A file
// that cannot be looked at cannot be told apart from the input, and is left as it was. A
// regular file is emptied only now (its O_NONBLOCK changes nothing there); the writes to
// anything else must wait again, as the copy's writes must. Notes what the discard must find.
int prepare_output(int descriptor, os_output_mode mode, const os_file_info *input) {
    struct stat opened {};
    if (fstat(descriptor, &opened) != 0) {
        return errno != 0 ? errno : EIO;
    }
    if (input != nullptr && static_cast<unsigned long long>(opened.st_dev) == input->device &&
        static_cast<unsigned long long>(opened.st_ino) == input->file) {
        return output_is_input;
    }
    watched_device = opened.st_dev;
    watched_inode = opened.st_ino;
    if (S_ISREG(opened.st_mode)) {
        const bool empty = mode == os_output_mode::new_file || opened.st_size == 0;
        return empty || ftruncate(descriptor, 0) == 0 ? 0 : errno;
    }
    const int flags = fcntl(descriptor, F_GETFL);
    return flags != -1 && fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != -1 ? 0 : errno;
}

// Reads `size` bytes, or as many as are left before the end of the file, from where the file
// stands, or from `offset` when it is not -1; how many, or -1 with errno set.
long long read_fully(int input, long long offset, unsigned char *buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = offset < 0
                                ? read(input, buffer + done, size - done)
                                : pread(input, buffer + done, size - done,
                                        static_cast<off_t>(offset + static_cast<long long>(done)));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

} // namespace

os_start os_prepare_process() {
    os_start start{};
    // Without descriptors 0, 1 and 2 the first files opened would take their places, and a
    // message meant for the console could land in a WAV file.
    start.output_open = fcntl(STDOUT_FILENO, F_GETFD) != -1;
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1) {
            continue;
        }
        const int opened = open("/dev/null", O_RDWR);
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
    make_ending_set();
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (sigismember(&ending_set, signal_number) == 1) {
            handle_ending_signal(signal_number);
        }
    }
    return start;
}

int os_open_input(const char *path, bool *not_regular, os_file_info *info) {
    *not_regular = false;
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait forever.
    const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) {
        return -1;
    }
    const int error = check_regular_input(descriptor, not_regular, info);
    if (error != 0 || *not_regular) {
        close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

long long os_read_input(int input, unsigned char *buffer, std::size_t size) {
    return read_fully(input, -1, buffer, size);
}

long long os_read_input_at(int input, long long offset, unsigned char *buffer, std::size_t size) {
    return read_fully(input, offset, buffer, size);
}

int os_close_file(int descriptor) {
    return close(descriptor);
}

int os_open_output(const char *path, const os_discard_lines *lines, os_output_mode mode,
                   const os_file_info *input, bool *is_input) {
    *is_input = false;
    begin_change();
    // Without O_NONBLOCK, opening a FIFO that has no reader would wait forever; with it, that
    // open fails at once (ENXIO). Nothing is truncated before it is known what was opened.
    const int exclusive = mode == os_output_mode::new_file ? O_EXCL : 0;
    int descriptor = open(path, O_WRONLY | O_CREAT | exclusive | O_NONBLOCK | O_NOCTTY, 0666);
    int error = errno;
    if (descriptor >= 0) {
        const int refused = prepare_output(descriptor, mode, input);
        if (refused != 0) {
            close(descriptor);
            descriptor = -1;
            *is_input = refused == output_is_input;
            error = *is_input ? 0 : refused;
        }
    }
    if (descriptor >= 0) {
        watched_path = path;
        watched_lines = lines;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        watching = 1;
    }
    end_change();
    errno = error;
    return descriptor;
}

int os_write_output(int output, const unsigned char *data, std::size_t size) {
    while (size > 0) {
        const ssize_t done = write(output, data, size);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            errno = done == 0 ? EIO : errno;
            return -1;
        }
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return 0;
}

int os_close_output(int output) {
    begin_change();
    const int closed = close(output);
    const int error = errno;
    if (closed == 0) {
        watching = 0;
    }
    end_change();
    errno = error;
    return closed;
}

int os_close_output_onto(int output, const char *target, bool sync) {
    begin_change();
    int result = sync ? fsync(output) : 0;
    int error = errno;
    if (close(output) != 0 && result == 0) {
        result = -1;
        error = errno;
    }
    if (result == 0 && rename(watched_path, target) != 0) {
        result = -1;
        error = errno;
    }
    if (result == 0) {
        watching = 0;
    }
    end_change();
    errno = error;
    return result;
}

unsigned long os_process_number() {
    return static_cast<unsigned long>(getpid());
}

bool os_is_separator(char character) {
    return character == '/';
}

std::size_t os_root_length(const char *path, std::size_t length) {
    return length > 0 && path[0] == '/' ? 1 : 0;
}

char os_separator_for(const char * /*prefix*/, std::size_t /*length*/) {
    return '/';
}

const char *os_unnameable_character(const char * /*prefix*/, std::size_t /*length*/) {
    return nullptr; // a POSIX name may hold any byte but '/' and NUL
}

os_open_failure os_last_open_failure() {
    return os_open_failure::plain; // errno says all there is
}

bool os_write_met_reader_gone(int error) {
    return error == EPIPE;
}

int os_write_report(const char *text, std::size_t length) {
    return os_write_output(STDOUT_FILENO, reinterpret_cast<const unsigned char *>(text), length);
}

void os_write_text(std::FILE *stream, const char *text) {
    std::fputs(text, stream);
}

char *os_link_target(const char *path) {
    struct stat status {};
    if (lstat(path, &status) != 0 || !S_ISLNK(status.st_mode)) {
        return nullptr;
    }
    for (std::size_t size = 256; size <= 65536; size *= 2) {
        auto *target = static_cast<char *>(std::malloc(size));
        if (target == nullptr) {
            return nullptr;
        }
        const ssize_t length = readlink(path, target, size);
        if (length >= 0 && static_cast<std::size_t>(length) < size) {
            target[length] = '\0';
            return target;
        }
        std::free(target);
        if (length < 0) {
            return nullptr;
        }
    }
    return nullptr;
}

int os_folder_takes_new_file(const char *folder) {
    // The effective user's rights, as an open would weigh them; a read-only file system says
    // EROFS.
    return faccessat(AT_FDCWD, *folder != '\0' ? folder : ".", W_OK | X_OK, AT_EACCESS) == 0
               ? 0
               : errno;
}

bool os_is_directory(const char *path) {
    struct stat status {};
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

bool os_is_file(const char *path) {
    struct stat status {};
    return stat(path, &status) == 0 && !S_ISDIR(status.st_mode);
}

void os_free_names(char **names, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::free(names[i]);
    }
    std::free(names);
}

char **os_directory_names(const char *path, std::size_t *count) {
    *count = 0;
    DIR *directory = opendir(path);
    if (directory == nullptr) {
        return nullptr;
    }
    char **names = nullptr;
    std::size_t capacity = 0;
    bool complete = true;
    while (const dirent *entry = readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        if (*count == capacity) {
            capacity = capacity == 0 ? 16 : capacity * 2;
            void *grown = std::realloc(names, capacity * sizeof(char *));
            if (grown == nullptr) {
                complete = false;
                break;
            }
            names = static_cast<char **>(grown);
        }
        const std::size_t size = std::strlen(entry->d_name) + 1;
        names[*count] = static_cast<char *>(std::malloc(size));
        if (names[*count] == nullptr) {
            complete = false;
            break;
        }
        std::memcpy(names[*count], entry->d_name, size);
        ++*count;
    }
    closedir(directory);
    if (!complete) {
        os_free_names(names, *count);
        *count = 0;
        return nullptr;
    }
    if (names == nullptr) { // an empty directory: an empty list, not a failure
        names = static_cast<char **>(std::malloc(sizeof(char *)));
    }
    return names;
}

// getcwd with a buffer that grows until the path fits: POSIX leaves getcwd(nullptr, 0) open.
char *os_current_directory() {
    for (std::size_t size = 256; size <= 65536; size *= 2) {
        auto *path = static_cast<char *>(std::malloc(size));
        if (path == nullptr) {
            return nullptr;
        }
        if (getcwd(path, size) != nullptr) {
            return path;
        }
        std::free(path);
        if (errno != ERANGE) {
            return nullptr;
        }
    }
    return nullptr;
}

os_discarded os_discard_output() {
    if (watching == 0) {
        return os_discarded::nothing;
    }
    begin_change();
    const discard_line line = remove_watched_output();
    end_change();
    write_discard_line(line);
    return line.fate;
}
