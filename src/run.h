// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The run: what the command line asks of every entry, made once by the driver and handed down
// to the conversions, the batch, the bank and the sheet, and the walk (which entries of the
// table, in which order). Nothing below the driver reads the command line itself.
#ifndef BATCHWAV_RUN_H
#define BATCHWAV_RUN_H

#include "command_line.h"
#include "os.h"
#include "path_facts.h"
#include "table.h"

// A sample file of the table that exists, as it was before the walk, with its input path; or
// one whose path could not be looked at (`unknown_error`, not a missing file), looked at again
// when a WAV path is checked against it.
struct known_sample_file {
    os_file_info info;
    char *path;
    int unknown_error;
};

struct run_settings {
    bool back;              // -b: WAV files in, sample files out
    bool dither;            // --dither: the way back dithers before its rounding
    bool dry_run;           // -n: count and check each input, write nothing
    bool force;             // -f: an existing output may be replaced
    bool keep_going;        // -k: a failure is named and the walk goes on
    bool sheet;             // --sheet, in a run that writes or with -b: the sheet
    const char *sheet_file; // --sheet=FILE: where the sheet goes; null: sheet.html
    const char *input_dir;  // -i: the whole folder of the inputs; null for the prefix
    const char *output_dir; // -o: the folder of the outputs; null for the current directory
    // That folder, opened once for the walk (open_outputs_folder): every output is made in it.
    os_folder outputs;
    path_prefix inputs;           // what goes in front of every input's name
    const char *input_extension;  // ".sap", or ".wav" for the way back
    const char *output_extension; // ".wav", or ".sap" for the way back
    // The folder that the prefix and the arguments after it name once joined by spaces; null
    // when they name none.
    const char *split_folder;
    // The walk: the entries converted, in their order. An option that limits it is a field
    // above and a test in run.cpp's walk_takes.
    table_entry walk[table_size];
    int walk_length;
    // Forwards, the table's sample files that exist (all of the table's, not the walk's alone),
    // so that a WAV path that leads to one is refused.
    known_sample_file known_samples[table_size];
    int known_sample_count;
};

// The run that the command line asks for. Its folders must stay valid for the run.
void make_run(const command_line &line, run_settings *run);
// Forwards, before the walk: which files the table's sample files are.
void gather_known_samples(run_settings *run);
// Opens the folder of the outputs for the walk: 0, or the errno.
int open_outputs_folder(run_settings *run);
// Gives back the memory of the known sample files, and closes the folder of the outputs.
void free_run(run_settings *run);
// The input path of the table's sample file that `file` is; null when it is none of them. When
// a sample file's path cannot be looked at, `file` may be it: its path, with *unknown_error set
// to why (0 otherwise).
const char *known_sample_of(const run_settings &run, const os_file_info &file, int *unknown_error);

#endif
