// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The files of the entry in hand, for the conversion of either direction: the entry's names and
// paths, its report lines, its input and output behind the system layer, and the outcome it
// returns, with every fact of a failure filled in where the failure is met.
#ifndef BATCHWAV_ENTRY_FILES_H
#define BATCHWAV_ENTRY_FILES_H

#include "conversion_outcome.h"

#include <cstddef>
#include <cstdint>

// Begins the entry group/item: forms its name, its input path (the prefix or -i's folder, the
// name, `input_extension`) and its output path (-o's folder or none, the name,
// `output_extension`), and reports "checking <input path> \n".
void begin_entry(std::int32_t arg_count, const char *first_arg, std::int32_t group,
                 std::int32_t item, const char *input_extension, const char *output_extension);
const char *entry_input_path();
// Whether the conversion only checks the input (-n).
bool entry_dry_run();

// The block that samples pass through, `entry_block_size` bytes, with room for a header of up
// to `entry_header_room` bytes in front of it, so that both leave in one write.
constexpr std::size_t entry_block_size = std::size_t{1024} * 1024;
constexpr std::size_t entry_header_room = 4096;
unsigned char *entry_block();

// The input: opened (a regular file only), read in blocks (fewer bytes only at its end),
// closed. Each returns false once the entry has failed.
bool open_entry_input();
bool read_entry_input(unsigned char *into, std::size_t want, std::size_t *got);
bool read_entry_input_at(long long offset, unsigned char *into, std::size_t want, std::size_t *got);
// The size of the open input.
long long entry_input_size();
bool close_entry_input();
// The input has been counted: later failures are the copy's.
void entry_counted();

// The output, watched from its open until it is closed complete: emptied and written over
// when it exists (but never when it is the input by another name), or, for an output that must
// not be lost (a sample file), made new beside it: without -f an existing one is refused, and
// with -f the new file, given the old one's mode, owner and group, replaces it (or the file a
// link there leads to). Closed complete, the new file is staged in the bank (sample_bank.h),
// or, when it holds exactly the old file's bytes, removed and the old file left as it is.
bool open_entry_output();
bool open_entry_new_output();
// Whether the output path names a regular file that holds bytes (its links followed); whether
// it names anything at all.
bool entry_output_holds_bytes();
bool entry_output_exists();
// For a dry run: whether the output could be made as the run would make it (made_new: as
// open_entry_new_output makes it). A directory in its place, or, for one made new without -f,
// anything there already, fails the entry as the run would.
bool check_entry_output(bool made_new);
bool write_entry_output(const unsigned char *data, std::size_t size);
bool close_entry_output();

// The entry has failed: its message on standard output, `reason` on standard error after the
// failed path, its files closed and an incomplete output discarded. Returns false.
bool fail_entry_read(int error);
bool fail_entry_read(const char *reason);
bool fail_entry_write(int error);
bool fail_entry_write(const char *reason, int error);
bool fail_entry(const char *message, const char *path, int error, const char *reason);
// The system's reason for the failure just seen; EIO when the call left none.
int entry_error();

// Forwards, an existing WAV file is compared with what the run writes, and written only from
// the first byte that differs (open_entry_output). For a dry run: whether the WAV file there
// is refused as the run would refuse it (it leads to a sample file), and in *compare whether
// only a comparison tells (it is newer than its sample file, and may be an edit), which
// open_entry_output_to_compare then makes through the writes and the close, writing nothing.
bool check_entry_output_in_place(bool *compare);
bool open_entry_output_to_compare();
// Whether the input is as it was when the entry first opened it (size, modification and
// change times); fails the entry when not.
bool check_entry_input_unchanged();

// "writing <output path> ...", flushed with the size line before it.
void report_entry_writing();
// What became of the entry: done, or its failure.
conversion_outcome entry_done();
conversion_outcome entry_failure();

#endif
