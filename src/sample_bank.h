// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The bank the way back makes: its new sample files wait, complete, beside the files they are
// to replace, and are put in place together once every entry is ready (or, with -k, every one
// that could be made), with the ending signals held; a batch that stops removes them all, so
// that every old sample file stays as it was and nothing is left behind.
#ifndef BATCHWAV_SAMPLE_BANK_H
#define BATCHWAV_SAMPLE_BANK_H

#include "conversion_outcome.h"
#include "run.h"

#include <cstddef>
#include <cstdint>

struct staged_sample_file {
    char *target;
    char *report_path; // the sample file's path as the report names it
    int slot;
    bool replacing;
    bool other_links;
    bool in_place; // the commit left its new file in place
    char name[7];  // the entry's
};

// Entries' names, in the order of the walk: " V00s01 V00s02 ...", seven characters each.
struct bank_names {
    char *text;
    std::size_t capacity;
    std::size_t length;
    int count;
};

struct sample_bank {
    bool replace_old; // -f: a new file replaces the old one; without it none is ever replaced
    bool dry_run;     // -n: nothing is staged, the fates are what the run would do
    staged_sample_file *staged;
    std::size_t staged_count;
    std::size_t staged_capacity;
    int unchanged;
    char *kept_names; // " V00s01 V00s02 ..."
    std::size_t kept_names_capacity;
    std::size_t kept_names_length;
    // A dry run's: the size of each new file, which takes the folder's blocks whole.
    std::uint64_t *room_sizes;
    std::size_t room_count;
    std::size_t room_capacity;
    // A dry run's: the sample files it would make, replace, and without -f refuse to replace.
    bank_names would_make;
    bank_names would_replace;
    bank_names refused;
};

// The bank of the way back of `run` (empty forwards).
sample_bank bank_begin(const run_settings &run);
// Takes what became of an entry: its new file staged, its sample file unchanged, or, when it
// failed and the batch went on, its name when its sample file is there as it was; a dry run's
// room.
void bank_take(sample_bank *bank, const conversion_outcome &outcome);

// The walk has ended with every entry ready, or with -k: puts each staged file in place, with
// the ending signals held until the summary is written, which names the files replaced. When
// one cannot be, those put in place before it are put back and the rest removed, so that the
// bank is all old; what could not be put back is said, file by file. The report gets each
// staged file's "writing" line, in walk order: ended by "done." when its file is in place, else
// by the write error. Returns whether every one was put in place, and nothing left behind.
// The targets are taken in `outputs`, the run's open folder of the outputs.
bool bank_commit(sample_bank *bank, const os_folder &outputs);
// The batch stopped: removes every staged file (naming any that stays); the report gets no
// line for them, since none was written.
void bank_abandon(sample_bank *bank);
// A dry run: says which sample files the run would make and replace, and, without -f, which
// it would refuse to replace, and how many it would leave unchanged.
void bank_say_would_write(const sample_bank &bank);
// A dry run: says how much room the new files need beside the old ones in `outputs`, named
// `folder` (null for the current directory), in its blocks (each file takes its last one
// whole), and whether it has it. Returns whether it has.
bool bank_say_room(const sample_bank &bank, const os_folder &outputs, const char *folder);
// Gives back the bank's memory.
void bank_free(sample_bank *bank);

#endif
