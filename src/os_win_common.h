// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Private to the Windows side of the system layer (the os_win_*.cpp files): what several of
// them use of UTF-16, of what a path names, of Windows' errors and of standard error.
#ifndef BATCHWAV_OS_WIN_COMMON_H
#define BATCHWAV_OS_WIN_COMMON_H

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "os.h"

// A time of Windows' (100-nanosecond units since 1601) as seconds and nanoseconds.
inline os_time time_of(const LARGE_INTEGER &time) {
    constexpr long long units_per_second = 10000000;
    return {time.QuadPart / units_per_second,
            static_cast<long>((time.QuadPart % units_per_second) * 100)};
}

// The UTF-16 of a UTF-8 path, allocated; null, with errno set, when the path is no valid UTF-8
// or memory runs out (os_win_console.cpp).
wchar_t *wide_path(const char *path);
// Whether the handle is a console's (os_win_console.cpp).
bool is_console(HANDLE handle);
// Whether the last text written to the console left its line open, ending without a line feed
// (os_win_console.cpp); safe for the console handler to ask.
bool console_line_open();
// Writes to standard error past the C runtime's stream and its lock, every line feed as CR LF
// (os_win_console.cpp).
void write_error_text(const char *text);
// The attributes of what a path names, as Windows itself reads the path, so that \\?\ paths
// work (os_win_paths.cpp).
DWORD attributes_of(const char *path);
// The errno for a Windows error; for one that no errno says rightly, a number of its own that
// os_error_text says in the system's words (os_win_errors.cpp).
int errno_from_windows(DWORD error);
// The Windows error that errno_from_windows kept as it was, or 0 (os_win_errors.cpp).
DWORD windows_error_kept(int error);

// In the suite's build (BATCHWAV_FAULT_POINTS) alone: whether this call of `call` on `path`
// (null when it takes none) is to fail as BATCHWAV_FAULT says, with *value the Windows error
// it fails with, or the number it gives (os_win_faults.cpp). A release build has no fault
// points: the condition is false, and its words are not in the program.
#ifdef BATCHWAV_FAULT_POINTS
bool fault_at(const char *call, const char *path, DWORD *value);
#define FAULT_POINT(call, path, value) fault_at(call, path, value)
#else
#define FAULT_POINT(call, path, value) ((void)(path), false)
#endif

#endif
