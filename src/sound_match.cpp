// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// A WAV file against a sample file: the header of batchwav's own form, and the way back's
// bytes (way_back.h: resampled at another rate, plain or dithered) against the sample file's, a
// block at a time; or the figures of those bytes.

#include "sound_match.h"

#include "os.h"
#include "wav_reader.h"
#include "way_back.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t own_header_size = 44;

// The way back could not take more frames than this into a sample file (back_conversion.cpp).
constexpr std::uint64_t too_many_frames = (std::uint64_t{1} << 31) - 36;

// Memory, not state: each call fills what it reads. The frames' block holds at least one frame
// of any layout the reader accepts (65535 channels of 8 bytes).
constexpr std::size_t frames_block_size = std::size_t{1024} * 1024;
constexpr std::size_t step_size = std::size_t{64} * 1024;
constexpr std::size_t samples_block_size = step_size;
unsigned char scan_bytes[wav_scan_max_want];
unsigned char frames_block[frames_block_size];
unsigned char sample_bytes[samples_block_size];

std::uint32_t le32(const unsigned char *bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8U |
           static_cast<std::uint32_t>(bytes[2]) << 16U |
           static_cast<std::uint32_t>(bytes[3]) << 24U;
}

// Reads `want` bytes at `offset` into `into`: how many came, or -1 with errno set.
long long read_at(int descriptor, std::uint64_t offset, unsigned char *into, std::size_t want) {
    return os_read_input_at(descriptor, static_cast<long long>(offset), into, want);
}

// The reader judges the file as the way back's scan does; false with errno set when a read
// fails, else whether it accepted the file.
bool scan_wav(int wav, long long wav_size, wav_scan *scan, bool *accepted) {
    wav_step step = wav_scan_begin(scan, static_cast<std::uint64_t>(wav_size));
    while (step == wav_step::need_bytes) {
        const std::size_t want =
            scan->want_size < sizeof scan_bytes ? scan->want_size : sizeof scan_bytes;
        const long long got = read_at(wav, scan->want_offset, scan_bytes, want);
        if (got < 0) {
            return false;
        }
        step = wav_scan_give(scan, scan_bytes, static_cast<std::size_t>(got));
    }
    *accepted = step == wav_step::accepted;
    return true;
}

// What a walk over a file's way back does with its bytes: holds them to a sample file's (the
// plain way back's and the dithered one's, each while it is still the same), or takes them
// into figures.
struct sound_use {
    const sample_in_hand *sample; // null when the figures are taken
    sound_figures *figures;
    std::uint64_t given; // the bytes of the way back so far
    bool whole;          // the file held every frame its header said
};

// The sample file's `count` bytes from the `given`th on, at *expected: those its count read
// already, or read now; *short_read when it holds fewer. Returns false with errno set when it
// cannot be read.
bool read_sample_part(const sample_in_hand &sample, std::uint64_t given, std::size_t count,
                      const unsigned char **expected, bool *short_read) {
    *expected = sample.known + given;
    *short_read = false;
    if (given + count <= sample.known_size) {
        return true;
    }
    const long long got = read_at(sample.descriptor, given, sample_bytes, count);
    if (got < 0) {
        return false;
    }
    *expected = sample_bytes;
    *short_read = got != static_cast<long long>(count);
    return true;
}

// One piece of the way back put to its use; each rounding that differs is dropped. Returns
// false with errno set when the sample file cannot be read.
bool use_piece(sound_use *use, way_back *back, const way_back_piece &piece) {
    if (use->sample == nullptr) {
        take_figures(use->figures, piece.plain, piece.count);
        use->given += piece.count;
        return true;
    }
    for (std::size_t done = 0; done < piece.count && (back->plain || back->dithered);) {
        const std::size_t left = piece.count - done;
        const std::size_t count = left < samples_block_size ? left : samples_block_size;
        const unsigned char *expected = nullptr;
        bool short_read = false;
        if (!read_sample_part(*use->sample, use->given, count, &expected, &short_read)) {
            return false;
        }
        back->plain =
            back->plain && !short_read && std::memcmp(piece.plain + done, expected, count) == 0;
        back->dithered = back->dithered && !short_read &&
                         std::memcmp(piece.dithered + done, expected, count) == 0;
        use->given += count;
        done += count;
    }
    return true;
}

bool still_used(const sound_use &use, const way_back &back) {
    return use.whole && (use.sample == nullptr || back.plain || back.dithered);
}

// The frames of the next step, `full` ones as a rule. While both roundings are held to the
// sample file, the steps start small (*both_frames) and grow: the one that differs (most often
// the dithered one, within its first samples) is dropped before a whole step of mixing and
// dither is spent on it.
std::uint64_t next_step(const sound_use &use, const way_back &back, std::uint64_t full,
                        std::uint64_t *both_frames) {
    if (use.sample == nullptr || !back.plain || !back.dithered || *both_frames >= full) {
        return full;
    }
    const std::uint64_t step = *both_frames;
    *both_frames *= 2;
    return step;
}

// The file's frames a step at a time through the way back, then what the resampler holds,
// each piece put to its use while it still tells something; use->whole is false when the file
// ends before its frames do. Returns false with errno set when a read fails.
bool walk_way_back(int wav, way_back *back, sound_use *use) {
    const wav_layout &layout = back->layout;
    const std::uint64_t frame_bytes = std::uint64_t{layout.channels} * layout.sample_bytes;
    // Steps of some 64 KiB, which stay in the cache from the read to the decoding, and no more
    // frames than the resampler takes at once.
    const std::uint64_t most = back->resampled ? way_back_block : way_back_most;
    std::uint64_t step_frames = step_size / frame_bytes;
    step_frames = step_frames < 1 ? 1 : step_frames > most ? most : step_frames;
    std::uint64_t both_frames = 256;
    std::uint64_t done = 0;
    while (done < layout.frame_count && still_used(*use, *back)) {
        const std::uint64_t step = next_step(*use, *back, step_frames, &both_frames);
        const std::uint64_t left = layout.frame_count - done;
        const auto frames = static_cast<std::size_t>(left < step ? left : step);
        const std::size_t want = frames * static_cast<std::size_t>(frame_bytes);
        const long long got =
            read_at(wav, layout.data_offset + done * frame_bytes, frames_block, want);
        if (got < 0) {
            return false;
        }
        use->whole = got == static_cast<long long>(want);
        std::uint64_t clipped = 0;
        way_back_piece piece{};
        const char *error = nullptr;
        // The resampler fails only for want of memory: the sound is then taken as not known.
        if (use->whole && !way_back_take(back, frames_block, frames, &piece, &clipped, &error)) {
            use->whole = false;
        }
        if (use->whole && !use_piece(use, back, piece)) {
            return false;
        }
        done += frames;
    }
    for (way_back_piece piece{nullptr, nullptr, 1}; piece.count > 0 && still_used(*use, *back);) {
        const char *error = nullptr;
        if (!way_back_finish(back, &piece, &error)) {
            use->whole = false;
        } else if (!use_piece(use, back, piece)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool read_own_form(int wav, long long size, bool *own_form) {
    *own_form = false;
    if (size < static_cast<long long>(own_header_size)) {
        return true;
    }
    unsigned char header[own_header_size];
    const long long got = read_at(wav, 0, header, sizeof header);
    if (got < 0) {
        return false;
    }
    const auto data_size = static_cast<std::uint64_t>(size) - own_header_size;
    // What the fields must be: PCM, mono, 22050 Hz, 22050 bytes a second, frames of 1 byte, of
    // 8 bits.
    static const unsigned char format[] = {'f',  'm',  't', ' ', 16,   0,    0, 0, 1, 0, 1, 0,
                                           0x22, 0x56, 0,   0,   0x22, 0x56, 0, 0, 1, 0, 8, 0};
    *own_form = got == static_cast<long long>(sizeof header) &&
                std::memcmp(header, "RIFF", 4) == 0 && le32(header + 4) == data_size + 36 &&
                std::memcmp(header + 8, "WAVE", 4) == 0 &&
                std::memcmp(header + 12, format, sizeof format) == 0 &&
                std::memcmp(header + 36, "data", 4) == 0 && le32(header + 40) == data_size;
    return true;
}

bool read_sound_match(int wav, long long wav_size, const sample_in_hand &sample, bool *same) {
    *same = false;
    wav_scan scan{};
    bool accepted = false;
    if (!scan_wav(wav, wav_size, &scan, &accepted)) {
        return false;
    }
    const wav_layout &layout = scan.layout;
    // A refused file's layout may hold no rate.
    const std::uint64_t frames = accepted ? way_back_frames(layout) : 0;
    if (!accepted || frames >= too_many_frames ||
        frames != static_cast<std::uint64_t>(sample.size)) {
        return true;
    }
    // Either way back may have made the sample file: with --dither or without. A build without
    // the resampler takes a file at another rate as another sound, as -b refuses it.
    way_back back{};
    const char *error = nullptr;
    if (!way_back_begin(&back, layout, sample.name, true, true, &error)) {
        way_back_end(&back);
        return true;
    }
    sound_use use{&sample, nullptr, 0, true};
    const bool read = walk_way_back(wav, &back, &use);
    way_back_end(&back);
    *same = read && use.whole && (back.plain || back.dithered) && use.given == frames;
    return read;
}

bool read_sound_figures(int wav, long long wav_size, sound_figures *figures, wav_layout *layout,
                        bool *heard) {
    *heard = false;
    wav_scan scan{};
    bool accepted = false;
    if (!scan_wav(wav, wav_size, &scan, &accepted)) {
        return false;
    }
    *layout = scan.layout;
    const std::uint64_t frames = accepted ? way_back_frames(scan.layout) : 0;
    if (!accepted || frames >= too_many_frames) {
        return true;
    }
    way_back back{};
    const char *error = nullptr;
    if (!way_back_begin(&back, scan.layout, "", true, false, &error)) {
        way_back_end(&back);
        return true;
    }
    begin_figures(figures, frames);
    sound_use use{nullptr, figures, 0, true};
    const bool read = walk_way_back(wav, &back, &use);
    way_back_end(&back);
    *heard = read && use.whole;
    return read;
}
