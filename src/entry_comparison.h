// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// What the entry in hand is compared with (entry_files.cpp asks): an existing output's bytes,
// the times of a file, and the table's sample files, gathered before a forward walk.
#ifndef BATCHWAV_ENTRY_COMPARISON_H
#define BATCHWAV_ENTRY_COMPARISON_H

#include "os.h"

#include <cstddef>
#include <cstdint>

bool same_moment(const os_time &one, const os_time &other);
bool later_moment(const os_time &one, const os_time &other);

// How many of the `size` bytes of `data` the open file holds as they are from `offset` on;
// -1 with errno set when it cannot be read.
long long count_bytes_held(int descriptor, long long offset, const unsigned char *data,
                           std::size_t size);

// Before a forward walk: which files the table's sample files are, read from `input_folder`
// (-i) or with the prefix as the conversions take it, so that a WAV path leading to any of them
// is refused.
void gather_table_sample_files(const char *input_folder, std::int32_t arg_count,
                               const char *first_arg);
// The input path of the table's sample file that `file` is; null when it is none of them.
const char *table_sample_file_of(const os_file_info &file);

#endif
