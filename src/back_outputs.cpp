// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The way back's output: a new sample file beside the file it is to take the place of, until
// it is staged or removed; or, without -f and in a dry run, the sample file there already,
// only compared with what the run would write. Each step fails the entry itself, through
// entry_files.h.

#include "entry_files.h"

#include "messages.h"
#include "shell_words.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *exists_already =
    "exists already, and is left as it is: give -f (--force) to replace it";

// The old file's bytes pass through this buffer, a piece at a time. Memory, not state.
unsigned char held[std::size_t{64} * 1024];

const char *staging_target(const entry_files *entry) {
    return entry->target_path != nullptr ? entry->target_path : entry->output_path;
}

// A symbolic link at the output path stays, and the file it leads to is the target. A link
// that leads nowhere, or round in a loop, has no file to replace: it is left as it is, and the
// entry fails with that reason (-f replaces no link either).
bool follow_link(entry_files *entry) {
    errno = 0;
    entry->target_path = os_final_target(entry->run->outputs, entry->output_path);
    if (entry->target_path != nullptr) {
        return true;
    }
    const int error = entry_error();
    const char *reason = keep_entry_reason(
        entry, error == ENOENT
                   ? format_text("a symbolic link that leads to nothing, and is left as it is")
                   : format_text("a symbolic link that cannot be followed (%s), and is left as "
                                 "it is",
                                 os_error_text(error)));
    return fail_entry_write(entry, reason, error);
}

// What the new file is to replace. A file that cannot be looked at is never taken for none:
// its mode, owner and links are not known, and it is left as it is.
bool begin_staging(entry_files *entry) {
    std::free(entry->target_path);
    entry->target_path = nullptr;
    entry->compared = 0;
    entry->same_so_far = false;
    if (os_is_link(entry->run->outputs, entry->output_path) && !follow_link(entry)) {
        return false;
    }
    entry->old = os_status_of(entry->run->outputs, staging_target(entry));
    if (entry->old.error == 0) {
        return true;
    }
    const char *reason =
        keep_entry_reason(entry, format_text("cannot be looked at (%s), and is left as it is",
                                             os_error_text(entry->old.error)));
    return fail_entry_write(entry, reason, entry->old.error);
}

// The new file just made, held by this run from now on; one that a later run is taking as a
// leftover in the meantime (EEXIST) is let go, for another name. True when it is held.
bool hold_staged_file(int descriptor) {
    const int error = os_hold_output(descriptor);
    if (error != 0) {
        os_close_output_unneeded(descriptor);
    }
    errno = error;
    return error == 0;
}

// Opens the new file beside the target (the old one opened too, to be compared), watched as
// os_open_output watches it, and held: its descriptor, or -1 with errno set. The name holds
// this process's number and a random part, so that no other run, and no file left by one, is
// met.
int open_staged_file(entry_files *entry) {
    if (entry->old.regular) {
        bool not_regular = false;
        os_file_info info{};
        entry->old_descriptor =
            os_open_input(entry->run->outputs, staging_target(entry), &not_regular, &info);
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
            entry->run->outputs, entry->new_path,
            temporary_discard_lines_for(shown_name(entry->new_path, shown_slot::first),
                                        shown_name(entry->output_path, shown_slot::second)),
            os_output_mode::new_file, &entry->input_info, &is_input);
        if (descriptor >= 0 && !hold_staged_file(descriptor)) {
            descriptor = -1;
        }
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
                  shown_name(entry->new_path, shown_slot::first), os_error_text(error));
    entry->outcome.discarded = os_discard_output();
    entry->outcome.path = entry->output_path;
    entry->outcome.output_failed = true;
    entry->outcome.error = error;
    entry->outcome.reason = os_error_text(error);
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

void close_old_file(entry_files *entry) {
    if (entry->old_descriptor >= 0) {
        os_close_file(entry->old_descriptor);
        entry->old_descriptor = -1;
    }
}

// A new file that holds the old one's bytes is removed; one that cannot be is named, as a
// leftover, and the entry fails with it: the bank is left as it was.
bool close_unneeded_file(entry_files *entry, int descriptor) {
    if (os_close_output_unneeded(descriptor) == 0) {
        entry->outcome.unchanged = true;
        entry->outcome.sample = sample_fate::unchanged;
        return true;
    }
    const int error = entry_error();
    abandon_entry_files(entry);
    report("file write  errror %s\n", entry->output_path);
    print_message(
        message_level::reason,
        "batchwav: %s: a temporary file (the same bytes as %s), left behind: it could not "
        "be removed: %s\n",
        shown_name(entry->new_path, shown_slot::first),
        shown_name(entry->output_path, shown_slot::second), os_error_text(error));
    entry->outcome.path = entry->output_path;
    entry->outcome.output_failed = true;
    entry->outcome.error = error;
    entry->outcome.reason = os_error_text(error);
    entry->outcome.left_behind = true;
    return false;
}

// The new file is put in place at the end of the walk, or, holding the old one's bytes
// exactly, not at all: the old file stays as it is, its times and links with it.
bool close_staged_output(entry_files *entry) {
    const int descriptor = entry->output_descriptor;
    entry->output_descriptor = -1;
    const bool unchanged = entry->same_so_far && entry->compared == entry->old.size;
    errno = 0;
    if (unchanged) {
        close_old_file(entry);
        return close_unneeded_file(entry, descriptor);
    }
    // Synced whatever a stat said of an old file: one may have come since.
    const int slot = os_close_output_staged(descriptor, true);
    if (slot < 0) {
        close_old_file(entry);
        return fail_entry_write(entry, entry_error());
    }
    // The old file, open to be compared, is held while it waits under a name of its own.
    if (entry->old_descriptor >= 0) {
        os_hold_staged_old(slot, entry->old_descriptor);
        entry->old_descriptor = -1;
    }
    entry->outcome.staged_slot = slot;
    entry->outcome.staged_target = staging_target(entry);
    entry->outcome.replacing = entry->old.exists;
    entry->outcome.other_links = entry->old.exists && entry->old.links > 1;
    entry->outcome.sample = entry->old.exists ? sample_fate::replaced : sample_fate::made;
    return true;
}

// Without -f a sample file that holds something else is the user's, and is left as it is. A
// dry run says so in its report as the run would, and its summary names it with what -f would
// do, in place of a reason line for each.
bool refuse_replacing(entry_files *entry) {
    entry->outcome.sample = sample_fate::refused;
    if (!entry->run->dry_run) {
        return fail_entry_write(entry, exists_already, EEXIST);
    }
    abandon_entry_files(entry);
    report("file write  errror %s\n", entry->output_path);
    entry->outcome.discarded = os_discard_output();
    entry->outcome.path = entry->output_path;
    entry->outcome.output_failed = true;
    entry->outcome.error = EEXIST;
    entry->outcome.reason = exists_already;
    entry->outcome.exists_already = true;
    return false;
}

// The sample file there already, opened to be compared, nothing else opened: the fate is the
// made one's while nothing is there, and the replaced one's until the close tells. A directory
// is no sample file, and -f cannot replace it either: it is said as one, with no word of -f.
bool open_sample_to_compare(entry_files *entry) {
    entry->output = entry_output::checked;
    const os_file_status &old = entry->old;
    const bool held = old.exists;
    entry->outcome.sample = held ? sample_fate::replaced : sample_fate::made;
    if (old.directory) {
        return fail_entry_write(entry, EISDIR);
    }
    if (old.regular) {
        bool not_regular = false;
        os_file_info info{};
        entry->old_descriptor =
            os_open_input(entry->run->outputs, staging_target(entry), &not_regular, &info);
        entry->same_so_far = entry->old_descriptor >= 0;
    }
    // One that cannot be read, or is no regular file, cannot be told to hold the sound.
    return !held || entry->same_so_far || entry->run->force || refuse_replacing(entry);
}

// A dry run's sheet draws the whole of the new sound beside the one there: its refusal waits
// for the close.
bool compare_with_sample(entry_files *entry, const unsigned char *data, std::size_t size) {
    if (entry->outcome.sample == sample_fate::made) {
        return true;
    }
    compare_staged_bytes(entry, data, size);
    const bool sheet_looks = entry->run->dry_run && entry->run->sheet;
    return entry->same_so_far || entry->run->force || sheet_looks || refuse_replacing(entry);
}

bool close_compared_sample(entry_files *entry) {
    entry->output = entry_output::none;
    const bool there = entry->outcome.sample != sample_fate::made;
    const bool unchanged = there && entry->same_so_far && entry->compared == entry->old.size;
    if (entry->old_descriptor >= 0) {
        os_close_file(entry->old_descriptor);
        entry->old_descriptor = -1;
    }
    if (unchanged) {
        entry->outcome.unchanged = true;
        entry->outcome.sample = sample_fate::unchanged;
        return true;
    }
    return !there || entry->run->force || refuse_replacing(entry);
}

} // namespace

// The way back's new file is written beside the file it is to replace, its mode, owner and
// group taken from it, and waits for the end of the walk. Without -f, and in a dry run, a file
// there already is only compared.
bool open_entry_new_output(entry_files *entry) {
    if (!begin_staging(entry)) {
        return false;
    }
    const os_file_status &old = entry->old;
    if (entry->run->dry_run || (old.exists && !entry->run->force)) {
        return open_sample_to_compare(entry);
    }
    entry->output = entry_output::staged;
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

bool write_entry_sample(entry_files *entry, const unsigned char *data, std::size_t size) {
    if (entry->output == entry_output::checked) {
        return compare_with_sample(entry, data, size);
    }
    errno = 0;
    if (os_write_output(entry->output_descriptor, data, size) != 0) {
        return fail_entry_write(entry, entry_error());
    }
    compare_staged_bytes(entry, data, size);
    return true;
}

// A new file that replaces an old one reaches the disk before it takes the old one's place,
// so that a crash leaves one of the two whole; one that holds the old one's bytes is not
// needed.
bool close_entry_sample(entry_files *entry) {
    return entry->output == entry_output::checked ? close_compared_sample(entry)
                                                  : close_staged_output(entry);
}
