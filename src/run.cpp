// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The run made from the command line, and the walk over the table: the one place that goes
// through the table's entries for a conversion.

#include "run.h"

#include <cerrno>
#include <cstdlib>

namespace {

// Whether the walk takes the entry. Every entry of the table, today; an option that limits the
// walk (a group, a list of names) says so here.
bool walk_takes(const run_settings & /*run*/, const table_entry & /*entry*/) {
    return true;
}

} // namespace

void make_run(const command_line &line, run_settings *run) {
    run->back = line.back;
    run->dither = line.dither;
    run->dry_run = line.dry_run;
    run->force = line.force;
    run->keep_going = line.keep_going;
    // A dry run writes nothing but the sheet: a look at what the run would change before it
    // does.
    run->sheet = line.sheet;
    run->sheet_file = line.sheet_file;
    run->input_dir = line.input_dir;
    run->output_dir = line.output_dir;
    run->inputs = input_prefix(line.input_dir, line.prefix);
    run->input_extension = line.extension;
    run->output_extension = line.back ? ".sap" : ".wav";
    run->split_folder = line.split_folder;
    run->walk_length = 0;
    for (int index = 0; index < table_size; ++index) {
        const table_entry entry = table_entry_at(index);
        if (walk_takes(*run, entry)) {
            run->walk[run->walk_length++] = entry;
        }
    }
    run->known_sample_count = 0;
    run->outputs = os_no_folder();
}

int open_outputs_folder(run_settings *run) {
    return os_open_folder(run->output_dir != nullptr ? run->output_dir : "", &run->outputs);
}

// The whole table's, not the walk's alone: a WAV path may lead to any of them.
void gather_known_samples(run_settings *run) {
    run->known_sample_count = 0;
    for (int index = 0; index < table_size; ++index) {
        const table_entry entry = table_entry_at(index);
        known_sample_file &sample = run->known_samples[run->known_sample_count];
        std::size_t capacity = 0;
        sample.path = nullptr;
        form_entry_path(run->inputs, sample_name(entry.group, entry.item).text, ".sap",
                        &sample.path, &capacity);
        errno = 0;
        const bool regular = os_path_facts(os_no_folder(), sample.path, &sample.info);
        // A path that failed otherwise than for a file missing may still lead to one.
        sample.unknown_error = regular || errno == ENOENT || errno == ENOTDIR ? 0 : errno;
        if (regular || sample.unknown_error != 0) {
            ++run->known_sample_count;
        } else {
            std::free(sample.path);
        }
    }
}

void free_run(run_settings *run) {
    for (int i = 0; i < run->known_sample_count; ++i) {
        std::free(run->known_samples[i].path);
    }
    run->known_sample_count = 0;
    os_close_folder(&run->outputs);
}

const char *known_sample_of(const run_settings &run, const os_file_info &file, int *unknown_error) {
    *unknown_error = 0;
    for (int i = 0; i < run.known_sample_count; ++i) {
        const known_sample_file &known = run.known_samples[i];
        os_file_info sample = known.info;
        if (known.unknown_error != 0) {
            errno = 0;
            if (!os_path_facts(os_no_folder(), known.path, &sample)) {
                if (errno == ENOENT || errno == ENOTDIR || errno == 0) {
                    continue;
                }
                *unknown_error = errno;
                return known.path;
            }
        }
        if (sample.device == file.device && sample.file == file.file) {
            return known.path;
        }
    }
    return nullptr;
}
