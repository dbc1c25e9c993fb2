// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Whether a WAV file there already is in step with its sample file, as the forward run asks it:
// whether it is in the form batchwav writes itself, and whether its way back (the rule -b
// applies, through wav_reader.h and wav_frames.h) gives exactly the sample file's bytes, in
// which case it holds that sound whatever its form. Both files are open, and read at offsets in
// blocks, so memory stays flat for any size and neither file's position moves.
#ifndef BATCHWAV_SOUND_MATCH_H
#define BATCHWAV_SOUND_MATCH_H

#include "sheet_figures.h"
#include "wav_frames.h"

// Whether the open file of `size` bytes is in batchwav's own form: the canonical 44-byte header
// of 8-bit mono PCM at 22050 Hz whose sizes are those of the file, then the samples, nothing
// else. Returns false with errno set when it cannot be read.
bool read_own_form(int wav, long long size, bool *own_form);

// The sample file a WAV file is held against: open as `descriptor`, of `size` bytes, of which
// the first `known_size` are at `known` already (as its count read them), so that they are not
// read again; `name` is the entry's, which seeds the dither of -b --dither.
struct sample_in_hand {
    int descriptor;
    long long size;
    const unsigned char *known;
    unsigned long long known_size;
    const char *name;
};

// Whether the WAV file open as `wav`, of `wav_size` bytes, taken back as -b takes it (resampled
// at another rate than 22050 Hz, with --dither or without), gives exactly the bytes of
// `sample`: *same is false for a file that -b refuses. Returns false with errno set when a read
// fails.
bool read_sound_match(int wav, long long wav_size, const sample_in_hand &sample, bool *same);

// The sound of the WAV file open as `wav`, of `wav_size` bytes, as -b takes it without dither
// (for the sheet's card of a file kept as it is): its figures, begun afresh, and the layout the
// reader found.
// *heard is false for a file that -b refuses or that ends before its frames do. Returns false
// with errno set when a read fails.
bool read_sound_figures(int wav, long long wav_size, sound_figures *figures, wav_layout *layout,
                        bool *heard);

#endif
