// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// What to try next, for a person whose conversion failed: hints on standard error that look at
// the failed path and what the system said of it; and the warnings about what was given.
#ifndef BATCHWAV_HINTS_H
#define BATCHWAV_HINTS_H

#include "conversion_outcome.h"
#include "path_facts.h"
#include "run.h"

#include <cstddef>

// What the hints keep over a batch, from one failure to the next.
struct hint_memory {
    // The hint given after the batch's first failure, for the end of a run where all failed.
    char *first_hint;
    std::size_t first_hint_capacity;
    bool write_hint_given; // the folder that refuses the outputs has been named once
    // The first failure's folder holds inputs of the table (sample files, or with -b WAV
    // files): the prefix was right, and a stop there offers -k and -n.
    bool folder_holds_inputs;
    // The folder that the prefix and the arguments after it name when joined by spaces, as a
    // shell splits an unquoted path that holds white space: the first file's hint then says to
    // quote it, in place of any other. Null for none.
    const char *split_folder;
    // The run's command without its inputs ("batchwav -b -f"), for a hint that names a folder
    // to give it with -i.
    char *run_command;
};

// The hints of a batch of `run`, whose split folder must stay valid for it.
hint_memory hints_begin(const run_settings &run);
void hints_free(hint_memory *memory);

// What is known of a failed conversion when its hint is chosen: the conversion's own facts,
// and the batch's.
struct failure_facts {
    const conversion_outcome *failure; // as the conversion returned it
    bool output_created;               // an output of this batch was created, this one's included
    bool first_entry;                  // the conversion is the table's first
    bool first_failure;                // no conversion of the batch has failed before
    bool stops_batch;                  // the batch ends at this failure (no -k or -n)
};

// Writes what to try next: what the system said about this file (another program has it open,
// it is read-only), for any failure; that the folder of the WAV files cannot be written, once;
// for the first failure of the batch only, a prefix that no path can hold, or the mistakes
// that a first sample file not found most often means; and, when the batch stops at a sample
// file after converting some, or at the first while its folder holds others, that -k would
// convert the rest.
void print_hint(hint_memory *memory, const failure_facts &facts);

// The advice for -i given a folder in pieces, as a usage error's line (which -q keeps).
void print_split_folder_hint(const char *folder);

// Writes once more the hint given after the batch's first failure, if there was one: for the
// end of a run in which every file failed, whose first hint is far above.
void print_first_hint_again(const hint_memory &memory);

#endif
