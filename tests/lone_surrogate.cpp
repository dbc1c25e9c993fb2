// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// lone_surrogate PROGRAM [ARGUMENTS...]: runs PROGRAM with the arguments, each <D800> in them
// replaced by a lone high surrogate, through CreateProcessW, and exits with its exit status. No
// shell and no UTF-8 command line can carry such an argument; a Windows program can. Built with
// the same mingw-w64 as batchwav.exe, for the suite's Windows-only cases under Wine.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

// No wait is without end: a program still running after this long is ended, and fails.
constexpr DWORD deadline_ms = 60000;

std::wstring with_surrogates(const wchar_t *argument) {
    std::wstring text = argument;
    const std::wstring mark = L"<D800>";
    for (std::size_t at = text.find(mark); at != std::wstring::npos; at = text.find(mark, at + 1)) {
        text.replace(at, mark.size(), 1, static_cast<wchar_t>(0xD800));
    }
    return text;
}

// The arguments hold neither quotes nor a backslash before a space, so quotes around those
// with white space are all the quoting they need.
std::wstring command_line(int argc, wchar_t **argv) {
    std::wstring line;
    for (int i = 1; i < argc; ++i) {
        const bool quoted = std::wcspbrk(argv[i], L" \t") != nullptr;
        line += i > 1 ? L" " : L"";
        line += quoted ? L"\"" : L"";
        line += with_surrogates(argv[i]);
        line += quoted ? L"\"" : L"";
    }
    return line;
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc < 2) {
        std::fputws(L"usage: lone_surrogate PROGRAM [ARGUMENTS...]\n", stderr);
        return 125;
    }
    std::wstring line = command_line(argc, argv);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process) == 0) {
        std::fwprintf(stderr, L"lone_surrogate: cannot run %ls: error %lu\n", argv[1],
                      GetLastError());
        return 125;
    }
    DWORD status = 125;
    if (WaitForSingleObject(process.hProcess, deadline_ms) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 125);
        std::fputws(L"lone_surrogate: the program did not finish in time\n", stderr);
    } else if (GetExitCodeProcess(process.hProcess, &status) == 0) {
        status = 125;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
