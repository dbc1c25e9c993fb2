// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The sheet (--sheet): sheet.html beside the outputs, a page that draws every sound of the
// batch and plays it. Its figures are taken from the blocks the copy pass has in memory, so no
// file is read again; every call but sheet_begin does nothing unless the sheet was asked for.
#ifndef BATCHWAV_SHEET_H
#define BATCHWAV_SHEET_H

#include "conversion_outcome.h"

#include <cstddef>
#include <cstdint>

// The sheet is asked for, for a batch of `entries` entries whose outputs go into `output_dir`
// (null: the current directory), sample files made from WAV files when `back`. The folder
// must stay valid for the batch.
void sheet_begin(int entries, const char *output_dir, bool back);
// The table's next entry, before the walk, so that those it never reaches are shown too.
void sheet_plan_entry(std::int32_t group, std::int32_t item);

// The next `count` samples (two's complement) of the entry being copied, which holds
// `expected` samples in all.
void sheet_take_samples(const unsigned char *samples, std::size_t count, std::uint64_t expected);
// What became of the entry whose samples were taken.
void sheet_take_outcome(const conversion_outcome &outcome);

// Writes sheet.html, when it was asked for, as the outputs are written: a new file beside it,
// renamed onto it. An existing sheet.html that this program did not write is left as it is,
// and standard error says so. Returns false when the sheet could not be written (said on
// standard error); true otherwise.
bool sheet_write();

#endif
