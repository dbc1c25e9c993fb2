// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Windows side of the system layer: the process put in order at start, the console events
// that end it, and the watched output, which such an event or a discard removes when it was
// left incomplete.
#include "os.h"
#include "os_win_common.h"
#include "os_win_watch.h"

#include <cstdio>
#include <cstdlib>
#include <io.h>

namespace {

// The output being written, for the console control handler, which runs on a thread of its
// own while the conversion goes on: it can delete the file only because the output was
// opened with FILE_SHARE_DELETE.
LONG watching;
wchar_t *watched_path;    // null: not ours to remove
const char *watched_name; // the path as given, for putting a new file in its place
const os_discard_lines *watched_lines;
output_kind watched_kind;

// Held while the output is opened and watched, closed, or discarded, and by the console
// control handler, which runs on a thread of its own while the conversion goes on.
CRITICAL_SECTION output_lock;

// The words made beforehand for why a removal failed, or its number.
const char *removal_reason(const os_discard_lines &lines, int error) {
    for (std::size_t i = 0; i < lines.reason_count; ++i) {
        if (lines.reasons[i].error == error) {
            return lines.reasons[i].text;
        }
    }
    static char number[32];
    std::snprintf(number, sizeof number, "error %d\n", error);
    return number;
}

// From the console control handler's thread, past the C runtime's stream and its lock.
void write_discard_text(const char *text, bool file_closed) {
    file_closed ? os_write_text(stderr, text) : write_error_text(text);
}

os_discarded discard_watched_output(bool file_closed) {
    if (watching == 0) {
        return os_discarded::nothing;
    }
    watching = 0;
    os_discarded fate = os_discarded::not_removed;
    if (watched_kind == output_kind::unchecked) {
        fate = os_discarded::unchecked;
    } else if (watched_kind == output_kind::not_removable) {
        fate = os_discarded::left;
    } else if (watched_path != nullptr && DeleteFileW(watched_path) != 0) {
        fate = os_discarded::removed;
    }
    const int error = fate == os_discarded::not_removed ? errno_from_windows(GetLastError()) : 0;
    const char *message = fate == os_discarded::unchecked ? watched_lines->unchecked
                          : fate == os_discarded::left    ? watched_lines->left
                          : fate == os_discarded::removed ? watched_lines->removed
                                                          : watched_lines->not_removed;
    write_discard_text(message, file_closed);
    if (fate == os_discarded::not_removed) {
        write_discard_text(removal_reason(*watched_lines, error), file_closed);
    }
    return fate;
}

// Ctrl+C, Ctrl+Break, a closed console, and the user logging off or the system shutting down:
// each would end the process, so the incomplete output goes first. The process then ends at
// once, with the lock still held, so that no further output is begun meanwhile; the report is
// flushed message by message, so nothing of it is lost.
BOOL WINAPI end_interrupted(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    EnterCriticalSection(&output_lock);
    discard_watched_output(false);
    remove_staged_files();
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

} // namespace

void begin_watch_change() {
    EnterCriticalSection(&output_lock);
}

void end_watch_change() {
    LeaveCriticalSection(&output_lock);
}

void watch_output(const char *path, output_kind kind, const os_discard_lines *lines) {
    std::free(watched_path);
    watched_path = kind == output_kind::removable ? wide_path(path) : nullptr;
    watched_kind = kind;
    watched_lines = lines;
    watched_name = path;
    watching = 1;
}

void end_watch() {
    watching = 0;
}

const char *watched_output_path() {
    return watched_name;
}

os_start os_prepare_process() {
    InitializeCriticalSection(&output_lock);
    SetConsoleCtrlHandler(end_interrupted, TRUE);
    // Each message reaches a file or pipe as it is written, as on a console, in its place
    // among the report's lines and before any console event can end the process.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    os_start start{};
    // Started without a standard output handle, the C runtime gives stdout no handle either
    // (-1, or -2 in the Universal CRT).
    start.output_open = _fileno(stdout) >= 0 && _get_osfhandle(_fileno(stdout)) >= 0;
    return start;
}

os_discarded os_discard_output() {
    begin_watch_change();
    const os_discarded fate = discard_watched_output(true);
    end_watch_change();
    return fate;
}
