// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// An existing WAV file, kept as it was until it differs from what the run writes.

#include "entry_in_place.h"

#include "entry_comparison.h"

#include <cerrno>

namespace {

os_file_info output_before; // the existing file as it was opened
bool edit_kept;             // the file may not change
bool only_compare;          // a dry run's comparison: nothing is ever written
bool output_differs;        // the first byte that differs has been met
long long output_offset;

} // namespace

void begin_in_place(const os_file_info &before, bool edit, bool compare_only) {
    output_before = before;
    edit_kept = edit;
    only_compare = compare_only;
    output_differs = false;
    output_offset = 0;
}

in_place_step write_in_place(int output, const unsigned char *data, std::size_t size) {
    if (output < 0 || (only_compare && output_differs)) {
        return in_place_step::done; // nothing to compare with, or the comparison is over
    }
    if (!output_differs) {
        errno = 0;
        const long long same = count_bytes_held(output, output_offset, data, size);
        if (same < 0) {
            return in_place_step::failed;
        }
        output_offset += same;
        data += same;
        size -= static_cast<std::size_t>(same);
        if (size == 0) {
            return in_place_step::done;
        }
        if (edit_kept) {
            return in_place_step::edit_refused;
        }
        output_differs = true;
        if (only_compare) {
            return in_place_step::done;
        }
    }
    errno = 0;
    if (os_write_output_at(output, output_offset, data, size) != 0) {
        return in_place_step::failed;
    }
    output_offset += static_cast<long long>(size);
    return in_place_step::done;
}

// A file longer than what was written is cut to it: only then does it hold just that.
in_place_step cut_in_place(int output) {
    if (output < 0 || output_before.size <= output_offset) {
        return in_place_step::done;
    }
    if (!output_differs && edit_kept) {
        return in_place_step::edit_refused;
    }
    output_differs = true;
    errno = 0;
    if (!only_compare && os_set_output_size(output, output_offset) != 0) {
        return in_place_step::failed;
    }
    return in_place_step::done;
}

bool in_place_differs() {
    return output_differs;
}
