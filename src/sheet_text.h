// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The sheet's text as it is made: a growing buffer, names and paths escaped for HTML, and the
// relative, percent-encoded URL by which the page finds a file.
#ifndef BATCHWAV_SHEET_TEXT_H
#define BATCHWAV_SHEET_TEXT_H

#include <cstddef>

struct page_text {
    char *text; // NUL-terminated; null until something is added
    std::size_t length;
    std::size_t capacity;
};

// Makes room for `size` bytes in all, so that a page of the size expected grows no more.
void reserve_page(page_text *page, std::size_t size);
void append_text(page_text *page, const char *text);
void append_bytes(page_text *page, const char *bytes, std::size_t count);
// printf's formatting, added.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void append_format(page_text *page, const char *format, ...);
// A number in decimal, as printf's %llu writes it, without printf's cost: a waveform is
// thousands of them.
void append_number(page_text *page, unsigned long long number);
// `text` as HTML text or a quoted attribute's value: & < > " ' as references; a byte that is
// not part of valid UTF-8, and a control character, as U+FFFD, so that the page stays valid
// UTF-8 whatever a name holds.
void append_escaped(page_text *page, const char *text);

// How a path is written: as a URL, or as text for people.
enum class path_form { url, shown };

// The path, relative to the page in `page_folder` (null: the current directory), of the file at
// `path` (relative to the current directory, or absolute). As a URL, each byte but the
// unreserved ones of RFC 3986 (letters, digits, - . _ ~) percent-encoded and each separator
// written '/'; where no relative URL leads there (another drive), the file: URL of its
// absolute path. Shown, as HTML text (append_escaped) with the system's separator; where no
// relative path leads there, the absolute path.
// `current` is the current directory, asked of the system once for the page (null: it could
// not say).
void append_relative_path(page_text *page, const char *page_folder, const char *current,
                          const char *path, path_form form);

#endif
