// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The sheet (--sheet): sheet.html beside the outputs, a page that draws every sound of the
// batch and plays it. Its figures are taken from the blocks the copy pass has in memory, so no
// file is read again; every call does nothing unless the sheet was asked for.
#ifndef BATCHWAV_SHEET_H
#define BATCHWAV_SHEET_H

#include "conversion_outcome.h"
#include "run.h"
#include "sheet_html.h"

struct sheet_state {
    bool asked;
    bool making_samples; // the way back: the outputs are sample files
    bool dry_run;        // -b -n: the sheet of what the bank would become, the one file written
    const char *sample_folder; // the way back, -o's folder (null: the current directory)
    os_folder outputs;         // the run's open folder of the outputs, where a page in it goes
    // Where the page goes: --sheet's FILE, or sheet.html beside the WAV files it plays (the
    // outputs forwards, the inputs with -b); and its folder, from where its URLs lead (null: the
    // current directory).
    char *page_path;
    char *page_folder;
    const char *wav_folder; // forwards, the WAV files' folder (-o's); null: the current directory
    sheet_card *cards;      // one for each entry of the walk, in its order
    int card_count;
};

// The sheet of `run`: when it is asked for, a card for each entry of the walk, so that those
// it never reaches are shown too. The run's folders must stay valid for the batch.
sheet_state sheet_begin(const run_settings &run);

// What became of an entry, with the figures of its sound: onto the card of its walk index.
void sheet_take_outcome(sheet_state *sheet, const conversion_outcome &outcome);

// Writes the page, when it was asked for, as the outputs are written: a new file beside it,
// renamed onto it. An existing file there that this program did not write is left as it is,
// and standard error says so and how to write the page elsewhere. Returns false when the sheet
// could not be written (said on standard error); true otherwise.
bool sheet_write(const sheet_state &sheet);
// Gives back the sheet's memory.
void sheet_free(sheet_state *sheet);

#endif
