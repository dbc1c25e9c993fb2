// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The entry in hand: names, paths, report lines and files, and the outcome handed back to the
// driver. Standard output carries the report and nothing else; a failure's reason and what
// became of the output go to standard error. An output left incomplete is removed, as
// compressors remove theirs.

#include "entry_files.h"

#include "conversion_settings.h"
#include "messages.h"
#include "os.h"
#include "shell_words.h"
#include "table.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// How every conversion of the batch goes, set once before the first.
const char *input_dir;  // -i: the whole folder of the inputs; null for the prefix
const char *output_dir; // -o: the folder of the outputs; null for the current directory
bool dry_run;           // -n: count and check each input, write nothing
bool force;             // -f: an existing output may be replaced

// The entry in hand. Every entry sets all of it afresh; only the memory behind the paths is
// kept, for the next entry to reuse.
entry_name name;
char *input_path; // grown to fit the prefix, so a prefix may be of any length
std::size_t input_path_capacity;
char *output_path; // grown to fit the output folder
std::size_t output_path_capacity;
char *new_path; // with -f, the new file beside the output that then takes its place
bool replacing; // an output file was there, and the new one is to replace it
os_file_info input_info;
int input_descriptor = -1;
int output_descriptor = -1;
conversion_outcome outcome;

// Samples pass through this one buffer in blocks, so memory use does not grow with a file. A
// header is put right in front of the first block and leaves with it in one write.
alignas(4096) unsigned char buffer[entry_header_room + entry_block_size];

// The prefix is used as it is; -i's folder is taken whole, with a separator added when it
// lacks one.
void form_input_path(std::int32_t arg_count, const char *first_arg, const char *extension) {
    outcome.prefix = input_prefix(input_dir, arg_count >= 2 ? first_arg : nullptr);
    outcome.prefix_length =
        form_entry_path(outcome.prefix, name.text, extension, &input_path, &input_path_capacity);
}

// In the current directory, or in -o's folder.
void form_output_path(const char *extension) {
    form_entry_path(folder_prefix(output_dir != nullptr ? output_dir : ""), name.text, extension,
                    &output_path, &output_path_capacity);
}

// Closes whatever the entry has open, before an incomplete output can be removed.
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

constexpr const char *exists_already =
    "exists already, and is left as it is: give -f (--force) to replace it";

// A reason made for this failure, kept until the next.
char *kept_reason;

} // namespace

void set_conversion_options(const char *input_folder, const char *output_folder, bool check_only,
                            bool replace) {
    input_dir = input_folder;
    output_dir = output_folder;
    dry_run = check_only;
    force = replace;
}

void begin_entry(std::int32_t arg_count, const char *first_arg, std::int32_t group,
                 std::int32_t item, const char *input_extension, const char *output_extension) {
    outcome = {};
    name = sample_name(group, item);
    form_input_path(arg_count, first_arg, input_extension);
    form_output_path(output_extension);
    outcome.name = name.text;
    outcome.input_path = input_path;
    outcome.output_dir = output_dir;
    outcome.back = std::strcmp(output_extension, ".sap") == 0;
    report("checking %s \n", input_path);
}

const char *entry_input_path() {
    return input_path;
}

bool entry_dry_run() {
    return dry_run;
}

unsigned char *entry_block() {
    return buffer + entry_header_room;
}

int entry_error() {
    return errno != 0 ? errno : EIO;
}

bool fail_entry(const char *message, const char *path, int error, const char *reason) {
    abandon_files();
    report(message, path);
    print_message(message_level::reason, "batchwav: %s: %s\n", shown_name(path), reason);
    outcome.discarded = os_discard_output();
    outcome.path = path;
    outcome.output_failed = path == output_path;
    outcome.error = error;
    outcome.reason = reason;
    return false;
}

bool fail_entry_read(int error) {
    return fail_entry("file read errror %s\n", input_path, error, std::strerror(error));
}

bool fail_entry_read(const char *reason) {
    return fail_entry("file read errror %s\n", input_path, 0, reason);
}

bool fail_entry_write(int error) {
    return fail_entry("file write  errror %s\n", output_path, error, std::strerror(error));
}

// The message names the output the user asked for, even while a new file is written beside
// it.
bool fail_entry_write(const char *reason, int error) {
    return fail_entry("file write  errror %s\n", output_path, error, reason);
}

// The two passes must read the same bytes, which only a regular file promises: a pipe, a
// FIFO or a device would be used up by the count, or never end.
bool open_entry_input() {
    bool not_regular = false;
    errno = 0;
    input_descriptor = os_open_input(input_path, &not_regular, &input_info);
    if (input_descriptor < 0) {
        return not_regular ? fail_entry_read("Not a regular file") : fail_entry_read(entry_error());
    }
    return true;
}

namespace {

// What a read of the input gave: its bytes in *got, or the entry's failure.
bool took(long long read, std::size_t *got) {
    if (read < 0) {
        return fail_entry_read(entry_error());
    }
    *got = static_cast<std::size_t>(read);
    return true;
}

} // namespace

bool read_entry_input(unsigned char *into, std::size_t want, std::size_t *got) {
    errno = 0;
    return took(os_read_input(input_descriptor, into, want), got);
}

bool read_entry_input_at(long long offset, unsigned char *into, std::size_t want,
                         std::size_t *got) {
    errno = 0;
    return took(os_read_input_at(input_descriptor, offset, into, want), got);
}

long long entry_input_size() {
    return input_info.size;
}

bool close_entry_input() {
    errno = 0;
    const int closed = os_close_file(input_descriptor);
    input_descriptor = -1;
    return closed == 0 || fail_entry_read(entry_error());
}

void entry_counted() {
    outcome.counted = true;
}

// From here until it is closed complete, the output is removed if the entry fails or is
// interrupted, for it would promise more than it holds.
bool open_output_as(const char *path, os_output_mode mode) {
    errno = 0;
    bool is_input = false;
    output_descriptor =
        os_open_output(path, discard_lines_for(shown_name(path)), mode, &input_info, &is_input);
    if (is_input) {
        std::free(kept_reason);
        kept_reason = format_text("it is %s, the file being converted, by another name (a link "
                                  "leads there); nothing was written to it",
                                  input_path);
        return fail_entry_write(kept_reason, 0);
    }
    if (output_descriptor < 0 && mode == os_output_mode::new_file && errno == EEXIST &&
        path == output_path) {
        return fail_entry_write(exists_already, EEXIST);
    }
    if (output_descriptor < 0) {
        return fail_entry_write(entry_error());
    }
    outcome.output_opened = true;
    return true;
}

// A dry run's sample file there already: the report says so as for any failed write, and the
// batch says once for them all that -f would replace them, in place of a line for each.
bool note_entry_output_exists() {
    abandon_files();
    report("file write  errror %s\n", output_path);
    outcome.discarded = os_discard_output();
    outcome.path = output_path;
    outcome.output_failed = true;
    outcome.error = EEXIST;
    outcome.reason = exists_already;
    outcome.exists_already = true;
    return false;
}

bool check_entry_output(bool made_new) {
    const bool directory = os_is_directory(output_path);
    if (made_new && !force && !directory && dry_run && os_is_file(output_path)) {
        return note_entry_output_exists();
    }
    if (made_new && !force && (directory || os_is_file(output_path))) {
        return fail_entry_write(exists_already, EEXIST);
    }
    return !directory || fail_entry_write(EISDIR);
}

bool open_entry_output() {
    replacing = false;
    return open_output_as(output_path, os_output_mode::replace);
}

// A file that is there already is never emptied: without -f it is refused, and with -f the new
// file is written beside it, its name beginning with the output's own, so that one left by a
// kill -9 says what it is, and it takes the old one's place only once it is complete.
bool open_entry_new_output() {
    replacing = false;
    if (!force) {
        return open_output_as(output_path, os_output_mode::new_file);
    }
    std::free(new_path);
    new_path = format_text("%s.batchwav-%lu", output_path, os_process_number());
    replacing = true;
    return open_output_as(new_path, os_output_mode::new_file);
}

bool write_entry_output(const unsigned char *data, std::size_t size) {
    errno = 0;
    return os_write_output(output_descriptor, data, size) == 0 || fail_entry_write(entry_error());
}

// Every write has been checked already; a close can still fail (a network file system). A new
// file that replaces an old one reaches the disk before it takes the old one's place, so that
// a crash leaves one of the two whole.
bool close_entry_output() {
    errno = 0;
    const int closed =
        replacing ? os_close_output_onto(output_descriptor, output_path, os_is_file(output_path))
                  : os_close_output(output_descriptor);
    output_descriptor = -1;
    return closed == 0 || fail_entry_write(entry_error());
}

void report_entry_writing() {
    report("writing %s ...", output_path);
}

conversion_outcome entry_done() {
    outcome.done = true;
    return outcome;
}

conversion_outcome entry_failure() {
    outcome.done = false;
    return outcome;
}
