// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The sheet as a page: one self-contained HTML file, a card for each entry of the table in
// its order, grouped by the table's groups, with a summary at the top. It needs no script and
// no network; a small inline script adds keys.
#ifndef BATCHWAV_SHEET_HTML_H
#define BATCHWAV_SHEET_HTML_H

#include "conversion_outcome.h"
#include "sheet_figures.h"
#include "sheet_text.h"

#include <cstdint>

// Kept: forwards, a WAV file there already left as it is (an edit, or the user's own), whose
// card plays it.
enum class card_state { not_reached, done, failed, kept };

// One entry of the table, as the sheet shows it.
struct sheet_card {
    char name[7];
    std::int32_t group;
    card_state state;
    char *source_path; // done, failed or kept: the file read, as opened
    char *failed_path; // failed or kept: the file that failed, or the WAV file kept
    char *reason;      // failed: what standard error said of it
    char *wav_path;    // reached: the WAV file the card plays (forwards the output, back the input)
    sound_figures figures;
    wav_fate kept_as;   // kept: kept_edit or kept_users
    bool heard;         // kept: -b takes the WAV file, and the figures are its sound's
    sample_fate sample; // the way back: what became of the sample file
    wav_layout layout;  // how the WAV file played is made; no channels: batchwav's own form
    // A dry run of the way back, for a sample file that would be replaced (or, without -f,
    // refused), or forwards for a WAV file that would be replaced or is kept: the figures of the
    // one there now, drawn above the new sound.
    bool compared;
    sound_figures present;
    // A dry run forwards: what would become of the WAV file, and whether the figures are the
    // sound the run would write (read from its sample file).
    wav_fate wav;
    bool foreseen;
};

// What the page is about: `back` says that the sounds drawn are sample files, whose WAV files
// are their sources, `dry_run` that they are what a dry run would make, and `page_folder`
// where the page goes (null: the current directory), from where its URLs lead.
struct sheet_about {
    bool back;
    bool dry_run;
    const char *page_folder;
};

// The page for `count` cards. The caller frees the text.
page_text compose_sheet(const sheet_card *cards, int count, const sheet_about &about);

#endif
