// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The sheet's waveforms, and the one scale of length they are drawn on.
#ifndef BATCHWAV_SHEET_WAVE_H
#define BATCHWAV_SHEET_WAVE_H

#include "sheet_figures.h"
#include "sheet_text.h"

#include <cstdint>

// The page's one scale of length: a waveform is this wide at 0.1 s or less, so many pixels
// wider for each tenfold length, and at most the widest, so that 0.3 s and 240 s both read.
constexpr int narrowest_wave = 40;
constexpr int wave_per_tenfold = 50;
constexpr double shortest_scaled = 0.1; // seconds
constexpr int widest_wave = 240;
constexpr int wave_height = 64;

// The width of the waveform of a sound of `samples`, in pixels.
int wave_width(std::uint64_t samples);

// The waveform of `figures` (null: an empty box, of no sound) as an <svg> of class
// `svg_class`, labelled as the waveform of `name`.
void append_waveform(page_text *page, const sound_figures *figures, const char *svg_class,
                     const char *name);

// The scale of length drawn: a bar as wide as a waveform of each tenfold length.
void append_scale(page_text *page);

#endif
