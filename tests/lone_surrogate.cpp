// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// lone_surrogate PROGRAM [ARGUMENTS...]: runs PROGRAM with the arguments, each <D800> in them
// replaced by a lone high surrogate, through CreateProcessW, and exits with its exit status. No
// shell and no UTF-8 command line can carry such an argument; a Windows program can. Built with
// the same mingw-w64 as batchwav.exe, for the suite's Windows-only cases under Wine.

#include "child_process.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::wstring with_surrogates(const wchar_t *argument) {
    std::wstring text = argument;
    const std::wstring mark = L"<D800>";
    for (std::size_t at = text.find(mark); at != std::wstring::npos; at = text.find(mark, at + 1)) {
        text.replace(at, mark.size(), 1, static_cast<wchar_t>(0xD800));
    }
    return text;
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc < 2) {
        std::fputws(L"usage: lone_surrogate PROGRAM [ARGUMENTS...]\n", stderr);
        return 125;
    }
    std::vector<std::wstring> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(with_surrogates(argv[i]));
    }
    return run_child(child_command_line(arguments), argv[1], L"lone_surrogate");
}
