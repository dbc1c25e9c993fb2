// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Windows side of batchwav. Paths arrive in UTF-8 and reach the file system in UTF-16, so
// every name works whatever the code page.

#include "os.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace {

// Returns null, with errno set, when the path is no valid UTF-8 or memory runs out.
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

// The attributes of what a path names, as Windows itself reads the path (so \\?\ paths work).
DWORD attributes_of(const char *path) {
    wchar_t *wide = wide_path(path);
    const DWORD attributes = wide != nullptr ? GetFileAttributesW(wide) : INVALID_FILE_ATTRIBUTES;
    std::free(wide);
    return attributes;
}

// The errno for each Windows error that opening or writing a file meets, in one table as
// libuv keeps its own; any other error is EINVAL.
struct error_mapping {
    DWORD windows;
    int posix;
};
constexpr error_mapping error_table[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_INVALID_DRIVE, ENOENT},     {ERROR_BAD_NETPATH, ENOENT},
    {ERROR_BAD_NET_NAME, ENOENT},      {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_ACCESS_DENIED, EACCES},     {ERROR_SHARING_VIOLATION, EACCES},
    {ERROR_LOCK_VIOLATION, EACCES},    {ERROR_WRITE_PROTECT, EROFS},
    {ERROR_DISK_FULL, ENOSPC},         {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM}, {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_FILE_EXISTS, EEXIST},       {ERROR_ALREADY_EXISTS, EEXIST},
};

int errno_from_windows(DWORD error) {
    for (const error_mapping &mapping : error_table) {
        if (mapping.windows == error) {
            return mapping.posix;
        }
    }
    return EINVAL;
}

// The output being written, for the console control handler, which runs on a thread of its
// own while the conversion goes on: it can delete the file only because the output was
// opened with FILE_SHARE_DELETE.
LONG watching;
wchar_t *watched_path;    // null: not ours to remove
const char *watched_name; // the path as given, for putting a new file in its place
const os_discard_lines *watched_lines;
// Whether the path is a file of its own on a disk (no link, junction, device or pipe), as far
// as it could be checked.
enum class output_kind { removable, not_removable, unchecked };
output_kind watched_kind;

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

// The words made beforehand for why a removal failed, or its number.
const char *removal_reason(const os_discard_lines &lines, int error) {
    for (std::size_t i = 0; i < lines.reason_count; ++i) {
        if (lines.reasons[i].error == error) {
            return lines.reasons[i].text;
        }
    }
    static char number[32];
    std::snprintf(number, sizeof number, "error %d\n", error);
    return number;
}

// From the console control handler's thread, past the C runtime's stream and its lock.
void write_discard_text(const char *text, bool file_closed) {
    file_closed ? os_write_text(stderr, text) : write_error_text(text);
}

// Held while the output is opened and watched, closed, or discarded, and by the console
// control handler, which runs on a thread of its own while the conversion goes on.
CRITICAL_SECTION output_lock;

os_discarded discard_watched_output(bool file_closed) {
    if (watching == 0) {
        return os_discarded::nothing;
    }
    watching = 0;
    os_discarded fate = os_discarded::not_removed;
    if (watched_kind == output_kind::unchecked) {
        fate = os_discarded::unchecked;
    } else if (watched_kind == output_kind::not_removable) {
        fate = os_discarded::left;
    } else if (watched_path != nullptr && DeleteFileW(watched_path) != 0) {
        fate = os_discarded::removed;
    }
    const int error = fate == os_discarded::not_removed ? errno_from_windows(GetLastError()) : 0;
    const char *message = fate == os_discarded::unchecked ? watched_lines->unchecked
                          : fate == os_discarded::left    ? watched_lines->left
                          : fate == os_discarded::removed ? watched_lines->removed
                                                          : watched_lines->not_removed;
    write_discard_text(message, file_closed);
    if (fate == os_discarded::not_removed) {
        write_discard_text(removal_reason(*watched_lines, error), file_closed);
    }
    return fate;
}

// Ctrl+C, Ctrl+Break, a closed console, and the user logging off or the system shutting down:
// each would end the process, so the incomplete output goes first. The process then ends at
// once, with the lock still held, so that no further output is begun meanwhile; the report is
// flushed message by message, so nothing of it is lost.
BOOL WINAPI end_interrupted(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    EnterCriticalSection(&output_lock);
    discard_watched_output(false);
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

// What the last open that failed met beyond its errno.
os_open_failure last_open_failure = os_open_failure::plain;

// Opens with CreateFileW, which leaves the reason in GetLastError, unlike the C runtime's
// errno: it tells a file that another program holds, or that is read-only.
// On failure errno is set (EISDIR for a directory) and the handle is INVALID_HANDLE_VALUE.
HANDLE open_file(const char *path, DWORD access, DWORD disposition) {
    last_open_failure = os_open_failure::plain;
    wchar_t *wide = wide_path(path);
    if (wide == nullptr) {
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE handle = CreateFileW(wide, access,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE |
                                          (access == GENERIC_WRITE ? FILE_SHARE_DELETE : 0),
                                      nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    std::free(wide);
    if (handle != INVALID_HANDLE_VALUE) {
        return handle;
    }
    errno = errno_from_windows(error);
    const DWORD attributes = attributes_of(path);
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (errno == EACCES && exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        // Windows refuses to open a directory as a file with "Access denied"; say what it is.
        errno = EISDIR;
    } else if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
        last_open_failure = os_open_failure::held_elsewhere;
    } else if (error == ERROR_ACCESS_DENIED && exists &&
               (attributes & FILE_ATTRIBUTE_READONLY) != 0 && access == GENERIC_WRITE) {
        last_open_failure = os_open_failure::read_only;
    }
    return INVALID_HANDLE_VALUE;
}

// A C runtime descriptor for an open handle, in binary mode; -1 (the handle closed) when none
// can be made.
int descriptor_of(HANDLE handle, int access) {
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), access | _O_BINARY);
    if (descriptor == -1) {
        CloseHandle(handle);
        errno = EMFILE;
    }
    return descriptor;
}

void watch_output(const char *path, output_kind kind, const os_discard_lines *lines) {
    std::free(watched_path);
    watched_path = kind == output_kind::removable ? wide_path(path) : nullptr;
    watched_kind = kind;
    watched_lines = lines;
    watched_name = path;
    watching = 1;
}

// A link or junction is followed by the open, and what it leads to is not ours to remove; nor
// is a device or a pipe. Each of the two checks decides on its own.
output_kind kind_of_output(const char *path, HANDLE handle) {
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        return output_kind::not_removable;
    }
    const DWORD attributes = attributes_of(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return output_kind::unchecked;
    }
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? output_kind::not_removable
                                                            : output_kind::removable;
}

// The length up to and including the next separator from `from`, or `length` when none.
std::size_t past_separator(const char *path, std::size_t from, std::size_t length) {
    while (from < length && path[from] != '\\' && path[from] != '/') {
        ++from;
    }
    return from < length ? from + 1 : length;
}

// Which file an open handle is, and its size; false when Windows cannot say (a device, a pipe).
bool identify(HANDLE handle, os_file_info *info) {
    BY_HANDLE_FILE_INFORMATION facts{};
    if (GetFileInformationByHandle(handle, &facts) == 0) {
        return false;
    }
    *info = {static_cast<long long>((static_cast<unsigned long long>(facts.nFileSizeHigh) << 32U) |
                                    facts.nFileSizeLow),
             facts.dwVolumeSerialNumber,
             (static_cast<unsigned long long>(facts.nFileIndexHigh) << 32U) | facts.nFileIndexLow};
    return true;
}

// Marks an output that the open found to be the input.
constexpr int output_is_input = -1;

// Readies what the output opened: 0, output_is_input, or the errno that refuses it. A file on
// a disk that cannot be identified cannot be told apart from the input, and is left as it was;
// one that can is emptied only now.
int prepare_output(HANDLE handle, os_output_mode mode, const os_file_info *input) {
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        return 0;
    }
    os_file_info opened{};
    if (!identify(handle, &opened)) {
        return errno_from_windows(GetLastError());
    }
    if (input != nullptr && opened.device == input->device && opened.file == input->file) {
        return output_is_input;
    }
    if (mode == os_output_mode::new_file || opened.size == 0 || SetEndOfFile(handle) != 0) {
        return 0;
    }
    return errno_from_windows(GetLastError());
}

bool is_drive(const char *path, std::size_t at, std::size_t length) {
    return at + 1 < length && path[at + 1] == ':' &&
           ((path[at] >= 'A' && path[at] <= 'Z') || (path[at] >= 'a' && path[at] <= 'z'));
}

} // namespace

os_start os_prepare_process() {
    InitializeCriticalSection(&output_lock);
    SetConsoleCtrlHandler(end_interrupted, TRUE);
    // Each message reaches a file or pipe as it is written, as on a console, in its place
    // among the report's lines and before any console event can end the process.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    os_start start{};
    // Started without a standard output handle, the C runtime gives stdout no handle either
    // (-1, or -2 in the Universal CRT).
    start.output_open = _fileno(stdout) >= 0 && _get_osfhandle(_fileno(stdout)) >= 0;
    return start;
}

int os_open_input(const char *path, bool *not_regular, os_file_info *info) {
    *not_regular = false;
    // The same sharing as the C runtime's fopen: others may read and write the file meanwhile.
    const HANDLE handle = open_file(path, GENERIC_READ, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) {
        return -1;
    }
    *info = {};
    identify(handle, info);
    const int descriptor = descriptor_of(handle, _O_RDONLY);
    if (descriptor == -1) {
        return -1;
    }
    struct _stat64 status {};
    if (_fstat64(descriptor, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) {
        const int error = errno;
        _close(descriptor);
        if ((status.st_mode & _S_IFMT) == _S_IFDIR) {
            errno = EISDIR;
        } else if (status.st_mode != 0) {
            *not_regular = true;
        } else {
            errno = error;
        }
        return -1;
    }
    return descriptor;
}

long long os_read_input(int input, unsigned char *buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t left = size - done;
        const unsigned int chunk =
            left < 0x40000000U ? static_cast<unsigned int>(left) : 0x40000000U;
        const int got = _read(input, buffer + done, chunk);
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

int os_close_file(int descriptor) {
    return _close(descriptor);
}

// Shared for deletion too, so that the console control handler can remove it while it is open.
int os_open_output(const char *path, const os_discard_lines *lines, os_output_mode mode,
                   const os_file_info *input, bool *is_input) {
    *is_input = false;
    EnterCriticalSection(&output_lock);
    int descriptor = -1;
    // Nothing is truncated before it is known what was opened.
    const HANDLE handle =
        open_file(path, GENERIC_WRITE, mode == os_output_mode::new_file ? CREATE_NEW : OPEN_ALWAYS);
    if (handle != INVALID_HANDLE_VALUE) {
        const int refused = prepare_output(handle, mode, input);
        if (refused != 0) {
            CloseHandle(handle);
            *is_input = refused == output_is_input;
            errno = *is_input ? 0 : refused;
        } else {
            const output_kind kind = kind_of_output(path, handle);
            descriptor = descriptor_of(handle, _O_WRONLY);
            if (descriptor != -1) {
                watch_output(path, kind, lines);
            }
        }
    }
    const int error = errno;
    LeaveCriticalSection(&output_lock);
    errno = error;
    return descriptor;
}

long long os_read_input_at(int input, long long offset, unsigned char *buffer, std::size_t size) {
    if (_lseeki64(input, offset, SEEK_SET) < 0) {
        return -1;
    }
    return os_read_input(input, buffer, size);
}

int os_write_output(int output, const unsigned char *data, std::size_t size) {
    while (size > 0) {
        const unsigned int chunk =
            size < 0x40000000U ? static_cast<unsigned int>(size) : 0x40000000U;
        const int done = _write(output, data, chunk);
        if (done <= 0) {
            errno = done == 0 ? EIO : errno;
            return -1;
        }
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return 0;
}

int os_close_output(int output) {
    EnterCriticalSection(&output_lock);
    const int closed = _close(output);
    const int error = errno;
    if (closed == 0) {
        watching = 0;
    }
    LeaveCriticalSection(&output_lock);
    errno = error;
    return closed;
}

int os_close_output_onto(int output, const char *target, bool sync) {
    EnterCriticalSection(&output_lock);
    int result = sync ? _commit(output) : 0;
    int error = errno;
    if (_close(output) != 0 && result == 0) {
        result = -1;
        error = errno;
    }
    wchar_t *from = result == 0 ? wide_path(watched_name) : nullptr;
    wchar_t *to = from != nullptr ? wide_path(target) : nullptr;
    if (result == 0 &&
        (to == nullptr ||
         MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0)) {
        result = -1;
        error = to == nullptr ? errno : errno_from_windows(GetLastError());
    }
    std::free(from);
    std::free(to);
    if (result == 0) {
        watching = 0;
    }
    LeaveCriticalSection(&output_lock);
    errno = error;
    return result;
}

unsigned long os_process_number() {
    return GetCurrentProcessId();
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

os_open_failure os_last_open_failure() {
    return last_open_failure;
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

// Windows links (symbolic links, junctions) are not read here: the hints that name a target
// are not given.
char *os_link_target(const char * /*path*/) {
    return nullptr;
}

// A file made and gone in one step: FILE_FLAG_DELETE_ON_CLOSE removes it at its close, even
// when the process ends first, and CREATE_NEW never touches a file of the same name.
int os_folder_takes_new_file(const char *folder) {
    const std::size_t length = std::strlen(folder);
    const bool separated = length == 0 || os_is_separator(folder[length - 1]);
    char name[64];
    std::snprintf(name, sizeof name, "%s.batchwav-check-%lu.tmp", separated ? "" : "\\",
                  static_cast<unsigned long>(GetCurrentProcessId()));
    auto *path = static_cast<char *>(std::malloc(length + sizeof name));
    if (path == nullptr) {
        return ENOMEM;
    }
    std::memcpy(path, folder, length);
    std::memcpy(path + length, name, std::strlen(name) + 1);
    wchar_t *wide = wide_path(path);
    std::free(path);
    if (wide == nullptr) {
        return errno;
    }
    const HANDLE handle =
        CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    const DWORD error = GetLastError();
    std::free(wide);
    if (handle == INVALID_HANDLE_VALUE) {
        return errno_from_windows(error);
    }
    CloseHandle(handle);
    return 0;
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

os_discarded os_discard_output() {
    EnterCriticalSection(&output_lock);
    const os_discarded fate = discard_watched_output(true);
    LeaveCriticalSection(&output_lock);
    return fate;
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
