// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The RIFF WAVE reader of the way back: it judges a WAV file and says where its frames are and
// how they are made (wav_frames.h turns them into signed 8-bit samples). It parses bytes it is
// given and calls nothing of the system, so that any input can be fed to it (the fuzz target
// does). It never holds the file: it names the bytes it wants next, the caller reads them and
// gives them back, so memory stays flat for any size and the chunks may come in any order.
#ifndef BATCHWAV_WAV_READER_H
#define BATCHWAV_WAV_READER_H

#include "wav_frames.h"

#include <cstddef>
#include <cstdint>

// The most bytes the reader asks for in one step: a buffer of this size always does.
constexpr std::size_t wav_scan_max_want = 4096;
// The rate of the sample files: a file at another rate is resampled to it.
constexpr std::uint32_t wav_wanted_rate = 22050;
// The rates the way back takes, from telephone sound to the highest that editors export.
constexpr std::uint32_t wav_lowest_rate = 8000;
constexpr std::uint32_t wav_highest_rate = 384000;

enum class wav_step { need_bytes, accepted, refused };

// What a refused file is, as far as what can be done with it goes: the facts a hint needs to
// say what to type.
enum class wav_refusal {
    none,          // not refused
    other,         // damaged or cut, or no sound: nothing makes a WAV file of it
    encoding,      // a sound in a container or an encoding the way back does not read, but sox and
                   // ffmpeg do (FLAC, AIFF, RIFX, ADPCM, 12-bit PCM, ...)
    wav64,         // RF64 or BW64, the 64-bit WAV, which ffmpeg reads
    rate,          // a sound the way back reads, at a rate it does not take: refused_rate
    size_unfilled, // a size its writer never filled in: a stream, a pipe, or a file still
                   // being written
    header_fault,  // a fault of the header that sox reads past (a wrong block align)
    cut_short,     // a data chunk that runs past the end of the file, after a fmt chunk: a
                   // download or a copy cut short, whose frames sox keeps as far as they go
    raw_frames,    // a header no program reads (an extensible fmt chunk too short for its
                   // GUID) over frames the layout gives: they are read as raw bytes
};

// Where the scan stands; the caller treats everything but the first six fields as private.
struct wav_scan {
    std::uint64_t want_offset; // with need_bytes: read from here
    std::size_t want_size;     // this many bytes (1 to wav_scan_max_want, never past the end)
    // With accepted, the frames. With refused, what the fmt chunk said of them when it was read
    // whole (channels 0 when it was not): with raw_frames, where they are and how many too.
    wav_layout layout;
    char reason[256];    // with refused: what was found, for a person, no trailing newline
    wav_refusal refusal; // with refused, what kind; none otherwise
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
    // A data chunk of 0 bytes with this many after it, which must all be chunks: then the
    // sound is empty, else a writer never filled in its size. 0 when there is nothing to check.
    std::uint64_t after_empty_data;
    bool chunk_after_empty_data; // a chunk was found there
    // A refusal whose reason is written already, made once the data chunk is found (none:
    // nothing is pending).
    wav_refusal pending;
};

// Starts the scan of a file of `file_size` bytes; usually asks for its first bytes.
wav_step wav_scan_begin(wav_scan *scan, std::uint64_t file_size);
// The bytes asked for; `size` is less than want_size only when the file ended (or a short
// read), which the reader judges as a truncated file.
wav_step wav_scan_give(wav_scan *scan, const unsigned char *bytes, std::size_t size);

#endif
