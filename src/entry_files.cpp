// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The entry in hand: names, paths, report lines and files, and the outcome handed back to the
// driver. Standard output carries the report and nothing else; a failure's reason and what
// became of the output go to standard error. An output left incomplete is removed, as
// compressors remove theirs.

#include "entry_files.h"

#include "entry_comparison.h"
#include "entry_in_place.h"
#include "entry_staging.h"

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
bool staging; // the way back: the new file waits, complete, for the end of the walk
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
    close_old_file();
}

constexpr const char *exists_already =
    "exists already, and is left as it is: give -f (--force) to replace it";

// A reason made for this failure, kept until the next.
char *kept_reason;

// The input as the entry first opened it, to tell a change while it is converted.
os_file_info input_before;
bool input_seen;

// Forwards, an existing WAV file is brought up to date in place (entry_in_place.h).
bool in_place;     // the output is an existing file, kept as it was until it differs
bool compare_only; // a dry run's comparison: nothing is ever written

bool open_output_in_place();
bool write_output_in_place(const unsigned char *data, std::size_t size);
bool close_in_place();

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
    input_seen = false;
    in_place = false;
    compare_only = false;
    staging = false;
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
    print_message(message_level::reason, "batchwav: %s: %s\n", shown_name(path, shown_slot::first),
                  reason);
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
    if (!input_seen) {
        input_before = input_info;
        input_seen = true;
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

namespace {

// The output is the sample file at `path` by another name: nothing is written to it.
bool fail_output_is_sample_file(const char *path, const char *which) {
    std::free(kept_reason);
    kept_reason = format_text("it is %s, %s, by another name (a link leads there); nothing was "
                              "written to it",
                              path, which);
    return fail_entry_write(kept_reason, 0);
}

} // namespace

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
    staging = false;
    return open_output_in_place();
}

namespace {

// A failure of the new file: the report names the output, as for any of its failures, and
// standard error the new file itself.
bool fail_new_file(int error) {
    abandon_files();
    report("file write  errror %s\n", output_path);
    print_message(message_level::reason, "batchwav: %s: %s\n",
                  shown_name(staged_file_path(), shown_slot::first), std::strerror(error));
    outcome.discarded = os_discard_output();
    outcome.path = output_path;
    outcome.output_failed = true;
    outcome.error = error;
    outcome.reason = std::strerror(error);
    return false;
}

// The new file closed complete: staged, or removed when not needed.
bool close_staged_output() {
    const int descriptor = output_descriptor;
    output_descriptor = -1;
    return close_staged_file(descriptor) == 0 || fail_entry_write(entry_error());
}

} // namespace

// The way back's new file is written beside the file it is to replace, its mode, owner and
// group taken from it, and waits for the end of the walk (sample_bank.h). Without -f a file
// there already is refused.
bool open_entry_new_output() {
    staging = true;
    begin_staging(output_path, force);
    const os_file_status &old = staging_old();
    if (!force && (old.exists || os_is_link(output_path))) {
        return fail_entry_write(exists_already, EEXIST);
    }
    if (old.directory) {
        return fail_entry_write(EISDIR);
    }
    errno = 0;
    output_descriptor = open_staged_file(&input_info);
    if (output_descriptor < 0) {
        return fail_new_file(entry_error());
    }
    outcome.output_opened = true;
    const int error = take_old_mode_and_owner(output_descriptor);
    return error == 0 || fail_new_file(error);
}

bool entry_output_holds_bytes() {
    const os_file_status status = os_status_of(output_path);
    return status.regular && status.size > 0;
}

bool entry_output_exists() {
    return os_status_of(output_path).exists || os_is_link(output_path);
}

bool write_entry_output(const unsigned char *data, std::size_t size) {
    if (in_place || compare_only) {
        return write_output_in_place(data, size);
    }
    errno = 0;
    if (os_write_output(output_descriptor, data, size) != 0) {
        return fail_entry_write(entry_error());
    }
    if (staging) {
        compare_staged_bytes(data, size);
    }
    return true;
}

// Every write has been checked already; a close can still fail (a network file system). A new
// file that replaces an old one reaches the disk before it takes the old one's place, so that
// a crash leaves one of the two whole; one that holds the old one's bytes is not needed.
bool close_entry_output() {
    if (staging) {
        return close_staged_output();
    }
    if (in_place || compare_only) {
        return close_in_place();
    }
    errno = 0;
    const int closed = os_close_output(output_descriptor);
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

// The forward output brought up to date in place (entry_in_place.h), the changes while an
// input is converted and the table's sample files.

namespace {

// The existing output, left as it was, is closed unwatched: nothing is removed.
void leave_output() {
    if (output_descriptor >= 0) {
        os_close_file(output_descriptor);
    }
    output_descriptor = -1;
    in_place = false;
    compare_only = false;
}

// A WAV file newer than its sample file that does not hold what the run writes was changed by
// someone after the sample file was: an edit, left as it is unless -f says otherwise. An empty
// file holds nothing to lose.
bool is_edit(const os_file_info &wav) {
    return !force && wav.size > 0 && later_moment(wav.modified, input_before.modified);
}

// What a step in place met, as the entry's outcome.
bool took_step(in_place_step step) {
    if (step == in_place_step::failed) {
        return fail_entry_write(entry_error());
    }
    if (step == in_place_step::edit_refused) {
        leave_output();
        std::free(kept_reason);
        kept_reason = format_text("changed after %s was (an edit?), and left as it is: take it "
                                  "back with -b, or give -f to replace it",
                                  input_path);
        return fail_entry_write(kept_reason, 0);
    }
    return true;
}

// A WAV path that leads to another entry's sample file.
bool check_not_table_sample_file(const os_file_info &output) {
    const char *sample = table_sample_file_of(output);
    if (sample == nullptr) {
        return true;
    }
    leave_output();
    return fail_output_is_sample_file(sample, "the sample file of another entry");
}

bool open_output_in_place() {
    errno = 0;
    bool is_input = false;
    os_file_info before{};
    output_descriptor = os_open_output_in_place(
        output_path, discard_lines_for(shown_name(output_path, shown_slot::first)), &input_info,
        &is_input, &before, &in_place);
    if (is_input) {
        return fail_output_is_sample_file(input_path, "the file being converted");
    }
    if (output_descriptor < 0) {
        return fail_entry_write(entry_error());
    }
    outcome.output_opened = !in_place;
    if (in_place) {
        begin_in_place(before, is_edit(before), false);
    }
    return !in_place || check_not_table_sample_file(before);
}

bool write_output_in_place(const unsigned char *data, std::size_t size) {
    if (!took_step(write_in_place(output_descriptor, data, size))) {
        return false;
    }
    outcome.output_opened = outcome.output_opened || in_place_differs();
    return true;
}

bool close_in_place() {
    if (!took_step(cut_in_place(output_descriptor))) {
        return false;
    }
    if (compare_only || output_descriptor < 0) {
        leave_output();
        return true;
    }
    in_place = false;
    errno = 0;
    const int closed = os_close_output(output_descriptor);
    output_descriptor = -1;
    return closed == 0 || fail_entry_write(entry_error());
}

} // namespace

bool check_entry_output_in_place(bool *compare) {
    *compare = false;
    os_file_info there{};
    if (!os_path_facts(output_path, &there)) {
        return true;
    }
    if (there.device == input_before.device && there.file == input_before.file) {
        return fail_output_is_sample_file(input_path, "the file being converted");
    }
    if (!check_not_table_sample_file(there)) {
        return false;
    }
    *compare = is_edit(there);
    return true;
}

bool open_entry_output_to_compare() {
    bool not_regular = false;
    os_file_info before{};
    compare_only = true;
    output_descriptor = os_open_input(output_path, &not_regular, &before);
    begin_in_place(before, is_edit(before), true);
    return true; // one that cannot be read is not compared
}

bool check_entry_input_unchanged() {
    os_file_info now{};
    errno = 0;
    if (os_file_facts(input_descriptor, &now) != 0) {
        return fail_entry_read(entry_error());
    }
    const bool same = now.size == input_before.size &&
                      same_moment(now.modified, input_before.modified) &&
                      same_moment(now.changed, input_before.changed);
    return same || fail_entry_read("changed while being converted");
}
