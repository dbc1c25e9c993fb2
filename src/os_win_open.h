// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Private to the Windows side's files (os_win_files.cpp) and its in-place outputs
// (os_win_in_place.cpp): the opens, and the checks of what was opened, that both use.
#ifndef BATCHWAV_OS_WIN_OPEN_H
#define BATCHWAV_OS_WIN_OPEN_H

#include "os.h"
#include "os_win_common.h"
#include "os_win_watch.h"

// Opens with CreateFileW, which leaves the reason in GetLastError, unlike the C runtime's
// errno: it tells a file that another program holds, or that is read-only. On failure errno
// is set (EISDIR for a directory) and the handle is INVALID_HANDLE_VALUE.
HANDLE open_file(const char *path, DWORD access, DWORD disposition);
// A C runtime descriptor for an open handle, in binary mode; -1 (the handle closed) when none
// can be made.
int descriptor_of(HANDLE handle, int access);
// Whether the open output at `path` is a file of its own on a disk, ours to remove.
output_kind kind_of_output(const char *path, HANDLE handle);
// Which file an open handle is, its size and its times; false when Windows cannot say (a
// device, a pipe).
bool identify(HANDLE handle, os_file_info *info);
// The last open that failed met nothing beyond its errno.
void set_plain_open_failure();

// How an output's own open is made: a new file only (CREATE_NEW); what is there, made when
// nothing is; or, for the in-place open, what is there and is no file on a disk, never made, or
// a new file at the end of a link to nothing, never one that was there.
enum class output_open { new_file, replace, existing_special, link_end };

// Opens an output as `how` says, as os_open_output does; *again set when what it opened is to
// be opened again with the in-place checks: a file on a disk where something else was, or one
// at the end of a link to nothing before this open could make it. Either is left as it is.
int open_output_as(const char *path, const os_discard_lines *lines, output_open how,
                   const os_file_info *input, bool *is_input, bool *again);

// The descriptor is closed: an output kept in place under it is no longer (os_win_in_place.cpp).
void forget_kept_output(int descriptor);

#endif
