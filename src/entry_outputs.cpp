// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The output of the entry in hand forwards: a WAV file made, or an existing one kept as it was
// until it differs from what the run writes (a dry run only compares). The way back's is
// back_outputs.cpp's. Each step fails the entry itself, through entry_files.h.

#include "entry_files.h"

#include "messages.h"
#include "shell_words.h"
#include "sound_match.h"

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

// With --sheet, the sheet plays a WAV file kept as it is and shows the figures of its sound as
// -b would take it. A file that cannot be read for them is still kept: its card says only that.
void hear_kept_file(entry_files *entry) {
    conversion_outcome &outcome = entry->outcome;
    outcome.kept_heard = false;
    if (!entry->run->sheet || entry->output_descriptor < 0) {
        return;
    }
    outcome.figures = {};
    if (!read_sound_figures(entry->output_descriptor, entry->output_before.size, &outcome.figures,
                            &outcome.sound_layout, &outcome.kept_heard)) {
        outcome.kept_heard = false;
    }
}

// A WAV file that differs from what the run writes is left as it is, without -f, when it is
// the user's: an edit (in batchwav's own form, changed after its sample file was), or in a form
// of the user's with another sound. The batch names it at the end, and goes on.
bool fail_kept(entry_files *entry, wav_fate fate) {
    hear_kept_file(entry);
    leave_output(entry);
    entry->outcome.wav = fate;
    const char *reason = keep_entry_reason(
        entry,
        fate == wav_fate::kept_edit
            ? format_text("changed after %s was (an edit?), and left as it is", entry->input_path)
            : format_text("is in another form than batchwav writes, and does not hold the "
                          "sound of %s: left as it is",
                          entry->input_path));
    return fail_entry_write(entry, reason, 0);
}

// Whether the existing WAV file, not in batchwav's own form, holds the sample file's sound
// already (its way back gives exactly the sample file's bytes): then it is left as it is, even
// with -f, and what the copy writes goes nowhere. Otherwise it is the user's, and only -f lets
// it be replaced.
bool judge_users_file(entry_files *entry) {
    bool holds = false;
    const sample_in_hand sample{entry->input_descriptor, entry->input_info.size, entry_block(),
                                entry->input_in_block, entry->name.text};
    errno = 0;
    if (!read_sound_match(entry->output_descriptor, entry->output_before.size, sample, &holds)) {
        return fail_entry_write(entry, entry_error());
    }
    if (holds) {
        leave_output(entry);
        entry->output = entry_output::held;
        return true;
    }
    return entry->run->force || fail_kept(entry, wav_fate::kept_users);
}

// Begins comparing with the existing file `before`, open as entry->output says (-1: it cannot
// be read, and is written as a new one is). In batchwav's own form it is brought up to date
// from its first difference, unless it is newer than its sample file (an edit) and -f is not
// given; in another form only what it sounds like tells. An empty file holds nothing to lose.
bool begin_in_place(entry_files *entry, const os_file_info &before) {
    entry->output_before = before;
    entry->kept_as = wav_fate::none;
    entry->output_differs = false;
    entry->output_changed = false;
    entry->input_unseen = 0;
    entry->output_offset = 0;
    entry->outcome.wav = wav_fate::unchanged;
    if (entry->output_descriptor < 0) {
        entry->outcome.wav = wav_fate::made;
        return true;
    }
    if (before.size == 0) {
        return true;
    }
    bool own_form = false;
    errno = 0;
    if (!read_own_form(entry->output_descriptor, before.size, &own_form)) {
        return fail_entry_write(entry, entry_error());
    }
    if (!own_form) {
        return judge_users_file(entry);
    }
    if (!entry->run->force && later_moment(before.modified, entry->input_before.modified)) {
        entry->kept_as = wav_fate::kept_edit;
    }
    return true;
}

// A WAV file with other names (hard links) changes under them too, as it is written in place:
// said once, at its first change, as the way back says that its other names keep the old.
void changed_in_place(entry_files *entry) {
    if (entry->output_changed) {
        return;
    }
    entry->output_changed = true;
    if (entry->output_before.links > 1) {
        print_message(message_level::warning,
                      "batchwav: warning: %s: brought up to date in place; its other names "
                      "(hard links) change with it\n",
                      shown_name(entry->output_path, shown_slot::first));
    }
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
        if (entry->kept_as != wav_fate::none) {
            return fail_kept(entry, entry->kept_as);
        }
        entry->output_differs = true;
        entry->outcome.output_opened = true;
        entry->outcome.wav = wav_fate::replaced;
        if (compare_only) {
            return true;
        }
    }
    errno = 0;
    if (os_write_output_at(output, entry->output_offset, data, size) != 0) {
        return fail_entry_write(entry, entry_error());
    }
    changed_in_place(entry);
    entry->output_offset += static_cast<long long>(size);
    return true;
}

// A file longer than what was written is cut to it: only then does it hold just that.
bool cut_in_place(entry_files *entry) {
    const int output = entry->output_descriptor;
    if (output < 0 || entry->output_before.size <= entry->output_offset) {
        return true;
    }
    if (!entry->output_differs && entry->kept_as != wav_fate::none) {
        return fail_kept(entry, entry->kept_as);
    }
    entry->output_differs = true;
    entry->outcome.wav = wav_fate::replaced;
    errno = 0;
    if (entry->output == entry_output::compared) {
        return true;
    }
    if (os_set_output_size(output, entry->output_offset) != 0) {
        return fail_entry_write(entry, entry_error());
    }
    changed_in_place(entry);
    return true;
}

// A file changed in place is whole once cut: a close that fails then (a network file system)
// is said, and the file kept, since the old bytes it held are gone either way. One never
// changed is left as it was.
bool close_in_place(entry_files *entry) {
    if (!cut_in_place(entry)) {
        return false;
    }
    if (entry->output == entry_output::compared || entry->output_descriptor < 0) {
        leave_output(entry);
        return true;
    }
    errno = 0;
    const int closed = os_close_output(entry->output_descriptor);
    entry->output_descriptor = -1;
    if (closed == 0) {
        entry->output = entry_output::none;
        return true;
    }
    const int error = entry_error();
    if (!entry->output_changed) {
        return fail_entry_write(entry, error);
    }
    os_keep_output();
    entry->output = entry_output::none;
    const char *reason = keep_entry_reason(
        entry, format_text("could not be closed (%s); it was written whole before that, and is "
                           "kept as it is",
                           os_error_text(error)));
    return fail_entry_write(entry, reason, error);
}

// The WAV file, written whole from what was read and closed, is kept; the input it was made
// from could not be looked at once read, so whether it changed meanwhile is not known.
bool say_input_unseen(entry_files *entry) {
    const int error = entry->input_unseen;
    entry->input_unseen = 0;
    if (error == 0) {
        return true;
    }
    const char *reason = keep_entry_reason(
        entry,
        format_text("could not be looked at once it was read (%s), so whether it changed "
                    "meanwhile is not known; %s, written whole from what was read, is "
                    "kept",
                    os_error_text(error), shown_name(entry->output_path, shown_slot::second)));
    return fail_entry_read(entry, reason);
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
        entry->run->outputs, entry->output_path,
        discard_lines_for(shown_name(entry->output_path, shown_slot::first)), &entry->input_info,
        &is_input, &before, &in_place);
    if (is_input) {
        return fail_output_is_sample_file(entry, entry->input_path, "the file being converted");
    }
    if (entry->output_descriptor < 0) {
        return fail_entry_write(entry, entry_error());
    }
    entry->outcome.output_opened = !in_place;
    entry->output = in_place ? entry_output::in_place : entry_output::made;
    if (!in_place) {
        entry->outcome.wav = wav_fate::made;
        return true;
    }
    return check_not_known_sample(entry, before) && begin_in_place(entry, before);
}

bool entry_output_held(const entry_files *entry) {
    return entry->output == entry_output::held;
}

bool check_entry_output_in_place(entry_files *entry, bool *compare) {
    *compare = false;
    entry->outcome.wav = wav_fate::made;
    os_file_info there{};
    if (!os_path_facts(entry->run->outputs, entry->output_path, &there)) {
        return true;
    }
    if (there.device == entry->input_before.device && there.file == entry->input_before.file) {
        return fail_output_is_sample_file(entry, entry->input_path, "the file being converted");
    }
    if (!check_not_known_sample(entry, there)) {
        return false;
    }
    *compare = true;
    return true;
}

// One that cannot be read is not compared: the run would write it as a new one.
bool open_entry_output_to_compare(entry_files *entry) {
    bool not_regular = false;
    os_file_info before{};
    entry->output = entry_output::compared;
    entry->output_descriptor =
        os_open_input(entry->run->outputs, entry->output_path, &not_regular, &before);
    return begin_in_place(entry, before);
}

bool check_entry_output(entry_files *entry, bool made_new) {
    const char *path = entry->output_path;
    const bool force = entry->run->force;
    const os_file_status there = os_status_of(entry->run->outputs, path);
    const bool directory = there.exists && there.directory;
    const bool file = there.exists && !there.directory;
    if (made_new && !force && !directory && entry->run->dry_run && file) {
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
    if (made_new && !force && (directory || file)) {
        return fail_entry_write(entry, exists_already, EEXIST);
    }
    return !directory || fail_entry_write(entry, EISDIR);
}

bool entry_output_holds_bytes(const entry_files *entry) {
    const os_file_status status = os_status_of(entry->run->outputs, entry->output_path);
    return status.regular && status.size > 0;
}

// A path that cannot be looked at is not known to name nothing: what it names stays.
bool entry_output_exists(const entry_files *entry) {
    const os_file_status status = os_status_of(entry->run->outputs, entry->output_path);
    return status.exists || status.error != 0 ||
           os_is_link(entry->run->outputs, entry->output_path);
}

bool write_entry_output(entry_files *entry, const unsigned char *data, std::size_t size) {
    if (entry->output == entry_output::held) {
        return true;
    }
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
    if (entry->output == entry_output::held) {
        entry->output = entry_output::none;
        return true;
    }
    if (entry->output == entry_output::in_place || entry->output == entry_output::compared) {
        return close_in_place(entry) && say_input_unseen(entry);
    }
    errno = 0;
    const int closed = os_close_output(entry->output_descriptor);
    entry->output_descriptor = -1;
    return closed == 0 || fail_entry_write(entry, entry_error());
}
