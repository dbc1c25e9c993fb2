// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Windows side of the system layer: the files, opened without waiting, read, written, and put
// in place of another in one step. Paths arrive in UTF-8 and reach the file system in UTF-16,
// so every name works whatever the code page.
#include "os.h"
#include "os_win_common.h"
#include "os_win_watch.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace {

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
                                          ((access & GENERIC_WRITE) != 0 ? FILE_SHARE_DELETE : 0),
                                      nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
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

// Which file an open handle is, its size and its times; false when Windows cannot say (a
// device, a pipe).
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

// An output opened in place and kept as it was: watched only from its first change.
int kept_descriptor = -1;
const char *kept_path;
const os_discard_lines *kept_lines;
output_kind kept_kind;

void forget_kept_output(int descriptor) {
    if (descriptor == kept_descriptor) {
        kept_descriptor = -1;
    }
}

// The kept output is about to change: from now on it is watched as any output is.
void watch_before_change(int output) {
    if (output != kept_descriptor) {
        return;
    }
    begin_watch_change();
    watch_output(kept_path, reinterpret_cast<HANDLE>(_get_osfhandle(kept_descriptor)), kept_kind,
                 kept_lines);
    kept_descriptor = -1;
    end_watch_change();
}

// The kept output's first change failed having changed nothing: it is kept again, unwatched,
// so that the failure leaves it as it was.
void keep_again(int output) {
    begin_watch_change();
    end_watch();
    kept_descriptor = output;
    end_watch_change();
}

// How an output's own open is made: a new file only (CREATE_NEW); what is there, made when
// nothing is; or, for the in-place open, what is there and is no file on a disk, never made, or
// a new file at the end of a link to nothing, never one that was there.
enum class output_open { new_file, replace, existing_special, link_end };

// Opens an output as `how` says, as os_open_output does; *again set when what it opened is to
// be opened again with the in-place checks: a file on a disk where something else was, or one
// at the end of a link to nothing before this open could make it. Either is left as it is.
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

// How many times the in-place open looks at the path again when what it names changed between
// two of its calls (someone else's doing): past that, it gives up with EAGAIN.
constexpr int in_place_looks = 8;

// Something was at the path: it is opened, and what was opened is what is checked, so that
// nothing put at the path since is taken for it. What is no file on a disk (a device, a pipe)
// is opened as os_open_output opens it. *again when it is gone (ENOENT, as for a link to
// nothing) or is another kind of thing now.
int open_existing_in_place(const char *path, const os_discard_lines *lines,
                           const os_file_info *input, bool *is_input, os_file_info *existing,
                           bool *kept, bool *again) {
    const HANDLE handle = open_file(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) {
        *again = errno == ENOENT;
        return -1;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        const int descriptor =
            open_output_as(path, lines, output_open::existing_special, input, is_input, again);
        *again = *again || (descriptor < 0 && errno == ENOENT);
        return descriptor;
    }
    os_file_info opened{};
    if (!identify(handle, &opened)) {
        const int error = errno_from_windows(GetLastError());
        CloseHandle(handle);
        errno = error;
        return -1;
    }
    if (input != nullptr && opened.device == input->device && opened.file == input->file) {
        CloseHandle(handle);
        *is_input = true;
        errno = 0;
        return -1;
    }
    const output_kind kind = kind_of_output(path, handle);
    const int descriptor = descriptor_of(handle, _O_RDWR);
    if (descriptor == -1) {
        return -1;
    }
    *existing = opened;
    *kept = true;
    kept_descriptor = descriptor;
    kept_path = path;
    kept_lines = lines;
    kept_kind = kind;
    return descriptor;
}

} // namespace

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

int os_open_output_in_place(const os_folder & /*folder*/, const char *path,
                            const os_discard_lines *lines, const os_file_info *input,
                            bool *is_input, os_file_info *existing, bool *kept) {
    *is_input = false;
    *kept = false;
    for (int look = 0; look < in_place_looks; ++look) {
        const DWORD attributes = attributes_of(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            last_open_failure = os_open_failure::plain;
            errno = EISDIR;
            return -1;
        }
        // Where nothing is, as far as its attributes tell, only a new file is made, never over
        // one put there since (EEXIST); what is there is opened, and checked as opened.
        bool again = attributes != INVALID_FILE_ATTRIBUTES;
        int descriptor = -1;
        if (!again) {
            descriptor =
                open_output_as(path, lines, output_open::new_file, input, is_input, &again);
            again = descriptor < 0 && !*is_input && errno == EEXIST;
        }
        if (again) {
            again = false;
            descriptor =
                open_existing_in_place(path, lines, input, is_input, existing, kept, &again);
        }
        // The name is there and leads to nothing: a link to nothing, or one removed since.
        if (again && errno == ENOENT) {
            descriptor =
                open_output_as(path, lines, output_open::link_end, input, is_input, &again);
        }
        if (!again) {
            return descriptor;
        }
    }
    errno = EAGAIN;
    return -1;
}

// Placed before the watch begins, and a first write that says -1 wrote nothing: either failure
// leaves a kept output as it was.
int os_write_output_at(int output, long long offset, const unsigned char *data, std::size_t size) {
    if (_lseeki64(output, offset, SEEK_SET) < 0) {
        return -1;
    }
    if (output != kept_descriptor || size == 0) {
        return os_write_output(output, data, size);
    }
    watch_before_change(output);
    const unsigned int chunk = size < 0x40000000U ? static_cast<unsigned int>(size) : 0x40000000U;
    const int done = _write(output, data, chunk);
    if (done <= 0) {
        const int error = done == 0 ? EIO : errno;
        keep_again(output);
        errno = error;
        return -1;
    }
    return os_write_output(output, data + done, size - static_cast<std::size_t>(done));
}

int os_set_output_size(int output, long long size) {
    const bool kept = output == kept_descriptor;
    watch_before_change(output);
    const errno_t error = _chsize_s(output, size);
    if (error != 0) {
        if (kept) {
            keep_again(output);
        }
        errno = error;
        return -1;
    }
    return 0;
}

void os_keep_output() {
    begin_watch_change();
    end_watch();
    end_watch_change();
}
