// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Private to the Windows side of the system layer (the os_win_*.cpp files): the output being
// written, which os_win_files.cpp starts and ends watching and os_win_interrupt.cpp removes
// when a console event comes or the output is discarded.
#ifndef BATCHWAV_OS_WIN_WATCH_H
#define BATCHWAV_OS_WIN_WATCH_H

#include "os.h"
#include "os_win_common.h"

// Between these two the console control handler, which runs on a thread of its own while the
// conversion goes on, waits: it never sees a watch half made or half ended.
void begin_watch_change();
void end_watch_change();

// Whether the path is a file of its own on a disk (no link, junction, device or pipe), as far
// as it could be checked.
enum class output_kind { removable, not_removable, unchecked };
// Watches the output at `path`, open as `handle`: a removable one is deleted when it is
// discarded (it was opened with FILE_SHARE_DELETE, so even while it is open), if the path then
// still names the file that `handle` is. `path` and `lines` stay valid while it is watched.
void watch_output(const char *path, HANDLE handle, output_kind kind, const os_discard_lines *lines);
// The output is complete, or put in its place: nothing is to be removed any more.
void end_watch();
// The path of the watched output, as it was given.
const char *watched_output_path();

// Removes every staged file (os_win_staged.cpp), for the console control handler, which holds
// the lock.
void remove_staged_files();

#endif
