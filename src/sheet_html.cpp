// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The sheet's page. Everything it shows is in the one file: the style, the waveforms as
// inline SVG, each as wide as its sound is long on one logarithmic scale, and the script
// (sheet_script.cpp); the only other files it names are the WAV files its audio elements play,
// by relative URLs, loaded only when played (preload="none"). Each card's marks come from one
// table, which the card's classes, its mark links and the summary's counts all read.

#include "sheet_html.h"

#include "os.h"
#include "sheet_script.h"
#include "sheet_wave.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// A mark a card may carry: its class (on the card and the mark), its words on the card and
// after its count in the summary, which cards carry it, whether it is a mark of the sound (the
// summary's first part) or of what became of the entry, and in which direction the summary
// counts it when no card carries it (compared: with -b, or in a dry run). A new mark is one
// more row.
enum class said_when_none { never, always, back, compared };

struct mark_kind {
    const char *name;
    const char *words;
    const char *counted;
    bool (*carried)(const sheet_card &card);
    bool of_sound;
    said_when_none said;
};

// The card draws a sound: a file converted, a WAV file kept as it is that -b takes, in a dry
// run of the way back one whose sample file would be refused without -f, or in a dry run
// forwards the sound a WAV file would be given.
bool has_sound(const sheet_card &card) {
    return card.state == card_state::done || card.heard || card.foreseen;
}

// What became of the entry's output, in either direction (a dry run: what would).
bool output_became(const sheet_card &card, sample_fate sample, wav_fate wav) {
    return card.sample == sample || card.wav == wav;
}

bool kept_as(const sheet_card &card, wav_fate fate) {
    return card.state == card_state::kept && card.kept_as == fate;
}

constexpr mark_kind mark_kinds[] = {
    {"clipped", "clipped", "clipped",
     [](const sheet_card &card) { return has_sound(card) && card.figures.clipped > 0; }, true,
     said_when_none::always},
    {"loud", "loud", "loud",
     [](const sheet_card &card) { return has_sound(card) && figures_loud(card.figures); }, true,
     said_when_none::always},
    {"silent", "silent", "silent",
     [](const sheet_card &card) { return has_sound(card) && figures_silent(card.figures); }, true,
     said_when_none::always},
    {"empty", "empty", "empty",
     [](const sheet_card &card) { return has_sound(card) && card.figures.length == 0; }, true,
     said_when_none::always},
    {"replaced", "replaced", "replaced",
     [](const sheet_card &card) {
         return output_became(card, sample_fate::replaced, wav_fate::replaced);
     },
     false, said_when_none::compared},
    {"new", "new", "new",
     [](const sheet_card &card) { return output_became(card, sample_fate::made, wav_fate::made); },
     false, said_when_none::compared},
    {"unchanged", "unchanged", "unchanged",
     [](const sheet_card &card) {
         return output_became(card, sample_fate::unchanged, wav_fate::unchanged);
     },
     false, said_when_none::compared},
    {"refused", "refused", "refused",
     [](const sheet_card &card) { return card.sample == sample_fate::refused; }, false,
     said_when_none::back},
    {"edit-kept", "edit kept", "kept as edits",
     [](const sheet_card &card) { return kept_as(card, wav_fate::kept_edit); }, false,
     said_when_none::never},
    {"yours-kept", "yours, kept", "kept as yours",
     [](const sheet_card &card) { return kept_as(card, wav_fate::kept_users); }, false,
     said_when_none::never},
    {"failed", "failed", "failed",
     [](const sheet_card &card) {
         return card.state == card_state::failed && card.sample != sample_fate::refused;
     },
     false, said_when_none::always},
    {"not-reached", "not converted", "not converted",
     [](const sheet_card &card) { return card.state == card_state::not_reached; }, false,
     said_when_none::always},
};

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

// The card's waveform; in a dry run of the way back, for a sample file that would be replaced,
// the sound there now above it, on the same scales of length and level.
void append_wave(page_text *page, const sheet_card &card) {
    if (card.compared) {
        append_text(page, "<div class=\"now\"><p>now: ");
        append_seconds(page, card.present.length);
        append_text(page, ", peak ");
        append_dbfs(page, figures_peak(card.present) / 128.0);
        append_text(page, "</p>\n");
        // Forwards the card plays the file there now, and its line moves across this one.
        append_waveform(page, &card.present,
                        card.wav != wav_fate::none ? "wave-now played" : "wave-now", card.name);
        append_text(page, "<p>would be: ");
        append_seconds(page, card.figures.length);
        append_text(page, ", peak ");
        append_dbfs(page, figures_peak(card.figures) / 128.0);
        append_text(page, "</p></div>\n");
    }
    append_waveform(page, has_sound(card) ? &card.figures : nullptr, "wave", card.name);
}

// What the page is made of and where it goes.
struct page_context {
    const sheet_card *cards;
    int count;
    bool back;
    bool dry_run;
    const char *page_folder;
    const char *current; // the current directory, from where relative paths lead; null: unknown
};

// The next card after `index` that carries `mark`, round to the first; -1 when no other does.
int next_of_kind(const page_context &context, int index, const mark_kind &mark) {
    for (int step = 1; step < context.count; ++step) {
        const int other = (index + step) % context.count;
        if (mark.carried(context.cards[other])) {
            return other;
        }
    }
    return -1;
}

// The mark on the card, a link to the next card that carries it.
void append_mark(page_text *page, const page_context &context, int index, const mark_kind &mark) {
    const int next = next_of_kind(context, index, mark);
    if (next < 0) {
        append_text(page, " <span class=\"mark ");
        append_text(page, mark.name);
        append_text(page, "\">");
        append_text(page, mark.words);
        append_text(page, "</span>");
        return;
    }
    append_text(page, " <a class=\"mark ");
    append_text(page, mark.name);
    append_text(page, "\" href=\"#");
    append_text(page, context.cards[next].name);
    append_text(page, "\" title=\"the next card marked ");
    append_text(page, mark.words);
    append_text(page, "\">");
    append_text(page, mark.words);
    append_text(page, "</a>");
}

void append_figures(page_text *page, const sound_figures &figures) {
    append_text(page, "<dl>\n<dt>length</dt><dd>");
    append_number(page, figures.length);
    append_text(page, " samples, ");
    append_seconds(page, figures.length);
    append_text(page, "</dd>\n<dt>peak</dt><dd>");
    append_dbfs(page, figures_peak(figures) / 128.0);
    append_text(page, "</dd>\n<dt>RMS</dt><dd>");
    append_dbfs(page, figures_rms(figures));
    append_text(page, "</dd>\n<dt>clipped</dt><dd>");
    append_number(page, figures.clipped);
    append_text(page, " samples</dd>\n<dt>silence</dt><dd>");
    if (figures_silent(figures)) {
        append_text(page, "silent throughout</dd>\n</dl>\n");
        return;
    }
    append_number(page, milliseconds(figures_leading_silence(figures)));
    append_text(page, " ms at start, ");
    append_number(page, milliseconds(figures_trailing_silence(figures)));
    append_text(page, " ms at end</dd>\n</dl>\n");
}

// Why browsers do not play a WAV file of this layout, which the reader takes: Chromium refuses
// 64-bit floats and more than 32 channels (MEDIA_ERR_SRC_NOT_SUPPORTED); null when they play it,
// as they play batchwav's own form (no layout).
const char *unplayable_reason(const wav_layout &layout) {
    if (layout.kind == wav_sample_kind::ieee_float && layout.sample_bytes == 8) {
        return "Browsers do not play this WAV file's 64-bit float samples; batchwav reads them.";
    }
    if (layout.channels > 32) {
        return "Chromium does not play a WAV file of more than 32 channels; batchwav reads it.";
    }
    return nullptr;
}

// The audio element plays the WAV file: forwards the one written (or kept as it is), back the
// one the sample file came from, by a URL relative to the page. One that browsers refuse is said to
// be so.
void append_audio(page_text *page, const sheet_card &card, const page_context &context) {
    const char *unplayable = unplayable_reason(card.layout);
    if (unplayable != nullptr) {
        append_format(page, "<p class=\"unplayable\">%s</p>\n", unplayable);
        return;
    }
    append_text(page, "<audio controls preload=\"none\"");
    if (card.wav != wav_fate::none && card.compared) {
        // Not the length the card sorts by: the sound there now, which it plays.
        append_text(page, " data-samples=\"");
        append_number(page, card.present.length);
        append_text(page, "\"");
    }
    append_text(page, " src=\"");
    append_relative_path(page, context.page_folder, context.current, card.wav_path, path_form::url);
    append_text(page, "\"></audio>\n");
}

// A dry run forwards writes no WAV file to play: the card plays the one there now, which holds
// the new sound when it is unchanged, and says so of one that is to be made.
void append_present_audio(page_text *page, const sheet_card &card, const page_context &context) {
    if (card.wav == wav_fate::made) {
        append_text(page, "<p class=\"unheard\">No WAV file yet: the run without -n makes it, "
                          "and this page then plays it.</p>\n");
        return;
    }
    const bool present = card.compared || card.wav == wav_fate::unchanged;
    const std::uint64_t length = card.compared ? card.present.length : card.figures.length;
    if (present && length > 0) {
        append_audio(page, card, context);
    }
}

// What a WAV file kept as it is is, and what to do about it.
void append_kept(page_text *page, const sheet_card &card, const page_context &context) {
    append_text(page, "<p class=\"kept\">");
    append_relative_path(page, context.page_folder, context.current, card.failed_path,
                         path_form::shown);
    if (card.kept_as == wav_fate::kept_edit) {
        append_text(page, " was changed after ");
        append_relative_path(page, context.page_folder, context.current, card.source_path,
                             path_form::shown);
        append_text(page, " was (an edit?), and is left as it is");
    } else {
        append_text(page, " is in another form than batchwav writes, with another sound than ");
        append_relative_path(page, context.page_folder, context.current, card.source_path,
                             path_form::shown);
        append_text(page, "'s, and is left as it is");
    }
    append_text(page, card.heard ? ". <code>batchwav -b</code> takes it back into its sample file;"
                                 : ". <code>batchwav -b</code> does not read it as a WAV file;");
    append_text(page, " <code>-f</code> replaces it with the sample file's sound.</p>\n");
}

// The figures the script sorts by: the length in samples, the peak's size of 128 and the RMS
// level in ten-thousandths of full scale.
void append_sort_keys(page_text *page, const sound_figures &figures) {
    append_text(page, " data-samples=\"");
    append_number(page, figures.length);
    append_text(page, "\" data-peak=\"");
    append_number(page, static_cast<unsigned>(figures_peak(figures)));
    append_text(page, "\" data-rms=\"");
    append_number(page, static_cast<unsigned long>(std::lround(figures_rms(figures) * 10000)));
    append_text(page, "\"");
}

void append_card(page_text *page, const page_context &context, int index) {
    const sheet_card &card = context.cards[index];
    append_text(page, "<article class=\"card");
    for (const mark_kind &mark : mark_kinds) {
        if (mark.carried(card)) {
            append_text(page, " ");
            append_text(page, mark.name);
        }
    }
    append_text(page, "\" id=\"");
    append_text(page, card.name);
    append_text(page, "\" tabindex=\"0\"");
    if (has_sound(card)) {
        append_sort_keys(page, card.figures);
    }
    append_text(page, ">\n<h3>");
    append_text(page, card.name);
    for (const mark_kind &mark : mark_kinds) {
        if (mark.carried(card)) {
            append_mark(page, context, index, mark);
        }
    }
    append_text(page, "</h3>\n");
    append_wave(page, card);
    if (card.wav != wav_fate::none) {
        append_present_audio(page, card, context);
    } else if (has_sound(card) && card.figures.length > 0) {
        append_audio(page, card, context);
    }
    if (card.state == card_state::kept) {
        if (card.heard || card.foreseen) {
            append_figures(page, card.figures);
        }
        append_kept(page, card, context);
    } else if (card.state == card_state::done) {
        append_figures(page, card.figures);
        append_text(page, "<p class=\"from\">from ");
        append_relative_path(page, context.page_folder, context.current, card.source_path,
                             path_form::shown);
        append_text(page, "</p>\n");
    } else if (card.state == card_state::failed) {
        if (card.heard) {
            append_figures(page, card.figures);
        }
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

constexpr std::size_t mark_count = sizeof mark_kinds / sizeof mark_kinds[0];

// The summary's counts of the marks of one part: each a link to the first card it counts
// (which the script makes the filter's button), a count of none in plain words.
void append_counts(page_text *page, const page_context &context, bool of_sound, const int *counts,
                   const int *firsts) {
    const char *separator = "";
    for (std::size_t kind = 0; kind < mark_count; ++kind) {
        const mark_kind &mark = mark_kinds[kind];
        const bool said =
            mark.said == said_when_none::always ||
            (mark.said == said_when_none::back && context.back) ||
            (mark.said == said_when_none::compared && (context.back || context.dry_run));
        if (mark.of_sound != of_sound || (counts[kind] == 0 && !said)) {
            continue;
        }
        append_text(page, separator);
        separator = ", ";
        if (counts[kind] == 0) {
            append_format(page, "0 %s", mark.counted);
        } else {
            append_format(page, "<a class=\"count\" href=\"#%s\" data-mark=\"%s\">%d %s</a>",
                          context.cards[firsts[kind]].name, mark.name, counts[kind], mark.counted);
        }
    }
}

void append_summary(page_text *page, const page_context &context) {
    int counts[mark_count] = {};
    int firsts[mark_count] = {};
    int done = 0;
    std::uint64_t samples = 0;
    for (int i = 0; i < context.count; ++i) {
        const sheet_card &card = context.cards[i];
        for (std::size_t kind = 0; kind < mark_count; ++kind) {
            if (mark_kinds[kind].carried(card) && counts[kind]++ == 0) {
                firsts[kind] = i;
            }
        }
        if (card.state == card_state::done) {
            ++done;
            samples += card.figures.length;
        }
    }
    append_format(page, "<p class=\"summary\">%d of %d %s %s, ", done, context.count,
                  context.back ? "sample files" : "WAV files",
                  context.dry_run ? "would be written (a dry run: none was)"
                  : context.back  ? "made"
                                  : "written");
    append_seconds(page, samples);
    append_text(page, " in all: ");
    append_counts(page, context, true, counts, firsts);
    append_text(page, "; ");
    append_counts(page, context, false, counts, firsts);
    append_text(page, ".</p>\n");
}

void append_head(page_text *page, int count) {
    append_text(page, "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<meta name=\"generator\" content=\"batchwav " BATCHWAV_VERSION "\">\n"
                      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
    append_format(page, "<title>batchwav: the sheet of %d sounds</title>\n", count);
    append_text(page, "<style>");
    append_text(page, sheet_style);
    append_text(page, "</style>\n</head>\n<body>\n");
}

// What the page shows, then, hidden until the script shows them, what only the script does.
void append_key(page_text *page, const page_context &context) {
    append_format(page,
                  "<p class=\"key\">Each card draws %s: the lowest and highest sample of each of "
                  "up to %d columns, in a box as wide as the sound is long, on one logarithmic "
                  "scale for the page: %d px for %.1f s or less, %d px more for each tenfold "
                  "length, up to %d px.</p>\n",
                  !context.back && context.dry_run
                      ? "the WAV file a sample file would make, and plays the WAV file there now "
                        "(a dry run writes none); above the sound of one that would be replaced, "
                        "or is kept, the sound there now, on the same scale"
                  : !context.back   ? "the WAV file written, and plays it"
                  : context.dry_run ? "the sample file a WAV file would make, and plays that WAV "
                                      "file; above the sound of one that would be replaced, the "
                                      "sound there now, on the same scale"
                                    : "the sample file made from a WAV file, and plays that WAV "
                                      "file",
                  figure_columns, narrowest_wave, shortest_scaled, wave_per_tenfold, widest_wave);
    append_scale(page);
    append_format(page,
                  "<p class=\"key\">Levels are in dBFS, full scale being 128. Clipped samples "
                  "are those at -128 or 127, marked red along the waveform's edge; a loud sound "
                  "reaches -127 or 126, a step from full scale, and clips none; silence is a "
                  "run of samples of size %d or less. Each mark leads to the next card of its "
                  "kind.</p>\n",
                  silence_threshold);
    append_text(page,
                "<p class=\"key\" data-script hidden>A click on a waveform or a card's name "
                "plays its sound, and another click pauses it; one sound plays at a time. A "
                "count above shows only the cards it counts, and again all of them. Tab or the "
                "arrow keys move between the cards, space plays the one in focus.</p>\n"
                "<div class=\"tools\" data-script hidden>Sort by "
                "<button type=\"button\" data-sort=\"table\" aria-pressed=\"true\">table "
                "order</button><button type=\"button\" data-sort=\"samples\" "
                "aria-pressed=\"false\">length</button><button type=\"button\" "
                "data-sort=\"peak\" aria-pressed=\"false\">peak</button><button type=\"button\" "
                "data-sort=\"rms\" aria-pressed=\"false\">RMS</button> "
                "<button type=\"button\" data-show=\"all\">show all</button></div>\n");
}

} // namespace

page_text compose_sheet(const sheet_card *cards, int count, const sheet_about &about) {
    char *current = os_current_directory();
    const page_context context{cards, count, about.back, about.dry_run, about.page_folder, current};
    page_text page{};
    // Room for the page at once, so that it is never copied as it grows: the head, style and
    // script some 10 KB, a card at most some 4 KB (a waveform of noise, every step of its
    // outline a rise of up to three digits).
    reserve_page(&page, 16384 + static_cast<std::size_t>(count) * 4096);
    append_head(&page, count);
    append_text(&page, "<header>\n<h1>The sounds of the bank</h1>\n");
    append_summary(&page, context);
    append_key(&page, context);
    append_text(&page, "</header>\n<main>\n");
    for (int i = 0; i < count; ++i) {
        const bool group_begins = i == 0 || cards[i].group != cards[i - 1].group;
        if (group_begins) {
            append_format(&page,
                          "%s<section aria-labelledby=\"group-V%02d\">\n<h2 id=\"group-V%02d\">"
                          "V%02d</h2>\n<div class=\"cards\">\n",
                          i == 0 ? "" : "</div>\n</section>\n", static_cast<int>(cards[i].group),
                          static_cast<int>(cards[i].group), static_cast<int>(cards[i].group));
        }
        append_card(&page, context, i);
    }
    if (count > 0) {
        append_text(&page, "</div>\n</section>\n");
    }
    append_text(&page, "</main>\n<script>");
    append_text(&page, sheet_script);
    append_text(&page, "</script>\n</body>\n</html>\n");
    std::free(current);
    return page;
}
