// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// console_event EVENT FILE PROGRAM [ARGUMENTS...]: in a console of its own, runs PROGRAM in a
// process group of its own with this program's standard streams, and once FILE holds a MiB
// sends that group EVENT ("break": Ctrl+Break) with GenerateConsoleCtrlEvent, as the console
// does when the key is pressed; exits with PROGRAM's exit status, or 124 when the console
// refused the event (the error on standard error), 125 on any other failure. A Windows program for
// the suite's interrupt cases, built with the same mingw-w64 as batchwav.exe: Wine turns a SIGINT
// into Ctrl+C, but no signal into Ctrl+Break.

#include "child_process.h"

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// The exit status when the console refused to send the event.
constexpr int event_refused = 124;

int fail(const wchar_t *what) {
    std::fwprintf(stderr, L"console_event: %ls: error %lu\n", what, GetLastError());
    return 125;
}

bool holds_a_mebibyte(const wchar_t *file) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    return GetFileAttributesExW(file, GetFileExInfoStandard, &data) != 0 &&
           (data.nFileSizeHigh != 0 || data.nFileSizeLow >= (1U << 20U));
}

// Waits, polling, until `file` holds a MiB or the program ends; false when it ended first or
// the deadline passed.
bool wait_for_size(const wchar_t *file, HANDLE process) {
    for (DWORD waited = 0; waited < child_deadline_ms; waited += 5) {
        if (holds_a_mebibyte(file)) {
            return true;
        }
        if (WaitForSingleObject(process, 5) == WAIT_OBJECT_0) {
            return false;
        }
    }
    return false;
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc < 4 || std::wcscmp(argv[1], L"break") != 0) {
        std::fputws(L"usage: console_event break FILE PROGRAM [ARGUMENTS...]\n", stderr);
        return 125;
    }
    // The event goes through a console: the one this program was started in (Wine makes one
    // of a terminal), or else one of its own. The standard streams stay the ones given.
    if (GetConsoleWindow() == nullptr && AllocConsole() == 0 &&
        GetLastError() != ERROR_ACCESS_DENIED) {
        return fail(L"AllocConsole");
    }
    std::wstring line = child_command_line({argv + 3, argv + argc});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                       nullptr, nullptr, &startup, &process) == 0) {
        return fail(L"cannot run the program");
    }
    int status = 125;
    if (!wait_for_size(argv[2], process.hProcess)) {
        std::fputws(L"console_event: the file never held a MiB\n", stderr);
    } else if (GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId) == 0) {
        // Said apart from every other failure: the suite skips, naming the error.
        fail(L"GenerateConsoleCtrlEvent");
        status = event_refused;
    } else if (WaitForSingleObject(process.hProcess, child_deadline_ms) != WAIT_OBJECT_0) {
        std::fputws(L"console_event: the program did not end in time\n", stderr);
    } else {
        DWORD code = 125;
        status = GetExitCodeProcess(process.hProcess, &code) != 0 ? static_cast<int>(code) : 125;
    }
    if (status == 125 || status == event_refused) {
        TerminateProcess(process.hProcess, 125);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}
