// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Windows side of the system layer: the files, opened without waiting, read, written, and put
// in place of another in one step. Paths arrive in UTF-8 and reach the file system in UTF-16,
// so every name works whatever the code page.
#include "os.h"
#include "os_win_common.h"
#include "os_win_open.h"
#include "os_win_watch.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace {

// What the last open that failed met beyond its errno.
os_open_failure last_open_failure = os_open_failure::plain;

// Marks an output that the open found to be the input.
constexpr int output_is_input = -1;

} // namespace

HANDLE open_file(const char *path, DWORD access, DWORD disposition) {
    last_open_failure = os_open_failure::plain;
    wchar_t *wide = wide_path(path);
    if (wide == nullptr) {
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD fault = 0;
    if (FAULT_POINT("CreateFileW", path, &fault)) {
        SetLastError(fault);
    } else {
        handle = CreateFileW(wide, access,
                             FILE_SHARE_READ | FILE_SHARE_WRITE |
                                 ((access & GENERIC_WRITE) != 0 ? FILE_SHARE_DELETE : 0),
                             nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    const DWORD error = GetLastError();
    std::free(wide);
    if (handle != INVALID_HANDLE_VALUE) {
        SetLastError(error); // ERROR_ALREADY_EXISTS says the file was there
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
               (attributes & FILE_ATTRIBUTE_READONLY) != 0 && (access & GENERIC_WRITE) != 0) {
        last_open_failure = os_open_failure::read_only;
    }
    return INVALID_HANDLE_VALUE;
}

int descriptor_of(HANDLE handle, int access) {
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), access | _O_BINARY);
    if (descriptor == -1) {
        CloseHandle(handle);
        errno = EMFILE;
    }
    return descriptor;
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

bool identify(HANDLE handle, os_file_info *info) {
    BY_HANDLE_FILE_INFORMATION facts{};
    if (GetFileInformationByHandle(handle, &facts) == 0) {
        return false;
    }
    FILE_BASIC_INFO times{};
    if (GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times) == 0) {
        return false;
    }
    *info = {static_cast<long long>((static_cast<unsigned long long>(facts.nFileSizeHigh) << 32U) |
                                    facts.nFileSizeLow),
             facts.dwVolumeSerialNumber,
             (static_cast<unsigned long long>(facts.nFileIndexHigh) << 32U) | facts.nFileIndexLow,
             time_of(times.LastWriteTime),
             time_of(times.ChangeTime),
             facts.nNumberOfLinks};
    return true;
}

namespace {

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

} // namespace

int open_output_as(const char *path, const os_discard_lines *lines, output_open how,
                   const os_file_info *input, bool *is_input, bool *again) {
    *is_input = false;
    *again = false;
    begin_watch_change();
    int descriptor = -1;
    const DWORD disposition = how == output_open::new_file           ? CREATE_NEW
                              : how == output_open::existing_special ? OPEN_EXISTING
                                                                     : OPEN_ALWAYS;
    // Nothing is truncated before it is known what was opened.
    const HANDLE handle = open_file(path, GENERIC_WRITE, disposition);
    // A file this open made is this run's: whatever fails next, the discard removes it.
    const bool created = handle != INVALID_HANDLE_VALUE &&
                         (how == output_open::new_file ||
                          (disposition == OPEN_ALWAYS && GetLastError() != ERROR_ALREADY_EXISTS));
    if (handle != INVALID_HANDLE_VALUE) {
        const output_kind kind = kind_of_output(path, handle);
        // Watched while the handle still tells which file it is: a made file is removed by the
        // discard whatever fails next.
        if (created) {
            watch_output(path, handle, kind, lines);
        }
        *again = how == output_open::existing_special ? GetFileType(handle) == FILE_TYPE_DISK
                                                      : how == output_open::link_end && !created;
        const int refused =
            *again ? EAGAIN
                   : prepare_output(handle,
                                    created ? os_output_mode::new_file : os_output_mode::replace,
                                    input);
        if (refused != 0) {
            CloseHandle(handle);
            *is_input = refused == output_is_input;
            errno = *is_input ? 0 : refused;
        } else {
            descriptor = descriptor_of(handle, _O_WRONLY);
            if (descriptor != -1 && !created) {
                watch_output(path, handle, kind, lines);
            }
        }
    }
    const int error = errno;
    end_watch_change();
    errno = error;
    return descriptor;
}

int os_open_input(const os_folder & /*folder*/, const char *path, bool *not_regular,
                  os_file_info *info) {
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
    forget_kept_output(descriptor);
    return _close(descriptor);
}

// Shared for deletion too, so that the console control handler can remove it while it is open.
int os_open_output(const os_folder & /*folder*/, const char *path, const os_discard_lines *lines,
                   os_output_mode mode, const os_file_info *input, bool *is_input) {
    bool again = false;
    return open_output_as(path, lines,
                          mode == os_output_mode::new_file ? output_open::new_file
                                                           : output_open::replace,
                          input, is_input, &again);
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
    forget_kept_output(output);
    begin_watch_change();
    const int closed = _close(output);
    const int error = errno;
    if (closed == 0) {
        end_watch();
    }
    end_watch_change();
    errno = error;
    return closed;
}

// MOVEFILE_WRITE_THROUGH returns once the move is on the disk, the folder's entry with it.
int os_close_output_onto(int output, const char *target, os_sync sync) {
    begin_watch_change();
    const bool to_disk = sync == os_sync::to_disk;
    int result = to_disk ? _commit(output) : 0;
    int error = errno;
    if (_close(output) != 0 && result == 0) {
        result = -1;
        error = errno;
    }
    wchar_t *from = result == 0 ? wide_path(watched_output_path()) : nullptr;
    wchar_t *to = from != nullptr ? wide_path(target) : nullptr;
    if (result == 0 &&
        (to == nullptr ||
         MoveFileExW(from, to,
                     MOVEFILE_REPLACE_EXISTING | (to_disk ? MOVEFILE_WRITE_THROUGH : 0U)) == 0)) {
        result = -1;
        error = to == nullptr ? errno : errno_from_windows(GetLastError());
    }
    std::free(from);
    std::free(to);
    if (result == 0) {
        end_watch();
    }
    end_watch_change();
    errno = error;
    return result;
}

os_open_failure os_last_open_failure() {
    return last_open_failure;
}

int os_file_facts(int descriptor, os_file_info *info) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (handle == INVALID_HANDLE_VALUE || !identify(handle, info)) {
        errno = handle == INVALID_HANDLE_VALUE ? EBADF : errno_from_windows(GetLastError());
        return -1;
    }
    return 0;
}

bool os_path_facts(const os_folder & /*folder*/, const char *path, os_file_info *info) {
    const DWORD attributes = attributes_of(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    const HANDLE handle = open_file(path, GENERIC_READ, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool known = GetFileType(handle) == FILE_TYPE_DISK && identify(handle, info);
    CloseHandle(handle);
    return known;
}

void set_plain_open_failure() {
    last_open_failure = os_open_failure::plain;
}
