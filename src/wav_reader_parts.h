// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// What the reader's two files share, and no other: the little-endian fields, and what
// wav_format.cpp gives the walk over the chunks (wav_reader.cpp), which calls it: the judging of
// the fmt chunk and the refusal that ends a scan. wav_format.cpp calls nothing of
// wav_reader.cpp.
#ifndef BATCHWAV_WAV_READER_PARTS_H
#define BATCHWAV_WAV_READER_PARTS_H

#include "wav_reader.h"

#include <cstdint>

constexpr std::uint32_t extensible_fmt = 40; // with the sub-format GUID
// The stage of a scan that has ended, after the reader's own stages (wav_reader.cpp).
constexpr int scan_ended = 3;

inline std::uint16_t le16(const unsigned char *bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

inline std::uint32_t le32(const unsigned char *bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Ends the scan with a refusal of that kind, whose reason is formatted as printf does.
#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
wav_step
wav_refuse(wav_scan *scan, wav_refusal kind, const char *format, ...); // NOLINT(cert-dcl50-cpp)

// Judges the fmt chunk's body (scan->fmt_size bytes, 40 at most of them at `body`) and keeps
// what the frames need; false when it refused the file. An extensible chunk too short for its
// GUID leaves a refusal pending (raw_frames) for when the data chunk is found.
bool wav_fmt_accepted(wav_scan *scan, const unsigned char *body);

#endif
