// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// How every conversion of a batch goes, set by the command line before the first one. The paths
// an entry reads and writes are the table's (table.h).
#ifndef BATCHWAV_CONVERSION_SETTINGS_H
#define BATCHWAV_CONVERSION_SETTINGS_H

// Set once, before the first conversion: the folder the inputs are read from, whole (null: the
// prefix says), the folder the outputs go into (null: the working directory), whether a
// conversion only checks its input as the counting pass does and writes nothing, and whether
// an existing output may be replaced where that is asked first. The folders must stay valid
// for the batch.
void set_conversion_options(const char *input_folder, const char *output_folder, bool check_only,
                            bool replace);

#endif
