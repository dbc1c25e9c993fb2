// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// hold_file FILE PROGRAM [ARGUMENTS...]: opens FILE without sharing it, as a media player or
// an editor may, runs PROGRAM with its standard streams while the file is held, and exits
// with its exit status. A Windows program, for the suite's Windows-only cases: it is built
// with the same mingw-w64 as batchwav.exe and runs under Wine beside it.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

// No wait is without end: a program still running after this long is ended, and fails.
constexpr DWORD deadline_ms = 60000;

// The arguments hold neither quotes nor a backslash before a space, so quotes around those
// with white space are all the quoting they need.
std::wstring command_line(int argc, wchar_t **argv) {
    std::wstring line;
    for (int i = 2; i < argc; ++i) {
        const bool quoted = std::wcspbrk(argv[i], L" \t") != nullptr;
        line += i > 2 ? L" " : L"";
        line += quoted ? L"\"" : L"";
        line += argv[i];
        line += quoted ? L"\"" : L"";
    }
    return line;
}

int fail(const wchar_t *what, const wchar_t *name) {
    std::fwprintf(stderr, L"hold_file: %ls %ls: error %lu\n", what, name, GetLastError());
    return 125;
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc < 3) {
        std::fputws(L"usage: hold_file FILE PROGRAM [ARGUMENTS...]\n", stderr);
        return 125;
    }
    const HANDLE held = CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        return fail(L"cannot open", argv[1]);
    }
    std::wstring line = command_line(argc, argv);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process) == 0) {
        return fail(L"cannot run", argv[2]);
    }
    DWORD status = 125;
    if (WaitForSingleObject(process.hProcess, deadline_ms) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 125);
        std::fputws(L"hold_file: the program did not finish in time\n", stderr);
    } else if (GetExitCodeProcess(process.hProcess, &status) == 0) {
        status = 125;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(held);
    return static_cast<int>(status);
}
