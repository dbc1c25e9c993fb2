// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// What to type for a prefix that cmd gave the program otherwise than its user meant: a quote
// that \" kept in it, or a wildcard that cmd, which expands none, left as it is.
#ifndef BATCHWAV_CMD_HINTS_H
#define BATCHWAV_CMD_HINTS_H

#include <cstddef>

// A quote that \" kept in an argument, and the rest of the line after it that went into the
// argument with it: "C:\dir\" -o out arrives as C:\dir" -o out.
struct swallowed_quote {
    std::size_t folder; // the characters before the backslashes that escaped the quote
    const char *rest;   // what followed the quote, its white space skipped; "" for nothing
};

// Whether `text` holds a quote with white space and more after it, as a \" before the
// closing quote leaves (on Windows; never elsewhere); then *found says where.
bool find_swallowed_quote(const char *text, swallowed_quote *found);

// The hint's text (a line of its own) for the first `length` characters of `prefix`, the
// prefix of a batch whose inputs are `inputs` ("sample files" or "WAV files"), taken from
// `argument` (the whole of it, which may go on past the prefix); null when cmd left it as its
// user meant it. The caller frees it.
char *cmd_prefix_hint(const char *prefix, std::size_t length, const char *argument,
                      const char *inputs);

#endif
