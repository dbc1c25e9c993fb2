// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The one writer of text for people, and the words for a WAV file that was left incomplete.

#include "messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

int report_error; // the errno of the first write of the report that failed, but for a reader gone
bool report_loss_said;

// After a write or flush of standard output, begun with errno 0: a write that failed is kept
// in mind. It is looked at at once because a C library may make the write while the text is
// printed (musl, when its buffer is not set up), not only at the flush. A flag left set by an
// earlier failure, with no errno of its own now, was weighed then.
void note_report_write() {
    if (std::ferror(stdout) == 0) {
        return;
    }
    const int error = errno;
    if (error != 0 && report_error == 0 && !os_write_met_reader_gone(error)) {
        report_error = error;
    }
}

// Text to a stream; to standard output, watched as the report is.
void write_text(std::FILE *stream, const char *text) {
    if (stream != stdout) {
        os_write_text(stream, text);
        return;
    }
    errno = 0;
    os_write_text(stream, text);
    note_report_write();
}

} // namespace

void out_of_memory() {
    os_discard_output();
    print_stream(stderr, "batchwav: %s\n", std::strerror(ENOMEM));
    std::exit(EXIT_FAILURE);
}

void reserve_bytes(char **buffer, std::size_t *capacity, std::size_t needed) {
    if (needed <= *capacity) {
        return;
    }
    void *grown = std::realloc(*buffer, needed);
    if (grown == nullptr) {
        out_of_memory();
    }
    *buffer = static_cast<char *>(grown);
    *capacity = needed;
}

char *format_text_v(const char *format, va_list values) {
    va_list again;
    va_copy(again, values);
    // clang-tidy 14 does not see va_start initialise an array-typed va_list.
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
    const int length = std::vsnprintf(nullptr, 0, format, values);
    char *text = nullptr;
    std::size_t capacity = 0;
    reserve_bytes(&text, &capacity, length < 0 ? 1 : static_cast<std::size_t>(length) + 1);
    if (length < 0) {
        *text = '\0'; // a format the C library cannot render: nothing to say
    } else {
        std::vsnprintf(text, capacity, format,
                       again); // NOLINT(clang-analyzer-valist.Uninitialized)
    }
    va_end(again);
    return text;
}

// NOLINTNEXTLINE(cert-dcl50-cpp): C-style, so that the format attribute applies
char *format_text(const char *format, ...) {
    va_list values;
    va_start(values, format);
    char *text = format_text_v(format, values);
    va_end(values);
    return text;
}

// NOLINTNEXTLINE(cert-dcl50-cpp): C-style, so that the format attribute applies
void print_stream(std::FILE *stream, const char *format, ...) {
    va_list values;
    va_start(values, format);
    char *text = format_text_v(format, values);
    va_end(values);
    write_text(stream, text);
    std::free(text);
}

void print_text(std::FILE *stream, const char *text) {
    os_write_text(stream, text);
}

void flush_report() {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (!flushed && errno == 0) {
        errno = EIO; // a failed flush that left no reason
    }
    note_report_write();
    // Each failure is weighed once: the flag would otherwise stand for it again at every
    // later write.
    std::clearerr(stdout);
}

void report(const char *format, const char *text) {
    // Every format of the report fills in one %s and nothing else, so the line is put together
    // here, which costs less than printf.
    const char *mark = std::strstr(format, "%s");
    const std::size_t before = mark != nullptr ? static_cast<std::size_t>(mark - format) : 0;
    const std::size_t length = std::strlen(text);
    const std::size_t after = mark != nullptr ? std::strlen(mark + 2) + 1 : 0; // with the NUL
    char line[512];
    if (mark == nullptr || before + length + after > sizeof line) {
        print_stream(stdout, format, text);
    } else {
        std::memcpy(line, format, before);
        std::memcpy(line + before, text, length + 1); // after >= 1 leaves room for its NUL
        std::memcpy(line + before + length, mark + 2, after);
        write_text(stdout, line);
    }
    flush_report();
}

bool report_lost() {
    if (report_error == 0) {
        return false;
    }
    if (!report_loss_said) {
        report_loss_said = true;
        print_stream(stderr, "batchwav: the report could not be written: %s\n",
                     std::strerror(report_error));
    }
    return true;
}

void say_failed_start(int descriptor, int error) {
    const char *const names[] = {"standard input", "standard output", "standard error"};
    print_stream(stderr,
                 "batchwav: %s was closed at start, and the null device could not be opened in "
                 "its place: %s\n",
                 descriptor >= 0 && descriptor <= 2 ? names[descriptor] : "a standard stream",
                 std::strerror(error));
}

void print_wav_warning(const char *path) {
    print_stream(stderr,
                 "batchwav: warning: %s begins like a WAV file (RIFF, then WAVE at byte 8); it "
                 "is converted as raw samples all the same\n",
                 path);
    // The sample file it was meant to be: the WAV file back through batchwav -b, or sox.
    const std::size_t length = std::strlen(path);
    const int stem = static_cast<int>(length >= 4 ? length - 4 : length);
    print_stream(stderr,
                 "batchwav: to make a sample file of it: batchwav -b, or sox -t wav \"%s\" -t raw "
                 "-e signed-integer -b 8 -c 1 -r 22050 \"%.*s.raw\", then put that in its place\n",
                 path, stem, path);
}

namespace {

// Made to fit: a -o folder may make the path long, and each line must name the file whole.
struct composed_line {
    char *text;
    std::size_t length;
};
composed_line removed_line;
composed_line not_removed_line;
composed_line left_line;
composed_line unchecked_line;
os_discard_lines discard_lines;

void compose(composed_line *line, const char *path, const char *fate) {
    std::free(line->text);
    line->text = format_text("batchwav: %s: %s\n", path, fate);
    line->length = std::strlen(line->text);
}

} // namespace

const os_discard_lines *discard_lines_for(const char *path) {
    compose(&removed_line, path, "removed, it was incomplete");
    compose(&not_removed_line, path, "incomplete, and it could not be removed");
    compose(&left_line, path,
            "incomplete, left as it is (a link, device or FIFO is never removed)");
    compose(&unchecked_line, path, "incomplete, left as it is (it could not be checked)");
    discard_lines = {removed_line.text,       removed_line.length,  not_removed_line.text,
                     not_removed_line.length, left_line.text,       left_line.length,
                     unchecked_line.text,     unchecked_line.length};
    return &discard_lines;
}
