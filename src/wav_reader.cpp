// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The RIFF WAVE reader: a walk over the chunks that asks for one window of the file at a time,
// and the judging of the RIFF header and the data chunk; the fmt chunk's is wav_format.cpp's, the
// frames wav_frames.cpp's.
#include "wav_reader.h"

#include "wav_reader_parts.h"

#include <cstdio>
#include <cstring>

namespace {

// The stages of a scan.
enum : int { reading_riff_header, reading_chunks, reading_fmt_body };
static_assert(reading_fmt_body < scan_ended, "an ended scan is no stage of the walk");

constexpr std::size_t riff_header_bytes = 12;
constexpr std::size_t chunk_header_bytes = 8;
constexpr std::uint32_t shortest_fmt = 16;

bool is_id(const unsigned char *bytes, const char *chunk_id) {
    return std::memcmp(bytes, chunk_id, 4) == 0;
}

unsigned long long ull(std::uint64_t value) {
    return static_cast<unsigned long long>(value);
}

// Ends the scan with the refusal that was pending, of that kind now, its reason as written.
wav_step refuse_as_pending(wav_scan *scan, wav_refusal kind) {
    scan->refusal = kind;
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
        wav_refuse(scan, wav_refusal::other, "the file ends inside its RIFF header (%llu bytes)",
                   ull(size));
        return false;
    }
    if (riff && !is_id(bytes + 8, "WAVE")) {
        char form[32];
        const bool text = id_shown_as_text(bytes + 8, 4, form, sizeof form);
        wav_refuse(scan, wav_refusal::other, "a RIFF file of form %s%s, not WAVE",
                   text ? "" : "bytes ", form);
        return false;
    }
    if (riff) {
        return true;
    }
    if (size >= 4 && (is_id(bytes, "RF64") || is_id(bytes, "BW64"))) {
        wav_refuse(scan, wav_refusal::wav64, "%.4s (a 64-bit WAV), not RIFF",
                   reinterpret_cast<const char *>(bytes));
    } else if (size >= 4 && is_id(bytes, "RIFX")) {
        wav_refuse(scan, wav_refusal::encoding, "RIFX (a big-endian WAV), not RIFF");
    } else {
        char magic[32];
        const bool text = id_shown_as_text(bytes, size, magic, sizeof magic);
        wav_refuse(scan, begins_as_sound(bytes, size) ? wav_refusal::encoding : wav_refusal::other,
                   "not a RIFF WAVE file (it begins with %s%s)", text ? "" : "the bytes ", magic);
    }
    return false;
}

wav_step accept(wav_scan *scan) {
    wav_layout &layout = scan->layout;
    const std::uint64_t frame_bytes = std::uint64_t{layout.channels} * layout.sample_bytes;
    layout.frame_count = scan->data_size / frame_bytes;
    layout.last_frame_cut = scan->data_size % frame_bytes != 0;
    if (scan->pending != wav_refusal::none) {
        // No frames, nothing to read raw.
        return refuse_as_pending(scan, layout.frame_count > 0 ? scan->pending : wav_refusal::other);
    }
    scan->stage = scan_ended;
    scan->verdict = wav_step::accepted;
    return wav_step::accepted;
}

// The file ended (at a chunk boundary, or `cut` bytes into a chunk header) before the fmt or
// the data chunk was found.
wav_step chunks_ended(wav_scan *scan, std::uint64_t cut) {
    if (scan->pending != wav_refusal::none) {
        return refuse_as_pending(scan, wav_refusal::other);
    }
    const char *missing = !scan->fmt_found && !scan->data_found ? "no fmt chunk and no data chunk"
                          : !scan->fmt_found                    ? "no fmt chunk"
                                                                : "no data chunk";
    if (cut == 0) {
        return wav_refuse(scan, wav_refusal::other, "%s", missing);
    }
    return wav_refuse(scan, wav_refusal::other,
                      "%s (the file ends %llu bytes into a chunk header at byte %llu)", missing,
                      ull(cut), ull(scan->next_chunk));
}

// The size that writers leave in a data chunk when they cannot go back to fill it in: a
// stream's largest (ffmpeg to a pipe), or sox's to a pipe, the most whole frames in 0x7FFFF000
// bytes (that number itself when the fmt chunk is still to come).
bool is_unfilled_size(const wav_scan *scan, std::uint32_t size) {
    constexpr std::uint32_t sox_most = 0x7FFFF000;
    const std::uint32_t frame = scan->layout.channels * scan->layout.sample_bytes;
    return size == 0xFFFFFFFF || size == sox_most ||
           (scan->fmt_found && size == sox_most / frame * frame);
}

// Takes the first data chunk; false when it refused the file.
bool data_accepted(wav_scan *scan, const chunk_header &chunk) {
    // Read raw, the frames are those there, whatever the size says.
    const bool raw = scan->pending == wav_refusal::raw_frames;
    if (chunk.size > chunk.there && !raw) {
        const bool unfilled = is_unfilled_size(scan, chunk.size);
        // sox reads a cut file's frames as far as they go, once it knows how they are made.
        const wav_refusal cut = scan->fmt_found ? wav_refusal::cut_short : wav_refusal::other;
        wav_refuse(scan, unfilled ? wav_refusal::size_unfilled : cut,
                   "the data chunk runs past the end of the file (declared %u bytes, %llu there)%s",
                   chunk.size, ull(chunk.there),
                   unfilled ? ": its writer never filled in the size" : "");
        return false;
    }
    // A writer that streams writes 0 and may never come back to it. A 0 is trusted when the
    // file ends there or the fmt chunk is still to come, or when what follows is chunks to the
    // end (a LIST, an id3): then the sound is empty.
    if (chunk.size == 0 && chunk.there > 0 && scan->fmt_found && !raw) {
        scan->after_empty_data = chunk.there;
    }
    scan->data_found = true;
    scan->data_size = chunk.size < chunk.there ? chunk.size : chunk.there;
    scan->layout.data_offset = chunk.body;
    return true;
}

// After an empty data chunk, the bytes from `offset` to the end are no whole chunk.
wav_step refuse_empty_data(wav_scan *scan, std::uint64_t offset) {
    if (scan->chunk_after_empty_data) {
        // The writer of the 0 wrote chunks after it, so the sound is empty and the file is
        // damaged: sox --ignore-length would take those chunks for sound.
        return wav_refuse(scan, wav_refusal::other,
                          "the data chunk declares 0 bytes and chunks follow it, but the last %llu "
                          "bytes (from byte %llu) are no whole chunk",
                          ull(scan->file_size - offset), ull(offset));
    }
    return wav_refuse(scan, wav_refusal::size_unfilled,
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
        wav_refuse(scan, wav_refusal::other, "the fmt chunk is %u bytes; %u at least", chunk.size,
                   shortest_fmt);
        return false;
    }
    if (chunk.size > chunk.there) {
        char chunk_id[32];
        const bool text = id_shown_as_text(chunk.id, 4, chunk_id, sizeof chunk_id);
        wav_refuse(
            scan, wav_refusal::other,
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
        return cut == 0 ? accept(scan) : refuse_empty_data(scan, offset);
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
                return refuse_empty_data(scan, offset);
            }
            scan->chunk_after_empty_data = true;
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
        if (!wav_fmt_accepted(scan, bytes + (scan->fmt_body - window))) {
            return wav_step::refused;
        }
    }
}

} // namespace

wav_step wav_scan_begin(wav_scan *scan, std::uint64_t file_size) {
    std::memset(scan, 0, sizeof *scan);
    scan->file_size = file_size;
    if (file_size == 0) {
        return wav_refuse(scan, wav_refusal::other, "an empty file");
    }
    return ask(scan, 0, reading_riff_header);
}

wav_step wav_scan_give(wav_scan *scan, const unsigned char *bytes, std::size_t size) {
    if (scan->stage == scan_ended) {
        return scan->verdict;
    }
    if (size < scan->want_size) {
        return wav_refuse(
            scan, wav_refusal::other,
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
        if (!wav_fmt_accepted(scan, bytes)) {
            return wav_step::refused;
        }
    }
    scan->stage = reading_chunks;
    return walk_chunks(scan, window, bytes, size);
}
