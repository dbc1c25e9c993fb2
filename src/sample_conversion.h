// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Conversion of one headerless signed 8-bit sample file into an 8-bit PCM WAV file.
#ifndef BATCHWAV_SAMPLE_CONVERSION_H
#define BATCHWAV_SAMPLE_CONVERSION_H

#include "conversion_outcome.h"
#include "entry_files.h"

// Converts the sample file of the run's walk entry `walk_index` (V<gg>s<ii>.sap, or
// V<gg><iii>.sap for items from 100 up, after the run's prefix or in its input folder) into
// <name>.wav in the working directory, or in the output folder; a dry run only checks. Prints
// three report lines on standard output. On failure it prints the message, says why on
// standard error and removes the WAV file if it was left incomplete. Returns what became of
// the entry; the driver decides what follows.
conversion_outcome convert_sample(entry_files *entry, int walk_index);

#endif
