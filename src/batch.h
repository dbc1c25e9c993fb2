// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The batch: how far the walk over the table has come, the conversions that failed, whether
// the walk goes on after a failure, and what standard error says of them when the batch stops
// or ends.
#ifndef BATCHWAV_BATCH_H
#define BATCHWAV_BATCH_H

#include "conversion_outcome.h"
#include "hints.h"
#include "run.h"

#include <cstddef>

// Names of the table's entries, seven characters each, its NUL included.
struct name_list {
    char *names;
    std::size_t capacity;
    int count;
};

// Forwards, what became of the WAV files: the ones made where there was none, the ones
// replaced, the ones kept (edits, and the user's own files), by name; how many were unchanged.
struct wav_tally {
    name_list made;
    name_list replaced;
    name_list kept_edits;
    name_list kept_users;
    int unchanged;
};

struct batch_state {
    const run_settings *run;
    int size;             // the walk's entries
    bool keep_going;      // a failure is named and the walk goes on (-k, or a dry run)
    int conversions_done; // recorded so far, the failed ones included
    bool output_created;  // a conversion of this batch created its output
    bool stopped;
    char *failed_names; // seven characters for each name, its NUL included
    std::size_t failed_names_capacity;
    int failures;
    int replaceable; // a dry run's sample files that hold something else, which -f would replace
    hint_memory hints;
    wav_tally wav_files; // forwards
};

// Begins the batch of the walk of `run`, which must stay valid for it. With -k a failure is
// reported and the batch goes on; without it the first failure stops it. A dry run checks the
// files and converts none: it goes on past its failures, its summary says what can be
// converted, and it fails when the folder of the outputs takes no new file.
batch_state batch_begin(const run_settings *run);

// Takes what became of the walk's next entry. A failure is kept, and the hints give theirs; a
// batch that stops says how far it came. A WAV file kept as it is (an edit, or the user's) is
// no failure that stops the walk: it is named at the end. Returns whether the walk goes on.
bool batch_record(batch_state *batch, const conversion_outcome &outcome);

// After the walk: the names of the conversions that failed, when any did and the batch went
// on, and when all did, the first failure's hint again; forwards, when the run replaced or kept
// a WAV file (a dry run: met one there), what became of the WAV files, by name, and what to do
// with the kept ones; for a dry run, a folder that cannot take the outputs, or that all can be
// converted. Returns whether the batch failed, kept a WAV file (or the dry run's folder
// refuses the outputs).
bool batch_sum_up(const batch_state &batch);
// The exit status of the batch, last: 1 when it failed, when `written` is false (the bank's
// commit or the sheet), or when the report was lost, which it says then.
int batch_status(bool failed, bool written);
// Gives back the batch's memory.
void batch_free(batch_state *batch);

#endif
