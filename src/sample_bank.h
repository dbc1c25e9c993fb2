// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The bank the way back makes: its new sample files wait, complete, beside the files they are
// to replace, and are put in place together once every entry is ready (or, with -k, every one
// that could be made), with the ending signals held; a batch that stops removes them all, so
// that every old sample file stays as it was and nothing is left behind.
#ifndef BATCHWAV_SAMPLE_BANK_H
#define BATCHWAV_SAMPLE_BANK_H

#include <cstdint>

// Begins the bank: with `replace` (-f) a new file replaces the old one; without it no file is
// ever replaced.
void bank_begin(bool replace);
// The entry's new file is staged (the system layer's slot) for `target` (the path it is to take,
// the end of a link's chain); `replacing` when a file is there, `other_links` when that file
// has other names.
void bank_stage(const char *target, int slot, bool replacing, bool other_links);
// The entry's sample file holds what it would be given already: it stays as it is.
void bank_unchanged();
// The entry `name` failed and the batch went on; `kept` when its sample file is there, as it
// was.
void bank_failed(const char *name, bool kept);
// A dry run's entry would make a sample file of `bytes` bytes.
void bank_count_room(std::uint64_t bytes);

// The walk has ended with every entry ready, or with -k: puts each staged file in place, with
// the ending signals held until the summary is written. Returns whether every one was.
bool bank_commit();
// The batch stopped: removes every staged file.
void bank_abandon();
// A dry run: says how much room the new files need beside the old ones in `folder` (null for
// the current directory) and whether it has it. Returns whether it has.
bool bank_say_room(const char *folder);

#endif
