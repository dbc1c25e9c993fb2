// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The entry in hand: names, paths, report lines, its input, its failures, and the outcome
// handed back to the driver. Standard output carries the report and nothing else; a failure's
// reason and what became of the output go to standard error. An output left incomplete is
// removed, as compressors remove theirs.

#include "entry_files.h"

#include "messages.h"
#include "shell_words.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Samples pass through this one buffer in blocks, so memory use does not grow with a file. A
// header is put right in front of the first block and leaves with it in one write. It is
// memory, not state: no entry finds in it anything another left.
alignas(4096) unsigned char buffer[entry_header_room + entry_block_size];

// The prefix is used as it is; -i's folder is taken whole, with a separator added when it
// lacks one.
void form_input_path(entry_files *entry) {
    entry->outcome.prefix = entry->run->inputs;
    entry->outcome.prefix_length =
        form_entry_path(entry->run->inputs, entry->name.text, entry->run->input_extension,
                        &entry->input_path, &entry->input_path_capacity);
}

// In the current directory, or in -o's folder.
void form_output_path(entry_files *entry) {
    const char *folder = entry->run->output_dir;
    form_entry_path(folder_prefix(folder != nullptr ? folder : ""), entry->name.text,
                    entry->run->output_extension, &entry->output_path,
                    &entry->output_path_capacity);
}

} // namespace

entry_files new_entry(const run_settings *run) {
    entry_files entry{};
    entry.run = run;
    entry.input_descriptor = -1;
    entry.output_descriptor = -1;
    entry.old_descriptor = -1;
    return entry;
}

void free_entry(entry_files *entry) {
    std::free(entry->input_path);
    std::free(entry->output_path);
    std::free(entry->reason);
    std::free(entry->new_path);
    std::free(entry->target_path);
    entry->input_path = nullptr;
    entry->output_path = nullptr;
    entry->reason = nullptr;
    entry->new_path = nullptr;
    entry->target_path = nullptr;
}

void begin_entry(entry_files *entry, int walk_index) {
    const table_entry &walked = entry->run->walk[walk_index];
    entry->outcome = {};
    entry->outcome.walk_index = walk_index;
    entry->outcome.staged_slot = -1;
    entry->input_seen = false;
    entry->input_in_block = 0;
    entry->output = entry_output::none;
    entry->figures_begun = false;
    entry->writing_held = false;
    entry->name = sample_name(walked.group, walked.item);
    form_input_path(entry);
    form_output_path(entry);
    entry->outcome.name = entry->name.text;
    entry->outcome.input_path = entry->input_path;
    entry->outcome.output_dir = entry->run->output_dir;
    entry->outcome.back = entry->run->back;
    report("checking %s \n", entry->input_path);
}

unsigned char *entry_block() {
    return buffer + entry_header_room;
}

int entry_error() {
    return errno != 0 ? errno : EIO;
}

const char *keep_entry_reason(entry_files *entry, char *text) {
    std::free(entry->reason);
    entry->reason = text;
    return text;
}

// A failure's report message follows the "writing" line that it ends.
void abandon_entry_files(entry_files *entry) {
    if (entry->writing_held) {
        entry->writing_held = false;
        print_report("writing %s ...", entry->output_path);
    }
    if (entry->input_descriptor >= 0) {
        os_close_file(entry->input_descriptor);
        entry->input_descriptor = -1;
    }
    if (entry->output_descriptor >= 0) {
        os_close_file(entry->output_descriptor);
        entry->output_descriptor = -1;
    }
    if (entry->old_descriptor >= 0) {
        os_close_file(entry->old_descriptor);
        entry->old_descriptor = -1;
    }
}

bool fail_entry(entry_files *entry, const char *message, const char *path, int error,
                const char *reason) {
    abandon_entry_files(entry);
    report(message, path);
    print_message(message_level::reason, "batchwav: %s: %s\n", shown_name(path, shown_slot::first),
                  reason);
    entry->outcome.discarded = os_discard_output();
    // An existing WAV file that was never changed was never watched: it is as it was.
    if (entry->outcome.discarded == os_discarded::nothing &&
        entry->output == entry_output::in_place) {
        print_message(message_level::reason,
                      "batchwav: %s: left as it was; nothing was written to it\n",
                      shown_name(entry->output_path, shown_slot::first));
    }
    entry->outcome.path = path;
    entry->outcome.output_failed = path == entry->output_path;
    entry->outcome.error = error;
    entry->outcome.reason = reason;
    return false;
}

bool fail_entry_read(entry_files *entry, int error) {
    return fail_entry(entry, "file read errror %s\n", entry->input_path, error,
                      os_error_text(error));
}

bool fail_entry_read(entry_files *entry, const char *reason) {
    return fail_entry(entry, "file read errror %s\n", entry->input_path, 0, reason);
}

bool fail_entry_write(entry_files *entry, int error) {
    return fail_entry(entry, "file write  errror %s\n", entry->output_path, error,
                      os_error_text(error));
}

// The message names the output the user asked for, even while a new file is written beside
// it.
bool fail_entry_write(entry_files *entry, const char *reason, int error) {
    return fail_entry(entry, "file write  errror %s\n", entry->output_path, error, reason);
}

// The two passes must read the same bytes, which only a regular file promises: a pipe, a
// FIFO or a device would be used up by the count, or never end.
bool open_entry_input(entry_files *entry) {
    bool not_regular = false;
    errno = 0;
    entry->input_descriptor =
        os_open_input(os_no_folder(), entry->input_path, &not_regular, &entry->input_info);
    if (entry->input_descriptor < 0) {
        return not_regular ? fail_entry_read(entry, "Not a regular file")
                           : fail_entry_read(entry, entry_error());
    }
    if (!entry->input_seen) {
        entry->input_before = entry->input_info;
        entry->input_seen = true;
    }
    return true;
}

namespace {

// What a read of the input gave: its bytes in *got, or the entry's failure.
bool took(entry_files *entry, long long read, std::size_t *got) {
    if (read < 0) {
        return fail_entry_read(entry, entry_error());
    }
    *got = static_cast<std::size_t>(read);
    return true;
}

bool same_moment(const os_time &one, const os_time &other) {
    return one.seconds == other.seconds && one.nanoseconds == other.nanoseconds;
}

} // namespace

bool read_entry_input(entry_files *entry, unsigned char *into, std::size_t want, std::size_t *got) {
    errno = 0;
    return took(entry, os_read_input(entry->input_descriptor, into, want), got);
}

bool read_entry_input_at(entry_files *entry, long long offset, unsigned char *into,
                         std::size_t want, std::size_t *got) {
    errno = 0;
    return took(entry, os_read_input_at(entry->input_descriptor, offset, into, want), got);
}

bool close_entry_input(entry_files *entry) {
    errno = 0;
    const int closed = os_close_file(entry->input_descriptor);
    entry->input_descriptor = -1;
    return closed == 0 || fail_entry_read(entry, entry_error());
}

void entry_counted(entry_files *entry) {
    entry->outcome.counted = true;
}

void entry_input_in_block(entry_files *entry, unsigned long long size) {
    entry->input_in_block = size;
}

bool check_entry_input_unchanged(entry_files *entry) {
    os_file_info now{};
    errno = 0;
    if (os_file_facts(entry->input_descriptor, &now) != 0) {
        // A WAV file changed in place holds the old bytes no more: removed, it would be lost.
        const bool rewritten = entry->output == entry_output::in_place && entry->output_changed;
        if (rewritten) {
            entry->input_unseen = entry_error();
            return true;
        }
        return fail_entry_read(entry, entry_error());
    }
    const os_file_info &before = entry->input_before;
    const bool same = now.size == before.size && same_moment(now.modified, before.modified) &&
                      same_moment(now.changed, before.changed);
    return same || fail_entry_read(entry, "changed while being converted");
}

void take_entry_samples(entry_files *entry, const unsigned char *samples, std::size_t count,
                        std::uint64_t expected) {
    if (!entry->run->sheet) {
        return;
    }
    if (!entry->figures_begun) {
        begin_figures(&entry->outcome.figures, expected);
        entry->figures_begun = true;
    }
    take_figures(&entry->outcome.figures, samples, count);
}

void flip_entry_samples(entry_files *entry, unsigned char *samples, std::size_t count,
                        std::uint64_t expected) {
    if (!entry->run->sheet) {
        for (std::size_t i = 0; i < count; ++i) {
            samples[i] = static_cast<unsigned char>(samples[i] ^ 0x80U);
        }
        return;
    }
    if (!entry->figures_begun) {
        begin_figures(&entry->outcome.figures, expected);
        entry->figures_begun = true;
    }
    take_figures_flipping(&entry->outcome.figures, samples, count);
}

void report_entry_writing(const entry_files *entry) {
    report("writing %s ...", entry->output_path);
}

void hold_entry_writing(entry_files *entry) {
    flush_report();
    entry->writing_held = true;
}

void end_entry_writing(entry_files *entry) {
    entry->writing_held = false;
    if (entry->outcome.staged_slot >= 0) {
        entry->outcome.sample_path = entry->output_path;
    } else {
        report("writing %s ...done.\n", entry->output_path);
    }
}

conversion_outcome entry_done(entry_files *entry) {
    if (entry->run->sheet && !entry->figures_begun) {
        begin_figures(&entry->outcome.figures, 0); // an empty sound: no block was copied
    }
    entry->outcome.done = true;
    return entry->outcome;
}

conversion_outcome entry_failure(entry_files *entry) {
    entry->outcome.done = false;
    return entry->outcome;
}
