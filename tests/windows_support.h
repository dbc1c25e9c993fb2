// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// What the Windows-only cases share: batchwav.exe under Wine (BATCHWAV_TEST_COMMAND names it,
// Wine's loader before it), the Windows paths of the scratch directory, and cmd's command
// lines.
#ifndef BATCHWAV_WINDOWS_SUPPORT_H
#define BATCHWAV_WINDOWS_SUPPORT_H

#include "test_support.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#define SKIP_UNLESS_WINDOWS()                                                                      \
    do {                                                                                           \
        if (!testing_windows_build()) {                                                            \
            GTEST_SKIP() << "Windows only: cmd, sharing modes and consoles are Windows' own";      \
        }                                                                                          \
    } while (false)

// Wine's loader, and batchwav.exe as Windows names it: Wine's drive Z: is the root.
inline std::vector<std::string> wine_loader() {
    std::vector<std::string> words = converter_command();
    words.pop_back();
    return words;
}

inline std::string windows_path(const std::filesystem::path &path) {
    std::string name = "Z:" + std::filesystem::absolute(path).string();
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

inline std::string converter_for_windows() {
    return windows_path(converter_command().back());
}

// The words of a Windows error (by its name, as ERROR_INVALID_NAME) that the converter says in
// the system's words, as error_reasons.exe gave them in BATCHWAV_TEST_REASONS; empty without
// it.
inline std::string windows_system_reason(const std::string &name) {
    const char *file = std::getenv("BATCHWAV_TEST_REASONS");
    std::ifstream in(file != nullptr ? file : "");
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, name.size() + 1, name + "\t") == 0) {
            return line.substr(name.size() + 1);
        }
    }
    return "";
}

// The text with every "<dir>" replaced by `dir`.
inline std::string with_dir(const std::string &text, const std::string &dir) {
    std::string filled = text;
    for (std::size_t at = filled.find("<dir>"); at != std::string::npos;
         at = filled.find("<dir>", at + dir.size())) {
        filled.replace(at, 5, dir);
    }
    return filled;
}

// What a terminal shows of what it got (Wine's console, or a POSIX program's bytes): cursor and
// erase sequences taken out, a move right as the spaces it stands for, and line ends as plain
// line feeds.
inline std::string shown_text(const std::string &raw) {
    std::string shown;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < raw.size() && (raw[end] < '@' || raw[end] > '~')) {
                ++end;
            }
            if (end < raw.size() && raw[end] == 'C') {
                const int count = std::atoi(raw.substr(i + 2, end - i - 2).c_str());
                shown.append(static_cast<std::size_t>(count > 0 ? count : 1), ' ');
            }
            i = end;
        } else if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == ']') {
            const std::size_t end = raw.find('\a', i);
            i = end == std::string::npos ? raw.size() : end;
        } else if (raw[i] != '\r') {
            shown += raw[i];
        }
    }
    return shown;
}

#endif
