// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// Prints, one line each, the name of every error the suite may expect, a tab and the words
// this program's C library gives for it. Built with the converter's own compiler, it tells a
// suite built with another C library what the converter will say (BATCHWAV_TEST_REASONS).

#include "error_names.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

// The system's words for a Windows error that the converter says so: in UTF-8, without the
// line end and the full stop, as the converter trims them.
void print_system_words(const char *name, DWORD error) {
    wchar_t wide[256];
    char text[512];
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, wide, 256, nullptr);
    int made = length == 0 ? 0
                           : WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), text,
                                                 sizeof text - 1, nullptr, nullptr);
    while (made > 0 && std::strchr("\r\n .", text[made - 1]) != nullptr) {
        --made;
    }
    std::printf("%s\t%.*s\n", name, made, text);
}

} // namespace
#endif

int main() {
#define BATCHWAV_PRINT_REASON(name) std::printf("%s\t%s\n", #name, std::strerror(name));
    BATCHWAV_ERROR_NAMES(BATCHWAV_PRINT_REASON)
#undef BATCHWAV_PRINT_REASON
#ifdef _WIN32
    print_system_words("ERROR_INVALID_NAME", ERROR_INVALID_NAME);
    print_system_words("ERROR_NOT_READY", ERROR_NOT_READY);
#endif
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
