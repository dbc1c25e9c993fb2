// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The prefix put in front of every sample file's name, and its rules in one place: the first
// white-space-delimited token of the first argument, used as it is, or -i's folder whole.
#ifndef BATCHWAV_PREFIX_H
#define BATCHWAV_PREFIX_H

#include <cstddef>

struct path_prefix {
    const char *argument; // the argument the token was taken from; null for none, and for -i
    const char *text;     // the token (within argument), or -i's folder; "" when there is none
    std::size_t length;   // characters of text that make the prefix
    bool cut;             // the argument goes on after the token: it held white space inside
    bool input_dir;       // -i's folder, whole: a separator is added when it lacks one
};

// The prefix of a conversion given `argument` (null when there is none).
path_prefix read_prefix(const char *argument);
// The prefix of -i's folder.
path_prefix folder_prefix(const char *folder);

// The six characters that end a token (space, tab, line feed, vertical tab, form feed,
// carriage return); the locale plays no part.
bool is_white_space(char character);

#endif
