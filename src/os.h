// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// What batchwav needs of the operating system, behind one small interface: the os_unix_*.cpp
// files for POSIX systems, the os_win_*.cpp files for Windows, chosen by CMake, each side split
// the same way (files; paths; the console; the ending signals or console events and the
// watched output). Paths are UTF-8 everywhere.
#ifndef BATCHWAV_OS_H
#define BATCHWAV_OS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Puts the process in order before any file is opened: descriptors 0, 1 and 2 open, a broken
// pipe or a file-size limit an error rather than the end of the process, and every signal that
// would end it (on Windows every console event) removing an incomplete output first.
struct os_start {
    bool output_open;      // standard output was open at start
    int failed_descriptor; // when error is not 0: the closed descriptor that could not be opened
    int error;             // 0, or why that descriptor could not be opened on the null device
};
os_start os_prepare_process();

// The folder of the run's outputs, opened once at its start, so that every call on an output
// is made in that folder whatever its path names since: moved or renamed during the run, it
// takes nothing into the wrong place (on Windows it is held open for the run, so that it cannot
// be moved or renamed meanwhile). An output's path is given whole, as it is shown; the part
// past the folder's own path and its separators is the name in it. A path that is not under
// the folder (an absolute one elsewhere, an input), or any path given with os_no_folder, is
// taken as it is.
struct os_folder {
    std::intptr_t handle; // the open folder; -1 for none
    const char *path;     // as given, "" for the current directory; valid while it is used
    std::size_t length;
    // Its absolute path, links resolved, allocated (null when none): the end of a link's chain
    // is said that way, and is in the folder too.
    char *resolved;
    std::size_t resolved_length;
};
// Opens `path` ("" for the current directory) as the folder of the outputs: 0, or the errno,
// *folder then no folder (where the system cannot open a folder this user may not read, such
// a folder is none, and 0).
int os_open_folder(const char *path, os_folder *folder);
void os_close_folder(os_folder *folder);
// No folder: every path taken as it is.
os_folder os_no_folder();

// A moment a file changed: seconds and nanoseconds (on Windows since 1601, in its units).
struct os_time {
    long long seconds;
    long nanoseconds;
};

// What an open input is: its size, which file it is, so that an output can be told apart
// from it whatever path leads to either, and when it last changed, so that a change while it
// is read can be seen.
struct os_file_info {
    long long size;
    unsigned long long device; // on Windows the volume's serial number
    unsigned long long file;   // the inode; on Windows the file index
    os_time modified;          // its data (on Windows the last write time)
    os_time changed;           // its data or its facts (mode, links, name)
    unsigned long links;       // how many names (hard links) the file has
};

// Opens an input for binary reading, never waiting for a writer or a device. Only a regular
// file is opened: its descriptor, with *info filled in; -1 with *not_regular set for a FIFO, a
// device and the like; otherwise -1 with errno set (EISDIR for a directory) when it cannot be
// opened. It is read straight into the caller's buffer: a stream would only cost a copy and
// system calls.
int os_open_input(const os_folder &folder, const char *path, bool *not_regular, os_file_info *info);
// Reads `size` bytes into `buffer`, or as many as are left before the end of the file: how
// many, or -1 with errno set.
long long os_read_input(int input, unsigned char *buffer, std::size_t size);
// The same from `offset` on, wherever the file was read before.
long long os_read_input_at(int input, long long offset, unsigned char *buffer, std::size_t size);
// Closes an input, or an output that is abandoned (and stays watched): 0, or -1 with errno set.
int os_close_file(int descriptor);

// The words for an errno value, made beforehand, ending in a line feed.
struct os_reason_line {
    int error;
    const char *text;
    std::size_t length;
};

// What standard error gets when a watched output is discarded: it was removed, it could not be
// removed, it was left because the path is not a regular file of its own, or it was left because
// the path could not be looked at. Each text ends in a line feed and is written as it is, but
// not_removed, which is followed by why: the line of `reasons` for the removal's errno, or
// "error <number>" for one that is not there.
struct os_discard_lines {
    const char *removed;
    std::size_t removed_length;
    const char *not_removed;
    std::size_t not_removed_length;
    const char *left;
    std::size_t left_length;
    const char *unchecked;
    std::size_t unchecked_length;
    const os_reason_line *reasons;
    std::size_t reason_count;
};

// How an output is opened: an existing file at the path is emptied and written over, or the
// path must name nothing yet (EEXIST when it does).
enum class os_output_mode { replace, new_file };

// Opens an output for binary writing, never waiting for a reader or a device (a FIFO without
// a reader is refused at once): its descriptor, written to straight from the caller's buffer;
// -1 with errno set on failure. With `replace`, the file is emptied only once it is known not
// to be `input`, the file being read: when it is (a link, a hard link), nothing is written,
// *is_input is set and -1 returned. From then until os_close_output or os_close_output_onto
// has closed it complete, the file is watched: os_discard_output, and a signal or console
// event that ends the process, remove it when the path itself is still the regular file that
// was opened (a link, device or FIFO is never removed) and write the matching line of `lines`;
// a signal then ends the process as it would have. `path` and `lines` must stay valid while it
// is watched.
int os_open_output(const os_folder &folder, const char *path, const os_discard_lines *lines,
                   os_output_mode mode, const os_file_info *input, bool *is_input);
// Writes all `size` bytes: 0, or -1 with errno set.
int os_write_output(int output, const unsigned char *data, std::size_t size);
// Closes the output: 0 when it closed, complete, and is no longer watched; otherwise -1 with
// errno set, and it is still watched.
int os_close_output(int output);
// Whether a file put in place is made to reach the disk: a file that cannot be made again
// is; a report that the next run makes again is not, as the wait costs more than making it.
enum class os_sync { to_disk, none };
// Stops watching the output without removing it: one written whole, whose close then failed,
// is kept as it is rather than lost.
void os_keep_output();
// Closes a new file complete and puts it in the place of `target`, replacing what is there in
// one step, so that `target` is always either the old file whole or the new one whole. With
// os_sync::to_disk the new file reaches the disk first, whether or not anything is there to
// replace, and the folder of `target` after the rename (on Windows the move is written
// through); with os_sync::none neither is waited for, and a crash may leave the old file or
// none. 0 when done, no longer watched; -1 with errno set when the folder could not be synced,
// the new file in place and no longer watched; otherwise -1 with errno set, and the new file is
// still watched, so that discarding removes it.
// `target` is taken in the folder the output was opened in.
int os_close_output_onto(int output, const char *target, os_sync sync);
// What the open file is now: 0, or -1 with errno set.
int os_file_facts(int descriptor, os_file_info *info);
// What the file a path leads to is (a link followed): true when it is a regular file.
bool os_path_facts(const os_folder &folder, const char *path, os_file_info *info);

// Opens an output that is to be brought up to date in place: an existing regular file (never
// the input, as with os_open_output) is opened for reading and writing and kept as it is, and
// *kept set; it is watched only from its first change by os_write_output_at or
// os_set_output_size, so that a file left as it was is never removed. *existing is then what
// the open file is, so that the caller's checks are made on what it writes, whatever the path
// names since; its `links` tell whether a change shows under other names too. A first write or
// cut that fails having changed nothing (-1) leaves it unwatched again, as it was. Where
// nothing is (no file yet, a link to nothing), a new file is made as os_open_output makes it
// with `new_file`, never over one put there since (that one is opened as an existing file); a
// FIFO or a device is opened as with `replace`, never a regular file put there since; *kept
// false. An existing file that cannot be looked at or opened (one that
// cannot be read among them) is left as it was: -1, errno set (EISDIR for a directory, EAGAIN
// when what the path names keeps changing between the calls).
int os_open_output_in_place(const os_folder &folder, const char *path,
                            const os_discard_lines *lines, const os_file_info *input,
                            bool *is_input, os_file_info *existing, bool *kept);
// Writes all `size` bytes at `offset`: 0, or -1 with errno set.
int os_write_output_at(int output, long long offset, const unsigned char *data, std::size_t size);
// Cuts or extends the output to `size` bytes: 0, or -1 with errno set.
int os_set_output_size(int output, long long size);

// A number of this process, for names that no other run picks at the same time.
unsigned long os_process_number();
// Removes a watched output left incomplete, as said above, and says which line it wrote.
enum class os_discarded {
    nothing,     // no output was watched
    removed,     // it was removed
    not_removed, // its removal failed
    left,        // the path is not the regular file that was opened
    unchecked,   // the path could not be looked at
};
os_discarded os_discard_output();

// The bank's new files: each one, complete, waits beside the file it is to take the place of
// until the batch puts them all in place or removes them all. Each keeps the folder its file
// was opened in, and its target is taken there. From its close until then it is
// staged: a signal or console event that ends the process removes every staged file (a file
// put at its path since is left), as it removes the watched output.
constexpr int os_staged_capacity = 512;
// Stages the watched output, complete: its slot, or -1 with errno set (and it is still
// watched). With `sync` it is to reach the disk before the commit puts it in place: its
// write-back is started now (on Linux) and waited for by os_sync_staged, so that the commit
// waits once for them all, not once for each in turn; the file stays open until then, unless
// the descriptors left are few, and then it is synced and closed now.
int os_close_output_staged(int output, bool sync);
// Waits until a file staged with `sync` is on the disk, and closes it where it was held: 0,
// or -1 with errno set (its slot still staged, to be removed). Called for each before the
// first is put in place.
int os_sync_staged(int slot);
// Closes the watched output and removes it, saying nothing: its bytes are not needed (the file
// it was to replace holds them already). 0, or -1 with errno set, the file then left at its
// name, no longer watched.
int os_close_output_unneeded(int output);
// Puts staged file `slot` at `target`: with `replace` what is there is replaced in one step;
// without it a file there is never replaced (EEXIST). The old file is kept under a name of its
// own (os_staged_old_path) until os_settle_staged removes it or os_put_back_staged puts it
// back, so that the commit can be undone. 0 when done; otherwise -1 with errno set, nothing
// changed, and it is still staged. The caller holds the ending signals until the slot is
// settled or put back.
int os_put_staged_in_place(int slot, const char *target, bool replace);
// Undoes os_put_staged_in_place: the old file back at `target` (or, when there was none, the
// new file taken away again) and the new file gone. 0 when done; otherwise -1 with errno set,
// the new file still at `target` and the old one at os_staged_old_path's name. Either way the
// slot is free after it: a name to be said is asked for before.
int os_put_back_staged(int slot, const char *target);
// Every staged file is in place: the old file's kept name is removed, and the slot freed. 0
// when done; otherwise -1 with errno set, the old file left at os_staged_old_path's name.
int os_settle_staged(int slot);
// Where a slot put in place keeps the old file; null when there was none. Valid until the
// next call for the slot.
const char *os_staged_old_path(int slot);
// The staged file's own name while it is staged, as given; valid until the next call for the
// slot.
const char *os_staged_path(int slot);
// Removes one staged file, saying nothing, and frees the slot: 0, or the errno of a removal
// that failed, the file left at os_staged_path's name.
int os_remove_staged(int slot);
// From the walk's start to its commit, the way back has put nothing in place: an ending signal
// or console event that ends the process meanwhile writes `line` (made beforehand, valid until
// it is cleared) after the line of a discarded output. Null clears it.
void os_say_when_ended(const char *line);
// Each new file at one of this program's own temporary names is held by its run while it is
// there (POSIX: a shared flock on it; Windows: a handle open on it), so that a later run tells
// the leftover of a run that ended, which nothing holds, from a file of a run still going.
// Holds the watched output, just made: 0; EEXIST when a later run is taking it as a leftover
// (it is then that run's to remove, and another name is to be tried).
int os_hold_output(int output);
// Hands staged file `slot` the open old file it is to replace (`descriptor`, which the slot
// closes when it is freed), so that the old file is held too while it is kept under a name of
// its own.
void os_hold_staged_old(int slot, int descriptor);
// Closes the watched output complete and puts it at `target`: with `replace` over what is
// there in one step; without it never over a file there (EEXIST), the new file then removed
// and no longer watched. It is held until it is in place. 0 when done, no longer watched;
// -1 with errno set otherwise, and still watched, but for EEXIST. A second name of the new
// file that could not be removed (where the system can only link and unlink) leaves 0 and
// *left_error set to why.
int os_close_output_to(int output, const char *target, bool replace, int *left_error);
// Opens the file at `path`, a temporary name of this program's, and takes it from the run that
// made it: its descriptor, held so that no run takes it meanwhile, and *info what it is. -1
// with errno EBUSY when a run still going holds it (or anyone else does), ENOENT when it is
// gone or changed meanwhile, or the errno of why it cannot be told.
int os_take_leftover(const os_folder &folder, const char *path, os_file_info *info);
// Removes the taken leftover's name, and lets it go: 0, or the errno.
int os_remove_leftover(const os_folder &folder, int taken, const char *path);
// Moves the taken leftover to `target`, never over a file there (EEXIST), and lets it go: 0,
// or the errno.
int os_restore_leftover(const os_folder &folder, int taken, const char *path, const char *target);
// Lets a taken leftover go, as it is.
void os_release_leftover(int taken);
// Between these two an ending signal or console event is held, and acted on at the release, as
// it would have been at once.
void os_hold_ending_signals();
void os_release_ending_signals();
// Syncs what `folder` holds, its names ("" for the current directory): 0, or the errno.
int os_sync_folder(const os_folder &outputs, const char *folder);

// What a path names, its symbolic links followed. A path that cannot be looked at is not taken
// for one that names nothing: `error` says why (0 when it names nothing, or was looked at).
struct os_file_status {
    bool exists;
    bool regular;
    bool directory;
    long long size;
    unsigned mode;       // the permission bits
    unsigned long owner; // on Windows 0
    unsigned long group;
    unsigned long links; // how many names the file has
    int error;
};
os_file_status os_status_of(const os_folder &folder, const char *path);
// Whether the path itself is a symbolic link.
bool os_is_link(const os_folder &folder, const char *path);
// Where the chain of links at `path` ends, allocated; null when it ends nowhere or cannot be
// followed (errno set).
char *os_final_target(const os_folder &folder, const char *path);
// Gives the open output the mode of `old`, and its owner and group where the user may set
// them: 0, or the errno of a change the user was allowed to make.
int os_take_mode_and_owner(int output, const os_file_status &old);
// A number no one can guess, for names that no other run picks at the same time.
unsigned long os_random_number();
// The room for this user in `folder` (by its path when it is none), in the blocks that a file
// takes whole (a file of N bytes takes N / block, rounded up): how many are free, and their
// size. 0, or the errno.
int os_free_space(const os_folder &folder, unsigned long long *free_blocks,
                  unsigned long long *block_size);

// Whether `character` ends a directory name in a path ('/', and on Windows '\\' and ':').
bool os_is_separator(char character);
// How many characters of a path name its root ("/"; on Windows "C:\\", "\\\\server\\share\\",
// "\\\\?\\C:\\"), which always exists; 0 for a relative path.
std::size_t os_root_length(const char *path, std::size_t length);
// The separator to add to a prefix that lacks one: the kind it already uses, or the system's.
char os_separator_for(const char *prefix, std::size_t length);

// The words for an errno the system layer set: the C library's, and on Windows, for an error
// that no errno says rightly, the system's own (valid until many other errors are asked for).
const char *os_error_text(int error);

// Where an extended path (\\?\, which Windows takes as it is) holds what only an ordinary
// path may: a '/' or a "." or ".." part; null when it holds none, and always elsewhere.
const char *os_literal_path_fault(const char *path, std::size_t length);

// The first character of a prefix that no name on this system can hold (on Windows a quote,
// left in by the command line's quoting); null when there is none.
const char *os_unnameable_character(const char *prefix, std::size_t length);

// The first wildcard (* or ?) of the first `length` characters of a path, where the shell
// expands none and no name can hold one (on Windows, past a \\?\ root, as cmd leaves it);
// null when there is none, and always elsewhere.
const char *os_unexpanded_wildcard(const char *path, std::size_t length);

// The drive of the first `length` characters of a path ("D:", on Windows, also after a
// \\?\ root) when the system has no such drive: where its letter stands; null when the path names
// no drive or the drive is there, and always elsewhere.
const char *os_missing_drive(const char *path, std::size_t length);

// What the system said about the last open that failed, beyond its errno.
enum class os_open_failure {
    plain,          // nothing more, or the last open succeeded
    held_elsewhere, // another program has the file open and shares it with no one
    read_only,      // the file is marked read-only
};
os_open_failure os_last_open_failure();

// Whether the write that just failed with `error` met a reader gone: EPIPE, and on Windows a
// pipe closed at its other end, whatever errno the C runtime made of that. Ask at once.
bool os_write_met_reader_gone(int error);

// Writes the report's `length` bytes of `text` (its NUL after them) to standard output, as
// os_write_text does, retrying what a signal interrupted: 0, or -1 with errno set.
int os_write_report(const char *text, std::size_t length);

// Writes text to standard output or standard error. A Windows console gets it as UTF-16, so
// that every name shows as it is whatever the console's code page; a pipe or a file, and any
// other system, gets the stream's own bytes.
void os_write_text(std::FILE *stream, const char *text);

// What a path names; false when it names nothing.
bool os_is_directory(const char *path);
bool os_is_file(const char *path); // anything that exists and is no directory

// Where the symbolic link at `path` points, allocated; null when the path is no link (or, on
// Windows, when the target cannot be read).
char *os_link_target(const char *path);
// Whether a new file could be created in `folder` ("" for the current directory): 0, or the
// errno an open would meet (EACCES, EROFS, ...).
int os_folder_takes_new_file(const char *folder);

// The names of what a directory holds, "." and ".." left out, in no particular order, each
// and the array allocated; null, with *count 0, when it cannot be read. os_free_names frees
// them.
char **os_directory_names(const char *path, std::size_t *count);
// The same of the folder at `path`, taken in `folder` as an output's path is.
char **os_folder_names(const os_folder &folder, const char *path, std::size_t *count);
void os_free_names(char **names, std::size_t count);
// The absolute path of the current directory, allocated; null when the system cannot say.
char *os_current_directory();

#ifdef _WIN32
// The program's UTF-8 form of a wide command-line argument; null when it is not valid UTF-16.
char *os_utf8_argument(const wchar_t *argument);
#endif

#endif
