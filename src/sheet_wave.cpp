// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The sheet's waveforms as inline SVG: each the outline of its columns' lowest and highest
// samples, clipped columns marked red along the edge, in a box as wide as the sound is long on
// the page's one logarithmic scale of length; and that scale drawn for the page's key.

#include "sheet_wave.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>

namespace {

// The column's bar, from its lowest sample to its highest (0 at the top of 256), at least four
// units (a pixel of the box's 64) high, so that silence is a flat line.
void column_bar(const sound_figures &figures, int column, int *top, int *bottom) {
    *top = 127 - figures.column_highest[column];
    *bottom = 128 - figures.column_lowest[column];
    if (*bottom - *top < 4) {
        const int middle = (*top + *bottom) / 2;
        *top = middle < 2 ? 0 : middle - 2;
        *bottom = *top + 4;
    }
}

// A step of the outline: "v<rise>" where it rises or falls (a bar's ends are 0 to 256, so a
// rise is -256 to 256), then the step across, "h1" or "h-1". Each is made once, at compile
// time, and a step is one copy of eight bytes: a page has some 56000 of them.
struct step_text {
    char text[8];
    int length;
};

constexpr int largest_rise = 256;

constexpr step_text make_step(int rise, bool forwards) {
    step_text step{};
    int length = 0;
    if (rise != 0) {
        step.text[length++] = 'v';
        if (rise < 0) {
            step.text[length++] = '-';
            rise = -rise;
        }
        if (rise >= 100) {
            step.text[length++] = static_cast<char>('0' + rise / 100);
        }
        if (rise >= 10) {
            step.text[length++] = static_cast<char>('0' + rise / 10 % 10);
        }
        step.text[length++] = static_cast<char>('0' + rise % 10);
    }
    step.text[length++] = 'h';
    if (!forwards) {
        step.text[length++] = '-';
    }
    step.text[length++] = '1';
    step.length = length;
    return step;
}

struct step_table {
    step_text steps[2 * largest_rise + 1];
};

constexpr step_table make_steps(bool forwards) {
    step_table table{};
    for (int rise = -largest_rise; rise <= largest_rise; ++rise) {
        table.steps[rise + largest_rise] = make_step(rise, forwards);
    }
    return table;
}

constexpr step_table forward_steps = make_steps(true);
constexpr step_table backward_steps = make_steps(false);

char *put_step(char *end, int rise, bool forwards) {
    const step_text &step = (forwards ? forward_steps : backward_steps).steps[rise + largest_rise];
    std::memcpy(end, step.text, sizeof step.text);
    return end + step.length;
}

// The waveform as one outline: the tops of the columns' bars from left to right, then their
// bottoms back, each a step of one column; a bar a column, without gaps.
void append_outline(page_text *page, const sound_figures &figures) {
    // Eight bytes a step, of which the last step's copy may use them all.
    char steps[figure_columns * 8 + 16];
    char *end = steps;
    int top = 0;
    int bottom = 0;
    column_bar(figures, 0, &top, &bottom);
    append_text(page, "<path d=\"M0 ");
    append_number(page, static_cast<unsigned>(top));
    for (int column = 0, last = top; column < figures.columns; ++column) {
        column_bar(figures, column, &top, &bottom);
        end = put_step(end, top - last, true);
        last = top;
    }
    append_bytes(page, steps, static_cast<std::size_t>(end - steps));
    column_bar(figures, figures.columns - 1, &top, &bottom);
    append_text(page, "V");
    append_number(page, static_cast<unsigned>(bottom));
    end = steps;
    for (int column = figures.columns - 1, last = bottom; column >= 0; --column) {
        column_bar(figures, column, &top, &bottom);
        end = put_step(end, bottom - last, false);
        last = bottom;
    }
    append_bytes(page, steps, static_cast<std::size_t>(end - steps));
    append_text(page, "z\"/>");
}

} // namespace

int wave_width(std::uint64_t samples) {
    const double seconds = static_cast<double>(samples) / static_cast<double>(figure_rate);
    if (seconds <= shortest_scaled) {
        return narrowest_wave;
    }
    const long width =
        std::lround(narrowest_wave + wave_per_tenfold * std::log10(seconds / shortest_scaled));
    return width >= widest_wave ? widest_wave : static_cast<int>(width);
}

namespace {

// A number of up to three digits, as put_step puts them.
char *put_number(char *end, int number) {
    if (number >= 100) {
        *end++ = static_cast<char>('0' + number / 100);
    }
    if (number >= 10) {
        *end++ = static_cast<char>('0' + number / 10 % 10);
    }
    *end++ = static_cast<char>('0' + number % 10);
    return end;
}

// A literal's characters, without its terminating null.
template <std::size_t size> char *put_text(char *end, const char (&text)[size]) {
    std::memcpy(end, text, size - 1);
    return end + size - 1;
}

// Red bars along the top and bottom edges over the columns that hold a clipped sample, made in
// one buffer: a sound of noise has a bar every other column.
void append_clips(page_text *page, const sound_figures &figures) {
    if (figures.clipped == 0) {
        return;
    }
    // A bar at most every other column of each edge, each "M<col> 244h<n>v12h-<n>z".
    char bars[(figure_columns / 2 + 1) * 2 * 24 + 32];
    char *end = put_text(bars, "<path class=\"clip\" d=\"");
    for (const bool top : {true, false}) {
        const auto at_edge = [&](int column) {
            return top ? figures.column_highest[column] == 127
                       : figures.column_lowest[column] == -128;
        };
        for (int column = 0; column < figures.columns; ++column) {
            int last = column;
            while (last < figures.columns && at_edge(last)) {
                ++last;
            }
            if (last > column) {
                *end++ = 'M';
                end = put_number(end, column);
                end = top ? put_text(end, " 0h") : put_text(end, " 244h");
                end = put_number(end, last - column);
                end = put_text(end, "v12h-");
                end = put_number(end, last - column);
                *end++ = 'z';
                column = last;
            }
        }
    }
    end = put_text(end, "\"/>");
    append_bytes(page, bars, static_cast<std::size_t>(end - bars));
}

} // namespace

void append_waveform(page_text *page, const sound_figures *figures, const char *svg_class,
                     const char *name) {
    const bool drawn = figures != nullptr && figures->columns > 0;
    append_text(page, "<svg class=\"");
    append_text(page, svg_class);
    append_text(page, "\" width=\"");
    append_number(page,
                  static_cast<unsigned>(wave_width(figures != nullptr ? figures->length : 0)));
    append_text(page, "\" height=\"");
    append_number(page, static_cast<unsigned>(wave_height));
    append_text(page, "\" viewBox=\"0 0 ");
    append_number(page, static_cast<unsigned>(drawn ? figures->columns : 1));
    append_text(page, " 256\" preserveAspectRatio=\"none\" role=\"img\" aria-label=\"waveform of ");
    append_text(page, name);
    append_text(page, "\">");
    if (drawn) {
        append_outline(page, *figures);
        append_clips(page, *figures);
    }
    append_text(page, "</svg>\n");
}

// The scale of length drawn: a bar as wide as a waveform of each tenfold length.
void append_scale(page_text *page) {
    static const char *const lengths[] = {"0.1", "1", "10", "100", "1000"};
    append_text(page, "<svg class=\"scale\" width=\"300\" height=\"72\" role=\"img\" "
                      "aria-label=\"the scale of length: 0.1 s to 1000 s\">");
    int row = 0;
    std::uint64_t samples = figure_rate / 10;
    for (const char *length : lengths) {
        const int width = wave_width(samples);
        samples *= 10;
        append_format(page, "<rect x=\"0\" y=\"%d\" width=\"%d\" height=\"8\"/>", row * 14 + 2,
                      width);
        append_format(page, "<text x=\"%d\" y=\"%d\">%s s</text>", width + 6, row * 14 + 10,
                      length);
        ++row;
    }
    append_text(page, "</svg>\n");
}
