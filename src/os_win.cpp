// Windows side of batchwav. Paths arrive in UTF-8 and reach the file system in UTF-16, so
// every name works whatever the code page.

#include "os.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// Standard error in text mode: every line feed goes out as CR LF, as the C runtime writes it.
void write_error_text(const char *text) {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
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
    if (watched_path != nullptr && DeleteFileW(watched_path) != 0) {
        file_closed ? static_cast<void>(std::fputs(removed_message, stderr))
                    : write_error_text(removed_message);
    } else {
        file_closed ? static_cast<void>(std::fputs(kept_message, stderr))
                    : write_error_text(kept_message);
    }
}

// Ctrl+C, Ctrl+Break and a closed console: the incomplete output goes first; returning FALSE
// then lets the default handler end the process as it always does.
BOOL WINAPI end_interrupted(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        discard_watched_output(false);
    }
    return FALSE;
}

UINT console_code_page;

// The code page belongs to the console, which outlives the program: give back the one it had.
void restore_console_code_page() {
    SetConsoleOutputCP(console_code_page);
}

} // namespace

void os_prepare_process() {
    // A console shows the report's UTF-8 paths as they are; pipes and files get the bytes.
    if (_isatty(_fileno(stdout)) != 0) {
        console_code_page = GetConsoleOutputCP();
        if (console_code_page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8) != 0) {
            std::atexit(restore_console_code_page);
        }
    }
    SetConsoleCtrlHandler(end_interrupted, TRUE);
}

std::FILE *os_open_input(const char *path, bool *not_regular) {
    *not_regular = false;
    wchar_t *wide = wide_path(path);
    if (wide == nullptr) {
        return nullptr;
    }
    std::FILE *file = _wfopen(wide, L"rb");
    std::free(wide);
    if (file == nullptr) {
        // Windows refuses to open a directory as a file with "Permission denied"; say what it is.
        if (errno == EACCES && os_is_directory(path)) {
            errno = EISDIR;
        }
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

std::FILE *os_open_output(const char *path, bool *removable) {
    wchar_t *wide = wide_path(path);
    if (wide == nullptr) {
        return nullptr;
    }
    const HANDLE handle =
        CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::free(wide);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        errno = errno_from_windows(error);
        if (errno == EACCES && os_is_directory(path)) {
            errno = EISDIR;
        }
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
