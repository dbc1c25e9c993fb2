// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// What to type for a prefix that cmd gave the program otherwise than its user meant: a quote
// that \" kept in it, or a wildcard that cmd, which expands none, left as it is.
#ifndef BATCHWAV_CMD_HINTS_H
#define BATCHWAV_CMD_HINTS_H

#include <cstddef>

// The hint's text (a line of its own) for the first `length` characters of `prefix`, the
// prefix of a batch whose inputs are `inputs` ("sample files" or "WAV files"); null when
// cmd left it as its user meant it. The caller frees it.
char *cmd_prefix_hint(const char *prefix, std::size_t length, const char *inputs);

#endif
