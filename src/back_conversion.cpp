// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The way back. The WAV reader says where the frames are and how they are made; this reads
// them in blocks of whole frames, has the reader turn each block into signed bytes, and writes
// those. The files, the report lines and the failures are entry_files.h's.

#include "back_conversion.h"

#include "entry_files.h"
#include "messages.h"
#include "sample_bank.h"
#include "sheet.h"
#include "shell_words.h"
#include "wav_reader.h"

#include <cstdio>
#include <cstring>

namespace {

// A sample file is measured with a signed 32-bit count, whose WAV file would need a RIFF size
// of count + 36: from this many frames on, the forward direction could not take it back.
constexpr std::uint64_t too_many_frames = (std::uint64_t{1} << 31) - 36;

wav_scan scan;
wav_layout layout;
std::uint64_t frame_bytes;
// The bytes the scan read last, still in the block: a small file's frames are among them, and
// need no second read.
std::uint64_t window_offset;
std::size_t window_size;

// Sample bytes go out from here, one a frame of the block read.
unsigned char samples[entry_block_size];

// The reader asks for the bytes it needs, wherever they are, and says what it found.
bool scan_input() {
    window_size = 0;
    wav_step step = wav_scan_begin(&scan, static_cast<std::uint64_t>(entry_input_size()));
    unsigned char *block = entry_block();
    while (step == wav_step::need_bytes) {
        const std::size_t want =
            scan.want_size < entry_block_size ? scan.want_size : entry_block_size;
        std::size_t got = 0;
        if (!read_entry_input_at(static_cast<long long>(scan.want_offset), block, want, &got)) {
            return false;
        }
        window_offset = scan.want_offset;
        window_size = got;
        step = wav_scan_give(&scan, block, got);
    }
    if (step == wav_step::refused) {
        return fail_entry_read(scan.reason);
    }
    layout = scan.layout;
    return true;
}

// The counting pass of the way back: the frames the sample file will hold.
bool count_frames() {
    if (!open_entry_input() || !scan_input()) {
        return false;
    }
    if (layout.frame_count >= too_many_frames) {
        static char reason[96];
        std::snprintf(reason, sizeof reason, "%llu frames, more than the limit of %llu",
                      static_cast<unsigned long long>(layout.frame_count),
                      static_cast<unsigned long long>(too_many_frames - 1));
        return fail_entry("file too large %s\n", entry_input_path(), 0, reason);
    }
    frame_bytes = std::uint64_t{layout.channels} * layout.sample_bytes;
    if (layout.last_frame_cut) {
        print_message(message_level::warning,
                      "batchwav: warning: %s: the data ends inside its last frame, which is "
                      "dropped\n",
                      shown_name(entry_input_path(), shown_slot::first));
    }
    entry_counted();
    return true;
}

bool in_window(long long offset, std::size_t size) {
    const auto start = static_cast<std::uint64_t>(offset);
    return start >= window_offset && start + size <= window_offset + window_size;
}

// The frames, a block of whole ones at a time. A file that no longer holds what was counted
// is no success: its sample file is discarded.
bool copy_frames(std::uint64_t *clipped) {
    unsigned char *block = entry_block();
    const std::uint64_t frames_per_block = entry_block_size / frame_bytes;
    std::uint64_t left = layout.frame_count;
    long long offset = static_cast<long long>(layout.data_offset);
    while (left > 0) {
        const std::uint64_t frames = left < frames_per_block ? left : frames_per_block;
        const std::size_t want = static_cast<std::size_t>(frames * frame_bytes);
        std::size_t got = 0;
        const unsigned char *from = block;
        if (in_window(offset, want)) {
            from = block + (static_cast<std::uint64_t>(offset) - window_offset);
            got = want;
        } else if (!read_entry_input_at(offset, block, want, &got)) {
            return false;
        }
        if (got < want) {
            return fail_entry_read("shrank while being converted; its sample file is discarded");
        }
        wav_decode_frames(layout, from, static_cast<std::size_t>(frames), samples, clipped);
        sheet_take_samples(samples, static_cast<std::size_t>(frames), layout.frame_count);
        if (!write_entry_output(samples, static_cast<std::size_t>(frames))) {
            return false;
        }
        offset += static_cast<long long>(want);
        left -= frames;
    }
    return true;
}

bool write_sample_file() {
    report_entry_writing();
    if (!open_entry_new_output()) {
        return false;
    }
    std::uint64_t clipped = 0;
    if (!copy_frames(&clipped) || !check_entry_input_unchanged() || !close_entry_input() ||
        !close_entry_output()) {
        return false;
    }
    report("%s", "done.\n");
    if (clipped > 0) {
        print_message(message_level::warning,
                      "batchwav: warning: %s: %llu frames beyond full scale were clipped\n",
                      shown_name(entry_input_path(), shown_slot::first),
                      static_cast<unsigned long long>(clipped));
    }
    return true;
}

bool convert(std::int32_t arg_count, const char *first_arg, std::int32_t group, std::int32_t item) {
    scan = {};
    begin_entry(arg_count, first_arg, group, item, ".wav", ".sap");
    if (!count_frames()) {
        return false;
    }
    if (layout.frame_count == 0 && entry_output_holds_bytes()) {
        return fail_entry_read(
            "holds no frames (a program that wrote it in place may have emptied it)");
    }
    print_report("size = %llu\n", static_cast<unsigned long long>(layout.frame_count));
    if (entry_dry_run()) {
        flush_report();
        bank_count_room(layout.frame_count);
        return close_entry_input() && check_entry_output(true);
    }
    // Flushed with the "writing" line, which follows with nothing done in between.
    return write_sample_file();
}

} // namespace

conversion_outcome convert_back(std::int32_t arg_count, const char *first_arg, std::int32_t group,
                                std::int32_t item) {
    if (convert(arg_count, first_arg, group, item)) {
        return entry_done();
    }
    // The reader's refusal, when it was what failed, for the hint that says what to type.
    conversion_outcome failure = entry_failure();
    failure.refusal = scan.refusal;
    failure.refused_rate = scan.refused_rate;
    bank_failed(failure.name, entry_output_exists());
    return failure;
}
