// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// What to try next, for a person whose conversion failed: hints on standard error that look at
// the failed path and what the system said of it; and the warnings about what was given.
#ifndef BATCHWAV_HINTS_H
#define BATCHWAV_HINTS_H

#include <cstddef>

// What is known of a failed conversion when its hint is chosen.
struct failure_facts {
    const char *path;          // the file that failed: the sample file or the WAV file
    const char *input_path;    // the sample file's path, as opened
    std::size_t prefix_length; // input_path begins with this many characters of prefix
    const char *argument;      // the argument the prefix was taken from; null when none
    bool input_dir;            // the prefix is -i's folder, whole, with its separator
    const char *output_dir;    // -o's folder; null for the current directory
    int error;                 // the errno of the failure; 0 when it had none
    bool input_counted;        // the failure came after the counting pass
    bool wav_created;          // a WAV file of this batch was created before
    bool first_entry;          // the conversion is the table's first
    bool first_failure;        // no conversion of the batch has failed before
    bool stops_batch;          // the batch ends at this failure (no -k or -n)
};

// Writes what to try next: what the system said about this file (another program has it open,
// it is read-only), for any failure; that the folder of the WAV files cannot be written, once;
// for the first failure of the batch only, a prefix that no path can hold, or the mistakes
// that a first sample file not found most often means; and, when the batch stops at a sample
// file after converting some, that -k would convert the rest.
void print_hint(const failure_facts &facts);

// Writes once more the hint given after the batch's first failure, if there was one: for the
// end of a run in which every file failed, whose first hint is far above.
void print_first_hint_again();

// Warns that the sample file at `path` begins as a WAV file does (RIFF, then WAVE at byte 8):
// it is converted as raw samples all the same.
void print_wav_warning(const char *path);

#endif
