// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The prefix's rules: where the token begins and ends, and whether the argument held more.

#include "prefix.h"

#include <cstring>

namespace {

const char *skip_white_space(const char *text) {
    while (*text != '\0' && is_white_space(*text)) {
        ++text;
    }
    return text;
}

} // namespace

bool is_white_space(char character) {
    switch (character) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
        return true;
    default:
        return false;
    }
}

path_prefix read_prefix(const char *argument) {
    path_prefix prefix{argument, "", 0, false, false};
    if (argument == nullptr) {
        return prefix;
    }
    prefix.text = skip_white_space(argument);
    while (prefix.text[prefix.length] != '\0' && !is_white_space(prefix.text[prefix.length])) {
        ++prefix.length;
    }
    prefix.cut = prefix.length > 0 && *skip_white_space(prefix.text + prefix.length) != '\0';
    return prefix;
}

path_prefix folder_prefix(const char *folder) {
    return {nullptr, folder, std::strlen(folder), false, true};
}
