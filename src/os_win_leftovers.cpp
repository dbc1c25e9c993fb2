// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Windows side of the system layer: the taking of the files a run that ended left at this
// program's temporary names. A run holds each of its files with a handle open on it for as
// long as it is there (the output's own, then one that shares all, os_win_staged.cpp); a later
// run opens a leftover sharing nothing, which any handle still open refuses with a sharing
// violation, and holds it so meanwhile. A handle that refused others their removal (no
// FILE_SHARE_DELETE) would refuse the run's own moves too.

#include "os.h"
#include "os_win_common.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>

// The folder of the outputs is held open for the run: a path under it names what is in it.
int os_take_leftover(const os_folder & /*folder*/, const char *path, os_file_info *info) {
    wchar_t *wide = wide_path(path);
    if (wide == nullptr) {
        return -1;
    }
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD fault = 0;
    if (FAULT_POINT("CreateFileW", path, &fault)) {
        SetLastError(fault);
    } else {
        handle = CreateFileW(wide, GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    }
    const DWORD why = GetLastError();
    std::free(wide);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = why == ERROR_SHARING_VIOLATION || why == ERROR_LOCK_VIOLATION
                    ? EBUSY
                    : errno_from_windows(why);
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION facts{};
    // A link or a folder at the name is no file of a run's.
    const bool plain =
        GetFileInformationByHandle(handle, &facts) != 0 &&
        (facts.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
    const int descriptor =
        plain ? _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY) : -1;
    if (descriptor < 0) {
        CloseHandle(handle);
        errno = ENOENT;
        return -1;
    }
    if (os_file_facts(descriptor, info) != 0) {
        _close(descriptor);
        errno = ENOENT;
        return -1;
    }
    return descriptor;
}

// Removed through the handle that holds it, so that no one takes it in between.
int os_remove_leftover(const os_folder & /*folder*/, int taken, const char * /*path*/) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(taken));
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    const int error = SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                                 sizeof disposition) != 0
                          ? 0
                          : errno_from_windows(GetLastError());
    _close(taken);
    return error;
}

int os_restore_leftover(const os_folder & /*folder*/, int taken, const char *path,
                        const char *target) {
    _close(taken);
    wchar_t *from = wide_path(path);
    wchar_t *to = from != nullptr ? wide_path(target) : nullptr;
    const int error = to == nullptr ? errno
                      : MoveFileExW(from, to, MOVEFILE_WRITE_THROUGH) != 0
                          ? 0
                          : errno_from_windows(GetLastError());
    std::free(from);
    std::free(to);
    return error;
}

void os_release_leftover(int taken) {
    _close(taken);
}
