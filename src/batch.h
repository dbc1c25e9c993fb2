// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The batch: how far the walk over the table has come, the conversions that failed, whether
// the walk goes on after a failure, and what standard error says of them when the batch stops
// or ends.
#ifndef BATCHWAV_BATCH_H
#define BATCHWAV_BATCH_H

#include "conversion_outcome.h"

// Begins a batch of `size` conversions. With keep_going a failure is reported and the batch
// goes on; without it the first failure stops it. A dry run checks the files and converts
// none: it goes on past its failures, its summary says what can be converted, and it fails
// when the folder of the WAV files (`output_dir`, null for the current one) takes no new file.
// `output_dir` is -o's folder (null for the current directory), where a dry run checks that the
// outputs could be made; `writing_samples` says that they are sample files (-b), not WAV files.
void batch_begin(int size, bool keep_going_on_failure, bool checking_only, const char *output_dir,
                 bool writing_samples);

// For a dry run of the way back without -f: how many of the table's sample files are there
// already, in the folder of the outputs, which -f would replace; said once, before the walk, in
// place of a reason for each.
void batch_say_existing_samples();

// Takes what became of the next conversion of the table. A failure is kept, and the hints
// give theirs; a batch that stops says how far it came. Returns whether the walk goes on.
bool batch_record(const conversion_outcome &outcome);

// After the walk: the names of the conversions that failed, when any did and the batch went
// on, and when all did, the first failure's hint again; for a dry run, a folder that cannot
// take the WAV files; then why the report is incomplete, when it is. Returns the exit status of the
// batch: 1 for any of these.
int batch_end();

#endif
