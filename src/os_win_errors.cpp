// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Windows side of the system layer: the errno values that Windows' errors become, in one
// table, and the system's own words for the errors that no errno says rightly.
#include "os.h"
#include "os_win_common.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The errno for each Windows error that opening, reading or writing a file meets and that an
// errno says rightly, in one table as libuv keeps its own; any other error keeps its number,
// and is said in the system's words.
struct error_mapping {
    DWORD windows;
    int posix;
};
constexpr error_mapping error_table[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_INVALID_DRIVE, ENOENT},
    {ERROR_BAD_NETPATH, ENOENT},
    {ERROR_BAD_NET_NAME, ENOENT},
    {ERROR_BAD_PATHNAME, ENOENT},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_SHARING_VIOLATION, EACCES},
    {ERROR_LOCK_VIOLATION, EACCES},
    {ERROR_WRITE_PROTECT, EROFS},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_DIRECTORY, ENOTDIR},
    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
    {ERROR_NOT_SAME_DEVICE, EXDEV},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_BROKEN_PIPE, EPIPE},
    {ERROR_NO_DATA, EPIPE},
    {ERROR_INVALID_HANDLE, EBADF},
    {ERROR_CANT_RESOLVE_FILENAME, ELOOP},
};

// A Windows error kept as it was: above every errno the C runtime has.
constexpr int kept_error_base = 0x10000;

// The system's words for a few errors at a time, each kept while the message that names it is
// made: a failure's reason is said after other errors may have been asked for.
constexpr int kept_texts = 8;
struct kept_text {
    int error;
    char text[512];
};
kept_text texts[kept_texts];
int next_text;

// Windows' sentence as a reason reads, like the C runtime's: no line end, no full stop.
void trim_sentence(char *text) {
    std::size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                          text[length - 1] == ' ' || text[length - 1] == '.')) {
        text[--length] = '\0';
    }
}

// FormatMessageW's words in UTF-8, so that they show in any code page; its number when the
// system has none.
void system_words(DWORD error, char (&text)[512]) {
    wchar_t wide[256];
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, wide, 256, nullptr);
    const int made = length == 0 ? 0
                                 : WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length),
                                                       text, sizeof text - 1, nullptr, nullptr);
    if (made <= 0) {
        std::snprintf(text, sizeof text, "Windows error %lu", error);
        return;
    }
    text[made] = '\0';
    trim_sentence(text);
}

} // namespace

int errno_from_windows(DWORD error) {
    for (const error_mapping &mapping : error_table) {
        if (mapping.windows == error) {
            return mapping.posix;
        }
    }
    return error < 0xFFFF ? kept_error_base + static_cast<int>(error) : EIO;
}

DWORD windows_error_kept(int error) {
    return error > kept_error_base ? static_cast<DWORD>(error - kept_error_base) : 0;
}

const char *os_error_text(int error) {
    const DWORD windows = windows_error_kept(error);
    if (windows == 0) {
        return std::strerror(error);
    }
    for (const kept_text &kept : texts) {
        if (kept.error == error) {
            return kept.text;
        }
    }
    kept_text &taken = texts[next_text];
    next_text = (next_text + 1) % kept_texts;
    taken.error = error;
    system_words(windows, taken.text);
    return taken.text;
}
