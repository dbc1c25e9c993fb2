// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// What became of one entry of the table, as its conversion returns it to the driver: done, or
// the failure with every fact the batch and the hints weigh.
#ifndef BATCHWAV_CONVERSION_OUTCOME_H
#define BATCHWAV_CONVERSION_OUTCOME_H

#include "os.h"
#include "path_facts.h"
#include "sheet_figures.h"
#include "wav_reader.h"

#include <cstddef>
#include <cstdint>

// What the way back does with an entry's sample file: makes it where none was, replaces the one
// there, leaves one that holds what it would be given already, or, without -f, refuses to
// replace one that holds something else. A dry run says what the run would do. None: the entry
// got no further, or it is forwards.
enum class sample_fate { none, made, replaced, unchanged, refused };

// Forwards, what became of the WAV file: none (the way back, or no output reached); made where
// there was none; replaced (an existing file brought up to date); unchanged (it held what the
// run writes, or a sound whose way back is exactly the sample file's bytes); or kept as it is,
// being an edit (batchwav's own form, newer than its sample file) or the user's (another form,
// another sound), when -f is not given.
enum class wav_fate { none, made, replaced, unchanged, kept_edit, kept_users };

struct conversion_outcome {
    bool done;
    int walk_index;            // the entry's place in the run's walk
    const char *name;          // the entry's sample name
    const char *input_path;    // the file it reads, as opened
    std::size_t prefix_length; // input_path begins with this many characters of prefix
    path_prefix prefix;        // where that prefix came from
    const char *output_dir;    // -o's folder; null for the current directory
    bool back;                 // the way back: the output is a sample file, not a WAV file
    bool output_opened;        // this entry created or truncated its output file
    wav_fate wav;              // forwards, what became of the WAV file
    // When it failed:
    const char *path;   // the file that failed: input_path or the output's path
    bool output_failed; // path is the output file
    bool counted;       // the failure came after the counting pass
    int error;          // the errno of the failure; 0 when the system gave none
    const char *reason; // what standard error said of it
    // A dry run of the way back without -f met its sample file there already: -f would replace
    // it, and the batch says so once for all of them (its own reason line is left out).
    bool exists_already;
    os_discarded discarded; // what became of the output
    // The way back's new file, holding the old one's bytes, could not be removed (named).
    bool left_behind;
    // When the way back's WAV reader refused the input: what kind of file it is, and with
    // wav_refusal::rate the rate it is at; none and 0 otherwise.
    wav_refusal refusal;
    std::uint32_t refused_rate;
    // The way back's WAV file holds no frames while its sample file, at this path, holds a
    // sound: refused, unless the sample file is emptied too. Null otherwise.
    const char *emptied_over;
    // With a refusal, what the reader knew of the frames (wav_scan's layout), for a command
    // that rewrites the file.
    wav_layout refused_layout;
    // The way back's sample file. Staged: its new file waits in the system layer's slot
    // `staged_slot` (-1: none) to take the place of `staged_target` (the end of a link's
    // chain), `replacing` a file there, which has other names when `other_links`. Or
    // `unchanged`: it held what it would be given already. When the entry failed, `kept` says
    // that its sample file is there, as it was.
    int staged_slot;
    const char *staged_target;
    const char *sample_path; // the output's path, as the report names it
    bool replacing;
    bool other_links;
    bool unchanged;
    bool kept;
    sample_fate sample; // the way back, what became of the sample file
    // A dry run of the way back: the bytes its sample file would take.
    std::uint64_t room_needed;
    // With --sheet, the figures of the sound that the copy took (done entries only), or of a
    // WAV file kept as it is (kept_edit, kept_users) as -b takes it, when `kept_heard` says
    // that -b takes it.
    sound_figures figures;
    bool kept_heard;
    // With --sheet, how the WAV file the sheet plays is made, as the reader found it: the way
    // back's input, or forwards a file kept as it is; zero (no channels) for a WAV file of
    // batchwav's own form.
    wav_layout sound_layout;
};

#endif
