// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Windows side of the system layer: the errno values that Windows' errors become, in one
// table.
#include "os_win_common.h"

#include <cerrno>

namespace {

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

} // namespace

int errno_from_windows(DWORD error) {
    for (const error_mapping &mapping : error_table) {
        if (mapping.windows == error) {
            return mapping.posix;
        }
    }
    return EINVAL;
}
