// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// What the suite's small Windows programs (hold_file, lone_surrogate) share: a command line
// made of arguments, and a program run through CreateProcessW and waited for, with a deadline.
#ifndef BATCHWAV_CHILD_PROCESS_H
#define BATCHWAV_CHILD_PROCESS_H

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

// No wait is without end: a program still running after this long is ended, and fails.
constexpr DWORD child_deadline_ms = 60000;

// The arguments hold neither quotes nor a backslash before a space, so quotes around those
// with white space are all the quoting they need.
inline std::wstring child_command_line(const std::vector<std::wstring> &arguments) {
    std::wstring line;
    for (const std::wstring &argument : arguments) {
        const bool quoted = argument.find_first_of(L" \t") != std::wstring::npos;
        line += line.empty() ? L"" : L" ";
        line += quoted ? L"\"" : L"";
        line += argument;
        line += quoted ? L"\"" : L"";
    }
    return line;
}

// Runs `line` (whose program is `program`) with this program's standard streams and returns
// its exit status; 125, said on standard error in the name of `tool`, when it cannot be run or
// does not end in time.
inline int run_child(std::wstring line, const wchar_t *program, const wchar_t *tool) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process) == 0) {
        std::fwprintf(stderr, L"%ls: cannot run %ls: error %lu\n", tool, program, GetLastError());
        return 125;
    }
    DWORD status = 125;
    if (WaitForSingleObject(process.hProcess, child_deadline_ms) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 125);
        std::fwprintf(stderr, L"%ls: the program did not finish in time\n", tool);
    } else if (GetExitCodeProcess(process.hProcess, &status) == 0) {
        status = 125;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}

#endif
