// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The output of the entry in hand forwards: a WAV file made, or an existing one kept as it was
// until it differs from what the run writes (a dry run only compares). The way back's is
// back_outputs.cpp's. Each step fails the entry itself, through entry_files.h.

#include "entry_files.h"

#include "messages.h"
#include "shell_words.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *exists_already =
    "exists already, and is left as it is: give -f (--force) to replace it";

// An existing output's bytes pass through this buffer, a piece at a time. Memory, not state.
unsigned char held[std::size_t{64} * 1024];

bool later_moment(const os_time &one, const os_time &other) {
    return one.seconds > other.seconds ||
           (one.seconds == other.seconds && one.nanoseconds > other.nanoseconds);
}

// How many of the `size` bytes of `data` the open file holds as they are from `offset` on;
// -1 with errno set when it cannot be read.
long long count_bytes_held(int descriptor, long long offset, const unsigned char *data,
                           std::size_t size) {
    std::size_t same = 0;
    while (same < size) {
        const std::size_t left = size - same;
        const std::size_t want = left < sizeof held ? left : sizeof held;
        const long long got =
            os_read_input_at(descriptor, offset + static_cast<long long>(same), held, want);
        if (got < 0) {
            return -1;
        }
        const auto there = static_cast<std::size_t>(got);
        std::size_t equal = 0;
        if (std::memcmp(held, data + same, there) == 0) {
            equal = there;
        } else {
            while (held[equal] == data[same + equal]) {
                ++equal;
            }
        }
        same += equal;
        if (equal < want) {
            break;
        }
    }
    return static_cast<long long>(same);
}

// The output is the sample file at `path` by another name: nothing is written to it.
bool fail_output_is_sample_file(entry_files *entry, const char *path, const char *which) {
    const char *reason = keep_entry_reason(
        entry, format_text("it is %s, %s, by another name (a link leads there); nothing was "
                           "written to it",
                           path, which));
    return fail_entry_write(entry, reason, 0);
}

// The existing output, left as it was, is closed unwatched: nothing is removed.
void leave_output(entry_files *entry) {
    if (entry->output_descriptor >= 0) {
        os_close_file(entry->output_descriptor);
    }
    entry->output_descriptor = -1;
    entry->output = entry_output::none;
}

// A WAV file newer than its sample file that does not hold what the run writes was changed by
// someone after the sample file was: an edit, left as it is unless -f says otherwise. An empty
// file holds nothing to lose.
bool is_edit(const entry_files *entry, const os_file_info &wav) {
    return !entry->run->force && wav.size > 0 &&
           later_moment(wav.modified, entry->input_before.modified);
}

// Begins comparing with the existing file `before` (kept as entry->output says).
void begin_in_place(entry_files *entry, const os_file_info &before) {
    entry->output_before = before;
    entry->edit_kept = is_edit(entry, before);
    entry->output_differs = false;
    entry->output_offset = 0;
}

bool fail_edit(entry_files *entry) {
    leave_output(entry);
    const char *reason = keep_entry_reason(
        entry, format_text("changed after %s was (an edit?), and left as it is: take it back "
                           "with -b, or give -f to replace it",
                           entry->input_path));
    return fail_entry_write(entry, reason, 0);
}

// The next `size` bytes of what the run writes, against the existing file: written only from
// the first that differs, never into an edit, never by a dry run.
bool write_in_place(entry_files *entry, const unsigned char *data, std::size_t size) {
    const bool compare_only = entry->output == entry_output::compared;
    const int output = entry->output_descriptor;
    if (output < 0 || (compare_only && entry->output_differs)) {
        return true; // nothing to compare with, or the comparison is over
    }
    if (!entry->output_differs) {
        errno = 0;
        const long long same = count_bytes_held(output, entry->output_offset, data, size);
        if (same < 0) {
            return fail_entry_write(entry, entry_error());
        }
        entry->output_offset += same;
        data += same;
        size -= static_cast<std::size_t>(same);
        if (size == 0) {
            return true;
        }
        if (entry->edit_kept) {
            return fail_edit(entry);
        }
        entry->output_differs = true;
        entry->outcome.output_opened = true;
        if (compare_only) {
            return true;
        }
    }
    errno = 0;
    if (os_write_output_at(output, entry->output_offset, data, size) != 0) {
        return fail_entry_write(entry, entry_error());
    }
    entry->output_offset += static_cast<long long>(size);
    return true;
}

// A file longer than what was written is cut to it: only then does it hold just that.
bool cut_in_place(entry_files *entry) {
    const int output = entry->output_descriptor;
    if (output < 0 || entry->output_before.size <= entry->output_offset) {
        return true;
    }
    if (!entry->output_differs && entry->edit_kept) {
        return fail_edit(entry);
    }
    entry->output_differs = true;
    errno = 0;
    if (entry->output != entry_output::compared &&
        os_set_output_size(output, entry->output_offset) != 0) {
        return fail_entry_write(entry, entry_error());
    }
    return true;
}

bool close_in_place(entry_files *entry) {
    if (!cut_in_place(entry)) {
        return false;
    }
    if (entry->output == entry_output::compared || entry->output_descriptor < 0) {
        leave_output(entry);
        return true;
    }
    entry->output = entry_output::none;
    errno = 0;
    const int closed = os_close_output(entry->output_descriptor);
    entry->output_descriptor = -1;
    return closed == 0 || fail_entry_write(entry, entry_error());
}

// A WAV path that leads to another entry's sample file.
bool check_not_known_sample(entry_files *entry, const os_file_info &output) {
    int unknown_error = 0;
    const char *sample = known_sample_of(*entry->run, output, &unknown_error);
    if (sample == nullptr) {
        return true;
    }
    leave_output(entry);
    if (unknown_error != 0) {
        // Nothing tells that the WAV file is not that sample file: it is left as it is.
        const char *reason = keep_entry_reason(
            entry, format_text("%s, the sample file of another entry, cannot be looked at (%s): "
                               "this may be it by another name; nothing was written to it",
                               sample, os_error_text(unknown_error)));
        return fail_entry_write(entry, reason, unknown_error);
    }
    return fail_output_is_sample_file(entry, sample, "the sample file of another entry");
}

} // namespace

bool open_entry_output(entry_files *entry) {
    errno = 0;
    bool is_input = false;
    bool in_place = false;
    os_file_info before{};
    entry->output_descriptor = os_open_output_in_place(
        entry->output_path, discard_lines_for(shown_name(entry->output_path, shown_slot::first)),
        &entry->input_info, &is_input, &before, &in_place);
    if (is_input) {
        return fail_output_is_sample_file(entry, entry->input_path, "the file being converted");
    }
    if (entry->output_descriptor < 0) {
        return fail_entry_write(entry, entry_error());
    }
    entry->outcome.output_opened = !in_place;
    entry->output = in_place ? entry_output::in_place : entry_output::made;
    if (in_place) {
        begin_in_place(entry, before);
    }
    return !in_place || check_not_known_sample(entry, before);
}

bool check_entry_output_in_place(entry_files *entry, bool *compare) {
    *compare = false;
    os_file_info there{};
    if (!os_path_facts(entry->output_path, &there)) {
        return true;
    }
    if (there.device == entry->input_before.device && there.file == entry->input_before.file) {
        return fail_output_is_sample_file(entry, entry->input_path, "the file being converted");
    }
    if (!check_not_known_sample(entry, there)) {
        return false;
    }
    *compare = is_edit(entry, there);
    return true;
}

bool open_entry_output_to_compare(entry_files *entry) {
    bool not_regular = false;
    os_file_info before{};
    entry->output = entry_output::compared;
    entry->output_descriptor = os_open_input(entry->output_path, &not_regular, &before);
    begin_in_place(entry, before);
    return true; // one that cannot be read is not compared
}

bool check_entry_output(entry_files *entry, bool made_new) {
    const char *path = entry->output_path;
    const bool force = entry->run->force;
    const bool directory = os_is_directory(path);
    if (made_new && !force && !directory && entry->run->dry_run && os_is_file(path)) {
        // A dry run's sample file there already: the report says so as for any failed write,
        // and the batch says once for them all that -f would replace them, in place of a line
        // for each.
        abandon_entry_files(entry);
        report("file write  errror %s\n", path);
        entry->outcome.discarded = os_discard_output();
        entry->outcome.path = path;
        entry->outcome.output_failed = true;
        entry->outcome.error = EEXIST;
        entry->outcome.reason = exists_already;
        entry->outcome.exists_already = true;
        return false;
    }
    if (made_new && !force && (directory || os_is_file(path))) {
        return fail_entry_write(entry, exists_already, EEXIST);
    }
    return !directory || fail_entry_write(entry, EISDIR);
}

bool entry_output_holds_bytes(const entry_files *entry) {
    const os_file_status status = os_status_of(entry->output_path);
    return status.regular && status.size > 0;
}

bool entry_output_exists(const entry_files *entry) {
    return os_status_of(entry->output_path).exists || os_is_link(entry->output_path);
}

bool write_entry_output(entry_files *entry, const unsigned char *data, std::size_t size) {
    if (entry->output == entry_output::in_place || entry->output == entry_output::compared) {
        return write_in_place(entry, data, size);
    }
    errno = 0;
    if (os_write_output(entry->output_descriptor, data, size) != 0) {
        return fail_entry_write(entry, entry_error());
    }
    return true;
}

bool close_entry_output(entry_files *entry) {
    if (entry->output == entry_output::in_place || entry->output == entry_output::compared) {
        return close_in_place(entry);
    }
    errno = 0;
    const int closed = os_close_output(entry->output_descriptor);
    entry->output_descriptor = -1;
    return closed == 0 || fail_entry_write(entry, entry_error());
}
