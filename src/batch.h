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
};

// Begins the batch of the walk of `run`, which must stay valid for it. With -k a failure is
// reported and the batch goes on; without it the first failure stops it. A dry run checks the
// files and converts none: it goes on past its failures, its summary says what can be
// converted, and it fails when the folder of the outputs takes no new file.
batch_state batch_begin(const run_settings *run);

// Takes what became of the walk's next entry. A failure is kept, and the hints give theirs; a
// batch that stops says how far it came. Returns whether the walk goes on.
bool batch_record(batch_state *batch, const conversion_outcome &outcome);

// After the walk: the names of the conversions that failed, when any did and the batch went
// on, and when all did, the first failure's hint again; for a dry run, a folder that cannot
// take the outputs, or that all can be converted. Returns whether the batch failed (or the
// dry run's folder refuses the outputs).
bool batch_sum_up(const batch_state &batch);
// The exit status of the batch, last: 1 when it failed, when `written` is false (the bank's
// commit or the sheet), or when the report was lost, which it says then.
int batch_status(bool failed, bool written);
// Gives back the batch's memory.
void batch_free(batch_state *batch);

#endif
