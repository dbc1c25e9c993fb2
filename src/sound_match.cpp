// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// A WAV file against a sample file: the header of batchwav's own form, and the way back's
// frames against the sample file's bytes, a block at a time.

#include "sound_match.h"

#include "os.h"
#include "wav_reader.h"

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
unsigned char decoded[samples_block_size];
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

// The frames, decoded a block at a time, against the sample file's bytes; a file that ends
// before its frames do holds no such sound.
bool compare_frames(int wav, const wav_layout &layout, const sample_in_hand &sample, bool *same) {
    const std::uint64_t frame_bytes = std::uint64_t{layout.channels} * layout.sample_bytes;
    // Steps of some 64 KiB, which stay in the cache from the read to the decoding.
    std::uint64_t step_frames = step_size / frame_bytes;
    step_frames = step_frames > 0 ? step_frames : 1;
    std::uint64_t done = 0;
    *same = true;
    while (done < layout.frame_count && *same) {
        const std::uint64_t left = layout.frame_count - done;
        const auto frames = static_cast<std::size_t>(left < step_frames ? left : step_frames);
        const std::size_t want = frames * static_cast<std::size_t>(frame_bytes);
        const long long got =
            read_at(wav, layout.data_offset + done * frame_bytes, frames_block, want);
        if (got < 0) {
            return false;
        }
        const unsigned char *expected = sample.known + done;
        long long got_samples = static_cast<long long>(frames);
        if (done + frames > sample.known_size) {
            expected = sample_bytes;
            got_samples = read_at(sample.descriptor, done, sample_bytes, frames);
        }
        if (got_samples < 0) {
            return false;
        }
        if (got != static_cast<long long>(want) || got_samples != static_cast<long long>(frames)) {
            *same = false;
            break;
        }
        std::uint64_t clipped = 0;
        wav_decode_frames(layout, frames_block, frames, decoded, &clipped);
        *same = std::memcmp(decoded, expected, frames) == 0;
        done += frames;
    }
    return true;
}

// The frames decoded a block at a time into the figures; *whole is false when the file ends
// before its frames do.
bool take_frames(int wav, const wav_layout &layout, sound_figures *figures, bool *whole) {
    const std::uint64_t frame_bytes = std::uint64_t{layout.channels} * layout.sample_bytes;
    std::uint64_t step_frames = step_size / frame_bytes;
    step_frames = step_frames > 0 ? step_frames : 1;
    std::uint64_t done = 0;
    *whole = true;
    while (done < layout.frame_count) {
        const std::uint64_t left = layout.frame_count - done;
        const auto frames = static_cast<std::size_t>(left < step_frames ? left : step_frames);
        const std::size_t want = frames * static_cast<std::size_t>(frame_bytes);
        const long long got =
            read_at(wav, layout.data_offset + done * frame_bytes, frames_block, want);
        if (got < 0) {
            return false;
        }
        if (got != static_cast<long long>(want)) {
            *whole = false;
            return true;
        }
        std::uint64_t clipped = 0;
        wav_decode_frames(layout, frames_block, frames, decoded, &clipped);
        take_figures(figures, decoded, frames);
        done += frames;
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
    // A file at another rate goes back through the resampler, whose sound is no sample file's
    // byte for byte: it is taken as another sound.
    if (!accepted || layout.sample_rate != wav_wanted_rate ||
        layout.frame_count >= too_many_frames ||
        layout.frame_count != static_cast<std::uint64_t>(sample.size)) {
        return true;
    }
    return compare_frames(wav, layout, sample, same);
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
    if (!accepted || scan.layout.frame_count >= too_many_frames) {
        return true;
    }
    begin_figures(figures, scan.layout.frame_count);
    return take_frames(wav, scan.layout, figures, heard);
}
