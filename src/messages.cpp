// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The one writer and formatter of text for people, with its one switch (-q) and one answer to
// running out of memory; the words for an output that was left incomplete.

#include "messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

bool quiet; // -q: only the reasons reach standard error

int report_error; // the errno of the first write of the report that failed, but for a reader gone
bool report_loss_said;

// The report is put together here and written by os_write_report, which retries a write that
// a signal interrupted: stdio would drop the text of a write that failed that way.
char *report_text;
std::size_t report_capacity;
std::size_t report_length;

void add_to_report(const char *text, std::size_t length) {
    reserve_bytes(&report_text, &report_capacity, report_length + length + 1);
    std::memcpy(report_text + report_length, text, length);
    report_length += length;
    report_text[report_length] = '\0';
}

bool is_shown(message_level level) {
    return !quiet || level == message_level::reason;
}

} // namespace

void out_of_memory() {
    os_discard_output();
    print_message(message_level::reason, "batchwav: %s\n", std::strerror(ENOMEM));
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

void set_quiet(bool quiet_from_now) {
    quiet = quiet_from_now;
}

// NOLINTNEXTLINE(cert-dcl50-cpp): C-style, so that the format attribute applies
void print_message(message_level level, const char *format, ...) {
    if (!is_shown(level)) {
        return;
    }
    va_list values;
    va_start(values, format);
    char *text = format_text_v(format, values);
    va_end(values);
    os_write_text(stderr, text);
    std::free(text);
}

void print_message_text(message_level level, const char *text) {
    if (is_shown(level)) {
        os_write_text(stderr, text);
    }
}

// NOLINTNEXTLINE(cert-dcl50-cpp): C-style, so that the format attribute applies
void print_report(const char *format, ...) {
    va_list values;
    va_start(values, format);
    char *text = format_text_v(format, values);
    va_end(values);
    add_to_report(text, std::strlen(text));
    std::free(text);
}

void flush_report() {
    if (report_length == 0) {
        return;
    }
    errno = 0;
    const bool written = os_write_report(report_text, report_length) == 0;
    const int error = errno != 0 ? errno : EIO; // a failed write that left no reason
    report_length = 0;
    if (!written && report_error == 0 && !os_write_met_reader_gone(error)) {
        report_error = error;
    }
}

void report_closed_at_start() {
    if (report_error == 0) {
        report_error = EBADF;
    }
}

void report(const char *format, const char *text) {
    // Every format of the report fills in one %s and nothing else, so the line is put together
    // here, which costs less than printf.
    const char *mark = std::strstr(format, "%s");
    const std::size_t before = mark != nullptr ? static_cast<std::size_t>(mark - format) : 0;
    if (mark == nullptr) {
        print_report(format, text);
    } else {
        add_to_report(format, before);
        add_to_report(text, std::strlen(text));
        add_to_report(mark + 2, std::strlen(mark + 2));
    }
    flush_report();
}

bool report_lost() {
    if (report_error == 0) {
        return false;
    }
    if (!report_loss_said) {
        report_loss_said = true;
        print_message(message_level::reason, "batchwav: the report could not be written: %s\n",
                      os_error_text(report_error));
    }
    return true;
}

void say_failed_start(int descriptor, int error) {
    const char *const names[] = {"standard input", "standard output", "standard error"};
    print_message(message_level::reason,
                  "batchwav: %s was closed at start, and the null device could not be opened in "
                  "its place: %s\n",
                  descriptor >= 0 && descriptor <= 2 ? names[descriptor] : "a standard stream",
                  os_error_text(error));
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

// "batchwav: ", then the pieces, in one allocation. Made for every output a run opens, so
// joined by hand: printf's parsing of a format would cost more than the copy itself.
void compose(composed_line *line, std::initializer_list<const char *> pieces) {
    constexpr char start[] = "batchwav: ";
    std::size_t length = sizeof start - 1;
    for (const char *piece : pieces) {
        length += std::strlen(piece);
    }
    auto *text = static_cast<char *>(std::malloc(length + 1));
    if (text == nullptr) {
        out_of_memory();
    }
    char *end = text;
    std::memcpy(end, start, sizeof start - 1);
    end += sizeof start - 1;
    for (const char *piece : pieces) {
        const std::size_t size = std::strlen(piece);
        std::memcpy(end, piece, size);
        end += size;
    }
    *end = '\0';
    std::free(line->text);
    *line = {text, length};
}

// Why a removal fails, most often, in the C library's words: the handler of an ending signal
// may not ask for them (strerror is not safe there), so they are made beforehand.
constexpr int removal_errors[] = {EACCES, EPERM,  EROFS, EBUSY,        EIO,    ENOENT, ENOTDIR,
                                  ELOOP,  ENOMEM, EINTR, ENAMETOOLONG, EINVAL, ETXTBSY};
constexpr std::size_t removal_error_count = sizeof removal_errors / sizeof removal_errors[0];
os_reason_line removal_reasons[removal_error_count];

void compose_removal_reasons() {
    if (removal_reasons[0].text != nullptr) {
        return;
    }
    for (std::size_t i = 0; i < removal_error_count; ++i) {
        char *text = format_text("%s\n", std::strerror(removal_errors[i]));
        removal_reasons[i] = {removal_errors[i], text, std::strlen(text)};
    }
}

const os_discard_lines *gather_discard_lines() {
    discard_lines = {removed_line.text,       removed_line.length,   not_removed_line.text,
                     not_removed_line.length, left_line.text,        left_line.length,
                     unchecked_line.text,     unchecked_line.length, removal_reasons,
                     removal_error_count};
    return &discard_lines;
}

} // namespace

const os_discard_lines *discard_lines_for(const char *shown_path) {
    compose_removal_reasons();
    compose(&removed_line, {shown_path, ": removed, it was incomplete\n"});
    compose(&not_removed_line, {shown_path, ": incomplete, and it could not be removed: "});
    compose(&left_line, {shown_path, ": incomplete, left as it is (a link, device or FIFO is "
                                     "never removed)\n"});
    compose(&unchecked_line,
            {shown_path, ": incomplete, left as it is (it could not be checked)\n"});
    return gather_discard_lines();
}

// Named as what it is, so that no one reads the sample file's own name as removed.
const os_discard_lines *temporary_discard_lines_for(const char *shown_temporary,
                                                    const char *shown_target) {
    compose_removal_reasons();
    const char *what = ": a temporary file (an incomplete new ";
    compose(&removed_line,
            {shown_temporary, ": removed, it was a temporary file (an incomplete new ",
             shown_target, ")\n"});
    compose(&not_removed_line,
            {shown_temporary, what, shown_target, ") that could not be removed: "});
    compose(&left_line, {shown_temporary, what, shown_target,
                         "), left as it is (a link, device or FIFO is never removed)\n"});
    compose(&unchecked_line,
            {shown_temporary, what, shown_target, "), left as it is (it could not be checked)\n"});
    return gather_discard_lines();
}
