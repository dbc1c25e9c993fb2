// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// hold_file FILE PROGRAM [ARGUMENTS...]: opens FILE without sharing it, as a media player or
// an editor may, runs PROGRAM with its standard streams while the file is held, and exits
// with its exit status. A Windows program, for the suite's Windows-only cases: it is built
// with the same mingw-w64 as batchwav.exe and runs under Wine beside it.

#include "child_process.h"

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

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
    const int status =
        run_child(child_command_line({argv + 2, argv + argc}), argv[2], L"hold_file");
    CloseHandle(held);
    return status;
}
