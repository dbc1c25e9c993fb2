// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Forwards, an existing WAV file brought up to date in place (entry_files.cpp asks): compared
// block by block with what the run writes, and written only from the first byte that differs,
// so that one that holds it already is left as it was; an edit is never written. A dry run
// only compares. It fails no entry itself: each step says what it met.
#ifndef BATCHWAV_ENTRY_IN_PLACE_H
#define BATCHWAV_ENTRY_IN_PLACE_H

#include "os.h"

#include <cstddef>

// What a step met: all went well; the file must change but is an edit, and is left as it is;
// a call failed (errno set).
enum class in_place_step { done, edit_refused, failed };

// Begins comparing with the existing file `before`: `edit` when it may not be changed,
// `compare_only` for a dry run, which never writes.
void begin_in_place(const os_file_info &before, bool edit, bool compare_only);
// Takes the next `size` bytes of what the run writes to the open file `output` (-1: there
// is nothing to compare with).
in_place_step write_in_place(int output, const unsigned char *data, std::size_t size);
// Cuts a file longer than what was written to it.
in_place_step cut_in_place(int output);
// Whether the first byte that differs has been met.
bool in_place_differs();

#endif
