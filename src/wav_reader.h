// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The RIFF WAVE reader of the way back: it judges a WAV file and turns its frames into signed
// 8-bit samples. It parses bytes it is given and calls nothing of the system, so that any
// input can be fed to it (the fuzz target does). It never holds the file: it names the bytes it
// wants next, the caller reads them and gives them back, so memory stays flat for any size and
// the chunks may come in any order.
#ifndef BATCHWAV_WAV_READER_H
#define BATCHWAV_WAV_READER_H

#include <cstddef>
#include <cstdint>

// The most bytes the reader asks for in one step: a buffer of this size always does.
constexpr std::size_t wav_scan_max_want = 4096;
// The only rate the way back takes: that of the sample files.
constexpr std::uint32_t wav_wanted_rate = 22050;

// What the reader found in an accepted file.
enum class wav_sample_kind { unsigned_int, signed_int, ieee_float };
struct wav_layout {
    wav_sample_kind kind;   // 8-bit PCM is unsigned_int; 16/24/32-bit PCM signed_int; float 32/64
    std::uint32_t channels; // 1 and up
    std::uint32_t sample_bytes; // container size of one sample: 1, 2, 3, 4 or 8
    std::uint32_t sample_rate;  // always wav_wanted_rate: another rate is refused
    std::uint64_t data_offset;  // where the first frame starts in the file
    std::uint64_t frame_count;  // whole frames in the data chunk
    bool last_frame_cut;        // the data chunk ends inside a frame (that frame is dropped)
};

enum class wav_step { need_bytes, accepted, refused };

// Where the scan stands; the caller treats everything but the first four fields as private.
struct wav_scan {
    std::uint64_t want_offset; // with need_bytes: read from here
    std::size_t want_size;     // this many bytes (1 to wav_scan_max_want, never past the end)
    wav_layout layout;         // with accepted
    char reason[256];          // with refused: what was found, for a person, no trailing newline
    // With refused for the rate alone, that rate (for a hint naming the file); 0 otherwise.
    std::uint32_t refused_rate;

    // Private to the reader.
    int stage;
    wav_step verdict;
    std::uint64_t file_size;
    std::uint64_t next_chunk; // file offset of the next chunk header
    std::uint64_t fmt_body;   // where the fmt chunk's body starts, while it is being read
    std::uint32_t fmt_size;
    bool fmt_found;
    bool data_found;
    std::uint64_t data_size;
};

// Starts the scan of a file of `file_size` bytes; usually asks for its first bytes.
wav_step wav_scan_begin(wav_scan *scan, std::uint64_t file_size);
// The bytes asked for; `size` is less than want_size only when the file ended (or a short
// read), which the reader judges as a truncated file.
wav_step wav_scan_give(wav_scan *scan, const unsigned char *bytes, std::size_t size);

// Converts `count` whole frames (count * channels * sample_bytes bytes at `frames`) into
// `count` signed 8-bit samples (as unsigned char bit patterns) at `samples`:
//   integers: clamp(floor(S / (C * 2^(b-8)) + 1/2), -128, 127), exactly, where S is the sum of
//             the frame's C values (8-bit ones taken minus 128) and b the sample size in bits;
//   floats:   clamp(floor(128 * sum / C + 1/2), -128, 127) in double; NaN gives 0.
// Adds to *clipped the number of float frames whose mix lay beyond full scale (|sum| > C,
// infinities included, NaN not).
void wav_decode_frames(const wav_layout &layout, const unsigned char *frames, std::size_t count,
                       unsigned char *samples, std::uint64_t *clipped);

#endif
