// Windows side of batchwav. Paths arrive in UTF-8 and reach the file system in UTF-16, so
// every name works whatever the code page.

#include "os.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cerrno>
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

// The C runtime's errno for the Windows errors that creating a file meets.
int errno_from_windows(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    default:
        return EINVAL;
    }
}

// The output being written, for the console control handler, which runs on a thread of its
// own while the conversion goes on: it can delete the file only because the output was
// opened with FILE_SHARE_DELETE.
LONG watching;
wchar_t *watched_path; // null: not ours to remove
char removed_message[256];
char kept_message[256];

void compose(char *buffer, std::size_t size, const char *path, const char *words) {
    std::snprintf(buffer, size, "batchwav: %s: %s\n", path, words);
}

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

// Held while the output is opened and watched, closed, or discarded, and by the console
// control handler, which runs on a thread of its own while the conversion goes on.
CRITICAL_SECTION output_lock;

void discard_watched_output(bool file_closed) {
    if (watching == 0) {
        return;
    }
    watching = 0;
    const char *message =
        watched_path != nullptr && DeleteFileW(watched_path) != 0 ? removed_message : kept_message;
    file_closed ? os_write_text(stderr, message) : write_error_text(message);
}

// Ctrl+C, Ctrl+Break and a closed console: the incomplete output goes first. The process then
// ends at once, with the lock still held, so that no further output is begun meanwhile; the
// report is flushed message by message, so nothing of it is lost.
BOOL WINAPI end_interrupted(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    EnterCriticalSection(&output_lock);
    discard_watched_output(false);
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

// Text made to measure, kept until the next one: a hint names a path of any length.
char *hint_text;
const char *failure_hint; // null, or hint_text for the last open that failed

template <typename... Values> const char *compose_hint(const char *format, Values... values) {
    const int length = std::snprintf(nullptr, 0, format, values...);
    if (length < 0) {
        return nullptr;
    }
    void *grown = std::realloc(hint_text, static_cast<std::size_t>(length) + 1);
    if (grown == nullptr) {
        return nullptr;
    }
    hint_text = static_cast<char *>(grown);
    std::snprintf(hint_text, static_cast<std::size_t>(length) + 1, format, values...);
    return hint_text;
}

// Opens with CreateFileW, which leaves the reason in GetLastError, unlike the C runtime's
// errno: a file that another program holds or that is read-only gets a hint of its own.
// On failure errno is set (EISDIR for a directory) and the handle is INVALID_HANDLE_VALUE.
HANDLE open_file(const char *path, DWORD access, DWORD disposition) {
    failure_hint = nullptr;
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
        failure_hint = compose_hint("batchwav: another program has %s open and lets no one else "
                                    "use it: close it there, then run batchwav again\n",
                                    path);
    } else if (error == ERROR_ACCESS_DENIED && exists &&
               (attributes & FILE_ATTRIBUTE_READONLY) != 0 && access == GENERIC_WRITE) {
        failure_hint = compose_hint("batchwav: %s is read-only: clear that (attrib -r %s, or "
                                    "the file's Properties), or convert in another folder\n",
                                    path, path);
    }
    return INVALID_HANDLE_VALUE;
}

// A C stream on an open handle, in binary mode; null (the handle closed) when none can be made.
std::FILE *stream_of(HANDLE handle, int access, const char *mode) {
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), access | _O_BINARY);
    if (descriptor == -1) {
        CloseHandle(handle);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE *file = _fdopen(descriptor, mode);
    if (file == nullptr) {
        _close(descriptor);
    }
    return file;
}

} // namespace

bool os_prepare_process() {
    InitializeCriticalSection(&output_lock);
    SetConsoleCtrlHandler(end_interrupted, TRUE);
    return _fileno(stdout) >= 0 && _get_osfhandle(_fileno(stdout)) != -1;
}

std::FILE *os_open_input(const char *path, bool *not_regular) {
    *not_regular = false;
    // The same sharing as the C runtime's fopen: others may read and write the file meanwhile.
    const HANDLE handle = open_file(path, GENERIC_READ, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    std::FILE *file = stream_of(handle, _O_RDONLY, "rb");
    if (file == nullptr) {
        return nullptr;
    }
    struct _stat64 status {};
    if (_fstat64(_fileno(file), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) {
        const int error = errno;
        std::fclose(file);
        if ((status.st_mode & _S_IFMT) == _S_IFDIR) {
            errno = EISDIR;
        } else if (status.st_mode != 0) {
            *not_regular = true;
        } else {
            errno = error;
        }
        return nullptr;
    }
    return file;
}

void watch_output(const char *path, bool removable) {
    std::free(watched_path);
    watched_path = removable ? wide_path(path) : nullptr;
    compose(removed_message, sizeof removed_message, path, os_removed_words);
    compose(kept_message, sizeof kept_message, path,
            removable ? os_not_removed_words : os_left_words);
    watching = 1;
}

// Shared for deletion too, so that the console control handler can remove it while it is open.
std::FILE *os_open_output(const char *path) {
    EnterCriticalSection(&output_lock);
    std::FILE *file = nullptr;
    const HANDLE handle = open_file(path, GENERIC_WRITE, CREATE_ALWAYS);
    if (handle != INVALID_HANDLE_VALUE) {
        const DWORD attributes = attributes_of(path);
        const bool removable = GetFileType(handle) == FILE_TYPE_DISK &&
                               attributes != INVALID_FILE_ATTRIBUTES &&
                               (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        file = stream_of(handle, _O_WRONLY, "wb");
        if (file != nullptr) {
            watch_output(path, removable);
        }
    }
    const int error = errno;
    LeaveCriticalSection(&output_lock);
    errno = error;
    return file;
}

int os_close_output(std::FILE *file) {
    EnterCriticalSection(&output_lock);
    const int closed = std::fclose(file);
    const int error = errno;
    if (closed == 0) {
        watching = 0;
    }
    LeaveCriticalSection(&output_lock);
    errno = error;
    return closed;
}

bool os_is_separator(char character) {
    return character == '/' || character == '\\' || character == ':';
}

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

const char *os_link_example() {
    return "mklink /J samples \"DIR\"";
}

// cmd and the C runtime read \" as a quote that belongs to the argument, so "..\samples\"
// arrives as ..\samples" ; a quote can never be part of a Windows name.
const char *os_prefix_hint(const char *prefix, std::size_t length) {
    const char *quote = static_cast<const char *>(std::memchr(prefix, '"', length));
    if (quote == nullptr) {
        return nullptr;
    }
    const int whole = static_cast<int>(length);
    if (quote != prefix + length - 1 || length == 1) {
        return compose_hint("batchwav: the prefix %.*s holds a quote (\"), which no Windows name "
                            "can: give the folder without quotes inside it\n",
                            whole, prefix);
    }
    // What was typed: the folder in quotes, with the backslash that escaped the closing one.
    int folder = whole - 1;
    while (folder > 0 && prefix[folder - 1] == '\\') {
        --folder;
    }
    return compose_hint("batchwav: the prefix %.*s ends in a quote, which no Windows name can: "
                        "in \"%.*s\\\" the backslash kept the closing quote as part of the name; "
                        "type \"%.*s\\\\\" (the last backslash doubled) or, without quotes, "
                        "%.*s\\\n",
                        whole, prefix, folder, prefix, folder, prefix, folder, prefix);
}

const char *os_failure_hint() {
    return failure_hint;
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

bool os_is_directory(const char *path) {
    const DWORD attributes = attributes_of(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool os_is_file(const char *path) {
    const DWORD attributes = attributes_of(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void os_discard_output() {
    EnterCriticalSection(&output_lock);
    discard_watched_output(true);
    LeaveCriticalSection(&output_lock);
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
