// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The way back: one WAV file of the table to one headerless signed 8-bit sample file.
#ifndef BATCHWAV_BACK_CONVERSION_H
#define BATCHWAV_BACK_CONVERSION_H

#include "conversion_outcome.h"
#include "entry_files.h"

// Converts <name>.wav of the run's walk entry `walk_index`, found as the forward direction
// finds its sample files (the prefix, or the input folder), into <name>.sap in the working
// directory or the output folder: one signed byte a frame, the frame's channels mixed. An
// existing sample file is replaced only with -f, and then whole or not at all: the outcome
// says where its new file is staged. Prints the same three report lines as the forward
// direction. Returns what became of the entry; the driver decides what follows.
conversion_outcome convert_back(entry_files *entry, int walk_index);

#endif
