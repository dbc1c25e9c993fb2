// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Windows side of the system layer: paths (drives, \\server\share and \\?\ roots), what
// they name, and what a folder holds.
#include "os.h"
#include "os_win_common.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// The length up to and including the next separator from `from`, or `length` when none.
std::size_t past_separator(const char *path, std::size_t from, std::size_t length) {
    while (from < length && path[from] != '\\' && path[from] != '/') {
        ++from;
    }
    return from < length ? from + 1 : length;
}

bool is_drive(const char *path, std::size_t at, std::size_t length) {
    return at + 1 < length && path[at + 1] == ':' &&
           ((path[at] >= 'A' && path[at] <= 'Z') || (path[at] >= 'a' && path[at] <= 'z'));
}

} // namespace

// The attributes of what a path names, as Windows itself reads the path (so \\?\ paths work).
DWORD attributes_of(const char *path) {
    wchar_t *wide = wide_path(path);
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    DWORD fault = 0;
    if (wide != nullptr && FAULT_POINT("GetFileAttributesW", path, &fault)) {
        SetLastError(fault);
    } else if (wide != nullptr) {
        attributes = GetFileAttributesW(wide);
    }
    std::free(wide);
    return attributes;
}

bool os_is_separator(char character) {
    return character == '/' || character == '\\' || character == ':';
}

std::size_t os_root_length(const char *path, std::size_t length) {
    const auto separator_at = [&](std::size_t at) {
        return at < length && (path[at] == '\\' || path[at] == '/');
    };
    if (length >= 4 && std::strncmp(path, "\\\\?\\", 4) == 0) {
        // \\?\C:\ or \\?\UNC\server\share\, taken literally.
        if (is_drive(path, 4, length)) {
            return separator_at(6) ? 7 : 6;
        }
        const std::size_t server = past_separator(path, 4, length);
        return past_separator(path, past_separator(path, server, length), length);
    }
    if (separator_at(0) && separator_at(1)) { // \\server\share\ .
        return past_separator(path, past_separator(path, 2, length), length);
    }
    if (is_drive(path, 0, length)) {
        return separator_at(2) ? 3 : 2;
    }
    return separator_at(0) ? 1 : 0;
}

// A \\?\ path takes '/' literally, so it always gets '\\'; otherwise the kind the prefix
// already uses, '\\' when it has none.
char os_separator_for(const char *prefix, std::size_t length) {
    const bool extended = length >= 4 && std::strncmp(prefix, "\\\\?\\", 4) == 0;
    if (!extended && std::memchr(prefix, '\\', length) == nullptr &&
        std::memchr(prefix, '/', length) != nullptr) {
        return '/';
    }
    return '\\';
}

// cmd and the C runtime read \" as a quote that belongs to the argument, so "..\samples\"
// arrives as ..\samples" ; a quote can never be part of a Windows name.
const char *os_unnameable_character(const char *prefix, std::size_t length) {
    return static_cast<const char *>(std::memchr(prefix, '"', length));
}

// cmd passes * and ? as they are, and no Windows name holds either; the ? of a \\?\ root is
// no wildcard.
const char *os_unexpanded_wildcard(const char *path, std::size_t length) {
    const std::size_t from = length >= 4 && std::strncmp(path, "\\\\?\\", 4) == 0 ? 4 : 0;
    for (std::size_t at = from; at < length; ++at) {
        if (path[at] == '*' || path[at] == '?') {
            return path + at;
        }
    }
    return nullptr;
}

// Past \\?\ Windows reads no '/' as a separator and no "." or ".." part as a folder.
const char *os_literal_path_fault(const char *path, std::size_t length) {
    if (length < 4 || std::strncmp(path, "\\\\?\\", 4) != 0) {
        return nullptr;
    }
    for (std::size_t at = 4; at < length; ++at) {
        if (path[at] == '/') {
            return path + at;
        }
        const bool part_begins = path[at - 1] == '\\' && path[at] == '.';
        const std::size_t dots = part_begins && at + 1 < length && path[at + 1] == '.' ? 2 : 1;
        if (part_begins && (at + dots == length || path[at + dots] == '\\')) {
            return path + at;
        }
    }
    return nullptr;
}

// GetDriveTypeW tells a drive that is not there from one that is (even with no medium in it).
const char *os_missing_drive(const char *path, std::size_t length) {
    const std::size_t at = length >= 4 && std::strncmp(path, "\\\\?\\", 4) == 0 ? 4 : 0;
    if (!is_drive(path, at, length)) {
        return nullptr;
    }
    const wchar_t root[] = {static_cast<wchar_t>(path[at]), L':', L'\\', L'\0'};
    return GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR ? path + at : nullptr;
}

// Windows links (symbolic links, junctions) are not read here: the hints that name a target
// are not given.
char *os_link_target(const char * /*path*/) {
    return nullptr;
}

namespace {

// The probe's name: the process number and a random part, which no user's file holds by
// chance (os_random_number draws from the system's random numbers).
void probe_name(char *name, std::size_t size, bool separated) {
    std::snprintf(name, size, "%s.batchwav-check-%lu-%08lx.tmp", separated ? "" : "\\",
                  os_process_number(), os_random_number() & 0xffffffffUL);
}

// One try: 0 when the probe was made (and is gone again), else the errno an open met.
int try_probe(const char *folder, std::size_t length) {
    char name[80];
    probe_name(name, sizeof name, length == 0 || os_is_separator(folder[length - 1]));
    auto *path = static_cast<char *>(std::malloc(length + sizeof name));
    if (path == nullptr) {
        return ENOMEM;
    }
    std::memcpy(path, folder, length);
    std::memcpy(path + length, name, std::strlen(name) + 1);
    wchar_t *wide = wide_path(path);
    if (wide == nullptr) {
        std::free(path);
        return errno;
    }
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD fault = 0;
    if (FAULT_POINT("CreateFileW", path, &fault)) {
        SetLastError(fault);
    } else {
        handle = CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    }
    const DWORD error = GetLastError();
    std::free(path);
    std::free(wide);
    if (handle == INVALID_HANDLE_VALUE) {
        return errno_from_windows(error);
    }
    CloseHandle(handle);
    return 0;
}

} // namespace

// A file made and gone in one step: FILE_FLAG_DELETE_ON_CLOSE removes it at its close, even
// when the process ends first, and CREATE_NEW never touches a file of the same name, so the
// probe removes only what it made. A name that is taken gets another try with a new random part.
int os_folder_takes_new_file(const char *folder) {
    const std::size_t length = std::strlen(folder);
    int error = EEXIST;
    for (int tries = 0; tries < 16 && error == EEXIST; ++tries) {
        error = try_probe(folder, length);
    }
    return error;
}

os_folder os_no_folder() {
    return {-1, "", 0, nullptr, 0};
}

// Held open for the run, sharing reading and writing but not deletion, so that the folder
// cannot be moved or renamed meanwhile: every path in it stays where it was. The calls go on
// naming paths whole; FILE_FLAG_BACKUP_SEMANTICS is what opens a folder at all.
int os_open_folder(const char *path, os_folder *folder) {
    *folder = os_no_folder();
    wchar_t *wide = wide_path(*path != '\0' ? path : ".");
    if (wide == nullptr) {
        return errno;
    }
    const HANDLE handle = CreateFileW(wide, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const DWORD error = GetLastError();
    std::free(wide);
    if (handle == INVALID_HANDLE_VALUE) {
        return errno_from_windows(error);
    }
    *folder = {reinterpret_cast<std::intptr_t>(handle), path, std::strlen(path), nullptr, 0};
    return 0;
}

void os_close_folder(os_folder *folder) {
    if (folder->handle != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(folder->handle));
    }
    *folder = os_no_folder();
}

bool os_is_directory(const char *path) {
    const DWORD attributes = attributes_of(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool os_is_file(const char *path) {
    const DWORD attributes = attributes_of(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void os_free_names(char **names, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::free(names[i]);
    }
    std::free(names);
}

// The folder of the outputs is held open for the run, so that its path names it throughout.
char **os_folder_names(const os_folder & /*folder*/, const char *path, std::size_t *count) {
    return os_directory_names(*path != '\0' ? path : ".", count);
}

char **os_directory_names(const char *path, std::size_t *count) {
    *count = 0;
    // FindFirstFileW takes a pattern: the folder, a separator, and *.
    const std::size_t length = std::strlen(path);
    auto *pattern = static_cast<char *>(std::malloc(length + 3));
    if (pattern == nullptr) {
        return nullptr;
    }
    std::memcpy(pattern, path, length);
    std::size_t end = length;
    if (end > 0 && !os_is_separator(path[end - 1])) {
        pattern[end++] = '\\';
    }
    pattern[end++] = '*';
    pattern[end] = '\0';
    wchar_t *wide = wide_path(pattern);
    std::free(pattern);
    if (wide == nullptr) {
        return nullptr;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wide, &found);
    std::free(wide);
    auto **names = static_cast<char **>(std::malloc(sizeof(char *)));
    if (search == INVALID_HANDLE_VALUE || names == nullptr) {
        if (search != INVALID_HANDLE_VALUE) {
            FindClose(search);
        }
        std::free(names);
        return nullptr;
    }
    std::size_t capacity = 1;
    bool complete = true;
    do {
        if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0) {
            continue;
        }
        if (*count == capacity) {
            void *grown = std::realloc(names, capacity * 2 * sizeof(char *));
            if (grown == nullptr) {
                complete = false;
                break;
            }
            names = static_cast<char **>(grown);
            capacity *= 2;
        }
        names[*count] = os_utf8_argument(found.cFileName);
        if (names[*count] != nullptr) {
            ++*count;
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    if (!complete) {
        os_free_names(names, *count);
        *count = 0;
        return nullptr;
    }
    return names;
}

char *os_current_directory() {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) {
        return nullptr;
    }
    auto *wide = static_cast<wchar_t *>(std::malloc(sizeof(wchar_t) * size));
    if (wide == nullptr || GetCurrentDirectoryW(size, wide) == 0) {
        std::free(wide);
        return nullptr;
    }
    char *path = os_utf8_argument(wide);
    std::free(wide);
    return path;
}
