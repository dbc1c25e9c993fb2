// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The sheet as a page: one self-contained HTML file, a card for each entry of the table in
// its order, grouped by the table's groups, with a summary at the top. It needs no script and
// no network; a small inline script adds keys.
#ifndef BATCHWAV_SHEET_HTML_H
#define BATCHWAV_SHEET_HTML_H

#include "sheet_figures.h"
#include "sheet_text.h"

#include <cstdint>

enum class card_state { not_reached, done, failed };

// One entry of the table, as the sheet shows it.
struct sheet_card {
    char name[7];
    std::int32_t group;
    card_state state;
    char *source_path; // done or failed: the file read, as opened
    char *failed_path; // failed: the file that failed
    char *reason;      // failed: what standard error said of it
    sound_figures figures;
};

// The page for `count` cards; `back` says that the sounds drawn are sample files, whose WAV
// files are their sources, and `page_folder` where the page goes (null: the current
// directory), from where its URLs lead. The caller frees the text.
page_text compose_sheet(const sheet_card *cards, int count, bool back, const char *page_folder);

#endif
