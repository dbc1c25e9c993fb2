// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The fmt chunk of a WAV file judged: which formats the way back reads, and what it keeps of
// them for the frames, or for the hint of a refused file.
#include "wav_reader_parts.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::uint16_t format_pcm = 0x0001;
constexpr std::uint16_t format_float = 0x0003;
constexpr std::uint16_t format_a_law = 0x0006;
constexpr std::uint16_t format_mu_law = 0x0007;
constexpr std::uint16_t format_ibm_mu_law = 0x0101;
constexpr std::uint16_t format_ibm_a_law = 0x0102;
constexpr std::uint16_t format_extensible = 0xFFFE;
constexpr std::uint32_t guid_offset = 24; // of the sub-format GUID in an extensible fmt body
// A sub-format GUID is the format tag in its first 4 bytes, then these 12 bytes.
constexpr unsigned char guid_suffix[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                           0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

const char *format_name(std::uint16_t tag) {
    switch (tag) {
    case 0x0002:
        return " (Microsoft ADPCM)";
    case 0x0011:
        return " (IMA ADPCM)";
    case 0x0031:
        return " (GSM 6.10)";
    case 0x0050:
        return " (MPEG)";
    case 0x0055:
        return " (MP3)";
    default:
        return "";
    }
}

// The format tag inside an extensible fmt chunk: its sub-format GUID, when that has the
// standard suffix (as far as the `size` bytes there hold it); refused otherwise.
bool sub_format_accepted(wav_scan *scan, const unsigned char *guid, std::uint32_t size,
                         std::uint16_t *tag) {
    const std::uint32_t first = le32(guid);
    if (first <= 0xFFFF && std::memcmp(guid + 4, guid_suffix, size - 4) == 0) {
        *tag = static_cast<std::uint16_t>(first);
        return true;
    }
    if (size < 16) {
        wav_refuse(scan, wav_refusal::encoding,
                   "extensible format with an unknown sub-format whose GUID begins %08x", first);
        return false;
    }
    wav_refuse(scan, wav_refusal::encoding,
               "extensible format with an unknown sub-format "
               "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
               first, le16(guid + 4), le16(guid + 6), guid[8], guid[9], guid[10], guid[11],
               guid[12], guid[13], guid[14], guid[15]);
    return false;
}

// An extensible fmt chunk too short for its whole GUID, which no program reads: when it holds
// the sub-format's tag at least, its frames can still be read raw, so the refusal waits for the
// data chunk (pending); else it is refused now.
bool short_extensible_accepted(wav_scan *scan, const unsigned char *body, std::uint16_t *tag) {
    const std::uint32_t size = scan->fmt_size;
    if (size < guid_offset + 4) {
        wav_refuse(scan, wav_refusal::other, "an extensible fmt chunk of %u bytes; %u at least",
                   size, extensible_fmt);
        return false;
    }
    if (!sub_format_accepted(scan, body + guid_offset, size - guid_offset, tag)) {
        return false;
    }
    std::snprintf(scan->reason, sizeof scan->reason,
                  "an extensible fmt chunk of %u bytes; %u at least", size, extensible_fmt);
    scan->pending = wav_refusal::raw_frames;
    return true;
}

// IBM's tags for G.711 (audiofile writes them) are the standard ones under other numbers.
std::uint16_t standard_tag(std::uint16_t tag) {
    return tag == format_ibm_mu_law ? format_mu_law : tag == format_ibm_a_law ? format_a_law : tag;
}

// Whether the format `tag` (PCM, IEEE float, mu-law or A-law) comes in samples of `bits` bits;
// refused otherwise.
bool sample_size_accepted(wav_scan *scan, std::uint16_t tag, std::uint32_t bits) {
    if (tag == format_pcm) {
        if (bits == 8 || bits == 16 || bits == 24 || bits == 32) {
            return true;
        }
        wav_refuse(scan, wav_refusal::encoding, "%u-bit PCM; 8, 16, 24 or 32 bits only", bits);
        return false;
    }
    if (tag == format_float) {
        if (bits == 32 || bits == 64) {
            return true;
        }
        wav_refuse(scan, wav_refusal::encoding, "%u-bit IEEE float; 32 or 64 bits only", bits);
        return false;
    }
    if (bits == 8) {
        return true;
    }
    wav_refuse(scan, wav_refusal::encoding, "%u-bit %s; 8 bits only", bits,
               tag == format_mu_law ? "\xC2\xB5-law" : "A-law");
    return false;
}

wav_sample_kind kind_of(std::uint16_t tag, std::uint32_t bits) {
    switch (tag) {
    case format_float:
        return wav_sample_kind::ieee_float;
    case format_mu_law:
        return wav_sample_kind::mu_law;
    case format_a_law:
        return wav_sample_kind::a_law;
    default:
        return bits == 8 ? wav_sample_kind::unsigned_int : wav_sample_kind::signed_int;
    }
}

// The frames' format, known once the tag and the sample size are accepted: kept for a hint even
// when the block align or the rate is refused.
void keep_format(wav_scan *scan, std::uint16_t tag, const unsigned char *body) {
    wav_layout &layout = scan->layout;
    const std::uint32_t bits = le16(body + 14);
    layout.kind = kind_of(tag, bits);
    layout.channels = le16(body + 2);
    layout.sample_bytes = bits / 8;
    layout.sample_rate = le32(body + 4);
}

// Judges the fields of a format the way back reads (its tag and sample size accepted): the
// valid bits, the block align and the rate. A raw reading pending takes any block align and
// rate, which it says itself. Returns false when it refused the file.
bool fields_accepted(wav_scan *scan, const unsigned char *body, bool extensible) {
    const wav_layout &layout = scan->layout;
    const std::uint32_t bits = le16(body + 14);
    // Of the container's bits, those that carry the sound: more than none, and no more than
    // there are.
    const std::uint32_t valid_bits = extensible ? le16(body + 18) : bits;
    if (valid_bits == 0 || valid_bits > bits) {
        wav_refuse(scan, wav_refusal::encoding,
                   "extensible format with %u valid bits in %u-bit samples", valid_bits, bits);
        return false;
    }
    const bool raw = scan->pending == wav_refusal::raw_frames;
    const std::uint32_t block_align = le16(body + 12);
    const std::uint32_t frame_bytes = layout.channels * layout.sample_bytes;
    if (block_align != frame_bytes && !raw) {
        wav_refuse(scan, wav_refusal::header_fault, "block align %u, not %u (channels %u, %u bits)",
                   block_align, frame_bytes, layout.channels, bits);
        return false;
    }
    if ((layout.sample_rate < wav_lowest_rate || layout.sample_rate > wav_highest_rate) && !raw) {
        wav_refuse(scan, wav_refusal::rate, "%u Hz, outside the %u to %u Hz taken",
                   layout.sample_rate, wav_lowest_rate, wav_highest_rate);
        scan->refused_rate = layout.sample_rate;
        return false;
    }
    return true;
}

} // namespace

bool wav_fmt_accepted(wav_scan *scan, const unsigned char *body) {
    std::uint16_t tag = le16(body);
    const bool extensible = tag == format_extensible;
    if (extensible && scan->fmt_size < extensible_fmt &&
        !short_extensible_accepted(scan, body, &tag)) {
        return false;
    }
    if (extensible && scan->fmt_size >= extensible_fmt &&
        !sub_format_accepted(scan, body + guid_offset, 16, &tag)) {
        return false;
    }
    tag = standard_tag(tag);
    const char *wrapper = extensible ? "extensible format with sub-format" : "format";
    if (tag != format_pcm && tag != format_float && tag != format_mu_law && tag != format_a_law) {
        wav_refuse(scan, wav_refusal::encoding, "%s 0x%04X%s, not PCM or IEEE float", wrapper, tag,
                   format_name(tag));
        return false;
    }
    if (le16(body + 2) == 0) {
        wav_refuse(scan, wav_refusal::other, "0 channels");
        return false;
    }
    // No command can give a file its rate: only its maker knows it.
    if (le32(body + 4) == 0) {
        wav_refuse(scan, wav_refusal::other, "a rate of 0 Hz");
        return false;
    }
    if (!sample_size_accepted(scan, tag, le16(body + 14))) {
        return false;
    }
    keep_format(scan, tag, body);
    if (!fields_accepted(scan, body, extensible)) {
        return false;
    }
    scan->fmt_found = true;
    return true;
}

// Ends the scan with a refusal of that kind, whose reason is formatted as printf does.
#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
// C-style, so that the format attribute applies.
wav_step
wav_refuse(wav_scan *scan, wav_refusal kind, const char *format, ...) { // NOLINT(cert-dcl50-cpp)
    scan->refusal = kind;
    va_list args;
    va_start(args, format);
    // clang-tidy 14 does not see va_start initialise an array-typed va_list.
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
    std::vsnprintf(scan->reason, sizeof scan->reason, format, args);
    va_end(args);
    scan->stage = scan_ended;
    scan->verdict = wav_step::refused;
    return wav_step::refused;
}
