// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// Prints, one line each, the name of every error the suite may expect, a tab and the words
// this program's C library gives for it. Built with the converter's own compiler, it tells a
// suite built with another C library what the converter will say (BATCHWAV_TEST_REASONS).

#include "error_names.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int main() {
#define BATCHWAV_PRINT_REASON(name) std::printf("%s\t%s\n", #name, std::strerror(name));
    BATCHWAV_ERROR_NAMES(BATCHWAV_PRINT_REASON)
#undef BATCHWAV_PRINT_REASON
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
