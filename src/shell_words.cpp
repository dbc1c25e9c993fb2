// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The shell's words: names escaped for standard error, each in the slot its caller names, and
// quoted for a suggested command, in text of the caller's own. Their buffers grow through the
// writer's reserve_bytes, which answers running out of memory.

#include "shell_words.h"

#include "messages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// Under AddressSanitizer a slot's text is freed when the slot is taken again, so that a text
// still read then (two names of one message in one slot) is a use after free it reports.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool slots_checked = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool slots_checked = true;
#else
constexpr bool slots_checked = false;
#endif
#else
constexpr bool slots_checked = false;
#endif

// The slots' buffers, the table grown when a slot beyond it is first taken.
struct slot_buffer {
    char *text;
    std::size_t capacity;
};
slot_buffer *slots;
std::size_t slot_count;

// `slot`'s buffer, with room for `size` bytes.
char *take_slot(shown_slot slot, std::size_t size) {
    const auto index = static_cast<std::size_t>(slot);
    if (index >= slot_count) {
        void *grown = std::realloc(slots, (index + 1) * sizeof(slot_buffer));
        if (grown == nullptr) {
            out_of_memory();
        }
        slots = static_cast<slot_buffer *>(grown);
        for (std::size_t i = slot_count; i <= index; ++i) {
            slots[i] = slot_buffer{nullptr, 0};
        }
        slot_count = index + 1;
    }
    slot_buffer &buffer = slots[index];
    if (slots_checked) {
        std::free(buffer.text);
        buffer = slot_buffer{nullptr, 0};
    }
    reserve_bytes(&buffer.text, &buffer.capacity, size);
    return buffer.text;
}

} // namespace

const char *shown_name_part(const char *name, std::size_t length, shown_slot slot) {
    const bool escaped = holds_control(name, length);
    char *text = take_slot(slot, escaped ? length * 8 + 3 : length + 1);
    if (escaped) {
        escape_into(text, name, length);
    } else {
        std::memcpy(text, name, length);
        text[length] = '\0';
    }
    return text;
}

const char *shown_name(const char *name, shown_slot slot) {
    const std::size_t length = std::strlen(name);
    // Checked, the slot is taken for a name shown as it is too, so that two names of a message
    // in one slot are caught whatever the names hold.
    return slots_checked || holds_control(name, length) ? shown_name_part(name, length, slot)
                                                        : name;
}

const char *quoted_name_part(const char *name, std::size_t length, shown_slot slot) {
    if (holds_control(name, length)) {
        return shown_name_part(name, length, slot);
    }
    char *text = take_slot(slot, length + 3);
    text[0] = '\'';
    std::memcpy(text + 1, name, length);
    std::memcpy(text + 1 + length, "'", 2);
    return text;
}

const char *quoted_name(const char *name, shown_slot slot) {
    return quoted_name_part(name, std::strlen(name), slot);
}

namespace {

// What the shell takes as it is (anything else goes in quotes), how a folder is linked under
// another name there, a file renamed over another and a file emptied: cmd's on Windows, a
// POSIX shell's elsewhere.
#ifdef _WIN32
constexpr const char *safe_in_shell = "_-.+:@?\\/";
constexpr const char *link_example = "mklink /J samples \"DIR\"";
constexpr const char *move_command = "move /y";
constexpr const char *empty_command = "type nul >";
#else
constexpr const char *safe_in_shell = "_-.,+:@%=/";
constexpr const char *link_example = "ln -s \"DIR\" samples";
constexpr const char *move_command = "mv";
constexpr const char *empty_command = ": >";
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
    if (holds_control(text, length)) {
        char *escaped = nullptr;
        std::size_t capacity = 0;
        reserve_bytes(&escaped, &capacity, length * 8 + 3);
        escape_into(escaped, text, length);
        return escaped;
    }
    bool safe = length > 0;
    for (std::size_t i = 0; i < length; ++i) {
        safe = safe && is_safe_in_shell(text[i]);
    }
    if (safe) {
        return format_text("%.*s", static_cast<int>(length), text);
    }
#ifdef _WIN32
    // A backslash before the closing quote would escape it: it is doubled.
    return format_text("\"%.*s%s\"", static_cast<int>(length), text,
                       length > 0 && text[length - 1] == '\\' ? "\\" : "");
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

const char *shell_empty_command() {
    return empty_command;
}

const char *shell_case_rename_command(bool wav_files) {
    if (wav_files) {
        return "for f in *.[Ww][Aa][Vv]; do g=$(printf %s \"$f\" | sed "
               "'s/^v/V/;s/^\\(V..\\)S/\\1s/;s/\\.[Ww][Aa][Vv]$/.wav/'); "
               "[ \"$f\" = \"$g\" ] || mv -n -- \"$f\" \"$g\"; done";
    }
    return "for f in *.[Ss][Aa][Pp]; do g=$(printf %s \"$f\" | sed "
           "'s/^v/V/;s/^\\(V..\\)S/\\1s/;s/\\.[Ss][Aa][Pp]$/.sap/'); "
           "[ \"$f\" = \"$g\" ] || mv -n -- \"$f\" \"$g\"; done";
}

#ifdef _WIN32
constexpr bool on_windows = true;
#else
constexpr bool on_windows = false;
#endif

// On Windows a size of a kilobyte or more, in parentheses after its bytes, as Explorer shows
// it: three digits in the smallest unit of 1024 that keeps it under 1000, the rest cut off
// (" (73.4 GB)"); else, and everywhere else, empty.
void size_as_explorer_says(unsigned long long bytes, char (&text)[24]) {
    static const char *const units[] = {"KB", "MB", "GB", "TB", "PB"};
    text[0] = '\0';
    unsigned long long unit = 1024;
    for (std::size_t i = 0; on_windows && bytes >= 1024 && i < 5; ++i, unit *= 1024) {
        const unsigned long long whole = bytes / unit;
        if (whole >= 1000 && i < 4) {
            continue;
        }
        // Hundredths, cut off: the rest is below a PB, so a hundred times it fits.
        const unsigned long long hundredths = whole * 100 + bytes % unit * 100 / unit;
        if (whole >= 100) {
            std::snprintf(text, sizeof text, " (%llu %s)", whole, units[i]);
        } else if (whole >= 10) {
            std::snprintf(text, sizeof text, " (%llu.%llu %s)", whole, hundredths / 10 % 10,
                          units[i]);
        } else {
            std::snprintf(text, sizeof text, " (%llu.%02llu %s)", whole, hundredths % 100,
                          units[i]);
        }
        return;
    }
}
