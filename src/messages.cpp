// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The one writer of text for people, and the words for a WAV file that was left incomplete.

#include "messages.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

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
        os_write_text(stream, line);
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
    os_write_text(stream, text);
    std::free(text);
}

void print_text(std::FILE *stream, const char *text) {
    os_write_text(stream, text);
}

void report(const char *format, const char *text) {
    print_stream(stdout, format, text);
    std::fflush(stdout);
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
    discard_lines = {removed_line.text,       removed_line.length, not_removed_line.text,
                     not_removed_line.length, left_line.text,      left_line.length};
    return &discard_lines;
}
