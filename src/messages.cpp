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

// NOLINTNEXTLINE(cert-dcl50-cpp): C-style, so that the format attribute applies
void print_stream(std::FILE *stream, const char *format, ...) {
    char line[512];
    va_list values;
    va_start(values, format);
    // clang-tidy 14 does not see va_start initialise an array-typed va_list.
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
    const int length = std::vsnprintf(line, sizeof line, format, values);
    va_end(values);
    if (length < 0) {
        return;
    }
    if (static_cast<std::size_t>(length) < sizeof line) {
        write_text(stream, line);
        return;
    }
    const std::size_t size = static_cast<std::size_t>(length) + 1;
    auto *text = static_cast<char *>(std::malloc(size));
    if (text == nullptr) {
        return;
    }
    va_start(values, format);
    std::vsnprintf(text, size, format, values); // NOLINT(clang-analyzer-valist.Uninitialized)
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

namespace {

// Grown to fit: a -o folder may make the path long, and each line must name the file whole.
struct composed_line {
    char *text;
    std::size_t capacity;
    std::size_t length;
};
composed_line removed_line;
composed_line not_removed_line;
composed_line left_line;
composed_line unchecked_line;
os_discard_lines discard_lines;

void compose(composed_line *line, const char *path, const char *fate) {
    constexpr const char *format = "batchwav: %s: %s\n";
    const int length = std::snprintf(nullptr, 0, format, path, fate);
    line->length = 0;
    if (length < 0) {
        return;
    }
    const std::size_t size = static_cast<std::size_t>(length) + 1;
    if (size > line->capacity) {
        void *grown = std::realloc(line->text, size);
        if (grown == nullptr) {
            return;
        }
        line->text = static_cast<char *>(grown);
        line->capacity = size;
    }
    std::snprintf(line->text, size, format, path, fate);
    line->length = static_cast<std::size_t>(length);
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
