// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The entry in hand, for the conversion of either direction: one value that holds its names
// and paths, its descriptors, what its output is (new, in place, only compared, staged), and
// the outcome it returns, with every fact of a failure filled in where the failure is met.
// entry_files.cpp has the entry, its input, its report lines and its failures;
// entry_outputs.cpp its output forwards, and back_outputs.cpp the way back's, which fail the
// entry through the calls of entry_files.cpp; entry_files.cpp calls nothing of either.
#ifndef BATCHWAV_ENTRY_FILES_H
#define BATCHWAV_ENTRY_FILES_H

#include "conversion_outcome.h"
#include "os.h"
#include "run.h"
#include "table.h"

#include <cstddef>
#include <cstdint>

// What the entry's output is: none opened yet; a file this entry made (or emptied); an existing
// WAV file kept as it was until it differs; one a dry run only compares; an existing WAV file
// that holds the sound already, left as it is (nothing is written to it or compared); the way
// back's new file beside the old one, staged at its close; the way back's sample file there
// already, only compared with what the run would write (without -f, or in a dry run).
enum class entry_output { none, made, in_place, compared, held, staged, checked };

struct entry_files {
    const run_settings *run;
    entry_name name;
    char *input_path; // grown to fit the prefix, so a prefix may be of any length
    std::size_t input_path_capacity;
    char *output_path; // grown to fit the output folder
    std::size_t output_path_capacity;
    char *reason; // a reason made for this failure, kept until the next
    int input_descriptor;
    int output_descriptor;
    entry_output output;
    os_file_info input_info;   // the input as its last open found it
    os_file_info input_before; // as the entry first opened it, to tell a change meanwhile
    bool input_seen;
    // Forwards, how many of the input's first bytes the block holds as the count read them,
    // until the copy reads into it.
    unsigned long long input_in_block;
    // Forwards, an existing WAV file brought up to date in place.
    os_file_info output_before; // as it was opened
    wav_fate kept_as;           // what it is kept as at its first difference; none: it may change
    bool output_differs;        // the first byte that differs has been met
    bool output_changed;        // and has been written, or the file cut
    // The input could not be looked at once it was read (its errno; 0 when it was): a file
    // changed in place is finished and kept, and the entry fails once it is.
    int input_unseen;
    long long output_offset;
    // The way back's new file beside the file it is to take the place of.
    char *new_path;
    char *target_path;  // where a link at the output path ends; null: the output path itself
    os_file_status old; // what the new file is to replace
    int old_descriptor; // the old file, read to tell whether the new one differs
    bool same_so_far;   // every byte written so far is the old file's
    long long compared; // how many bytes of the old file were compared
    bool figures_begun; // with --sheet, the outcome's figures take the copy's samples
    bool writing_held;  // the way back's "writing" line waits for its ending
    conversion_outcome outcome;
};

// An entry for the walk of `run`, which must stay valid while it is used; free_entry gives back
// its memory once the walk is over.
entry_files new_entry(const run_settings *run);
void free_entry(entry_files *entry);

// Begins the walk's entry `walk_index`: forms its name, its input path (the run's prefix or
// -i's folder, the name, the run's input extension) and its output path (-o's folder or none,
// the name, the output extension), and reports "checking <input path> \n".
void begin_entry(entry_files *entry, int walk_index);

// The block that samples pass through, `entry_block_size` bytes, with room for a header of up
// to `entry_header_room` bytes in front of it, so that both leave in one write.
constexpr std::size_t entry_block_size = std::size_t{1024} * 1024;
constexpr std::size_t entry_header_room = 4096;
unsigned char *entry_block();

// The input: opened (a regular file only), read in blocks (fewer bytes only at its end),
// closed. Each returns false once the entry has failed.
bool open_entry_input(entry_files *entry);
bool read_entry_input(entry_files *entry, unsigned char *into, std::size_t want, std::size_t *got);
bool read_entry_input_at(entry_files *entry, long long offset, unsigned char *into,
                         std::size_t want, std::size_t *got);
bool close_entry_input(entry_files *entry);
// The input has been counted: later failures are the copy's.
void entry_counted(entry_files *entry);
// Forwards, the count has left the input's first `size` bytes in the block, where a WAV file
// there already is held against them.
void entry_input_in_block(entry_files *entry, unsigned long long size);
// Whether the input is as it was when the entry first opened it (size, modification and
// change times); fails the entry when not.
bool check_entry_input_unchanged(entry_files *entry);
// The next `count` samples (two's complement) of the copy, of `expected` in all: with --sheet,
// into the outcome's figures.
void take_entry_samples(entry_files *entry, const unsigned char *samples, std::size_t count,
                        std::uint64_t expected);
// The next `count` samples of the copy forwards, of `expected` in all, made offset binary in
// place (two's complement becomes the WAV file's unsigned bytes by flipping the top bit): with
// --sheet, their figures taken in the same pass.
void flip_entry_samples(entry_files *entry, unsigned char *samples, std::size_t count,
                        std::uint64_t expected);

// The entry has failed: its message on standard output, `reason` on standard error after the
// failed path, its files closed and an incomplete output discarded. Returns false.
bool fail_entry_read(entry_files *entry, int error);
bool fail_entry_read(entry_files *entry, const char *reason);
bool fail_entry_write(entry_files *entry, int error);
bool fail_entry_write(entry_files *entry, const char *reason, int error);
bool fail_entry(entry_files *entry, const char *message, const char *path, int error,
                const char *reason);
// The entry keeps `text` (made by format_text) as the reason of its failure, and returns it.
const char *keep_entry_reason(entry_files *entry, char *text);
// Closes whatever the entry has open (the way back's old file too), before an incomplete
// output can be removed; a "writing" line held goes to the report, for the failure's message
// to end it.
void abandon_entry_files(entry_files *entry);
// The system's reason for the failure just seen; EIO when the call left none.
int entry_error();

// "writing <output path> ...", flushed with the size line before it.
void report_entry_writing(const entry_files *entry);
// The way back's "writing" line waits until the report can say what became of the file, so
// that "done." is said only of a file in place: the size line before it goes out now, and a
// failure writes the line with its message. end_entry_writing: the new file is complete; the
// line of one that holds the old bytes already is written ended by "done.", and a staged one's
// is left to the bank, which writes it when the commit has put the file in place.
void hold_entry_writing(entry_files *entry);
void end_entry_writing(entry_files *entry);
// What became of the entry: done, or its failure.
conversion_outcome entry_done(entry_files *entry);
conversion_outcome entry_failure(entry_files *entry);

// entry_outputs.cpp: the output forwards.
//
// Forwards, an existing WAV file is compared with what the run writes, and written only from
// the first byte that differs: one that holds it already is left as it was, and so is one in
// another form whose way back is exactly the sample file's bytes. Without -f, an edit (in
// batchwav's own form, newer than its sample file) is never written, nor a file in another form
// with another sound: the entry fails with its fate kept_edit or kept_users, which the batch
// names at the end. Never written either is a file that is the input, or another entry's sample
// file, by another name. Otherwise the output is made, watched from its open until it is closed
// complete. The outcome's fate says which.
bool open_entry_output(entry_files *entry);
// Forwards, whether the existing WAV file holds the sample file's sound already, in a form of
// its own (its way back gives exactly the sample file's bytes): it is left as it is, and what the
// copy writes goes nowhere, so the copy is needed only for the sheet's figures.
bool entry_output_held(const entry_files *entry);
// Whether the output path names a regular file that holds bytes (its links followed); whether
// it names anything at all.
bool entry_output_holds_bytes(const entry_files *entry);
bool entry_output_exists(const entry_files *entry);
// For a dry run: whether the output could be made as the run would make it (made_new: as
// open_entry_new_output makes it). A directory in its place, or, for one made new without -f,
// anything there already, fails the entry as the run would.
bool check_entry_output(entry_files *entry, bool made_new);
// For a dry run forwards: whether the WAV file there is refused as the run would refuse it (it
// leads to a sample file), and in *compare whether a file is there, whose fate only a
// comparison tells, which open_entry_output_to_compare then makes as the run would, through the
// writes and the close, writing nothing.
bool check_entry_output_in_place(entry_files *entry, bool *compare);
bool open_entry_output_to_compare(entry_files *entry);
bool write_entry_output(entry_files *entry, const unsigned char *data, std::size_t size);
// Every write has been checked already; a close can still fail (a network file system).
bool close_entry_output(entry_files *entry);

// back_outputs.cpp: the way back's output.
//
// The way back's output must not be lost: it is made new beside the sample file. With -f the
// new file, given the old one's mode, owner and group, replaces it (or the file a link there
// leads to). Closed complete, the new file is staged (the outcome says where), or, when it
// holds exactly the old file's bytes, removed and the old file left as it is. Without -f a
// sample file there already is only compared with what the run writes, and nothing is
// written: holding those bytes it is unchanged, else refused at the first byte that differs
// (or at the close). A dry run compares so with or without -f, and writes nothing; the
// outcome's fate says what the run would do.
bool open_entry_new_output(entry_files *entry);
// The next `size` bytes of the sample file: written to the new file and compared with the old
// one, or only compared. The close stages the new file, or tells that the old one is unchanged.
bool write_entry_sample(entry_files *entry, const unsigned char *data, std::size_t size);
bool close_entry_sample(entry_files *entry);

#endif
