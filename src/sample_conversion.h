// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Conversion of one headerless signed 8-bit sample file into an 8-bit PCM WAV file.
#ifndef BATCHWAV_SAMPLE_CONVERSION_H
#define BATCHWAV_SAMPLE_CONVERSION_H

#include "conversion_outcome.h"

#include <cstdint>

// Converts the sample file named by group and item (V<gg>s<ii>.sap, or V<gg><iii>.sap for
// items from 100 up) into <name>.wav in the working directory, or in the output folder. When
// arg_count is 2 or more, the first white-space-delimited token of first_arg is put in front
// of the input path, unless an input folder is set. How every conversion goes (folders, a dry
// run) is set beforehand through conversion_settings.h. Prints three report lines on standard
// output. On failure it prints the message, says why on standard error and removes the WAV
// file if it was left incomplete. Returns what became of the entry; the driver decides what
// follows.
conversion_outcome convert_sample(std::int32_t arg_count, const char *first_arg, std::int32_t group,
                                  std::int32_t item);

#endif
