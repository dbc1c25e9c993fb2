// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The way back's new sample file, for the entry in hand (entry_files.cpp asks): where it is to
// go (the end of a link's chain with -f), what is there now, the new file made beside it under
// a name of its own and given the old one's mode, owner and group, the comparison of its bytes
// with the old file's, and its close: staged in the bank (sample_bank.h), or removed when it
// holds the old file's bytes exactly. It fails no entry itself: each step says what it met.
#ifndef BATCHWAV_ENTRY_STAGING_H
#define BATCHWAV_ENTRY_STAGING_H

#include "os.h"

#include <cstddef>

// Begins the entry's new file for `output_path`: with `follow_link` a symbolic link there
// stays, and the file it leads to is the target (a link that leads nowhere is the target
// itself). Returns the target; what is there is staging_old().
const char *begin_staging(const char *output_path, bool follow_link);
const os_file_status &staging_old();
// Whether a file is there, to be replaced.
bool staging_replaces();
// Opens the new file beside the target (the old one opened too, to be compared), watched as
// os_open_output watches it: its descriptor, or -1 with errno set. The name holds this
// process's number and a random part, so that no other run, and no file left by one, is met.
int open_staged_file(const os_file_info *input);
// The new file's path, while the entry has one.
const char *staged_file_path();
// Gives the new file the old one's mode, owner and group: 0, or the errno.
int take_old_mode_and_owner(int descriptor);
// `data` was just written to the new file: compared with the old file's bytes there.
void compare_staged_bytes(const unsigned char *data, std::size_t size);
// Closes the new file complete: staged in the bank, or removed when it holds the old file's
// bytes exactly (the old file then stays as it is). 0, or -1 with errno set.
int close_staged_file(int descriptor);
// Closes the old file, when the entry fails.
void close_old_file();

#endif
