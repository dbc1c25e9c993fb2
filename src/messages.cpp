// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The one writer and formatter of text for people, with one answer to running out of memory;
// names shown safely and commands quoted for the shell; the words for an output that was left
// incomplete.

#include "messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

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

// Text to a stream; to standard output, kept for the report's next flush.
void write_text(std::FILE *stream, const char *text) {
    if (stream == stdout) {
        add_to_report(text, std::strlen(text));
    } else {
        os_write_text(stream, text);
    }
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
    write_text(stream, text);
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
        print_stream(stdout, format, text);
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
                 shown_name(path));
    // The sample file it was meant to be: the WAV file back through batchwav -b, or sox.
    const std::size_t length = std::strlen(path);
    char *quoted = shell_quoted(path, length);
    char *raw = format_text("%.*s.raw", static_cast<int>(length >= 4 ? length - 4 : length), path);
    char *quoted_raw = shell_quoted(raw, std::strlen(raw));
    print_stream(stderr,
                 "batchwav: to make a sample file of it: batchwav -b, or sox -t wav %s -t raw -e "
                 "signed-integer -b 8 -c 1 -r 22050 %s, then put that in its place\n",
                 quoted, quoted_raw);
    std::free(quoted);
    std::free(raw);
    std::free(quoted_raw);
}

namespace {

// Control characters (C0, DEL, and C1 in UTF-8) would act on the terminal: a name that holds
// one is shown as the shell writes it, in quotes with $'...' for the controls, as GNU ls and
// the GNU tools' messages do.
std::size_t control_length(const unsigned char *start) {
    if (start[0] < 0x20 || start[0] == 0x7F) {
        return 1;
    }
    return start[0] == 0xC2 && start[1] >= 0x80 && start[1] <= 0x9F ? 2 : 0;
}

bool holds_control(const char *text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (control_length(reinterpret_cast<const unsigned char *>(text + i)) > 0) {
            return true;
        }
    }
    return false;
}

void put_escape(char **out, unsigned char byte) {
    const char *named = byte == '\n'   ? "\\n"
                        : byte == '\t' ? "\\t"
                        : byte == '\r' ? "\\r"
                                       : nullptr;
    if (named != nullptr) {
        std::memcpy(*out, named, 2);
        *out += 2;
        return;
    }
    *(*out)++ = '\\';
    *(*out)++ = static_cast<char>('0' + (byte >> 6U));
    *(*out)++ = static_cast<char>('0' + ((byte >> 3U) & 7U));
    *(*out)++ = static_cast<char>('0' + (byte & 7U));
}

// The shell's form of the first `length` bytes of `text`, into `out`, which has room for 8
// bytes for each and 3 more.
void escape_into(char *out, const char *text, std::size_t length) {
    bool quoted = false;
    for (std::size_t i = 0; i < length;) {
        const auto *start = reinterpret_cast<const unsigned char *>(text + i);
        const std::size_t control = i + 1 < length || start[0] != 0xC2 ? control_length(start) : 0;
        if (control > 0) {
            *out++ = quoted ? '\'' : '$';
            if (quoted) {
                *out++ = '$';
            }
            *out++ = '\'';
            for (std::size_t j = 0; j < control; ++j) {
                put_escape(&out, start[j]);
            }
            *out++ = '\'';
            quoted = false;
            i += control;
            continue;
        }
        if (!quoted) {
            *out++ = '\'';
            quoted = true;
        }
        if (start[0] == '\'') {
            std::memcpy(out, "'\\''", 4);
            out += 4;
        } else {
            *out++ = static_cast<char>(start[0]);
        }
        ++i;
    }
    if (quoted) {
        *out++ = '\'';
    }
    *out = '\0';
}

// A few names stand in one message; each call takes the next of these buffers.
constexpr int shown_slots = 8;
char *shown[shown_slots];
std::size_t shown_capacity[shown_slots];
int next_slot;

} // namespace

const char *shown_name_part(const char *name, std::size_t length) {
    const int slot = next_slot;
    next_slot = (next_slot + 1) % shown_slots;
    const bool escaped = holds_control(name, length);
    reserve_bytes(&shown[slot], &shown_capacity[slot], escaped ? length * 8 + 3 : length + 1);
    if (escaped) {
        escape_into(shown[slot], name, length);
    } else {
        std::memcpy(shown[slot], name, length);
        shown[slot][length] = '\0';
    }
    return shown[slot];
}

const char *shown_name(const char *name) {
    const std::size_t length = std::strlen(name);
    return holds_control(name, length) ? shown_name_part(name, length) : name;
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
    line->text = format_text("batchwav: %s: %s", shown_name(path), fate);
    line->length = std::strlen(line->text);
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

} // namespace

const os_discard_lines *discard_lines_for(const char *path) {
    compose_removal_reasons();
    compose(&removed_line, path, "removed, it was incomplete\n");
    compose(&not_removed_line, path, "incomplete, and it could not be removed: ");
    compose(&left_line, path,
            "incomplete, left as it is (a link, device or FIFO is never removed)\n");
    compose(&unchecked_line, path, "incomplete, left as it is (it could not be checked)\n");
    discard_lines = {removed_line.text,       removed_line.length,   not_removed_line.text,
                     not_removed_line.length, left_line.text,        left_line.length,
                     unchecked_line.text,     unchecked_line.length, removal_reasons,
                     removal_error_count};
    return &discard_lines;
}

namespace {

// What the shell takes as it is (anything else goes in quotes), and how a folder is linked
// under another name there: cmd's on Windows, a POSIX shell's elsewhere.
#ifdef _WIN32
constexpr const char *safe_in_shell = "_-.+:@?\\/";
constexpr const char *link_example = "mklink /J samples \"DIR\"";
constexpr const char *move_command = "move /y";
#else
constexpr const char *safe_in_shell = "_-.,+:@%=/";
constexpr const char *link_example = "ln -s \"DIR\" samples";
constexpr const char *move_command = "mv";
#endif

bool is_safe_in_shell(char character) {
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
           (character >= '0' && character <= '9') ||
           (character != '\0' && std::strchr(safe_in_shell, character) != nullptr);
}

} // namespace

// The first `length` characters of `text` as a suggested command gives them to the shell, for
// every command a hint suggests: as they are when the shell takes them so; with a control
// character, in the shell's $'...' form that standard error shows names in; otherwise in single
// quotes, each quote in them written '\'' (on Windows, in double quotes, a last backslash
// doubled). The caller frees it.
char *shell_quoted(const char *text, std::size_t length) {
    bool safe = length > 0;
    for (std::size_t i = 0; i < length; ++i) {
        safe = safe && is_safe_in_shell(text[i]);
    }
    const char *shown = shown_name_part(text, length);
    const bool escaped = std::strncmp(shown, text, length) != 0 || shown[length] != '\0';
    if (safe || escaped) {
        return format_text("%s", shown);
    }
#ifdef _WIN32
    // A backslash before the closing quote would escape it: it is doubled.
    return format_text("\"%s%s\"", shown, length > 0 && text[length - 1] == '\\' ? "\\" : "");
#else
    std::size_t size = 3;
    for (std::size_t i = 0; i < length; ++i) {
        size += text[i] == '\'' ? 4 : 1;
    }
    char *quoted = nullptr;
    std::size_t capacity = 0;
    reserve_bytes(&quoted, &capacity, size);
    char *out = quoted;
    *out++ = '\'';
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '\'') {
            std::memcpy(out, "'\\''", 4);
            out += 4;
        } else {
            *out++ = text[i];
        }
    }
    *out++ = '\'';
    *out = '\0';
    return quoted;
#endif
}

const char *shell_link_example() {
    return link_example;
}

const char *shell_move_command() {
    return move_command;
}
