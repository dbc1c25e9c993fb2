// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// POSIX side of batchwav: plain POSIX calls only, so that Linux, macOS and the BSDs build it.

#include "os.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The output being written, for the interrupt handler: everything it needs is made ready
// beforehand, so that it calls only async-signal-safe functions.
volatile std::sig_atomic_t watching;
const char *watched_path; // null: not ours to remove
const os_discard_lines *watched_lines;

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

// Removes the watched output (when it is ours to remove) and says what became of it; the
// same steps serve a failed conversion and an interrupt.
void discard_watched_output() {
    if (watching == 0) {
        return;
    }
    if (watched_path == nullptr) {
        write_all(watched_lines->left, watched_lines->left_length);
    } else if (unlink(watched_path) == 0) {
        write_all(watched_lines->removed, watched_lines->removed_length);
    } else {
        write_all(watched_lines->not_removed, watched_lines->not_removed_length);
    }
    watching = 0;
}

// The interrupts that remove an output are held back while the output is opened, closed or
// discarded, so that the handler never meets it half-watched.
sigset_t interrupt_signals() {
    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    sigaddset(&interrupts, SIGHUP);
    return interrupts;
}

sigset_t block_interrupts() {
    const sigset_t interrupts = interrupt_signals();
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &interrupts, &previous);
    return previous;
}

void restore_interrupts(const sigset_t &previous) {
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void watch_output(const char *path, bool removable, const os_discard_lines *lines) {
    watched_path = removable ? path : nullptr;
    watched_lines = lines;
    watching = 1;
}

extern "C" void end_interrupted(int signal_number) {
    const int saved = errno;
    discard_watched_output();
    errno = saved;
    // Ends the process as the signal would have: the shell sees 128 + its number.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void handle_interrupt(int signal_number) {
    struct sigaction action {};
    // A signal ignored by whoever started the program (nohup, a background job) stays ignored.
    if (sigaction(signal_number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) {
        return;
    }
    action = {};
    action.sa_handler = end_interrupted;
    action.sa_mask = interrupt_signals();
    sigaction(signal_number, &action, nullptr);
}

// 0 when the open descriptor is a regular file, made to block again for ordinary reads;
// otherwise why not (or *not_regular).
int make_regular_input(int descriptor, bool *not_regular) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        return errno;
    }
    if (S_ISDIR(status.st_mode)) {
        return EISDIR;
    }
    if (!S_ISREG(status.st_mode)) {
        *not_regular = true;
        return 0;
    }
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags == -1 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        return errno;
    }
    return 0;
}

} // namespace

bool os_prepare_process() {
    // Without descriptors 0, 1 and 2 the first files opened would take their places, and a
    // message meant for the console could land in a WAV file.
    const bool output_open = fcntl(STDOUT_FILENO, F_GETFD) != -1;
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) == -1 && open("/dev/null", O_RDWR) != descriptor) {
            std::exit(EXIT_FAILURE);
        }
    }
    // The report is best effort: a reader that goes away costs the report, not the batch.
    std::signal(SIGPIPE, SIG_IGN);
    // A write beyond the file-size limit (ulimit -f) would otherwise end the process and leave
    // the WAV file incomplete; as an error (EFBIG) it is removed like any other.
    std::signal(SIGXFSZ, SIG_IGN);
    handle_interrupt(SIGINT);
    handle_interrupt(SIGTERM);
    handle_interrupt(SIGHUP);
    return output_open;
}

std::FILE *os_open_input(const char *path, bool *not_regular) {
    *not_regular = false;
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait forever.
    const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) {
        return nullptr;
    }
    const int error = make_regular_input(descriptor, not_regular);
    std::FILE *file = error == 0 && !*not_regular ? fdopen(descriptor, "rb") : nullptr;
    if (file == nullptr) {
        const int reason = error != 0 ? error : errno;
        close(descriptor);
        errno = reason;
    }
    return file;
}

std::FILE *os_open_output(const char *path, const os_discard_lines *lines) {
    const sigset_t previous = block_interrupts();
    std::FILE *file = std::fopen(path, "wb");
    const int error = errno;
    if (file != nullptr) {
        // The path must itself be the regular file that was opened: a link is followed by
        // the open, and what it leads to is not ours to remove.
        struct stat named {};
        struct stat opened {};
        watch_output(path,
                     lstat(path, &named) == 0 && S_ISREG(named.st_mode) &&
                         fstat(fileno(file), &opened) == 0 && opened.st_dev == named.st_dev &&
                         opened.st_ino == named.st_ino,
                     lines);
    }
    restore_interrupts(previous);
    errno = error;
    return file;
}

int os_close_output(std::FILE *file) {
    const sigset_t previous = block_interrupts();
    const int closed = std::fclose(file);
    const int error = errno;
    if (closed == 0) {
        watching = 0;
    }
    restore_interrupts(previous);
    errno = error;
    return closed;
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

void os_write_text(std::FILE *stream, const char *text) {
    std::fputs(text, stream);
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

void os_discard_output() {
    const sigset_t previous = block_interrupts();
    discard_watched_output();
    restore_interrupts(previous);
}
