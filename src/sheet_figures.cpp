// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The sheet's figures, taken as the copy pass goes. Each block is cut at the waveform's column
// boundaries, and each piece measured in one pass (lowest, highest, sum of squares, clipped
// samples), sixteen samples a step where the processor has the instructions, so that drawing
// the bank costs little beside copying it. The silence at either end needs only a short scan
// from each end of a piece, but where the piece is silent.

#include "sheet_figures.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A piece is measured in runs of at most this many samples, so that its sum of squares
// (at most 128 * 128 a sample) fits 32 bits.
constexpr std::size_t longest_run = 65536;

// Lowest and highest in offset binary (the sample plus 128), where the byte's own order is
// the samples' order.
struct run_figures {
    unsigned lowest;
    unsigned highest;
    std::uint32_t sum_of_squares;
    std::uint32_t clipped;
};

int sample_value(unsigned char byte) {
    return static_cast<int>(byte ^ 0x80U) - 128;
}

bool is_loud(unsigned char byte) {
    const int value = sample_value(byte);
    return value > silence_threshold || value < -silence_threshold;
}

void measure_sample(run_figures *figures, unsigned char byte) {
    const unsigned offset = byte ^ 0x80U;
    const int value = static_cast<int>(offset) - 128;
    figures->lowest = offset < figures->lowest ? offset : figures->lowest;
    figures->highest = offset > figures->highest ? offset : figures->highest;
    figures->sum_of_squares += static_cast<std::uint32_t>(value * value);
    figures->clipped += offset == 0 || offset == 255 ? 1U : 0U;
}

#if defined(__SSE2__)
// The vector moved down by `bytes` bytes (8, 4, 2 or 1): the shift takes a constant.
__m128i shifted_right(__m128i vector, int bytes) {
    switch (bytes) {
    case 8:
        return _mm_srli_si128(vector, 8);
    case 4:
        return _mm_srli_si128(vector, 4);
    case 2:
        return _mm_srli_si128(vector, 2);
    default:
        return _mm_srli_si128(vector, 1);
    }
}

struct vector_figures {
    __m128i lowest; // offset binary, lane by lane
    __m128i highest;
    __m128i squares;       // four sums of 32 bits
    __m128i clipped_bytes; // a count a lane, which wraps after 255 steps
};

// Sixteen samples: all of them for the lowest and highest, only those whose lane `counted`
// sets for the sums (the others a zero, which adds nothing to either).
inline void take_vector(vector_figures *figures, __m128i bytes, __m128i counted) {
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i full = _mm_set1_epi8(static_cast<char>(0xFF));
    const __m128i offset = _mm_xor_si128(bytes, flip);
    figures->lowest = _mm_min_epu8(figures->lowest, offset);
    figures->highest = _mm_max_epu8(figures->highest, offset);
    const __m128i summed = _mm_and_si128(bytes, counted);
    const __m128i summed_offset = _mm_xor_si128(summed, flip);
    const __m128i at_edge = _mm_or_si128(_mm_cmpeq_epi8(summed_offset, _mm_setzero_si128()),
                                         _mm_cmpeq_epi8(summed_offset, full));
    figures->clipped_bytes = _mm_sub_epi8(figures->clipped_bytes, at_edge);
    // Each byte, sign-extended to 16 bits, squared, and added in pairs to 32 bits.
    const __m128i low_half = _mm_srai_epi16(_mm_unpacklo_epi8(summed, summed), 8);
    const __m128i high_half = _mm_srai_epi16(_mm_unpackhi_epi8(summed, summed), 8);
    figures->squares =
        _mm_add_epi32(figures->squares, _mm_add_epi32(_mm_madd_epi16(low_half, low_half),
                                                      _mm_madd_epi16(high_half, high_half)));
}

// The lanes folded into one: halves, quarters, eighths, sixteenths.
run_figures fold_lanes(vector_figures figures, __m128i clipped) {
    for (int shift = 8; shift > 0; shift /= 2) {
        figures.lowest = _mm_min_epu8(figures.lowest, shifted_right(figures.lowest, shift));
        figures.highest = _mm_max_epu8(figures.highest, shifted_right(figures.highest, shift));
    }
    __m128i squares = _mm_add_epi32(figures.squares, _mm_srli_si128(figures.squares, 8));
    squares = _mm_add_epi32(squares, _mm_srli_si128(squares, 4));
    clipped = _mm_add_epi64(clipped, _mm_srli_si128(clipped, 8));
    return {static_cast<unsigned>(_mm_cvtsi128_si32(figures.lowest)) & 0xFFU,
            static_cast<unsigned>(_mm_cvtsi128_si32(figures.highest)) & 0xFFU,
            static_cast<std::uint32_t>(_mm_cvtsi128_si32(squares)),
            static_cast<std::uint32_t>(_mm_cvtsi128_si32(clipped))};
}

// Sixteen samples a step, in the instructions every x86-64 has: the copy pass goes at the
// speed of the disk's cache, and a plain loop (which GCC does not vectorize at -O2) would
// double its time. A run's last
// samples are the last sixteen of it, those before them not counted a second time; a run of
// fewer than sixteen is measured plainly.
run_figures measure_run(const unsigned char *samples, std::size_t count) {
    if (count < 16) {
        run_figures figures{255, 0, 0, 0};
        for (std::size_t i = 0; i < count; ++i) {
            measure_sample(&figures, samples[i]);
        }
        return figures;
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi8(static_cast<char>(0xFF));
    vector_figures figures{full, zero, zero, zero};
    __m128i clipped = zero;
    const auto *vectors = reinterpret_cast<const __m128i *>(samples);
    const std::size_t steps = count / 16;
    for (std::size_t step = 0; step < steps;) {
        // Added up before the byte counts can wrap.
        const std::size_t group_end = steps - step < 255 ? steps : step + 255;
        figures.clipped_bytes = zero;
        for (; step < group_end; ++step) {
            take_vector(&figures, _mm_loadu_si128(vectors + step), full);
        }
        clipped = _mm_add_epi64(clipped, _mm_sad_epu8(figures.clipped_bytes, zero));
    }
    const std::size_t left = count % 16;
    if (left > 0) {
        // Sixteen zeros, then sixteen ones: from `left` on, the last `left` lanes set.
        alignas(16) static const unsigned char lanes[32] = {
            0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
            0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        figures.clipped_bytes = zero;
        take_vector(&figures,
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(samples + count - 16)),
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(lanes + left)));
        clipped = _mm_add_epi64(clipped, _mm_sad_epu8(figures.clipped_bytes, zero));
    }
    return fold_lanes(figures, clipped);
}
#endif

#if !defined(__SSE2__)
run_figures measure_run(const unsigned char *samples, std::size_t count) {
    run_figures figures{255, 0, 0, 0};
    for (std::size_t i = 0; i < count; ++i) {
        measure_sample(&figures, samples[i]);
    }
    return figures;
}
#endif

// The next column begins, and ends at its share of the samples.
void next_column(sound_figures *figures) {
    ++figures->column;
    figures->column_end += figures->column_width;
    figures->spare_taken += figures->column_spare;
    if (figures->spare_taken >= static_cast<std::uint64_t>(figures->columns)) {
        figures->spare_taken -= static_cast<std::uint64_t>(figures->columns);
        ++figures->column_end;
    }
}

// The silence at either end: where the first loud sample is, once, and where the last one is.
void find_loud_ends(sound_figures *figures, const unsigned char *samples, std::size_t count) {
    std::size_t first = 0;
    if (figures->loud_end == 0) {
        while (first < count && !is_loud(samples[first])) {
            ++first;
        }
        if (first == count) {
            return;
        }
        figures->first_loud = figures->length + first;
    }
    std::size_t end = count;
    while (end > first && !is_loud(samples[end - 1])) {
        --end;
    }
    if (end > first) {
        figures->loud_end = figures->length + end;
    }
}

// One piece, all of it in the column being filled.
void take_piece(sound_figures *figures, const unsigned char *samples, std::size_t count) {
    find_loud_ends(figures, samples, count);
    int lowest = figures->columns > 0 ? figures->column_lowest[figures->column] : 127;
    int highest = figures->columns > 0 ? figures->column_highest[figures->column] : -128;
    for (std::size_t done = 0; done < count;) {
        const std::size_t left = count - done;
        const std::size_t size = left < longest_run ? left : longest_run;
        const run_figures run = measure_run(samples + done, size);
        const int run_lowest = static_cast<int>(run.lowest) - 128;
        const int run_highest = static_cast<int>(run.highest) - 128;
        lowest = run_lowest < lowest ? run_lowest : lowest;
        highest = run_highest > highest ? run_highest : highest;
        figures->sum_of_squares += run.sum_of_squares;
        figures->clipped += run.clipped;
        done += size;
    }
    if (figures->columns > 0) {
        figures->column_lowest[figures->column] = static_cast<signed char>(lowest);
        figures->column_highest[figures->column] = static_cast<signed char>(highest);
    }
    figures->lowest = lowest < figures->lowest ? lowest : figures->lowest;
    figures->highest = highest > figures->highest ? highest : figures->highest;
    figures->length += count;
}

} // namespace

void begin_figures(sound_figures *figures, std::uint64_t expected) {
    *figures = {};
    figures->expected = expected;
    figures->lowest = 127;
    figures->highest = -128;
    figures->columns = expected < figure_columns ? static_cast<int>(expected) : figure_columns;
    for (int column = 0; column < figure_columns; ++column) {
        figures->column_lowest[column] = 127;
        figures->column_highest[column] = -128;
    }
    if (figures->columns > 0) {
        const auto columns = static_cast<std::uint64_t>(figures->columns);
        figures->column_width = expected / columns;
        figures->column_spare = expected % columns;
        figures->column = -1;
        next_column(figures);
    }
}

void take_figures(sound_figures *figures, const unsigned char *samples, std::size_t count) {
    while (count > 0) {
        // Samples beyond the count (the file grew) go into the last column.
        const bool last_column = figures->column + 1 >= figures->columns;
        if (!last_column && figures->length >= figures->column_end) {
            next_column(figures);
            continue;
        }
        std::size_t piece = count;
        if (!last_column && figures->column_end - figures->length < piece) {
            piece = static_cast<std::size_t>(figures->column_end - figures->length);
        }
        take_piece(figures, samples, piece);
        samples += piece;
        count -= piece;
    }
}

int figures_peak(const sound_figures &figures) {
    if (figures.length == 0) {
        return 0;
    }
    return figures.highest > -figures.lowest ? figures.highest : -figures.lowest;
}

double figures_rms(const sound_figures &figures) {
    if (figures.length == 0) {
        return 0;
    }
    const double mean_square =
        static_cast<double>(figures.sum_of_squares) / static_cast<double>(figures.length);
    return std::sqrt(mean_square) / 128.0;
}

bool figures_loud(const sound_figures &figures) {
    return figures.clipped == 0 && (figures.highest >= 126 || figures.lowest <= -127);
}

bool figures_silent(const sound_figures &figures) {
    return figures.length > 0 && figures.loud_end == 0;
}

std::uint64_t figures_leading_silence(const sound_figures &figures) {
    return figures.loud_end > 0 ? figures.first_loud : figures.length;
}

std::uint64_t figures_trailing_silence(const sound_figures &figures) {
    return figures.loud_end > 0 ? figures.length - figures.loud_end : figures.length;
}
