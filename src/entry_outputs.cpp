// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The output of the entry in hand. Forwards, a WAV file made, or an existing one kept as it
// was until it differs from what the run writes (a dry run only compares). On the way back,
// a new sample file beside the file it is to take the place of, until it is staged or
// removed. Each step fails the entry itself, through entry_files.h.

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
    const char *sample = known_sample_of(*entry->run, output);
    if (sample == nullptr) {
        return true;
    }
    leave_output(entry);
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

// The way back's new file.

namespace {

const char *staging_target(const entry_files *entry) {
    return entry->target_path != nullptr ? entry->target_path : entry->output_path;
}

// With -f a symbolic link at the output path stays, and the file it leads to is the target (a
// link that leads nowhere is the target itself).
void begin_staging(entry_files *entry) {
    std::free(entry->target_path);
    entry->target_path = entry->run->force && os_is_link(entry->output_path)
                             ? os_final_target(entry->output_path)
                             : nullptr;
    entry->old = os_status_of(staging_target(entry));
    entry->compared = 0;
    entry->same_so_far = false;
}

// Opens the new file beside the target (the old one opened too, to be compared), watched as
// os_open_output watches it: its descriptor, or -1 with errno set. The name holds this
// process's number and a random part, so that no other run, and no file left by one, is met.
int open_staged_file(entry_files *entry) {
    if (entry->old.regular) {
        bool not_regular = false;
        os_file_info info{};
        entry->old_descriptor = os_open_input(staging_target(entry), &not_regular, &info);
        entry->same_so_far = entry->old_descriptor >= 0;
    }
    bool is_input = false;
    int descriptor = -1;
    for (int attempt = 0; attempt < 16 && descriptor < 0; ++attempt) {
        std::free(entry->new_path);
        entry->new_path = format_text("%s.batchwav-%lu-%08lx", staging_target(entry),
                                      os_process_number(), os_random_number() & 0xffffffffUL);
        errno = 0;
        descriptor = os_open_output(
            entry->new_path,
            temporary_discard_lines_for(shown_name(entry->new_path, shown_slot::first),
                                        shown_name(entry->output_path, shown_slot::second)),
            os_output_mode::new_file, &entry->input_info, &is_input);
        if (descriptor < 0 && errno != EEXIST) {
            break;
        }
    }
    return descriptor;
}

// A failure of the new file: the report names the output, as for any of its failures, and
// standard error the new file itself.
bool fail_new_file(entry_files *entry, int error) {
    abandon_entry_files(entry);
    report("file write  errror %s\n", entry->output_path);
    print_message(message_level::reason, "batchwav: %s: %s\n",
                  shown_name(entry->new_path, shown_slot::first), std::strerror(error));
    entry->outcome.discarded = os_discard_output();
    entry->outcome.path = entry->output_path;
    entry->outcome.output_failed = true;
    entry->outcome.error = error;
    entry->outcome.reason = std::strerror(error);
    return false;
}

// Compares what was just written with the same bytes of the old file, a piece at a time; the
// first difference, or an old file that ends first or cannot be read, ends the comparing.
void compare_staged_bytes(entry_files *entry, const unsigned char *data, std::size_t size) {
    while (size > 0 && entry->same_so_far) {
        const std::size_t want = size < sizeof held ? size : sizeof held;
        const long long got = os_read_input_at(entry->old_descriptor, entry->compared, held, want);
        entry->same_so_far =
            got == static_cast<long long>(want) && std::memcmp(held, data, want) == 0;
        entry->compared += static_cast<long long>(want);
        data += want;
        size -= want;
    }
}

// The new file is put in place at the end of the walk, or, holding the old one's bytes
// exactly, not at all: the old file stays as it is, its times and links with it.
bool close_staged_output(entry_files *entry) {
    const int descriptor = entry->output_descriptor;
    entry->output_descriptor = -1;
    const bool unchanged = entry->same_so_far && entry->compared == entry->old.size;
    if (entry->old_descriptor >= 0) {
        os_close_file(entry->old_descriptor);
        entry->old_descriptor = -1;
    }
    errno = 0;
    if (unchanged) {
        if (os_close_output_unneeded(descriptor) != 0) {
            return fail_entry_write(entry, entry_error());
        }
        entry->outcome.unchanged = true;
        return true;
    }
    // Synced whatever a stat said of an old file: one may have come since.
    const int slot = os_close_output_staged(descriptor, true);
    if (slot < 0) {
        return fail_entry_write(entry, entry_error());
    }
    entry->outcome.staged_slot = slot;
    entry->outcome.staged_target = staging_target(entry);
    entry->outcome.replacing = entry->old.exists;
    entry->outcome.other_links = entry->old.exists && entry->old.links > 1;
    return true;
}

} // namespace

// The way back's new file is written beside the file it is to replace, its mode, owner and
// group taken from it, and waits for the end of the walk. Without -f a file there already is
// refused.
bool open_entry_new_output(entry_files *entry) {
    entry->output = entry_output::staged;
    begin_staging(entry);
    const os_file_status &old = entry->old;
    if (!entry->run->force && (old.exists || os_is_link(entry->output_path))) {
        return fail_entry_write(entry, exists_already, EEXIST);
    }
    if (old.directory) {
        return fail_entry_write(entry, EISDIR);
    }
    errno = 0;
    entry->output_descriptor = open_staged_file(entry);
    if (entry->output_descriptor < 0) {
        return fail_new_file(entry, entry_error());
    }
    entry->outcome.output_opened = true;
    const int error = old.exists ? os_take_mode_and_owner(entry->output_descriptor, entry->old) : 0;
    return error == 0 || fail_new_file(entry, error);
}

bool write_entry_output(entry_files *entry, const unsigned char *data, std::size_t size) {
    if (entry->output == entry_output::in_place || entry->output == entry_output::compared) {
        return write_in_place(entry, data, size);
    }
    errno = 0;
    if (os_write_output(entry->output_descriptor, data, size) != 0) {
        return fail_entry_write(entry, entry_error());
    }
    if (entry->output == entry_output::staged) {
        compare_staged_bytes(entry, data, size);
    }
    return true;
}

// A new file that replaces an old one reaches the disk before it takes the old one's place,
// so that a crash leaves one of the two whole; one that holds the old one's bytes is not
// needed.
bool close_entry_output(entry_files *entry) {
    if (entry->output == entry_output::staged) {
        return close_staged_output(entry);
    }
    if (entry->output == entry_output::in_place || entry->output == entry_output::compared) {
        return close_in_place(entry);
    }
    errno = 0;
    const int closed = os_close_output(entry->output_descriptor);
    entry->output_descriptor = -1;
    return closed == 0 || fail_entry_write(entry, entry_error());
}
