// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The system's reasons, as the converter under test says them: strerror's words, or, where
// BATCHWAV_TEST_REASONS names a file (a Windows build's or musl's words), that file's.
#include "error_names.h"
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

namespace {

const char *error_name(int error) {
#define BATCHWAV_NAME_IF_SAME(name)                                                                \
    if (error == (name)) {                                                                         \
        return #name;                                                                              \
    }
    BATCHWAV_ERROR_NAMES(BATCHWAV_NAME_IF_SAME)
#undef BATCHWAV_NAME_IF_SAME
    return nullptr;
}

// NAME, a tab and the words, a line each, as error_reasons prints them.
std::map<std::string, std::string> read_reasons(const char *file) {
    std::ifstream in(file);
    std::map<std::string, std::string> reasons;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') { // as a Windows program writes its lines
            line.pop_back();
        }
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos) {
            reasons[line.substr(0, tab)] = line.substr(tab + 1);
        }
    }
    if (reasons.empty()) {
        std::fprintf(stderr, "BATCHWAV_TEST_REASONS: no reasons in %s\n", file);
        std::abort();
    }
    return reasons;
}

} // namespace

std::string reason_for(int error) {
    const char *file = std::getenv("BATCHWAV_TEST_REASONS");
    if (file == nullptr || *file == '\0') {
        return std::strerror(error);
    }
    static const std::map<std::string, std::string> reasons = read_reasons(file);
    const char *name = error_name(error);
    const auto found = name != nullptr ? reasons.find(name) : reasons.end();
    if (found == reasons.end()) {
        std::fprintf(stderr, "BATCHWAV_TEST_REASONS: %s has no words for error %d (%s)\n", file,
                     error, name != nullptr ? name : "not in error_names.h");
        std::abort();
    }
    return found->second;
}
