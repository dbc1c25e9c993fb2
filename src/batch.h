// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The batch: how far the walk over the table has come, the conversions that failed, and what
// standard error says of them when the batch stops or ends.
#ifndef BATCHWAV_BATCH_H
#define BATCHWAV_BATCH_H

#include "hints.h"

// Begins a batch of `size` conversions. With keep_going a failure is reported and the batch
// goes on; without it the first failure ends the process. A dry run checks the files and
// converts none: it goes on past its failures, and its summary says what can be converted.
void batch_begin(int size, bool keep_going_on_failure, bool checking_only = false);

// The next conversion of the table has begun; `sample_name` names it.
void batch_next(const char *sample_name);

// The conversion in hand has failed, and its reason and its WAV file's fate are said. Without
// keep_going this says how far the batch came, gives the hint (and why the report is
// incomplete, when it is) and ends the process with exit status 1; otherwise it gives the hint,
// keeps the name for the summary and returns.
void batch_failed(failure_facts facts);

// After the walk: the names of the conversions that failed, when any did, and when all did,
// the first failure's hint again; then why the report is incomplete, when it is. Returns the
// exit status of the batch: 1 for either.
int batch_end();

#endif
