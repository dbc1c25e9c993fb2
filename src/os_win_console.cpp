// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Windows side of the system layer: the console and UTF-16. A console gets text as UTF-16, so
// that every name shows as it is whatever its code page; paths and arguments go between UTF-8
// and UTF-16 here.
#include "os.h"
#include "os_win_common.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <io.h>

namespace {

// Set by each write to the console (a process has one at most, whichever stream reaches it):
// whether it ended without a line feed, so that the console handler's line can start a line
// of its own.
LONG line_open;

// A console takes text as UTF-16 and shows it whatever its code page: the UTF-8 is converted
// here, and every line feed goes out as CR LF. False when the console would not take it.
bool write_console(HANDLE console, const char *text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (length <= 0) {
        return false;
    }
    auto *wide = static_cast<wchar_t *>(std::malloc(sizeof(wchar_t) * length));
    if (wide == nullptr) {
        return false;
    }
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, length);
    if (*text != '\0') {
        InterlockedExchange(&line_open, text[std::strlen(text) - 1] != '\n' ? 1 : 0);
    }
    bool written = true;
    for (const wchar_t *line = wide; *line != L'\0' && written;) {
        const wchar_t *end = std::wcschr(line, L'\n');
        const std::size_t size = end != nullptr ? end - line : std::wcslen(line);
        DWORD done = 0;
        written = size == 0 ||
                  WriteConsoleW(console, line, static_cast<DWORD>(size), &done, nullptr) != 0;
        if (end == nullptr) {
            break;
        }
        written = written && WriteConsoleW(console, L"\r\n", 2, &done, nullptr) != 0;
        line = end + 1;
    }
    std::free(wide);
    return written;
}

} // namespace

wchar_t *wide_path(const char *path) {
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (length <= 0) {
        errno = EINVAL;
        return nullptr;
    }
    auto *wide = static_cast<wchar_t *>(std::malloc(sizeof(wchar_t) * length));
    if (wide == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, length);
    return wide;
}

bool console_line_open() {
    return InterlockedCompareExchange(&line_open, 0, 0) != 0;
}

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr &&
           GetConsoleMode(handle, &mode) != 0;
}

// Standard error in text mode: every line feed goes out as CR LF, as the C runtime writes it.
void write_error_text(const char *text) {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (is_console(error) && write_console(error, text)) {
        return;
    }
    for (const char *line = text; *line != '\0';) {
        const char *end = std::strchr(line, '\n');
        const std::size_t length = end != nullptr ? end - line : std::strlen(line);
        DWORD written = 0;
        WriteFile(error, line, static_cast<DWORD>(length), &written, nullptr);
        if (end == nullptr) {
            break;
        }
        WriteFile(error, "\r\n", 2, &written, nullptr);
        line = end + 1;
    }
}

bool os_write_met_reader_gone(int error) {
    const DWORD last = GetLastError();
    // Windows says ERROR_NO_DATA of a pipe whose reader has closed it; Wine says
    // ERROR_PIPE_NOT_CONNECTED.
    return error == EPIPE || last == ERROR_BROKEN_PIPE || last == ERROR_NO_DATA ||
           last == ERROR_PIPE_NOT_CONNECTED;
}

void os_write_text(std::FILE *stream, const char *text) {
    const intptr_t handle = _get_osfhandle(_fileno(stream));
    if (is_console(reinterpret_cast<HANDLE>(handle))) {
        std::fflush(stream);
        if (write_console(reinterpret_cast<HANDLE>(handle), text)) {
            return;
        }
    }
    std::fputs(text, stream);
}

// No signal interrupts a write here; the stream's own flush says whether the text went out.
int os_write_report(const char *text, std::size_t /*length*/) {
    errno = 0;
    os_write_text(stdout, text);
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
        return 0;
    }
    const int error = errno != 0 ? errno : EIO;
    std::clearerr(stdout);
    errno = error;
    return -1;
}

char *os_utf8_argument(const wchar_t *argument) {
    // A lone surrogate would become U+FFFD, which can never match the folder's real name.
    const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argument, -1, nullptr, 0,
                                           nullptr, nullptr);
    if (length <= 0) {
        return nullptr;
    }
    auto *utf8 = static_cast<char *>(std::malloc(length));
    if (utf8 == nullptr || WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argument, -1, utf8,
                                               length, nullptr, nullptr) <= 0) {
        std::free(utf8);
        return nullptr;
    }
    return utf8;
}
