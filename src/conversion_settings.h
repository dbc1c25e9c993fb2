// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// How every conversion of a batch goes, set by the command line before the first one, and the
// input path a conversion reads, for the list of the table's files.
#ifndef BATCHWAV_CONVERSION_SETTINGS_H
#define BATCHWAV_CONVERSION_SETTINGS_H

#include <cstdint>

// Set once, before the first conversion: the folder the inputs are read from, whole (null: the
// prefix says), the folder the outputs go into (null: the working directory), whether a
// conversion only checks its input as the counting pass does and writes nothing, and whether
// an existing output may be replaced where that is asked first. The folders must stay valid
// for the batch.
void set_conversion_options(const char *input_folder, const char *output_folder, bool check_only,
                            bool replace);

// The path a conversion would read for group and item, with `extension` (".sap" or ".wav"),
// for a list; valid until the next call of either.
const char *sample_input_path(std::int32_t arg_count, const char *first_arg, std::int32_t group,
                              std::int32_t item, const char *extension);

#endif
