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
// Which file was opened: the path is removed only while it still names this one, never a file
// put in its place since.
DWORD watched_volume;
unsigned long long watched_index;

// Held while the output is opened and watched, closed, or discarded, and by the console
// control handler, which runs on a thread of its own while the conversion goes on.
CRITICAL_SECTION output_lock;

// Set by the first console event's handler; later ones only end the process, once the first
// has removed what it had to.
LONG ending;
LONG removals_done;

// How long the handler's line may wait for a standard error that nobody reads before the
// process ends without it.
constexpr DWORD line_deadline_ms = 3000;

// The words made beforehand for why a removal failed, or its number in the caller's `number`.
const char *removal_reason(const os_discard_lines &lines, int error, char (&number)[32]) {
    for (std::size_t i = 0; i < lines.reason_count; ++i) {
        if (lines.reasons[i].error == error) {
            return lines.reasons[i].text;
        }
    }
    const DWORD windows = windows_error_kept(error);
    if (windows != 0) {
        std::snprintf(number, sizeof number, "Windows error %lu\n", windows);
    } else {
        std::snprintf(number, sizeof number, "error %d\n", error);
    }
    return number;
}

// From the console control handler's thread, past the C runtime's stream and its lock.
void write_discard_text(const char *text, bool file_closed) {
    file_closed ? os_write_text(stderr, text) : write_error_text(text);
}

// What became of a discarded output, and why a removal failed.
struct discard_result {
    os_discarded fate;
    int error;
};

// Opens what the path names now, itself and not what a link leads to, a folder too.
HANDLE open_named_file(DWORD access) {
    DWORD fault = 0;
    if (FAULT_POINT("CreateFileW", watched_name, &fault)) {
        SetLastError(fault);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileW(watched_path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool is_watched_file(HANDLE named) {
    BY_HANDLE_FILE_INFORMATION facts{};
    return GetFileInformationByHandle(named, &facts) != 0 &&
           (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           facts.dwVolumeSerialNumber == watched_volume &&
           ((static_cast<unsigned long long>(facts.nFileIndexHigh) << 32U) | facts.nFileIndexLow) ==
               watched_index;
}

// Deletes through the handle, so that only the file checked is removed. The name goes when the
// process ends and the output's own handle closes with it, as with DeleteFileW.
bool delete_opened(HANDLE named) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(named, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

// Removes the watched output when the path still names the file that was opened.
discard_result remove_watched_output() {
    HANDLE named = open_named_file(DELETE | FILE_READ_ATTRIBUTES);
    const DWORD refused = named == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (named == INVALID_HANDLE_VALUE) {
        named = open_named_file(FILE_READ_ATTRIBUTES);
    }
    if (named == INVALID_HANDLE_VALUE) {
        return {os_discarded::unchecked, 0};
    }
    discard_result result{os_discarded::left, 0};
    if (is_watched_file(named)) {
        const DWORD error = refused != ERROR_SUCCESS ? refused
                            : delete_opened(named)   ? ERROR_SUCCESS
                                                     : GetLastError();
        result = error == ERROR_SUCCESS
                     ? discard_result{os_discarded::removed, 0}
                     : discard_result{os_discarded::not_removed, errno_from_windows(error)};
    }
    CloseHandle(named);
    return result;
}

discard_result discard_watched_output() {
    if (watching == 0) {
        return {os_discarded::nothing, 0};
    }
    watching = 0;
    if (watched_kind == output_kind::unchecked) {
        return {os_discarded::unchecked, 0};
    }
    if (watched_kind == output_kind::not_removable) {
        return {os_discarded::left, 0};
    }
    return remove_watched_output();
}

void write_discard_lines(discard_result result, bool file_closed) {
    if (result.fate == os_discarded::nothing) {
        return;
    }
    const char *message = result.fate == os_discarded::unchecked ? watched_lines->unchecked
                          : result.fate == os_discarded::left    ? watched_lines->left
                          : result.fate == os_discarded::removed ? watched_lines->removed
                                                                 : watched_lines->not_removed;
    write_discard_text(message, file_closed);
    if (result.fate == os_discarded::not_removed) {
        char number[32];
        write_discard_text(removal_reason(*watched_lines, result.error, number), file_closed);
    }
}

discard_result handler_result;

// What the way back's bank says when a console event ends the process before its commit, set
// and cleared under the lock; null when there is nothing to say.
const char *ending_line;

void write_handler_text(discard_result result) {
    write_discard_lines(result, false);
    if (ending_line != nullptr) {
        write_discard_text(ending_line, false);
    }
}

// The thread that converts, stopped by the console handler, as a signal stops it on POSIX:
// nothing of the report follows the interrupt. Null when it could not be had.
HANDLE converting_thread;

// The handler's lines; on a console whose line the report left open (writing V00s02.wav ...),
// after a line end, so that they stand on a line of their own.
void write_interrupt_lines(discard_result result) {
    const bool any = result.fate != os_discarded::nothing || ending_line != nullptr;
    if (any && console_line_open() && is_console(GetStdHandle(STD_ERROR_HANDLE))) {
        write_error_text("\n");
    }
    write_handler_text(result);
}

DWORD WINAPI write_handler_lines(void * /*unused*/) {
    write_interrupt_lines(handler_result);
    return 0;
}

// The handler's line is written on a thread of its own, made before the converting thread is
// stopped (which may hold the heap's lock), and waited for only so long: a standard error that
// nobody reads must not keep the process from ending.
void write_lines_by_deadline(HANDLE writer, discard_result result) {
    handler_result = result;
    if (writer == nullptr || ResumeThread(writer) == static_cast<DWORD>(-1)) {
        write_interrupt_lines(result);
        return;
    }
    WaitForSingleObject(writer, line_deadline_ms);
}

// Ctrl+C, Ctrl+Break, a closed console, and the user logging off or the system shutting down:
// each would end the process, so the incomplete output goes first. The process then ends at
// once, with the lock still held, so that no further output is begun meanwhile; the report is
// flushed message by message, so nothing of it is lost. A later event, on a thread of its
// own, waits only for the removals (which wait only for a watch change to end), never for
// the first event's line, and ends the process; that line itself waits only so long.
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
    if (InterlockedExchange(&ending, 1) != 0) {
        while (InterlockedCompareExchange(&removals_done, 0, 0) == 0) {
            Sleep(10);
        }
        TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
        return TRUE;
    }
    const HANDLE writer =
        CreateThread(nullptr, 0, write_handler_lines, nullptr, CREATE_SUSPENDED, nullptr);
    EnterCriticalSection(&output_lock);
    if (converting_thread != nullptr) {
        SuspendThread(converting_thread);
    }
    const discard_result result = discard_watched_output();
    remove_staged_files();
    InterlockedExchange(&removals_done, 1);
    write_lines_by_deadline(writer, result);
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

void watch_output(const char *path, HANDLE handle, output_kind kind,
                  const os_discard_lines *lines) {
    BY_HANDLE_FILE_INFORMATION facts{};
    if (kind == output_kind::removable) {
        DWORD fault = 0;
        const bool known = FAULT_POINT("GetFileInformationByHandle", path, &fault)
                               ? (SetLastError(fault), false)
                               : GetFileInformationByHandle(handle, &facts) != 0;
        if (!known) {
            kind = output_kind::unchecked; // no file to compare the path with
        }
    }
    watched_volume = facts.dwVolumeSerialNumber;
    watched_index =
        (static_cast<unsigned long long>(facts.nFileIndexHigh) << 32U) | facts.nFileIndexLow;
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
    if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                        &converting_thread, 0, FALSE, DUPLICATE_SAME_ACCESS) == 0) {
        converting_thread = nullptr;
    }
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

void os_say_when_ended(const char *line) {
    begin_watch_change();
    ending_line = line;
    end_watch_change();
}

os_discarded os_discard_output() {
    begin_watch_change();
    const discard_result result = discard_watched_output();
    write_discard_lines(result, true);
    end_watch_change();
    return result.fate;
}

unsigned long os_process_number() {
    DWORD fault = 0;
    if (FAULT_POINT("GetCurrentProcessId", nullptr, &fault)) {
        return fault;
    }
    return GetCurrentProcessId();
}
