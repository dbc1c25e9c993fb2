// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// One sample file to one WAV file: two reading passes over the input (count, then copy) and
// one writing pass over the output, with the complete header written in front of the samples.
// The files, the report lines and the failures are entry_files.h's.

#include "sample_conversion.h"

#include "entry_files.h"
#include "messages.h"
#include "os.h"
#include "shell_words.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// byte_count is a signed 32-bit number, and so is the RIFF size byte_count + 36 computed
// from it: from this size on the sum no longer fits.
constexpr std::int64_t too_large_count = (std::int64_t{1} << 31) - 36;

constexpr std::size_t block_size = entry_block_size;
constexpr std::size_t header_size = 44;

// One WAV file being written: the header's settings and size, and where its bytes go.
struct wav_writing {
    entry_files *entry;
    std::int32_t sample_rate;
    std::int32_t bits_per_sample;
    std::int32_t byte_count;
    unsigned char *block;
    unsigned char *header;     // right in front of the block, so that both leave in one write
    std::size_t header_length; // bytes of the header put so far
};

// Unsigned 8-bit WAV silence; fills the data if the input shrank after it was counted.
constexpr unsigned char silence = 0x80;

// A WAV file given as a sample file converts to noise: its header and its samples are taken as
// raw signed bytes. The first block read tells.
bool begins_like_wav(const unsigned char *block, std::size_t got) {
    return got >= 12 && std::memcmp(block, "RIFF", 4) == 0 &&
           std::memcmp(block + 8, "WAVE", 4) == 0;
}

// Warns that the sample file at `path` begins as a WAV file does (RIFF, then WAVE at byte 8):
// it is converted as raw samples all the same, and the way to make a sample file of it.
void print_wav_warning(const char *path) {
    print_message(message_level::warning,
                  "batchwav: warning: %s begins like a WAV file (RIFF, then WAVE at byte 8); it "
                  "is converted as raw samples all the same\n",
                  shown_name(path, shown_slot::first));
    // The sample file it was meant to be: the WAV file back through batchwav -b, or sox.
    const std::size_t length = std::strlen(path);
    char *quoted = shell_quoted(path, length);
    char *raw = format_text("%.*s.raw", static_cast<int>(length >= 4 ? length - 4 : length), path);
    char *quoted_raw = shell_quoted(raw, std::strlen(raw));
    print_message(message_level::warning,
                  "batchwav: to make a sample file of it: batchwav -b, or sox -t wav %s -t raw -e "
                  "signed-integer -b 8 -c 1 -r 22050 %s, then put that in its place\n",
                  quoted, quoted_raw);
    std::free(quoted);
    std::free(raw);
    std::free(quoted_raw);
}

// The first reading pass: the size goes into the header before any sample is written.
// Counting stops at the first size too large to describe, however long the file is.
bool count_input_bytes(wav_writing *wav) {
    entry_files *entry = wav->entry;
    wav->byte_count = 0;
    if (!open_entry_input(entry)) {
        return false;
    }
    std::int64_t count = 0;
    while (count < too_large_count) {
        std::size_t got = 0;
        if (!read_entry_input(entry, wav->block, block_size, &got)) {
            return false;
        }
        if (count == 0 && begins_like_wav(wav->block, got)) {
            print_wav_warning(entry->input_path);
        }
        count += static_cast<std::int64_t>(got);
        if (got < block_size) {
            break;
        }
    }
    if (!close_entry_input(entry)) {
        return false;
    }
    if (count >= too_large_count) {
        const char *reason =
            keep_entry_reason(entry, format_text("larger than the limit of %lld bytes",
                                                 static_cast<long long>(too_large_count - 1)));
        return fail_entry(entry, "file too large %s\n", entry->input_path, 0, reason);
    }
    wav->byte_count = static_cast<std::int32_t>(count);
    entry_counted(entry);
    // A file that one block held whole is there still, for a WAV file there already to be held
    // against.
    entry_input_in_block(entry, count < static_cast<std::int64_t>(block_size)
                                    ? static_cast<unsigned long long>(count)
                                    : 0);
    return true;
}

// The header's bytes go in front of the first block, and out with it.
void put_byte(wav_writing *wav, std::uint32_t value) {
    wav->header[wav->header_length++] = static_cast<unsigned char>(value & 0xFFU);
}

void write_le16(wav_writing *wav, std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    put_byte(wav, bits);
    put_byte(wav, static_cast<std::uint32_t>(bits) >> 8U);
}

void write_le32(wav_writing *wav, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    put_byte(wav, bits);
    put_byte(wav, bits >> 8U);
    put_byte(wav, bits >> 16U);
    put_byte(wav, bits >> 24U);
}

void write_tag(wav_writing *wav, const char *tag) {
    for (int i = 0; i < 4; ++i) {
        put_byte(wav, static_cast<unsigned char>(tag[i]));
    }
}

// The canonical 44-byte header: RIFF, a 16-byte PCM "fmt " chunk, then the "data" chunk.
void write_wav_header(wav_writing *wav) {
    wav->header_length = 0;
    write_tag(wav, "RIFF");
    write_le32(wav, wav->byte_count + 36);
    write_tag(wav, "WAVE");
    write_tag(wav, "fmt ");
    write_le32(wav, 16);
    write_le16(wav, 1); // integer PCM
    write_le16(wav, 1); // mono
    write_le32(wav, wav->sample_rate);
    write_le32(wav, wav->bits_per_sample * wav->sample_rate / 8);
    write_le16(wav, static_cast<std::int16_t>(wav->bits_per_sample / 8));
    write_le16(wav, static_cast<std::int16_t>(wav->bits_per_sample));
    write_tag(wav, "data");
    write_le32(wav, wav->byte_count);
}

// How the input compared with its count when the copy ended.
enum class input_change { none, shrank, grew };

// The second reading pass. Exactly byte_count samples are written whatever the input yields
// now, so the data always matches the size the header declares. A short read ends the reading:
// the input was cut, and what a writer puts back meanwhile would land at the wrong place, so the
// rest is silence. Only when every counted byte came does one more read tell whether it grew.
bool copy_samples(wav_writing *wav, std::size_t *copied, input_change *change) {
    entry_files *entry = wav->entry;
    unsigned char *block = wav->block;
    std::size_t left = static_cast<std::size_t>(wav->byte_count);
    *copied = 0;
    bool input_ended = false;
    std::size_t header_left = wav->header_length; // goes out with the first block
    if (left == 0 && !write_entry_output(entry, wav->header, header_left)) {
        return false;
    }
    while (left > 0) {
        const std::size_t want = left < block_size ? left : block_size;
        std::size_t got = 0;
        if (!input_ended) {
            if (!read_entry_input(entry, block, want, &got)) {
                return false;
            }
            input_ended = got < want;
        }
        flip_entry_samples(entry, block, got, static_cast<std::uint64_t>(wav->byte_count));
        std::memset(block + got, silence, want - got);
        if (!write_entry_output(entry, block - header_left, header_left + want)) {
            return false;
        }
        header_left = 0;
        left -= want;
        *copied += got;
    }
    *change = input_change::none;
    std::size_t more = 0;
    if (input_ended) {
        *change = input_change::shrank;
    } else if (!read_entry_input(entry, block, 1, &more)) {
        return false;
    } else if (more == 1) {
        *change = input_change::grew;
    }
    return true;
}

// The file came out complete and matching its header, but not with the samples counted:
// silence where samples were lost, or samples left out. That is no success.
bool fail_changed_input(const wav_writing &wav, input_change change, std::size_t copied) {
    char *reason =
        change == input_change::shrank
            ? format_text("shrank while being converted (%lld of %d bytes left); the rest is "
                          "silence",
                          static_cast<long long>(copied), wav.byte_count)
            : format_text("grew while being converted; only the %d bytes counted are converted",
                          wav.byte_count);
    return fail_entry_read(wav.entry, keep_entry_reason(wav.entry, reason));
}

// The input is opened for the copy before the output, so that an input gone or changed into
// something else since the count leaves an earlier WAV file of the same name untouched.
bool write_wav_file(wav_writing *wav) {
    entry_files *entry = wav->entry;
    report_entry_writing(entry);
    if (!open_entry_input(entry) || !open_entry_output(entry)) {
        return false;
    }
    // A WAV file that holds the sound already is left as it is: only the sheet needs the copy.
    if (entry_output_held(entry) && !entry->run->sheet) {
        if (!check_entry_input_unchanged(entry) || !close_entry_input(entry) ||
            !close_entry_output(entry)) {
            return false;
        }
        report("%s", "done.\n");
        return true;
    }
    write_wav_header(wav);
    std::size_t copied = 0;
    input_change change = input_change::none;
    // A rewrite in place changes neither the size nor what the copy reads of the count, only
    // the times: its output mixes both versions, and is discarded.
    if (!copy_samples(wav, &copied, &change) ||
        (change == input_change::none && !check_entry_input_unchanged(entry)) ||
        !close_entry_input(entry) || !close_entry_output(entry)) {
        return false;
    }
    if (change != input_change::none) {
        return fail_changed_input(*wav, change, copied);
    }
    report("%s", "done.\n");
    return true;
}

// A dry run says of a WAV file there already what the run would (replaced, unchanged, kept, or
// refused as it leads to a sample file): the same comparison, writing nothing.
bool check_wav_file_kept(wav_writing *wav) {
    entry_files *entry = wav->entry;
    bool compare = false;
    if (!check_entry_output_in_place(entry, &compare)) {
        return false;
    }
    if (!compare) {
        return true;
    }
    write_wav_header(wav);
    if (!open_entry_input(entry) || !open_entry_output_to_compare(entry)) {
        return false;
    }
    std::size_t copied = 0;
    input_change change = input_change::none;
    return (entry_output_held(entry) || copy_samples(wav, &copied, &change)) &&
           close_entry_input(entry) && close_entry_output(entry);
}

bool convert(entry_files *entry, int walk_index) {
    wav_writing wav{};
    wav.entry = entry;
    wav.sample_rate = 22050;
    wav.bits_per_sample = 8;
    wav.block = entry_block();
    wav.header = wav.block - header_size;
    begin_entry(entry, walk_index);
    if (!count_input_bytes(&wav)) {
        return false;
    }
    print_report("size = %d\n", wav.byte_count);
    if (entry->run->dry_run) {
        flush_report();
        // The real run could not put a WAV file where a directory stands.
        return check_entry_output(entry, false) && check_wav_file_kept(&wav);
    }
    // Flushed with the "writing" line, which follows with nothing done in between.
    return write_wav_file(&wav);
}

} // namespace

conversion_outcome convert_sample(entry_files *entry, int walk_index) {
    return convert(entry, walk_index) ? entry_done(entry) : entry_failure(entry);
}
