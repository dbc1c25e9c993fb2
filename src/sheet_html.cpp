// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The sheet's page. Everything it shows is in the one file: the style, the waveforms as
// inline SVG, and a few lines of script for keys; the only other files it names are the WAV
// files its audio elements play, by relative URLs, loaded only when played (preload="none").

#include "sheet_html.h"

#include <cmath>
#include <cstring>

namespace {

// Builds one HTML page as text, top to bottom: head and style, summary, key, a section for each
// run of cards with the same group, then the script. compose_sheet drives it and passes a single
// page_text down through the append functions, each of which adds its piece at the end, so the
// order of the calls is the order of the markup. The cards are walked twice, first to count them
// for the summary and then to write them. Both walks judge a card through marks_of, so the summary
// and the cards agree. The class names written by the card functions must match those in
// page_style and page_script.
constexpr const char *page_style =
    "body{font:14px/1.4 system-ui,sans-serif;margin:1em 2em;color:#222;background:#fff}"
    "h1{font-size:1.5em;margin:0 0 .3em}h2{font-size:1.2em;margin:1.2em 0 .4em}"
    "h3{font-size:1em;margin:0 0 .3em}"
    ".cards{display:grid;grid-template-columns:repeat(auto-fill,minmax(250px,1fr));gap:10px}"
    ".card{border:2px solid #ccd;border-radius:6px;padding:8px;background:#fafbfd}"
    ".card:focus{outline:3px solid #48f;outline-offset:1px}"
    ".card.clipped{border-color:#d33}.card.silent,.card.empty{border-color:#c90}"
    ".card.failed{border-color:#900;background:#fee}.card.not-reached{background:#eee;color:#666}"
    ".mark{font-size:.8em;font-weight:normal;padding:0 .4em;border-radius:3px;margin-left:.3em;"
    "color:#fff;background:#777}.mark.clipped{background:#d33}"
    ".mark.silent,.mark.empty{background:#c90}.mark.failed{background:#900}"
    ".wave{display:block;width:200px;height:64px;background:#e8edf4}.wave path{fill:#1a4fa0}"
    "audio{display:block;width:200px;height:32px;margin:6px 0}"
    "dl{display:grid;grid-template-columns:auto 1fr;gap:0 .6em;margin:.4em 0;font-size:.9em}"
    "dt{color:#667}dd{margin:0}.from,.reason{font-size:.85em;margin:.3em 0;overflow-wrap:anywhere}"
    ".summary a{font-weight:bold}";

// Space plays or pauses the focused card's sound; the arrow keys move between the cards.
constexpr const char *page_script =
    "document.addEventListener('keydown',function(event){"
    "var card=document.activeElement;"
    "if(!card||!card.classList||!card.classList.contains('card')){return;}"
    "var cards=Array.prototype.slice.call(document.querySelectorAll('.card'));"
    "var at=cards.indexOf(card);var to=-1;"
    "if(event.key===' '){var audio=card.querySelector('audio');"
    "if(audio){if(audio.paused){audio.play().catch(function(){});}else{audio.pause();}}"
    "event.preventDefault();return;}"
    "if(event.key==='ArrowRight'||event.key==='ArrowDown'){to=at+1;}"
    "if(event.key==='ArrowLeft'||event.key==='ArrowUp'){to=at-1;}"
    "if(to>=0&&to<cards.length){cards[to].focus();event.preventDefault();}"
    "});";

// At most one of these is set for a card: a clipped sample is far above the silence threshold, and
// a sound of no samples counts as empty, not silent.
struct card_marks {
    bool clipped;
    bool silent;
    bool empty;
};

// Works out the marks from the figures, which are read only when the card is done; a failed or
// unreached card has no marks, whatever its figures hold.
card_marks marks_of(const sheet_card &card) {
    if (card.state != card_state::done) {
        return {false, false, false};
    }
    const sound_figures &figures = card.figures;
    return {figures.clipped > 0, figures_silent(figures), figures.length == 0};
}

// Rounded to the millisecond.
std::uint64_t milliseconds(std::uint64_t samples) {
    // Adding half the divisor before dividing rounds to the nearest: 11 samples give 22025 / 22050
    // = 0 ms, 12 give 23025 / 22050 = 1 ms.
    return (samples * 1000 + figure_rate / 2) / figure_rate;
}

// Writes seconds with three decimals by integer arithmetic: 33075 samples are 1500 ms and come out
// as "1.500 s".
void append_seconds(page_text *page, std::uint64_t samples) {
    const std::uint64_t millis = milliseconds(samples);
    append_number(page, millis / 1000);
    // Each digit is taken on its own so that leading zeros stay: 1005 ms ends in ".005 s". The
    // array has no terminating zero, hence append_bytes with its size.
    const char fraction[6] = {'.',
                              static_cast<char>('0' + millis / 100 % 10),
                              static_cast<char>('0' + millis / 10 % 10),
                              static_cast<char>('0' + millis % 10),
                              ' ',
                              's'};
    append_bytes(page, fraction, sizeof fraction);
}

// A level as a fraction of full scale, in dBFS to a tenth; silence is -inf.
void append_dbfs(page_text *page, double level) {
    // The logarithm of 0 is not finite and could not be rounded to a long, so a level of 0 is
    // handled before it.
    if (level <= 0) {
        append_text(page, "-inf dBFS");
        return;
    }
    // 20 * log10 is the level in dB, and ten times that counts tenths: a level of 0.5 gives -60.2,
    // rounded to -60 and written "-6.0 dBFS".
    const long tenths = std::lround(200.0 * std::log10(level));
    const long size = tenths < 0 ? -tenths : tenths;
    // The sign is written apart from the digits because the whole part can be 0: a peak of 127
    // gives -1 tenth, which must read "-0.1", and -1 / 10 alone would lose the minus.
    append_text(page, tenths < 0 ? "-" : "");
    append_number(page, static_cast<unsigned long>(size / 10));
    const char fraction[7] = {'.', static_cast<char>('0' + size % 10), ' ', 'd', 'B', 'F', 'S'};
    append_bytes(page, fraction, sizeof fraction);
}

// The column's bar, from its lowest sample to its highest (0 at the top of 256), at least four
// units (a pixel of the box's 64) high, so that silence is a flat line.
void column_bar(const sound_figures &figures, int column, int *top, int *bottom) {
    *top = 127 - figures.column_highest[column];
    *bottom = 128 - figures.column_lowest[column];
    // For a column of zeros, top is 127 and bottom 128; the middle, 127, widens to 125 and 129.
    // Near the upper edge top stops at 0, so a column held at 127 gets 0 to 4.
    if (*bottom - *top < 4) {
        const int middle = (*top + *bottom) / 2;
        *top = middle < 2 ? 0 : middle - 2;
        *bottom = *top + 4;
    }
}

// A step of the outline: "v<rise>" where it rises or falls (up to three digits, signed), then
// the step across, "h1" or "h-1". Made here rather than by printf: a page has some 56000.
char *put_step(char *end, int rise, bool forwards) {
    // Writes at `end` without a terminating zero. The rise is in SVG's units, where y grows
    // downwards, so a positive one moves down the picture. A rise of -12 going forwards gives
    // "v-12h1"; a rise of 0 leaves out the "v" altogether.
    if (rise != 0) {
        *end++ = 'v';
        if (rise < 0) {
            *end++ = '-';
            rise = -rise;
        }
        // No leading zeros are written, but a zero inside the number is kept: 105 passes both
        // tests and gives 1, 0, 5.
        if (rise >= 100) {
            *end++ = static_cast<char>('0' + rise / 100);
        }
        if (rise >= 10) {
            *end++ = static_cast<char>('0' + rise / 10 % 10);
        }
        *end++ = static_cast<char>('0' + rise % 10);
    }
    *end++ = 'h';
    if (!forwards) {
        *end++ = '-';
    }
    *end++ = '1';
    // The new end goes back to the caller, which must pass it to the next step.
    return end;
}

// The waveform as one outline: the tops of the columns' bars from left to right, then their
// bottoms back, each a step of one column; a bar a column, without gaps.
void append_outline(page_text *page, const sound_figures &figures) {
    // Holds one pass at a time, since `end` is set back to the start between them. A step takes at
    // most 8 characters, as in "v-100h-1", so a pass of 200 columns needs at most 1600.
    char steps[figure_columns * 2 * 7 + 16];
    char *end = steps;
    int top = 0;
    int bottom = 0;
    // Needs at least one column, which append_wave checks before calling.
    column_bar(figures, 0, &top, &bottom);
    append_text(page, "<path d=\"M0 ");
    append_number(page, static_cast<unsigned>(top));
    // `last` starts as the first column's own top, where the path's "M" put the pen, so the first
    // step is only "h1". For tops 10, 20 and bottoms 200, 190 the whole path is "M0
    // 10h1v10h1V190h-1v10h-1z".
    for (int column = 0, last = top; column < figures.columns; ++column) {
        column_bar(figures, column, &top, &bottom);
        end = put_step(end, top - last, true);
        last = top;
    }
    append_bytes(page, steps, static_cast<std::size_t>(end - steps));
    column_bar(figures, figures.columns - 1, &top, &bottom);
    // A capital V is an absolute position, unlike the relative steps: it drops from the last
    // column's top straight to its bottom.
    append_text(page, "V");
    append_number(page, static_cast<unsigned>(bottom));
    end = steps;
    // Runs from the last column to the first. The vertical move comes before the one across, so
    // each bottom is set at the column's right edge and drawn towards its left.
    for (int column = figures.columns - 1, last = bottom; column >= 0; --column) {
        column_bar(figures, column, &top, &bottom);
        end = put_step(end, bottom - last, false);
        last = bottom;
    }
    append_bytes(page, steps, static_cast<std::size_t>(end - steps));
    append_text(page, "z\"/>");
}

void append_wave(page_text *page, const sheet_card &card) {
    const sound_figures &figures = card.figures;
    // A failed or unreached card, or an empty sound, still gets its box, but with no path in it.
    const bool drawn = card.state == card_state::done && figures.columns > 0;
    append_text(page, "<svg class=\"wave\" width=\"200\" height=\"64\" viewBox=\"0 0 ");
    // The view is one unit wide for each column and is stretched to the box, so 50 columns are
    // drawn 4 pixels wide each. An undrawn box gets 1, as a width of 0 is not a usable view.
    append_number(page, static_cast<unsigned>(drawn ? figures.columns : 1));
    append_text(page, " 256\" preserveAspectRatio=\"none\" role=\"img\" aria-label=\"waveform of ");
    append_text(page, card.name);
    append_text(page, "\">");
    if (drawn) {
        append_outline(page, figures);
    }
    append_text(page, "</svg>\n");
}

// `mark` is the class that picks the colour in page_style and `words` what the reader sees; they
// differ for "not-reached". Both are written as they are, without escaping.
void append_mark(page_text *page, const char *mark, const char *words) {
    append_text(page, " <span class=\"mark ");
    append_text(page, mark);
    append_text(page, "\">");
    append_text(page, words);
    append_text(page, "</span>");
}

void append_figures(page_text *page, const sound_figures &figures) {
    append_text(page, "<dl>\n<dt>length</dt><dd>");
    append_number(page, figures.length);
    append_text(page, " samples, ");
    append_seconds(page, figures.length);
    append_text(page, "</dd>\n<dt>peak</dt><dd>");
    // The peak can be 128, from a sample of -128, which gives exactly 1 and so "0.0 dBFS"; no
    // level comes out above that.
    append_dbfs(page, figures_peak(figures) / 128.0);
    append_text(page, "</dd>\n<dt>RMS</dt><dd>");
    append_dbfs(page, figures_rms(figures));
    append_text(page, "</dd>\n<dt>clipped</dt><dd>");
    append_number(page, figures.clipped);
    append_text(page, " samples</dd>\n<dt>silence</dt><dd>");
    // For a silent sound both figures are the whole length, so the start and the end show the same
    // time and must not be added up.
    append_number(page, milliseconds(figures_leading_silence(figures)));
    append_text(page, " ms at start, ");
    append_number(page, milliseconds(figures_trailing_silence(figures)));
    append_text(page, " ms at end</dd>\n</dl>\n");
}

// The audio element plays the WAV file: forwards the one written beside the page, back the
// one the sample file came from.
void append_audio(page_text *page, const sheet_card &card, bool back, const char *page_folder) {
    append_text(page, "<audio controls preload=\"none\" src=\"");
    if (back) {
        append_relative_url(page, page_folder, card.source_path);
    } else {
        append_text(page, card.name);
        append_text(page, ".wav");
    }
    append_text(page, "\"></audio>\n");
}

// The result begins with a space because it is put straight after "card" in the class attribute.
const char *state_class(const sheet_card &card) {
    switch (card.state) {
    case card_state::done:
        return "";
    case card_state::failed:
        return " failed";
    case card_state::not_reached:
        return " not-reached";
    }
    return "";
}

// Writes one card whatever its state: heading with marks, waveform box, then either the audio and
// figures or the reason there are none.
void append_card(page_text *page, const sheet_card &card, bool back, const char *page_folder) {
    const card_marks marks = marks_of(card);
    append_text(page, "<article class=\"card");
    append_text(page, state_class(card));
    append_text(page, marks.clipped ? " clipped" : "");
    append_text(page, marks.silent ? " silent" : "");
    append_text(page, marks.empty ? " empty" : "");
    // The name is the element's id, which the summary's links point to, so names must differ
    // within a page.
    append_text(page, "\" id=\"");
    append_text(page, card.name);
    // Makes the card focusable; the script acts only when the focused element is itself a card.
    append_text(page, "\" tabindex=\"0\"");
    if (card.state == card_state::done) {
        append_text(page, " data-samples=\"");
        append_number(page, card.figures.length);
        append_text(page, "\"");
    }
    append_text(page, ">\n<h3>");
    append_text(page, card.name);
    if (marks.clipped) {
        append_mark(page, "clipped", "clipped");
    }
    if (marks.silent) {
        append_mark(page, "silent", "silent");
    }
    if (marks.empty) {
        append_mark(page, "empty", "empty");
    }
    if (card.state == card_state::failed) {
        append_mark(page, "failed", "failed");
    }
    if (card.state == card_state::not_reached) {
        append_mark(page, "not-reached", "not converted");
    }
    append_text(page, "</h3>\n");
    append_wave(page, card);
    // An empty sound has nothing to play, so it gets no audio element, though its figures and
    // source still follow.
    if (card.state == card_state::done && !marks.empty) {
        append_audio(page, card, back, page_folder);
    }
    if (card.state == card_state::done) {
        append_figures(page, card.figures);
        append_text(page, "<p class=\"from\">from ");
        // Paths and reasons are free text and go through append_escaped, so that characters such
        // as "<" or "&" show as themselves.
        append_escaped(page, card.source_path);
        append_text(page, "</p>\n");
    } else if (card.state == card_state::failed) {
        append_text(page, "<p class=\"reason\">");
        append_escaped(page, card.failed_path);
        append_text(page, ": ");
        append_escaped(page, card.reason);
        append_text(page, "</p>\n");
    } else {
        append_text(page, "<p class=\"reason\">not converted: the batch stopped before it</p>\n");
    }
    append_text(page, "</article>\n");
}

// A count of the summary, linking to the first card it counts when there is one.
void append_count(page_text *page, int count, const char *what, const char *first) {
    // With a count of 0 `first` is null, so it must not reach the format's %s.
    if (count > 0) {
        append_format(page, "<a href=\"#%s\">%d %s</a>", first, count, what);
    } else {
        append_format(page, "0 %s", what);
    }
}

// Must start zeroed: the counts are added to, and each first_ pointer stays null until its count
// leaves 0.
struct sheet_counts {
    int done;
    int clipped;
    int silent;
    int empty;
    int failed;
    int not_reached;
    // The lengths of the done cards only.
    std::uint64_t samples;
    const char *first_clipped;
    const char *first_silent;
    const char *first_empty;
    const char *first_failed;
    const char *first_not_reached;
};

// Adds one card to the totals. The first_ pointers point into the card's own name, so the cards
// must outlive the counts; this is why the card is taken by reference.
void count_card(sheet_counts *counts, const sheet_card &card) {
    const card_marks marks = marks_of(card);
    const auto tally = [&](bool counted, int *count, const char **first) {
        // The increment happens only for a counted card, and its old value is 0 just once, so
        // `first` keeps the earliest card in page order.
        if (counted && (*count)++ == 0) {
            *first = card.name;
        }
    };
    tally(marks.clipped, &counts->clipped, &counts->first_clipped);
    tally(marks.silent, &counts->silent, &counts->first_silent);
    tally(marks.empty, &counts->empty, &counts->first_empty);
    tally(card.state == card_state::failed, &counts->failed, &counts->first_failed);
    tally(card.state == card_state::not_reached, &counts->not_reached, &counts->first_not_reached);
    if (card.state == card_state::done) {
        ++counts->done;
        counts->samples += card.figures.length;
    }
}

void append_summary(page_text *page, const sheet_card *cards, int count, bool back) {
    sheet_counts counts{};
    for (int i = 0; i < count; ++i) {
        count_card(&counts, cards[i]);
    }
    // Clipped, silent and empty cards are among the done ones; done, failed and not reached
    // together make up the count.
    append_format(page, "<p class=\"summary\">%d of %d %s, ", counts.done, count,
                  back ? "sample files made" : "WAV files written");
    append_seconds(page, counts.samples);
    append_text(page, " in all: ");
    append_count(page, counts.clipped, "clipped", counts.first_clipped);
    append_text(page, ", ");
    append_count(page, counts.silent, "silent", counts.first_silent);
    append_text(page, ", ");
    append_count(page, counts.empty, "empty", counts.first_empty);
    append_text(page, "; ");
    append_count(page, counts.failed, "failed", counts.first_failed);
    append_text(page, ", ");
    append_count(page, counts.not_reached, "not converted", counts.first_not_reached);
    append_text(page, ".</p>\n");
}

// Leaves the body open; compose_sheet closes it at the end.
void append_head(page_text *page, int count) {
    append_text(page, "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<meta name=\"generator\" content=\"batchwav " BATCHWAV_VERSION "\">\n"
                      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
    append_format(page, "<title>batchwav: the sheet of %d sounds</title>\n", count);
    append_text(page, "<style>");
    append_text(page, page_style);
    append_text(page, "</style>\n</head>\n<body>\n");
}

// The column limit and the threshold are filled in from the constants, so the explanation follows
// them when they change.
void append_key(page_text *page, bool back) {
    append_format(
        page,
        "<p class=\"key\">Each card draws %s: the lowest and highest sample of each of "
        "up to %d columns. Levels are in dBFS, full scale being 128; clipped samples "
        "are those at -128 or 127; silence is a run of samples of size %d or less. "
        "Tab or the arrow keys move between the cards, space plays the one in focus.</p>\n",
        back ? "the sample file made from a WAV file, and plays that WAV file"
             : "the WAV file written, and plays it",
        figure_columns, silence_threshold);
}

} // namespace

page_text compose_sheet(const sheet_card *cards, int count, bool back, const char *page_folder) {
    page_text page{};
    // Room for the usual page at once: some 2.5 KB a card.
    reserve_page(&page, 8192 + static_cast<std::size_t>(count) * 3072);
    append_head(&page, count);
    append_text(&page, "<header>\n<h1>The sounds of the bank</h1>\n");
    append_summary(&page, cards, count, back);
    append_key(&page, back);
    append_text(&page, "</header>\n<main>\n");
    for (int i = 0; i < count; ++i) {
        // Only neighbours are compared, so cards of a group must stand together. Groups 1, 1, 2
        // give two sections, while 1, 2, 1 would give three, two of them with the same id.
        const bool group_begins = i == 0 || cards[i].group != cards[i - 1].group;
        if (group_begins) {
            append_format(&page,
                          "%s<section aria-labelledby=\"group-V%02d\">\n<h2 id=\"group-V%02d\">"
                          "V%02d</h2>\n<div class=\"cards\">\n",
                          i == 0 ? "" : "</div>\n</section>\n", static_cast<int>(cards[i].group),
                          static_cast<int>(cards[i].group), static_cast<int>(cards[i].group));
        }
        append_card(&page, cards[i], back, page_folder);
    }
    // Each section is closed when the next one begins, so the last is closed here; with no cards
    // none was opened.
    if (count > 0) {
        append_text(&page, "</div>\n</section>\n");
    }
    append_text(&page, "</main>\n<script>");
    append_text(&page, page_script);
    append_text(&page, "</script>\n</body>\n</html>\n");
    return page;
}
