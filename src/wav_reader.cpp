// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The RIFF WAVE reader: a walk over the chunks that asks for one window of the file at a time,
// and the judging of the RIFF header, the fmt chunk and the data chunk. The frames themselves
// are wav_frames.cpp's.
#include "wav_reader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The stages of a scan.
enum : int { reading_riff_header, reading_chunks, reading_fmt_body, scan_ended };

constexpr std::size_t riff_header_bytes = 12;
constexpr std::size_t chunk_header_bytes = 8;
constexpr std::uint32_t shortest_fmt = 16;
constexpr std::uint32_t extensible_fmt = 40; // with the sub-format GUID
constexpr std::uint16_t format_pcm = 0x0001;
constexpr std::uint16_t format_float = 0x0003;
constexpr std::uint16_t format_a_law = 0x0006;
constexpr std::uint16_t format_mu_law = 0x0007;
constexpr std::uint16_t format_extensible = 0xFFFE;
// A sub-format GUID is the format tag in its first 4 bytes, then these 12 bytes.
constexpr unsigned char guid_suffix[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                           0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::uint16_t le16(const unsigned char *bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

std::uint32_t le32(const unsigned char *bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

bool is_id(const unsigned char *bytes, const char *chunk_id) {
    return std::memcmp(bytes, chunk_id, 4) == 0;
}

unsigned long long ull(std::uint64_t value) {
    return static_cast<unsigned long long>(value);
}

// Ends the scan with a refusal of that kind, whose reason is formatted as printf does.
#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
// C-style, so that the format attribute applies.
wav_step
refuse(wav_scan *scan, wav_refusal kind, const char *format, ...) { // NOLINT(cert-dcl50-cpp)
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

// Asks for the window of the file that starts at `offset`, which lies before its end.
wav_step ask(wav_scan *scan, std::uint64_t offset, int stage) {
    const std::uint64_t left = scan->file_size - offset;
    scan->want_offset = offset;
    scan->want_size = left < wav_scan_max_want ? static_cast<std::size_t>(left) : wav_scan_max_want;
    scan->stage = stage;
    return wav_step::need_bytes;
}

// One chunk's header, said once: its id and declared size, where the header and the body
// start, how many bytes of the file there are from the body on, and where the next chunk
// starts.
struct chunk_header {
    unsigned char id[4];
    std::uint32_t size;   // as declared, which may run past the end of the file
    std::uint64_t offset; // where the header starts
    std::uint64_t body;   // where the body starts
    std::uint64_t there;  // the file's bytes from the body on
    std::uint64_t next;   // past the body, and past its pad byte when the size is odd, unless
                          // the file ends without that byte
};

// The chunk header whose 8 bytes `bytes` lie at file offset `offset`, before the end of the file.
chunk_header chunk_header_at(const wav_scan *scan, std::uint64_t offset,
                             const unsigned char *bytes) {
    chunk_header chunk{};
    std::memcpy(chunk.id, bytes, sizeof chunk.id);
    chunk.size = le32(bytes + 4);
    chunk.offset = offset;
    chunk.body = offset + chunk_header_bytes;
    chunk.there = scan->file_size - chunk.body;
    const std::uint64_t end = chunk.body + chunk.size;
    chunk.next = chunk.size % 2 != 0 && end < scan->file_size ? end + 1 : end;
    return chunk;
}

// Writes up to 4 bytes (a chunk id, the file's beginning) as a person reads them: as text when
// they are printable, else as hexadecimal bytes; true when they were written as text.
bool id_shown_as_text(const unsigned char *bytes, std::size_t size, char *out, std::size_t room) {
    const std::size_t shown = size < 4 ? size : 4;
    bool printable = true;
    for (std::size_t i = 0; i < shown; ++i) {
        printable = printable && bytes[i] >= 0x20 && bytes[i] < 0x7F;
    }
    if (printable) {
        std::snprintf(out, room, "%.*s", static_cast<int>(shown),
                      reinterpret_cast<const char *>(bytes));
        return true;
    }
    out[0] = '\0';
    std::size_t used = 0;
    for (std::size_t i = 0; i < shown && used < room; ++i) {
        used += static_cast<std::size_t>(
            std::snprintf(out + used, room - used, i == 0 ? "%02x" : " %02x", bytes[i]));
    }
    return false;
}

// Whether a file that is no RIFF begins as a sound file that sox or ffmpeg reads does: FLAC,
// AIFF, Ogg, or MP3 with its ID3 tag.
bool begins_as_sound(const unsigned char *bytes, std::size_t size) {
    return size >= 4 && (is_id(bytes, "fLaC") || is_id(bytes, "FORM") || is_id(bytes, "OggS") ||
                         std::memcmp(bytes, "ID3", 3) == 0);
}

// Judges the first 12 bytes (fewer in a shorter file): RIFF, then WAVE.
bool riff_header_accepted(wav_scan *scan, const unsigned char *bytes, std::size_t size) {
    const bool riff = size >= 4 && is_id(bytes, "RIFF");
    if (riff && size < riff_header_bytes) {
        refuse(scan, wav_refusal::other, "the file ends inside its RIFF header (%llu bytes)",
               ull(size));
        return false;
    }
    if (riff && !is_id(bytes + 8, "WAVE")) {
        char form[32];
        const bool text = id_shown_as_text(bytes + 8, 4, form, sizeof form);
        refuse(scan, wav_refusal::other, "a RIFF file of form %s%s, not WAVE", text ? "" : "bytes ",
               form);
        return false;
    }
    if (riff) {
        return true;
    }
    if (size >= 4 && (is_id(bytes, "RF64") || is_id(bytes, "BW64"))) {
        refuse(scan, wav_refusal::wav64, "%.4s (a 64-bit WAV), not RIFF",
               reinterpret_cast<const char *>(bytes));
    } else if (size >= 4 && is_id(bytes, "RIFX")) {
        refuse(scan, wav_refusal::encoding, "RIFX (a big-endian WAV), not RIFF");
    } else {
        char magic[32];
        const bool text = id_shown_as_text(bytes, size, magic, sizeof magic);
        refuse(scan, begins_as_sound(bytes, size) ? wav_refusal::encoding : wav_refusal::other,
               "not a RIFF WAVE file (it begins with %s%s)", text ? "" : "the bytes ", magic);
    }
    return false;
}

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
// standard suffix; refused otherwise.
bool sub_format_accepted(wav_scan *scan, const unsigned char *guid, std::uint16_t *tag) {
    const std::uint32_t first = le32(guid);
    if (first <= 0xFFFF && std::memcmp(guid + 4, guid_suffix, sizeof guid_suffix) == 0) {
        *tag = static_cast<std::uint16_t>(first);
        return true;
    }
    refuse(scan, wav_refusal::encoding,
           "extensible format with an unknown sub-format "
           "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
           first, le16(guid + 4), le16(guid + 6), guid[8], guid[9], guid[10], guid[11], guid[12],
           guid[13], guid[14], guid[15]);
    return false;
}

// Whether the format `tag` (PCM, IEEE float, mu-law or A-law) comes in samples of `bits` bits;
// refused otherwise.
bool sample_size_accepted(wav_scan *scan, std::uint16_t tag, std::uint32_t bits) {
    if (tag == format_pcm) {
        if (bits == 8 || bits == 16 || bits == 24 || bits == 32) {
            return true;
        }
        refuse(scan, wav_refusal::encoding, "%u-bit PCM; 8, 16, 24 or 32 bits only", bits);
        return false;
    }
    if (tag == format_float) {
        if (bits == 32 || bits == 64) {
            return true;
        }
        refuse(scan, wav_refusal::encoding, "%u-bit IEEE float; 32 or 64 bits only", bits);
        return false;
    }
    if (bits == 8) {
        return true;
    }
    refuse(scan, wav_refusal::encoding, "%u-bit %s; 8 bits only", bits,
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

// Judges the fmt chunk's body (its first 40 bytes at most) and keeps what the frames need.
// Returns false when it refused the file.
bool fmt_accepted(wav_scan *scan, const unsigned char *body) {
    std::uint16_t tag = le16(body);
    const bool extensible = tag == format_extensible;
    if (extensible && scan->fmt_size < extensible_fmt) {
        refuse(scan, wav_refusal::other, "an extensible fmt chunk of %u bytes; %u at least",
               scan->fmt_size, extensible_fmt);
        return false;
    }
    if (extensible && !sub_format_accepted(scan, body + 24, &tag)) {
        return false;
    }
    const char *wrapper = extensible ? "extensible format with sub-format" : "format";
    if (tag != format_pcm && tag != format_float && tag != format_mu_law && tag != format_a_law) {
        refuse(scan, wav_refusal::encoding, "%s 0x%04X%s, not PCM or IEEE float", wrapper, tag,
               format_name(tag));
        return false;
    }
    const std::uint32_t channels = le16(body + 2);
    const std::uint32_t rate = le32(body + 4);
    const std::uint32_t block_align = le16(body + 12);
    const std::uint32_t bits = le16(body + 14);
    if (channels == 0) {
        refuse(scan, wav_refusal::other, "0 channels");
        return false;
    }
    if (!sample_size_accepted(scan, tag, bits)) {
        return false;
    }
    // Of the container's bits, those that carry the sound: more than none, and no more than
    // there are.
    const std::uint32_t valid_bits = extensible ? le16(body + 18) : bits;
    if (valid_bits == 0 || valid_bits > bits) {
        refuse(scan, wav_refusal::encoding,
               "extensible format with %u valid bits in %u-bit samples", valid_bits, bits);
        return false;
    }
    const std::uint32_t sample_bytes = bits / 8;
    if (block_align != channels * sample_bytes) {
        refuse(scan, wav_refusal::other, "block align %u, not %u (channels %u, %u bits)",
               block_align, channels * sample_bytes, channels, bits);
        return false;
    }
    if (rate != wav_wanted_rate) {
        refuse(scan, wav_refusal::rate, "%u Hz, not %u Hz", rate, wav_wanted_rate);
        scan->refused_rate = rate;
        return false;
    }
    wav_layout &layout = scan->layout;
    layout.kind = kind_of(tag, bits);
    layout.channels = channels;
    layout.sample_bytes = sample_bytes;
    layout.sample_rate = rate;
    scan->fmt_found = true;
    return true;
}

wav_step accept(wav_scan *scan) {
    wav_layout &layout = scan->layout;
    const std::uint64_t frame_bytes = std::uint64_t{layout.channels} * layout.sample_bytes;
    layout.frame_count = scan->data_size / frame_bytes;
    layout.last_frame_cut = scan->data_size % frame_bytes != 0;
    scan->stage = scan_ended;
    scan->verdict = wav_step::accepted;
    return wav_step::accepted;
}

// The file ended (at a chunk boundary, or `cut` bytes into a chunk header) before the fmt or
// the data chunk was found.
wav_step chunks_ended(wav_scan *scan, std::uint64_t cut) {
    const char *missing = !scan->fmt_found && !scan->data_found ? "no fmt chunk and no data chunk"
                          : !scan->fmt_found                    ? "no fmt chunk"
                                                                : "no data chunk";
    if (cut == 0) {
        return refuse(scan, wav_refusal::other, "%s", missing);
    }
    return refuse(scan, wav_refusal::other,
                  "%s (the file ends %llu bytes into a chunk header at byte %llu)", missing,
                  ull(cut), ull(scan->next_chunk));
}

// The size that writers leave in a data chunk when they cannot go back to fill it in: a
// stream's largest (ffmpeg to a pipe), or sox's to a pipe.
bool is_unfilled_size(std::uint32_t size) {
    return size == 0xFFFFFFFF || size == 0x7FFFF000;
}

// Takes the first data chunk; false when it refused the file.
bool data_accepted(wav_scan *scan, const chunk_header &chunk) {
    if (chunk.size > chunk.there) {
        const bool unfilled = is_unfilled_size(chunk.size);
        refuse(scan, unfilled ? wav_refusal::size_unfilled : wav_refusal::other,
               "the data chunk runs past the end of the file (declared %u bytes, %llu there)%s",
               chunk.size, ull(chunk.there),
               unfilled ? ": its writer never filled in the size" : "");
        return false;
    }
    // A writer that streams writes 0 and may never come back to it. A 0 is trusted when the
    // file ends there or the fmt chunk is still to come, or when what follows is chunks to the
    // end (a LIST, an id3): then the sound is empty.
    if (chunk.size == 0 && chunk.there > 0 && scan->fmt_found) {
        scan->after_empty_data = chunk.there;
    }
    scan->data_found = true;
    scan->data_size = chunk.size;
    scan->layout.data_offset = chunk.body;
    return true;
}

wav_step refuse_empty_data(wav_scan *scan) {
    return refuse(scan, wav_refusal::size_unfilled,
                  "the data chunk declares 0 bytes, and %llu bytes follow it: its writer never "
                  "filled in the size",
                  ull(scan->after_empty_data));
}

// Whether a chunk after an empty data chunk is one: an id of printable characters, as every
// chunk's is, and a size that fits in the file.
bool is_chunk_after_empty_data(const chunk_header &chunk) {
    bool printable = true;
    for (const unsigned char character : chunk.id) {
        printable = printable && character >= 0x20 && character < 0x7F;
    }
    return printable && chunk.size <= chunk.there;
}

bool is_first_fmt(const wav_scan *scan, const chunk_header &chunk) {
    return is_id(chunk.id, "fmt ") && !scan->fmt_found;
}

bool is_first_data(const wav_scan *scan, const chunk_header &chunk) {
    return is_id(chunk.id, "data") && !scan->data_found;
}

// Judges a chunk by its header: the first data chunk is kept, the first fmt chunk must be long
// enough to hold a format, and every other chunk (that fmt chunk too) must fit in the file.
// False when it refused the file.
bool chunk_accepted(wav_scan *scan, const chunk_header &chunk) {
    if (is_first_data(scan, chunk)) {
        return data_accepted(scan, chunk);
    }
    if (is_first_fmt(scan, chunk) && chunk.size < shortest_fmt) {
        refuse(scan, wav_refusal::other, "the fmt chunk is %u bytes; %u at least", chunk.size,
               shortest_fmt);
        return false;
    }
    if (chunk.size > chunk.there) {
        char chunk_id[32];
        const bool text = id_shown_as_text(chunk.id, 4, chunk_id, sizeof chunk_id);
        refuse(scan, wav_refusal::other,
               "the chunk %s%s%s at byte %llu runs past the end of the file (declared %u bytes, "
               "%llu there)",
               text ? "\"" : "of id ", chunk_id, text ? "\"" : "", ull(chunk.offset), chunk.size,
               ull(chunk.there));
        return false;
    }
    return true;
}

// The verdict when no whole chunk header is left at `offset`: the end of the chunks after an
// empty data chunk, or of a file that lacks the fmt or the data chunk.
wav_step ended_at(wav_scan *scan, std::uint64_t offset) {
    const std::uint64_t cut = offset >= scan->file_size ? 0 : scan->file_size - offset;
    if (scan->after_empty_data > 0) {
        return cut == 0 ? accept(scan) : refuse_empty_data(scan);
    }
    return chunks_ended(scan, cut);
}

// Whether `wanted` bytes at file offset `offset` lie in the window of `window_bytes` bytes at
// `window`.
bool in_window(std::uint64_t offset, std::uint64_t wanted, std::uint64_t window,
               std::uint64_t window_bytes) {
    return offset >= window && offset - window <= window_bytes &&
           window_bytes - (offset - window) >= wanted;
}

// Walks the chunks that lie in the window of `window_bytes` bytes at file offset `window`, asking
// for the next window when a chunk header or the fmt body lies beyond it.
wav_step walk_chunks(wav_scan *scan, std::uint64_t window, const unsigned char *bytes,
                     std::size_t window_bytes) {
    for (;;) {
        const bool checking_after_data = scan->after_empty_data > 0;
        if (scan->fmt_found && scan->data_found && !checking_after_data) {
            return accept(scan);
        }
        const std::uint64_t offset = scan->next_chunk;
        if (offset >= scan->file_size || scan->file_size - offset < chunk_header_bytes) {
            return ended_at(scan, offset);
        }
        if (!in_window(offset, chunk_header_bytes, window, window_bytes)) {
            return ask(scan, offset, reading_chunks);
        }
        const chunk_header chunk = chunk_header_at(scan, offset, bytes + (offset - window));
        if (checking_after_data) {
            if (!is_chunk_after_empty_data(chunk)) {
                return refuse_empty_data(scan);
            }
            scan->next_chunk = chunk.next;
            continue;
        }
        const bool fmt_next = is_first_fmt(scan, chunk);
        if (!chunk_accepted(scan, chunk)) {
            return wav_step::refused;
        }
        scan->next_chunk = chunk.next;
        if (!fmt_next) {
            continue;
        }
        scan->fmt_body = chunk.body;
        scan->fmt_size = chunk.size;
        // Of the fmt body, the first 40 bytes tell all.
        const std::uint32_t needed =
            scan->fmt_size < extensible_fmt ? scan->fmt_size : extensible_fmt;
        if (!in_window(scan->fmt_body, needed, window, window_bytes)) {
            return ask(scan, scan->fmt_body, reading_fmt_body);
        }
        if (!fmt_accepted(scan, bytes + (scan->fmt_body - window))) {
            return wav_step::refused;
        }
    }
}

} // namespace

wav_step wav_scan_begin(wav_scan *scan, std::uint64_t file_size) {
    std::memset(scan, 0, sizeof *scan);
    scan->file_size = file_size;
    if (file_size == 0) {
        return refuse(scan, wav_refusal::other, "an empty file");
    }
    return ask(scan, 0, reading_riff_header);
}

wav_step wav_scan_give(wav_scan *scan, const unsigned char *bytes, std::size_t size) {
    if (scan->stage == scan_ended) {
        return scan->verdict;
    }
    if (size < scan->want_size) {
        return refuse(scan, wav_refusal::other,
                      "the file ends at byte %llu, not at %llu as when it was measured (a short "
                      "read)",
                      ull(scan->want_offset + size), ull(scan->file_size));
    }
    const std::uint64_t window = scan->want_offset;
    size = scan->want_size;
    if (scan->stage == reading_riff_header) {
        if (!riff_header_accepted(scan, bytes, size)) {
            return wav_step::refused;
        }
        scan->next_chunk = riff_header_bytes;
    } else if (scan->stage == reading_fmt_body) {
        if (!fmt_accepted(scan, bytes)) {
            return wav_step::refused;
        }
    }
    scan->stage = reading_chunks;
    return walk_chunks(scan, window, bytes, size);
}
