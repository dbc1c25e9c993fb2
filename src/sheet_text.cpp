// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The sheet's text: the buffer, HTML escaping, and the URLs of the files it plays. A URL is
// worked out on the paths' text alone, as a browser resolves it: "." and ".." are taken
// away lexically, and a relative folder is joined to the current directory only where the
// two paths cannot be compared without it.

#include "sheet_text.h"

#include "messages.h"
#include "os.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void make_room(page_text *page, std::size_t more) {
    const std::size_t needed = page->length + more + 1;
    if (needed > page->capacity) {
        reserve_bytes(&page->text, &page->capacity, needed * 2);
    }
}

constexpr const char *replacement = "\xEF\xBF\xBD"; // U+FFFD

bool is_continuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return byte >= low && byte <= high;
}

// The length of the valid UTF-8 sequence at `text`, or 0 when none begins there.
std::size_t utf8_length(const unsigned char *text) {
    const unsigned char lead = text[0];
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return is_continuation(text[1]) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
        return is_continuation(text[1], low, high) && is_continuation(text[2]) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return is_continuation(text[1], low, high) && is_continuation(text[2]) &&
                       is_continuation(text[3])
                   ? 4
                   : 0;
    }
    return 0;
}

// C0 and C1 controls and DEL, which HTML takes as errors.
bool is_control(const unsigned char *text, std::size_t length) {
    return (length == 1 && (text[0] < 0x20 || text[0] == 0x7F)) ||
           (length == 2 && text[0] == 0xC2 && text[1] < 0xA0);
}

const char *reference_for(char character) {
    switch (character) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    case '\'':
        return "&#39;";
    default:
        return nullptr;
    }
}

// A plain path as HTML text, each '/' the system's separator.
void append_shown_path(page_text *page, const char *path, std::size_t length) {
    auto *shown = static_cast<char *>(std::malloc(length + 1));
    if (shown == nullptr) {
        out_of_memory();
    }
    std::memcpy(shown, path, length);
    shown[length] = '\0';
    const char separator = os_separator_for("", 0);
    for (char *at = shown; *at != '\0'; ++at) {
        *at = *at == '/' ? separator : *at;
    }
    append_escaped(page, shown);
    std::free(shown);
}

bool is_unreserved(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

// Names joined by '/' (a plain path's form): as a URL, percent-encoded, with `drive` the ':' of
// a Windows drive (C:/), which a file: URL keeps; shown, as HTML text with the system's
// separator.
void append_url_path(page_text *page, const char *path, std::size_t length, bool drive,
                     path_form form = path_form::url) {
    static const char digits[] = "0123456789ABCDEF";
    if (form == path_form::shown) {
        append_shown_path(page, path, length);
        return;
    }
    // Each run of bytes kept as they are goes in at once.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(path[i]);
        if (is_unreserved(byte) || byte == '/' || (drive && i == 1 && byte == ':')) {
            continue;
        }
        append_bytes(page, path + kept, i - kept);
        const char encoded[3] = {'%', digits[byte >> 4U], digits[byte & 0xFU]};
        append_bytes(page, encoded, 3);
        kept = i + 1;
    }
    append_bytes(page, path + kept, length - kept);
}

// A path as a browser takes it, being made: its root (each separator '/'), then its names
// joined by '/'.
struct plain_path_text {
    char *text;
    std::size_t root;   // the root's length
    std::size_t length; // made so far
};

// Where the last name kept begins.
std::size_t last_name_start(const plain_path_text &plain) {
    std::size_t start = plain.length;
    while (start > plain.root && plain.text[start - 1] != '/') {
        --start;
    }
    return start;
}

bool is_parent(const char *name, std::size_t size) {
    return size == 2 && name[0] == '.' && name[1] == '.';
}

// "." and empty names add nothing; ".." takes away the name before it, or is kept at the start
// of a relative path (at a root there is nothing above).
void add_name(plain_path_text *plain, const char *name, std::size_t size) {
    if (size == 0 || (size == 1 && name[0] == '.')) {
        return;
    }
    const std::size_t last = last_name_start(*plain);
    const bool after_parent = is_parent(plain->text + last, plain->length - last);
    if (is_parent(name, size) && plain->length > plain->root && !after_parent) {
        plain->length = last > plain->root ? last - 1 : plain->root;
        return;
    }
    if (is_parent(name, size) && plain->root > 0) {
        return;
    }
    if (plain->length > plain->root) {
        plain->text[plain->length++] = '/';
    }
    std::memcpy(plain->text + plain->length, name, size);
    plain->length += size;
}

// The plain form of `path`; *root is its root's length.
char *plain_path(const char *path, std::size_t *root) {
    const std::size_t length = std::strlen(path);
    plain_path_text plain{static_cast<char *>(std::calloc(length + 1, 1)),
                          os_root_length(path, length), 0};
    if (plain.text == nullptr) {
        out_of_memory();
    }
    for (; plain.length < plain.root; ++plain.length) {
        const char character = path[plain.length];
        plain.text[plain.length] = os_is_separator(character) && character != ':' ? '/' : character;
    }
    for (std::size_t start = plain.root; start < length;) {
        std::size_t end = start;
        while (end < length && !os_is_separator(path[end])) {
            ++end;
        }
        add_name(&plain, path + start, end - start);
        start = end + 1;
    }
    plain.text[plain.length] = '\0';
    *root = plain.root;
    return plain.text;
}

// The next name of a plain path at *place (moved past it and its '/'); false at the end.
bool next_name(const char **place, const char **name, std::size_t *size) {
    if (**place == '\0') {
        return false;
    }
    *name = *place;
    const char *slash = std::strchr(*place, '/');
    *size = slash != nullptr ? static_cast<std::size_t>(slash - *place) : std::strlen(*place);
    *place = slash != nullptr ? slash + 1 : *place + *size;
    return true;
}

// From the folder to the file, both plain and from the same root (their roots left out): up
// past the folder's names that the file's path does not share, then down the file's.
void append_relative(page_text *page, const char *folder, const char *file, path_form form) {
    const char *name = nullptr;
    std::size_t size = 0;
    const char *other = nullptr;
    std::size_t other_size = 0;
    while (true) {
        const char *folder_at = folder;
        const char *file_at = file;
        if (!next_name(&folder_at, &name, &size) || !next_name(&file_at, &other, &other_size) ||
            size != other_size || std::memcmp(name, other, size) != 0 || *file_at == '\0') {
            break;
        }
        folder = folder_at;
        file = file_at;
    }
    while (next_name(&folder, &name, &size)) {
        append_url_path(page, "../", 3, false, form);
    }
    append_url_path(page, file, std::strlen(file), false, form);
}

// A relative path joined to the current directory `current`; null when it is not known.
char *absolute_path(const char *path, const char *current) {
    const std::size_t length = std::strlen(path);
    const bool rooted = os_root_length(path, length) > 0;
    if (!rooted && current == nullptr) {
        return nullptr;
    }
    const std::size_t before = rooted ? 0 : std::strlen(current) + 1;
    auto *joined = static_cast<char *>(std::malloc(before + length + 1));
    if (joined == nullptr) {
        out_of_memory();
    }
    if (!rooted) {
        std::memcpy(joined, current, before - 1);
        joined[before - 1] = '/';
    }
    std::memcpy(joined + before, path, length + 1);
    return joined;
}

bool begins_above(const char *plain) {
    return plain[0] == '.' && plain[1] == '.' && (plain[2] == '/' || plain[2] == '\0');
}

// Both paths joined to the current directory; from the same root, the relative path, else the
// file's file: URL (shown, its absolute path). Without a current directory, the file's path as
// it is.
void append_through_current(page_text *page, const char *folder, const char *current,
                            const char *file, path_form form) {
    char *full_folder = absolute_path(folder, current);
    char *full_file = absolute_path(file, current);
    std::size_t folder_root = 0;
    std::size_t file_root = 0;
    char *plain_folder = plain_path(full_folder != nullptr ? full_folder : folder, &folder_root);
    char *plain_file = plain_path(full_file != nullptr ? full_file : file, &file_root);
    if (full_folder == nullptr || full_file == nullptr) {
        append_url_path(page, plain_file, std::strlen(plain_file), false, form);
    } else if (folder_root == file_root && std::strncmp(plain_folder, plain_file, file_root) == 0) {
        append_relative(page, plain_folder + folder_root, plain_file + file_root, form);
    } else {
        const bool drive = plain_file[0] != '/';
        if (form == path_form::url) {
            append_text(page, drive ? "file:///" : "file:");
        }
        append_url_path(page, plain_file, std::strlen(plain_file), drive, form);
    }
    std::free(plain_folder);
    std::free(plain_file);
    std::free(full_folder);
    std::free(full_file);
}

} // namespace

void reserve_page(page_text *page, std::size_t size) {
    reserve_bytes(&page->text, &page->capacity, size);
}

void append_bytes(page_text *page, const char *bytes, std::size_t count) {
    make_room(page, count);
    std::memcpy(page->text + page->length, bytes, count);
    page->length += count;
    page->text[page->length] = '\0';
}

void append_text(page_text *page, const char *text) {
    append_bytes(page, text, std::strlen(text));
}

// NOLINTNEXTLINE(cert-dcl50-cpp): C-style, so that the format attribute applies
void append_format(page_text *page, const char *format, ...) {
    va_list values;
    va_start(values, format);
    char *text = format_text_v(format, values);
    va_end(values);
    append_text(page, text);
    std::free(text);
}

void append_number(page_text *page, unsigned long long number) {
    char digits[24];
    std::size_t count = 0;
    do {
        digits[sizeof digits - ++count] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0);
    append_bytes(page, digits + sizeof digits - count, count);
}

void append_escaped(page_text *page, const char *text) {
    const auto *next = reinterpret_cast<const unsigned char *>(text);
    while (*next != '\0') {
        const std::size_t length = utf8_length(next);
        const char *reference = reference_for(static_cast<char>(*next));
        if (reference != nullptr) {
            append_text(page, reference);
        } else if (length == 0 || is_control(next, length)) {
            append_text(page, replacement);
        } else {
            append_bytes(page, reinterpret_cast<const char *>(next), length);
        }
        next += length > 0 ? length : 1;
    }
}

void append_relative_path(page_text *page, const char *page_folder, const char *current,
                          const char *path, path_form form) {
    const char *folder = page_folder != nullptr ? page_folder : "";
    std::size_t folder_root = 0;
    std::size_t file_root = 0;
    char *plain_folder = plain_path(folder, &folder_root);
    char *plain_file = plain_path(path, &file_root);
    if (folder_root == 0 && file_root == 0 && !begins_above(plain_folder)) {
        append_relative(page, plain_folder, plain_file, form);
    } else {
        append_through_current(page, folder, current, path, form);
    }
    std::free(plain_folder);
    std::free(plain_file);
}
