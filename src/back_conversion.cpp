// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The way back. The WAV reader says where the frames are and how they are made; this reads
// them in blocks of whole frames, has the reader turn each block into signed bytes, and writes
// those. The files, the report lines and the failures are entry_files.h's.

#include "back_conversion.h"

#include "entry_files.h"
#include "messages.h"
#include "resampling.h"
#include "shell_words.h"
#include "wav_reader.h"
#include "way_back.h"

#include <cstdio>
#include <cstring>

namespace {

// A sample file is measured with a signed 32-bit count, whose WAV file would need a RIFF size
// of count + 36: from this many frames on, the forward direction could not take it back.
constexpr std::uint64_t too_many_frames = (std::uint64_t{1} << 31) - 36;

// A block of the entry holds no more frames than the way back takes in one call.
static_assert(entry_block_size <= way_back_most, "a block's frames in one call");

// One WAV file being taken back: what the reader found, and the bytes the scan read last,
// still in the block (a small file's frames are among them, and need no second read).
struct back_reading {
    entry_files *entry;
    wav_scan scan;
    wav_layout layout;
    std::uint64_t frame_bytes;
    std::uint64_t window_offset;
    std::size_t window_size;
    // The frames of the sample file: the file's own, or as many as resampling makes of them.
    std::uint64_t sample_count;
    bool resampled;
    way_back way;
};

// The reader asks for the bytes it needs, wherever they are, and says what it found.
bool scan_input(back_reading *back) {
    entry_files *entry = back->entry;
    back->window_size = 0;
    wav_step step = wav_scan_begin(&back->scan, static_cast<std::uint64_t>(entry->input_info.size));
    unsigned char *block = entry_block();
    while (step == wav_step::need_bytes) {
        const std::size_t want =
            back->scan.want_size < entry_block_size ? back->scan.want_size : entry_block_size;
        std::size_t got = 0;
        if (!read_entry_input_at(entry, static_cast<long long>(back->scan.want_offset), block, want,
                                 &got)) {
            return false;
        }
        back->window_offset = back->scan.want_offset;
        back->window_size = got;
        step = wav_scan_give(&back->scan, block, got);
    }
    if (step == wav_step::refused) {
        return fail_entry_read(entry, back->scan.reason);
    }
    back->layout = back->scan.layout;
    return true;
}

// A file at another rate than the sample files': resampled, which is said, or refused by a
// build without the resampler, with the commands that resample it.
bool take_rate(back_reading *back) {
    entry_files *entry = back->entry;
    const wav_layout &layout = back->layout;
    back->resampled = layout.sample_rate != wav_wanted_rate;
    back->sample_count = way_back_frames(layout);
    if (!back->resampled) {
        return true;
    }
    if (!resampling_built()) {
        back->scan.refusal = wav_refusal::rate;
        back->scan.refused_rate = layout.sample_rate;
        return fail_entry_read(
            entry, keep_entry_reason(entry, format_text("%u Hz, not %u Hz, and this build of "
                                                        "batchwav has no resampler",
                                                        layout.sample_rate, wav_wanted_rate)));
    }
    print_message(message_level::warning, "batchwav: warning: %s: %u Hz, resampled to %u Hz\n",
                  shown_name(entry->input_path, shown_slot::first), layout.sample_rate,
                  wav_wanted_rate);
    return true;
}

// The counting pass of the way back: the frames the sample file will hold.
bool count_frames(back_reading *back) {
    entry_files *entry = back->entry;
    if (!open_entry_input(entry) || !scan_input(back) || !take_rate(back)) {
        return false;
    }
    const wav_layout &layout = back->layout;
    if (back->sample_count >= too_many_frames) {
        const char *reason = keep_entry_reason(
            entry, format_text("%llu frames, more than the limit of %llu",
                               static_cast<unsigned long long>(back->sample_count),
                               static_cast<unsigned long long>(too_many_frames - 1)));
        return fail_entry(entry, "file too large %s\n", entry->input_path, 0, reason);
    }
    entry->outcome.sound_layout = layout; // for the sheet: whether a browser plays it
    back->frame_bytes = std::uint64_t{layout.channels} * layout.sample_bytes;
    if (layout.last_frame_cut) {
        print_message(message_level::warning,
                      "batchwav: warning: %s: the data ends inside its last frame, which is "
                      "dropped\n",
                      shown_name(entry->input_path, shown_slot::first));
    }
    entry_counted(entry);
    return true;
}

bool in_window(const back_reading &back, long long offset, std::size_t size) {
    const auto start = static_cast<std::uint64_t>(offset);
    return start >= back.window_offset && start + size <= back.window_offset + back.window_size;
}

// The bytes of a piece of the way back: with --dither the dithered ones, where dither applies.
bool put_piece(back_reading *back, const way_back_piece &piece) {
    const unsigned char *bytes = piece.dithered != nullptr ? piece.dithered : piece.plain;
    take_entry_samples(back->entry, bytes, piece.count, back->sample_count);
    return write_entry_sample(back->entry, bytes, piece.count);
}

bool resampler_failed(back_reading *back, const char *error) {
    entry_files *entry = back->entry;
    return fail_entry_read(
        entry, keep_entry_reason(entry, format_text("the resampler failed: %s", error)));
}

// One block of whole frames: at another rate, a part of it at a time.
bool decode_block(back_reading *back, const unsigned char *from, std::size_t frames,
                  std::uint64_t *clipped) {
    const std::size_t part_most = back->resampled ? way_back_block : frames;
    const std::size_t frame_bytes = static_cast<std::size_t>(back->frame_bytes);
    for (std::size_t done = 0; done < frames;) {
        const std::size_t left = frames - done;
        const std::size_t part = left < part_most ? left : part_most;
        way_back_piece piece{};
        const char *error = nullptr;
        if (!way_back_take(&back->way, from + done * frame_bytes, part, &piece, clipped, &error)) {
            return resampler_failed(back, error);
        }
        if (!put_piece(back, piece)) {
            return false;
        }
        done += part;
    }
    return true;
}

// What the resampler still holds, once every frame is in; the sample file then holds the
// frames the count said.
bool finish_resampling(back_reading *back) {
    way_back_piece piece{};
    do {
        const char *error = nullptr;
        if (!way_back_finish(&back->way, &piece, &error)) {
            return resampler_failed(back, error);
        }
        if (!put_piece(back, piece)) {
            return false;
        }
    } while (piece.count > 0);
    return true;
}

// The frames, a block of whole ones at a time. A file that no longer holds what was counted
// is no success: its sample file is discarded.
bool copy_frames(back_reading *back, std::uint64_t *clipped) {
    entry_files *entry = back->entry;
    const wav_layout &layout = back->layout;
    unsigned char *block = entry_block();
    const std::uint64_t frames_per_block = entry_block_size / back->frame_bytes;
    std::uint64_t left = layout.frame_count;
    long long offset = static_cast<long long>(layout.data_offset);
    const char *error = nullptr;
    const bool dither = entry->run->dither;
    if (!way_back_begin(&back->way, layout, entry->name.text, !dither, dither, &error)) {
        return resampler_failed(back, error);
    }
    while (left > 0) {
        const std::uint64_t frames = left < frames_per_block ? left : frames_per_block;
        const std::size_t want = static_cast<std::size_t>(frames * back->frame_bytes);
        std::size_t got = 0;
        const unsigned char *from = block;
        if (in_window(*back, offset, want)) {
            from = block + (static_cast<std::uint64_t>(offset) - back->window_offset);
            got = want;
        } else if (!read_entry_input_at(entry, offset, block, want, &got)) {
            return false;
        }
        if (got < want) {
            return fail_entry_read(entry,
                                   "shrank while being converted; its sample file is discarded");
        }
        if (!decode_block(back, from, static_cast<std::size_t>(frames), clipped)) {
            return false;
        }
        offset += static_cast<long long>(want);
        left -= frames;
    }
    return !back->resampled || finish_resampling(back);
}

bool write_sample_file(back_reading *back) {
    entry_files *entry = back->entry;
    hold_entry_writing(entry);
    if (!open_entry_new_output(entry)) {
        return false;
    }
    std::uint64_t clipped = 0;
    if (!copy_frames(back, &clipped) || !check_entry_input_unchanged(entry) ||
        !close_entry_input(entry) || !close_entry_sample(entry)) {
        return false;
    }
    end_entry_writing(entry);
    if (clipped > 0) {
        print_message(message_level::warning,
                      "batchwav: warning: %s: %llu frames beyond full scale were clipped\n",
                      shown_name(entry->input_path, shown_slot::first),
                      static_cast<unsigned long long>(clipped));
    }
    return true;
}

// A dry run writes nothing: what the run would write is compared with the sample file there,
// so that it can say whether the run would make, replace or leave it, or refuse it without -f.
bool check_sample_file(back_reading *back) {
    entry_files *entry = back->entry;
    std::uint64_t clipped = 0;
    return open_entry_new_output(entry) && copy_frames(back, &clipped) &&
           close_entry_input(entry) && close_entry_sample(entry);
}

bool convert(back_reading *back, int walk_index) {
    entry_files *entry = back->entry;
    begin_entry(entry, walk_index);
    if (!count_frames(back)) {
        return false;
    }
    const std::uint64_t frames = back->sample_count;
    if (frames == 0 && entry_output_holds_bytes(entry)) {
        entry->outcome.emptied_over = entry->output_path;
        return fail_entry_read(
            entry, "holds no frames (a program that wrote it in place may have emptied it)");
    }
    print_report("size = %llu\n", static_cast<unsigned long long>(frames));
    if (entry->run->dry_run) {
        flush_report();
        entry->outcome.room_needed = frames;
        return check_sample_file(back);
    }
    return write_sample_file(back);
}

} // namespace

conversion_outcome convert_back(entry_files *entry, int walk_index) {
    back_reading back{};
    back.entry = entry;
    const bool converted = convert(&back, walk_index);
    way_back_end(&back.way);
    if (converted) {
        return entry_done(entry);
    }
    // The reader's refusal, when it was what failed, for the hint that says what to type.
    conversion_outcome failure = entry_failure(entry);
    failure.refusal = back.scan.refusal;
    failure.refused_rate = back.scan.refused_rate;
    failure.refused_layout = back.scan.layout;
    failure.kept = entry_output_exists(entry);
    return failure;
}
