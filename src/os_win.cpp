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
volatile LONG watching;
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

void discard_watched_output(bool file_closed) {
    if (InterlockedExchange(&watching, 0) == 0) {
        return;
    }
    const char *message =
        watched_path != nullptr && DeleteFileW(watched_path) != 0 ? removed_message : kept_message;
    file_closed ? os_write_text(stderr, message) : write_error_text(message);
}

// Ctrl+C, Ctrl+Break and a closed console: the incomplete output goes first; returning FALSE
// then lets the default handler end the process as it always does.
BOOL WINAPI end_interrupted(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        discard_watched_output(false);
    }
    return FALSE;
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

} // namespace

void os_prepare_process() {
    SetConsoleCtrlHandler(end_interrupted, TRUE);
}

std::FILE *os_open_input(const char *path, bool *not_regular) {
    *not_regular = false;
    // The same sharing as the C runtime's fopen: others may read and write the file meanwhile.
    const HANDLE handle = open_file(path, GENERIC_READ, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd == -1) {
        CloseHandle(handle);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE *file = _fdopen(fd, "rb");
    if (file == nullptr) {
        _close(fd);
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

// Shared for deletion too, so that the console control handler can remove it while it is open.
std::FILE *os_open_output(const char *path, bool *removable) {
    const HANDLE handle = open_file(path, GENERIC_WRITE, CREATE_ALWAYS);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    const DWORD attributes = attributes_of(path);
    *removable = GetFileType(handle) == FILE_TYPE_DISK && attributes != INVALID_FILE_ATTRIBUTES &&
                 (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd == -1) {
        CloseHandle(handle);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE *file = _fdopen(fd, "wb");
    if (file == nullptr) {
        _close(fd);
    }
    return file;
}

bool os_is_separator(char character) {
    return character == '/' || character == '\\' || character == ':';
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

void os_watch_output(const char *path, bool removable) {
    std::free(watched_path);
    watched_path = removable ? wide_path(path) : nullptr;
    compose(removed_message, sizeof removed_message, path, "removed, it was incomplete");
    compose(kept_message, sizeof kept_message, path,
            removable ? "incomplete, and it could not be removed"
                      : "incomplete, left as it is (not a regular file)");
    InterlockedExchange(&watching, 1);
}

void os_discard_output() {
    discard_watched_output(true);
}

void os_forget_output() {
    InterlockedExchange(&watching, 0);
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
