// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// One sample file to one WAV file: two reading passes over the input (count, then copy) and
// one writing pass over the output, with the complete header written in front of the samples.
//
// Standard output carries the report and nothing else. When a conversion fails, standard
// error says why and what became of its WAV file; the batch says the rest. A WAV file left
// incomplete is removed, as compressors remove theirs.

#include "sample_conversion.h"

#include "batch.h"
#include "conversion_settings.h"
#include "messages.h"
#include "os.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The conversion in hand. Every call of convert_sample sets all of it afresh; only the
// memory behind input_path is kept, for the next call to reuse.
std::int32_t sample_rate;
std::int32_t bits_per_sample;
char sample_name[7];
char *input_path; // grown to fit the prefix, so a prefix may be of any length
std::size_t input_path_capacity;
std::size_t path_prefix_length; // input_path begins with this many characters of prefix
const char *argument;           // the first argument the prefix came from, or null
char *output_path;              // grown to fit the output folder
std::size_t output_path_capacity;
std::int32_t byte_count;
int input_descriptor = -1;
int output_descriptor = -1;
bool input_counted; // the conversion in hand is past its counting pass

// How every conversion of the batch goes, set once before the first.
const char *input_dir;  // -i: the whole folder of the sample files; null for the prefix
const char *output_dir; // -o: the folder of the WAV files; null for the current directory
bool dry_run;           // -n: count and check each sample file, write nothing
bool wav_created;       // a WAV file of this batch has been created

// byte_count is a signed 32-bit number, and so is the RIFF size byte_count + 36 computed
// from it: from this size on the sum no longer fits.
constexpr std::int64_t too_large_count = (std::int64_t{1} << 31) - 36;

// Samples pass through this one buffer in blocks, so memory use does not grow with a file. The
// header is put right in front of the first block and leaves with it in one write. Both files
// are read and written through their descriptors, straight from here: a stream's buffer would
// only cost a copy, and its opening system calls.
constexpr std::size_t block_size = std::size_t{1024} * 1024;
constexpr std::size_t header_size = 44;
constexpr std::size_t block_offset = 4096; // a page, so that every block starts on one
alignas(4096) unsigned char buffer[block_offset + block_size];
unsigned char *const block = buffer + block_offset;
unsigned char *const header = block - header_size;
std::size_t header_length; // bytes of the header put so far

// Unsigned 8-bit WAV silence; fills the data if the input shrank after it was counted.
constexpr unsigned char silence = 0x80;

// The system's reason for the failure just seen; EIO when the call left none.
int failure_error() {
    return errno != 0 ? errno : EIO;
}

// The six characters that end a token; the locale plays no part.
bool is_white_space(char character) {
    switch (character) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
        return true;
    default:
        return false;
    }
}

// Closes whatever the conversion has open, before an incomplete output can be removed.
void abandon_files() {
    if (input_descriptor >= 0) {
        os_close_file(input_descriptor);
        input_descriptor = -1;
    }
    if (output_descriptor >= 0) {
        os_close_file(output_descriptor);
        output_descriptor = -1;
    }
}

// The conversion in hand has failed: the report's own message on standard output, then the
// reason and what became of the WAV file on standard error; the batch says the rest.
bool fail(const char *message, const char *path, int error, const char *reason) {
    abandon_files();
    report(message, path);
    print_stream(stderr, "batchwav: %s: %s\n", path, reason);
    os_discard_output();
    batch_failed({path, input_path, path_prefix_length, argument, input_dir != nullptr, output_dir,
                  error, input_counted, wav_created, false, false, false});
    return false;
}

bool fail_read(int error) {
    return fail("file read errror %s\n", input_path, error, std::strerror(error));
}

bool fail_read(const char *reason) {
    return fail("file read errror %s\n", input_path, 0, reason);
}

bool fail_write(int error) {
    return fail("file write  errror %s\n", output_path, error, std::strerror(error));
}

char decimal_digit(std::int32_t value) {
    return static_cast<char>('0' + value % 10);
}

// V<group:2 digits>s<item:2 digits>, or V<group:2 digits><item:3 digits> from item 100 up.
void form_sample_name(std::int32_t group, std::int32_t item) {
    sample_name[0] = 'V';
    sample_name[1] = decimal_digit(group / 10);
    sample_name[2] = decimal_digit(group);
    sample_name[3] = item < 100 ? 's' : decimal_digit(item / 100);
    sample_name[4] = decimal_digit(item / 10);
    sample_name[5] = decimal_digit(item);
    sample_name[6] = '\0';
}

// Makes room for a path of `length` characters. The buffer is kept for the next conversion,
// which needs the same room again.
void reserve_path(char **path, std::size_t *capacity, std::size_t length) {
    if (length < *capacity) {
        return;
    }
    void *grown = std::realloc(*path, length + 1);
    if (grown == nullptr) {
        print_stream(stderr, "batchwav: %s\n", std::strerror(ENOMEM));
        std::exit(EXIT_FAILURE);
    }
    *path = static_cast<char *>(grown);
    *capacity = length + 1;
}

// `folder` and the six-character sample name with its extension, a separator between them
// when the folder does not end in one; returns the length of the folder part.
std::size_t form_path_in(char **path, std::size_t *capacity, const char *folder,
                         const char *extension) {
    std::size_t length = std::strlen(folder);
    const bool separated = length == 0 || os_is_separator(folder[length - 1]);
    reserve_path(path, capacity, length + 11);
    std::memcpy(*path, folder, length);
    if (!separated) {
        const char separator = os_separator_for(folder, length);
        (*path)[length++] = separator;
    }
    std::memcpy(*path + length, sample_name, 6);
    std::memcpy(*path + length + 6, extension, 5);
    return length;
}

// The prefix is the first white-space-delimited token of the first argument, used as it is;
// -i's folder is taken whole, with a separator added when it lacks one.
void form_input_path(std::int32_t arg_count, const char *first_arg) {
    const char *prefix = "";
    std::size_t prefix_length = 0;
    argument = arg_count >= 2 ? first_arg : nullptr;
    if (input_dir != nullptr) {
        argument = nullptr;
        path_prefix_length = form_path_in(&input_path, &input_path_capacity, input_dir, ".sap");
        return;
    }
    if (argument != nullptr) {
        prefix = argument;
        while (*prefix != '\0' && is_white_space(*prefix)) {
            ++prefix;
        }
        while (prefix[prefix_length] != '\0' && !is_white_space(prefix[prefix_length])) {
            ++prefix_length;
        }
    }
    reserve_path(&input_path, &input_path_capacity, prefix_length + 10);
    std::memcpy(input_path, prefix, prefix_length);
    std::memcpy(input_path + prefix_length, sample_name, 6);
    std::memcpy(input_path + prefix_length + 6, ".sap", 5);
    path_prefix_length = prefix_length;
}

// In the current directory, or in -o's folder.
void form_output_path() {
    form_path_in(&output_path, &output_path_capacity, output_dir != nullptr ? output_dir : "",
                 ".wav");
}

// The two passes must read the same bytes, which only a regular file promises: a pipe, a
// FIFO or a device would be used up by the count, or never end.
bool open_input() {
    bool not_regular = false;
    errno = 0;
    input_descriptor = os_open_input(input_path, &not_regular);
    if (input_descriptor < 0) {
        return not_regular ? fail_read("Not a regular file") : fail_read(failure_error());
    }
    return true;
}

// Reads up to `want` bytes into `block`: fewer only at the end of the file.
bool read_block(std::size_t want, std::size_t *got) {
    errno = 0;
    const long long read = os_read_input(input_descriptor, block, want);
    if (read < 0) {
        return fail_read(failure_error());
    }
    *got = static_cast<std::size_t>(read);
    return true;
}

// From here until it is closed complete, the WAV file is removed if the conversion fails or
// is interrupted, for it would promise more samples than it holds.
bool open_output() {
    errno = 0;
    output_descriptor = os_open_output(output_path, discard_lines_for(output_path));
    if (output_descriptor < 0) {
        return fail_write(failure_error());
    }
    wav_created = true;
    return true;
}

bool close_input() {
    errno = 0;
    const int closed = os_close_file(input_descriptor);
    input_descriptor = -1;
    return closed == 0 || fail_read(failure_error());
}

// Every write has been checked already; a close can still fail (a network file system).
bool close_output() {
    errno = 0;
    const int closed = os_close_output(output_descriptor);
    output_descriptor = -1;
    return closed == 0 || fail_write(failure_error());
}

// A WAV file given as a sample file converts to noise: its header and its samples are taken as
// raw signed bytes. The first block read tells.
bool begins_like_wav(std::size_t got) {
    return got >= 12 && std::memcmp(block, "RIFF", 4) == 0 &&
           std::memcmp(block + 8, "WAVE", 4) == 0;
}

// The first reading pass: the size goes into the header before any sample is written.
// Counting stops at the first size too large to describe, however long the file is.
bool count_input_bytes() {
    input_counted = false;
    byte_count = 0;
    if (!open_input()) {
        return false;
    }
    std::int64_t count = 0;
    while (count < too_large_count) {
        std::size_t got = 0;
        if (!read_block(block_size, &got)) {
            return false;
        }
        if (count == 0 && begins_like_wav(got)) {
            print_wav_warning(input_path);
        }
        count += static_cast<std::int64_t>(got);
        if (got < block_size) {
            break;
        }
    }
    if (!close_input()) {
        return false;
    }
    if (count >= too_large_count) {
        static char reason[64];
        std::snprintf(reason, sizeof reason, "larger than the limit of %lld bytes",
                      static_cast<long long>(too_large_count - 1));
        return fail("file too large %s\n", input_path, 0, reason);
    }
    byte_count = static_cast<std::int32_t>(count);
    input_counted = true;
    return true;
}

// The header's bytes go in front of the first block, and out with it.
void put_byte(std::uint32_t value) {
    header[header_length++] = static_cast<unsigned char>(value & 0xFFU);
}

void write_le16(std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    put_byte(bits);
    put_byte(static_cast<std::uint32_t>(bits) >> 8U);
}

void write_le32(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    put_byte(bits);
    put_byte(bits >> 8U);
    put_byte(bits >> 16U);
    put_byte(bits >> 24U);
}

void write_tag(const char *tag) {
    for (int i = 0; i < 4; ++i) {
        put_byte(static_cast<unsigned char>(tag[i]));
    }
}

// The canonical 44-byte header: RIFF, a 16-byte PCM "fmt " chunk, then the "data" chunk.
void write_wav_header() {
    header_length = 0;
    write_tag("RIFF");
    write_le32(byte_count + 36);
    write_tag("WAVE");
    write_tag("fmt ");
    write_le32(16);
    write_le16(1); // integer PCM
    write_le16(1); // mono
    write_le32(sample_rate);
    write_le32(bits_per_sample * sample_rate / 8);
    write_le16(static_cast<std::int16_t>(bits_per_sample / 8));
    write_le16(static_cast<std::int16_t>(bits_per_sample));
    write_tag("data");
    write_le32(byte_count);
}

bool write_out(const unsigned char *data, std::size_t size) {
    errno = 0;
    return os_write_output(output_descriptor, data, size) == 0 || fail_write(failure_error());
}

// Two's-complement samples become offset binary (silence at 128) by flipping the top bit.
void flip_top_bits(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        block[i] = static_cast<unsigned char>(block[i] ^ 0x80U);
    }
}

// How the input compared with its count when the copy ended.
enum class input_change { none, shrank, grew };

// The second reading pass. Exactly byte_count samples are written whatever the input yields
// now, so the data always matches the size the header declares. A short read ends the reading:
// the input was cut, and what a writer puts back meanwhile would land at the wrong place, so the
// rest is silence. Only when every counted byte came does one more read tell whether it grew.
bool copy_samples(std::size_t *copied, input_change *change) {
    std::size_t left = static_cast<std::size_t>(byte_count);
    *copied = 0;
    bool input_ended = false;
    std::size_t header_left = header_length; // goes out with the first block
    if (left == 0 && !write_out(header, header_left)) {
        return false;
    }
    while (left > 0) {
        const std::size_t want = left < block_size ? left : block_size;
        std::size_t got = 0;
        if (!input_ended) {
            if (!read_block(want, &got)) {
                return false;
            }
            input_ended = got < want;
        }
        flip_top_bits(got);
        std::memset(block + got, silence, want - got);
        if (!write_out(block - header_left, header_left + want)) {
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
    } else if (!read_block(1, &more)) {
        return false;
    } else if (more == 1) {
        *change = input_change::grew;
    }
    return true;
}

// The file came out complete and matching its header, but not with the samples counted:
// silence where samples were lost, or samples left out. That is no success.
bool fail_changed_input(input_change change, std::size_t copied) {
    static char reason[128];
    if (change == input_change::shrank) {
        std::snprintf(reason, sizeof reason,
                      "shrank while being converted (%lld of %d bytes left); the rest is silence",
                      static_cast<long long>(copied), byte_count);
    } else {
        std::snprintf(reason, sizeof reason,
                      "grew while being converted; only the %d bytes counted are converted",
                      byte_count);
    }
    return fail_read(reason);
}

// The input is opened for the copy before the output, so that an input gone or changed into
// something else since the count leaves an earlier WAV file of the same name untouched.
bool write_wav_file() {
    form_output_path();
    report("writing %s ...", output_path);
    if (!open_input() || !open_output()) {
        return false;
    }
    write_wav_header();
    std::size_t copied = 0;
    input_change change = input_change::none;
    if (!copy_samples(&copied, &change) || !close_input() || !close_output()) {
        return false;
    }
    if (change != input_change::none) {
        return fail_changed_input(change, copied);
    }
    report("%s", "done.\n");
    return true;
}

} // namespace

bool convert_sample(std::int32_t arg_count, const char *first_arg, std::int32_t group,
                    std::int32_t item) {
    sample_rate = 22050;
    bits_per_sample = 8;
    form_sample_name(group, item);
    batch_next(sample_name);
    form_input_path(arg_count, first_arg);
    report("checking %s \n", input_path);

    if (!count_input_bytes()) {
        return false;
    }
    print_stream(stdout, "size = %d\n", byte_count);
    if (dry_run) {
        flush_report();
        return true;
    }
    // Flushed with the "writing" line, which follows with nothing done in between.
    return write_wav_file();
}

void set_conversion_options(const char *input_folder, const char *output_folder, bool check_only) {
    input_dir = input_folder;
    output_dir = output_folder;
    dry_run = check_only;
}

const char *sample_input_path(std::int32_t arg_count, const char *first_arg, std::int32_t group,
                              std::int32_t item) {
    form_sample_name(group, item);
    form_input_path(arg_count, first_arg);
    return input_path;
}
