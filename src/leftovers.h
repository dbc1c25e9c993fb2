// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// What runs of batchwav that ended left in the folders this run writes to: files at the
// program's own temporary names (NAME.batchwav-PID-RANDOM, and NAME.batchwav-PID-RANDOM-old for
// an old file kept), which no run holds any more. Each is named on standard error and removed,
// or, for an old file put aside, put back; a dry run only names them. A file a run still going
// holds is never touched. An old sample file that a run kept while it put the bank in place,
// whose sample file holds that run's new sound (a bank it left mixed), is the user's old sound:
// it stays, named, unless this run is -b -f, which removes it once it has put the whole bank in
// place.
#ifndef BATCHWAV_LEFTOVERS_H
#define BATCHWAV_LEFTOVERS_H

#include "run.h"

#include <cstddef>

struct leftover_sweep {
    // The run's folder of the outputs, in which every path is taken (one not under it, as the
    // inputs' may be, as it is).
    os_folder outputs;
    bool replaces_bank; // -b -f, not a dry run: the bank's old files are replaced anyway
    char **old_copies;  // the old files kept for the end of the commit
    char **old_targets; // the sample file each is the old sound of
    std::size_t count;
    std::size_t capacity;
};

// Looks in the folders of the run's outputs and inputs, and in the folder of `page_path` (the
// sheet's, or null), before anything is written.
leftover_sweep sweep_leftovers(const run_settings &run, const char *page_path);
// The commit is over: with `bank_whole` (every staged file in place, nothing left) the old
// files kept for it are removed, else they stay, named. Frees the sweep.
void end_sweep(leftover_sweep *sweep, bool bank_whole);

#endif
