// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The sheet's figures, taken as the copy pass goes, in two short passes over each block while
// it is in the cache: the sum of squares and the clipped samples of the whole block, then the
// lowest and highest sample of each of the waveform's columns in it. Both go sixteen samples a
// step in SSE2 (every x86-64), thirty-two where the processor has AVX2, in integers, with no
// branch for each sample, so that drawing the bank costs little beside copying it. The silence
// at either end needs only a short scan from each end of a column that is not silent.

#include "sheet_figures.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Asking the processor (__builtin_cpu_supports) needs the runtime's __cpu_model, which glibc's
// and MinGW's toolchains give and a musl build with zig's does not: there SSE2 alone.
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) &&       \
    (defined(__GLIBC__) || defined(_WIN32))
#define BATCHWAV_FIGURES_AVX2 1
#include <immintrin.h>
#endif

namespace {

// The sums are taken in runs of at most this many samples, so that a lane's sum of squares
// (at most 128 * 128 a sample) fits 32 bits.
constexpr std::size_t longest_run = 65536;

struct level_sums {
    std::uint64_t squares;
    std::uint64_t clipped;
};

// A column's lowest and highest sample.
struct extremes {
    int lowest;
    int highest;
};

int sample_value(unsigned char byte) {
    return static_cast<int>(byte ^ 0x80U) - 128;
}

bool is_loud(unsigned char byte) {
    const int value = sample_value(byte);
    return value > silence_threshold || value < -silence_threshold;
}

// The levels' sums of `count` samples; with `flip`, each made offset binary (the WAV file's)
// at `flipped` once measured, in the same pass. The same for each of the ways below.
template <bool flip>
level_sums plain_levels(const unsigned char *samples, unsigned char *flipped, std::size_t count) {
    level_sums sums{0, 0};
    for (std::size_t i = 0; i < count; ++i) {
        const int value = sample_value(samples[i]);
        sums.squares += static_cast<std::uint64_t>(value * value);
        sums.clipped += value == 127 || value == -128 ? 1U : 0U;
        if (flip) {
            flipped[i] = static_cast<unsigned char>(samples[i] ^ 0x80U);
        }
    }
    return sums;
}

extremes plain_extremes(const unsigned char *samples, std::size_t count) {
    extremes found{127, -128};
    for (std::size_t i = 0; i < count; ++i) {
        const int value = sample_value(samples[i]);
        found.lowest = value < found.lowest ? value : found.lowest;
        found.highest = value > found.highest ? value : found.highest;
    }
    return found;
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

// Sixteen lanes of offset binary (the sample plus 128, whose byte order is the samples')
// folded into the lowest and the highest: halves, quarters, eighths, sixteenths.
extremes fold_extremes(__m128i lowest, __m128i highest) {
    for (int shift = 8; shift > 0; shift /= 2) {
        lowest = _mm_min_epu8(lowest, shifted_right(lowest, shift));
        highest = _mm_max_epu8(highest, shifted_right(highest, shift));
    }
    return {(_mm_cvtsi128_si32(lowest) & 0xFF) - 128, (_mm_cvtsi128_si32(highest) & 0xFF) - 128};
}

std::uint64_t fold_squares(__m128i squares) {
    squares = _mm_add_epi32(squares, _mm_srli_si128(squares, 8));
    squares = _mm_add_epi32(squares, _mm_srli_si128(squares, 4));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(squares));
}

std::uint64_t fold_counts(__m128i counts) {
    counts = _mm_add_epi64(counts, _mm_srli_si128(counts, 8));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(counts));
}

// A run's whole vectors: each byte sign-extended to 16 bits, squared, and added in pairs to
// 32 bits; the samples at -128 or 127 counted a lane each, added up before the counts wrap.
template <bool flip>
level_sums vector_levels(const unsigned char *samples, unsigned char *flipped, std::size_t steps) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi8(127);
    const __m128i bottom = _mm_set1_epi8(-128);
    __m128i squares = zero;
    __m128i clipped = zero;
    const auto *vectors = reinterpret_cast<const __m128i *>(samples);
    for (std::size_t step = 0; step < steps;) {
        const std::size_t group_end = steps - step < 255 ? steps : step + 255;
        __m128i clipped_bytes = zero;
        for (; step < group_end; ++step) {
            const __m128i bytes = _mm_loadu_si128(vectors + step);
            if (flip) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(flipped) + step,
                                 _mm_xor_si128(bytes, bottom));
            }
            clipped_bytes =
                _mm_sub_epi8(clipped_bytes, _mm_or_si128(_mm_cmpeq_epi8(bytes, top),
                                                         _mm_cmpeq_epi8(bytes, bottom)));
            const __m128i low = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
            const __m128i high = _mm_srai_epi16(_mm_unpackhi_epi8(bytes, bytes), 8);
            squares = _mm_add_epi32(
                squares, _mm_add_epi32(_mm_madd_epi16(low, low), _mm_madd_epi16(high, high)));
        }
        clipped = _mm_add_epi64(clipped, _mm_sad_epu8(clipped_bytes, zero));
    }
    return {fold_squares(squares), fold_counts(clipped)};
}

// The lowest and highest of at least sixteen samples: the last vector is the last sixteen,
// which may overlap the one before it, as taking a sample twice changes neither.
extremes vector_extremes(const unsigned char *samples, std::size_t count) {
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    __m128i lowest = _mm_set1_epi8(static_cast<char>(0xFF));
    __m128i highest = _mm_setzero_si128();
    std::size_t place = 0;
    for (; place + 16 <= count; place += 16) {
        const __m128i offset = _mm_xor_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(samples + place)), flip);
        lowest = _mm_min_epu8(lowest, offset);
        highest = _mm_max_epu8(highest, offset);
    }
    if (place < count) {
        const __m128i offset = _mm_xor_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(samples + count - 16)), flip);
        lowest = _mm_min_epu8(lowest, offset);
        highest = _mm_max_epu8(highest, offset);
    }
    return fold_extremes(lowest, highest);
}
#endif

#if defined(BATCHWAV_FIGURES_AVX2)
// The same, thirty-two samples a step, the halves sign-extended as they are loaded.
template <bool flip>
__attribute__((target("avx2"))) level_sums wide_levels(const unsigned char *samples,
                                                       unsigned char *flipped, std::size_t steps) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i top = _mm256_set1_epi8(127);
    const __m256i bottom = _mm256_set1_epi8(-128);
    __m256i squares = zero;
    __m256i clipped = zero;
    for (std::size_t step = 0; step < steps;) {
        const std::size_t group_end = steps - step < 255 ? steps : step + 255;
        __m256i clipped_bytes = zero;
        for (; step < group_end; ++step) {
            const unsigned char *place = samples + step * 32;
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(place));
            clipped_bytes =
                _mm256_sub_epi8(clipped_bytes, _mm256_or_si256(_mm256_cmpeq_epi8(bytes, top),
                                                               _mm256_cmpeq_epi8(bytes, bottom)));
            const __m256i low =
                _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(place)));
            const __m256i high = _mm256_cvtepi8_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(place + 16)));
            squares = _mm256_add_epi32(squares, _mm256_add_epi32(_mm256_madd_epi16(low, low),
                                                                 _mm256_madd_epi16(high, high)));
            // Stored only once the halves are loaded again above.
            if (flip) {
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(flipped + step * 32),
                                    _mm256_xor_si256(bytes, bottom));
            }
        }
        clipped = _mm256_add_epi64(clipped, _mm256_sad_epu8(clipped_bytes, zero));
    }
    return {fold_squares(_mm_add_epi32(_mm256_castsi256_si128(squares),
                                       _mm256_extracti128_si256(squares, 1))),
            fold_counts(_mm_add_epi64(_mm256_castsi256_si128(clipped),
                                      _mm256_extracti128_si256(clipped, 1)))};
}

// The lowest and highest of at least thirty-two samples, compared as signed bytes.
__attribute__((target("avx2"))) extremes wide_extremes(const unsigned char *samples,
                                                       std::size_t count) {
    __m256i lowest = _mm256_set1_epi8(127);
    __m256i highest = _mm256_set1_epi8(-128);
    std::size_t place = 0;
    for (; place + 32 <= count; place += 32) {
        const __m256i bytes =
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(samples + place));
        lowest = _mm256_min_epi8(lowest, bytes);
        highest = _mm256_max_epi8(highest, bytes);
    }
    if (place < count) {
        const __m256i bytes =
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(samples + count - 32));
        lowest = _mm256_min_epi8(lowest, bytes);
        highest = _mm256_max_epi8(highest, bytes);
    }
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    // Folded by the one instruction that finds the least of eight 16-bit lanes: the lowest in
    // offset binary, the highest as the lowest of its complement.
    const __m128i low = _mm_xor_si128(
        _mm_min_epi8(_mm256_castsi256_si128(lowest), _mm256_extracti128_si256(lowest, 1)), flip);
    const __m128i high = _mm_xor_si128(
        _mm_max_epi8(_mm256_castsi256_si128(highest), _mm256_extracti128_si256(highest, 1)),
        _mm_set1_epi8(127));
    const __m128i zero = _mm_setzero_si128();
    const __m128i least =
        _mm_minpos_epu16(_mm_min_epu16(_mm_unpacklo_epi8(low, zero), _mm_unpackhi_epi8(low, zero)));
    const __m128i most = _mm_minpos_epu16(
        _mm_min_epu16(_mm_unpacklo_epi8(high, zero), _mm_unpackhi_epi8(high, zero)));
    return {(_mm_cvtsi128_si32(least) & 0xFF) - 128, 127 - (_mm_cvtsi128_si32(most) & 0xFF)};
}

bool has_wide_steps() {
    return __builtin_cpu_supports("avx2");
}
#endif

// The sum of squares and the clipped samples of a run of at most longest_run samples.
template <bool flip>
level_sums measure_levels(const sound_figures &figures, const unsigned char *samples,
                          unsigned char *flipped, std::size_t count) {
    std::size_t done = 0;
    level_sums sums{0, 0};
#if !defined(BATCHWAV_FIGURES_AVX2)
    static_cast<void>(figures); // one way only
#endif
#if defined(BATCHWAV_FIGURES_AVX2)
    if (figures.wide_steps) {
        sums = wide_levels<flip>(samples, flipped, count / 32);
        done = count / 32 * 32;
    }
#endif
#if defined(__SSE2__)
    const level_sums vectors =
        vector_levels<flip>(samples + done, flip ? flipped + done : nullptr, (count - done) / 16);
    sums.squares += vectors.squares;
    sums.clipped += vectors.clipped;
    done += (count - done) / 16 * 16;
#endif
    const level_sums rest =
        plain_levels<flip>(samples + done, flip ? flipped + done : nullptr, count - done);
    return {sums.squares + rest.squares, sums.clipped + rest.clipped};
}

extremes measure_extremes(const unsigned char *samples, std::size_t count) {
#if defined(__SSE2__)
    if (count >= 16) {
        return vector_extremes(samples, count);
    }
#endif
    return plain_extremes(samples, count);
}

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

// The silence at either end, in a piece that is not all silence: where the first loud sample
// is, once, and where the last one is.
void find_loud_ends(sound_figures *figures, const unsigned char *samples, std::size_t count) {
    std::size_t first = 0;
    if (figures->loud_end == 0) {
        while (first < count && !is_loud(samples[first])) {
            ++first;
        }
        figures->first_loud = figures->length + first;
    }
    std::size_t end = count;
    while (end > first && !is_loud(samples[end - 1])) {
        --end;
    }
    figures->loud_end = figures->length + end;
}

// One piece, all of it in the column being filled, whose lowest and highest are `found`.
void take_piece(sound_figures *figures, const unsigned char *samples, std::size_t count,
                extremes found) {
    if (found.highest > silence_threshold || found.lowest < -silence_threshold) {
        find_loud_ends(figures, samples, count);
    }
    if (figures->columns > 0) {
        const int column = figures->column;
        const int lowest = figures->column_lowest[column] + 0;
        const int highest = figures->column_highest[column] + 0;
        figures->column_lowest[column] =
            static_cast<signed char>(found.lowest < lowest ? found.lowest : lowest);
        figures->column_highest[column] =
            static_cast<signed char>(found.highest > highest ? found.highest : highest);
    }
    figures->lowest = found.lowest < figures->lowest ? found.lowest : figures->lowest;
    figures->highest = found.highest > figures->highest ? found.highest : figures->highest;
    figures->length += count;
}

} // namespace

void begin_figures(sound_figures *figures, std::uint64_t expected) {
    *figures = {};
    figures->expected = expected;
    figures->lowest = 127;
    figures->highest = -128;
    figures->columns = expected < figure_columns ? static_cast<int>(expected) : figure_columns;
#if defined(BATCHWAV_FIGURES_AVX2)
    figures->wide_steps = has_wide_steps();
#endif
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

namespace {

// How many of the next `count` samples go into the column being filled, once it is the one
// they begin. Samples beyond the count (the file grew) go into the last column.
std::size_t next_piece(sound_figures *figures, std::size_t count) {
    while (figures->column + 1 < figures->columns && figures->length >= figures->column_end) {
        next_column(figures);
    }
    const bool last_column = figures->column + 1 >= figures->columns;
    if (!last_column && figures->column_end - figures->length < count) {
        return static_cast<std::size_t>(figures->column_end - figures->length);
    }
    return count;
}

// The samples cut at the columns' boundaries.
void take_columns(sound_figures *figures, const unsigned char *samples, std::size_t count) {
    while (count > 0) {
        const std::size_t piece = next_piece(figures, count);
        take_piece(figures, samples, piece, measure_extremes(samples, piece));
        samples += piece;
        count -= piece;
    }
}

#if defined(BATCHWAV_FIGURES_AVX2)
// The same, each column's lowest and highest found thirty-two samples a step, in one function
// of AVX2's, so that a column costs no call of its own.
__attribute__((target("avx2"))) void
take_columns_wide(sound_figures *figures, const unsigned char *samples, std::size_t count) {
    while (count > 0) {
        const std::size_t piece = next_piece(figures, count);
        take_piece(figures, samples, piece,
                   piece >= 32 ? wide_extremes(samples, piece) : measure_extremes(samples, piece));
        samples += piece;
        count -= piece;
    }
}
#endif

// The columns' lowest and highest first, from the samples as they are; then the levels, which
// may flip them.
template <bool flip>
void take_all(sound_figures *figures, const unsigned char *samples, unsigned char *flipped,
              std::size_t count) {
#if defined(BATCHWAV_FIGURES_AVX2)
    if (figures->wide_steps) {
        take_columns_wide(figures, samples, count);
    } else {
        take_columns(figures, samples, count);
    }
#else
    take_columns(figures, samples, count);
#endif
    for (std::size_t done = 0; done < count;) {
        const std::size_t size = count - done < longest_run ? count - done : longest_run;
        const level_sums sums =
            measure_levels<flip>(*figures, samples + done, flip ? flipped + done : nullptr, size);
        figures->sum_of_squares += sums.squares;
        figures->clipped += sums.clipped;
        done += size;
    }
}

} // namespace

void take_figures(sound_figures *figures, const unsigned char *samples, std::size_t count) {
    take_all<false>(figures, samples, nullptr, count);
}

void take_figures_flipping(sound_figures *figures, unsigned char *samples, std::size_t count) {
    take_all<true>(figures, samples, samples, count);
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
