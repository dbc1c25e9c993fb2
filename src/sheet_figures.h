// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The figures of one sound for the sheet, taken from the blocks of signed samples that the
// copy pass has in memory: its length, level, clipped samples, silence at either end, and the
// lowest and highest sample of each column of its waveform.
#ifndef BATCHWAV_SHEET_FIGURES_H
#define BATCHWAV_SHEET_FIGURES_H

#include <cstddef>
#include <cstdint>

// A waveform is drawn in at most this many columns; a shorter sound gets one a sample.
constexpr int figure_columns = 200;
// A sample whose size is at most this counts as silence (of 128, full scale).
constexpr int silence_threshold = 2;
// The rate every sound of the table plays at.
constexpr std::uint64_t figure_rate = 22050;

struct sound_figures {
    std::uint64_t expected; // the samples it holds, as counted before the copy
    std::uint64_t length;   // the samples taken
    std::uint64_t sum_of_squares;
    std::uint64_t clipped;    // samples at -128 or 127
    std::uint64_t first_loud; // the first sample above the silence threshold, once loud_end > 0
    std::uint64_t loud_end;   // one past the last such sample; 0 while there is none
    int lowest;               // of all samples; 127 while none was taken
    int highest;              // -128 while none was taken
    int columns;              // of the waveform: figure_columns, or fewer for a short sound
    int column;               // the column being filled
    std::uint64_t column_end; // the sample that begins the next column
    // A column is this many samples, and one more for a share of the spare ones: column c ends
    // at (c + 1) * expected / columns, without a division for each.
    std::uint64_t column_width;
    std::uint64_t column_spare; // expected % columns
    std::uint64_t spare_taken;  // of the columns so far, (c + 1) * spare % columns
    bool wide_steps; // the processor takes 32 samples a step (AVX2), as begin_figures asked
    signed char column_lowest[figure_columns];
    signed char column_highest[figure_columns];
};

// Readies `figures` for a sound of `expected` samples.
void begin_figures(sound_figures *figures, std::uint64_t expected);
// Takes the next `count` samples, two's complement in bytes.
void take_figures(sound_figures *figures, const unsigned char *samples, std::size_t count);
// The same, and makes them offset binary (the top bit flipped, as an 8-bit WAV file holds them)
// in the same pass, as the copy does.
void take_figures_flipping(sound_figures *figures, unsigned char *samples, std::size_t count);

// The peak's size, 0 to 128.
int figures_peak(const sound_figures &figures);
// The RMS level as a fraction of full scale (128); 0 for no samples.
double figures_rms(const sound_figures &figures);
// Whether the sound is loud but unclipped: it reaches -127 or 126, a step from full scale,
// and no sample is at -128 or 127.
bool figures_loud(const sound_figures &figures);
// Whether every sample is within the silence threshold (a sound of no samples is not silent,
// but empty).
bool figures_silent(const sound_figures &figures);
// The silence at the start and at the end, in samples; the whole length for a silent sound.
std::uint64_t figures_leading_silence(const sound_figures &figures);
std::uint64_t figures_trailing_silence(const sound_figures &figures);

#endif
