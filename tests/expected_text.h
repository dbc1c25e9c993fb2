// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// What the converter writes on standard error, each message written out once, here: the
// reason for a failed file, the line where the batch stops, the summary of a -k or -n run, the
// lines on an incomplete WAV file, and every hint. Tests build what they expect from these, so
// that a row states only what differs: a path, a folder, the names that failed.
#ifndef BATCHWAV_EXPECTED_TEXT_H
#define BATCHWAV_EXPECTED_TEXT_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// `path` with each ? turned into the separator that the converter adds to a folder ('\\' on
// Windows), as rows write the paths that the converter completes.
std::string separated(const std::string &path);

// The reason a file failed: "batchwav: PATH: REASON".
std::string reason_line(const std::string &path, const std::string &reason);
// Where the batch stopped, at table position `index` (from 0).
std::string stopped_at_line(std::size_t index);
// The same when `kept` WAV files before it were kept as they are.
std::string stopped_at_line(std::size_t index, int kept);
// The way back's stop: it puts nothing in place.
std::string back_stopped_at_line(std::size_t index);
// The way back's end: how many sample files were made new, replaced and left unchanged.
std::string bank_written_line(int made_new, int replaced, int unchanged);
// The names of the files of one kind that the way back's end names, under `heading`, ten a
// line; nothing for none.
std::string named_files(const std::string &heading, const std::vector<std::string> &names);
// A way-back dry run's end: how many sample files it would make new, replace and leave
// unchanged; named_files follows with the new, the replaced and those refused without -f.
std::string would_write_line(int made_new, int replaced, int unchanged);
inline const std::string refused_without_force =
    "refused without -f (--force), which would replace them";
// The way back's end as a whole: the counts, then the files replaced, named unless they are
// all of them.
std::string bank_written_summary(int made_new, const std::vector<std::string> &replaced,
                                 int unchanged);
// A way-back dry run's: the counts, then the files it would make and replace, each kind named
// unless it is all of them, and those it would refuse to replace without -f.
std::string would_write_summary(const std::vector<std::string> &made,
                                const std::vector<std::string> &replaced, int unchanged,
                                const std::vector<std::string> &refused);
// Standard error with the digits of a dry run's free blocks masked ("has N blocks free", the
// Windows build's size as Explorer shows it masked too).
std::string masked_room_line(const std::string &err);
// A way-back dry run's line on the room that its new files need, in `folder` as the converter
// shows it ("." for the current directory, which the Windows build names by its path: that of
// `run_in`): the blocks of `block` bytes that files of `sizes` bytes take, each its last one
// whole; its free blocks masked as masked_room_line masks them.
std::string room_line(const std::vector<std::size_t> &sizes, std::size_t block,
                      const std::string &folder, const std::filesystem::path &run_in = {});
// The size of the blocks that a file takes in `folder`, as the converter is to count them: the
// system's (statvfs: f_frsize), or in the run against a Windows build the cluster that `err`'s
// room line names.
std::size_t room_block_size(const std::filesystem::path &folder, const std::string &err);
// The Windows build's words for a size of a KB or more, after its bytes: " (1.50 KB)", with
// three digits, the rest cut off, as Explorer shows it; empty below a KB and elsewhere.
std::string explorer_size(std::uintmax_t bytes);
std::string masked_random_names(const std::string &text);
// What standard error says when the batch stops at table position `index` (from 0); `fate`
// is the line on what became of the WAV file, when there is one.
std::string stop_explained(const std::string &path, const std::string &reason, std::size_t index,
                           const std::string &fate = "");
// The same for the table's next sample being missing (most tests leave out V00s02).
std::string missing_explained(const std::string &input_path, std::size_t index);
// What a stop at a sample file adds when some files were converted before it. Inline, so that
// it is ready for the expected texts that tests build before they run.
inline const std::string keep_going_hint =
    "batchwav: -k would convert the rest and name each file that fails\n";
// What a stop at the first sample file adds when its folder holds the rest of the table.
inline const std::string rest_of_the_table_here =
    "batchwav: -k would convert the rest and name each file that fails; -n would check them all "
    "and write nothing\n";

// The end of a -k run in which the files named (in table order) failed, and of a -n run in
// which they cannot be converted: the count, then the names ten a line. Nothing for a -k run
// in which none did; a -n run says that all can be.
std::string keep_going_summary(const std::vector<std::string> &failed);
std::string dry_run_summary(const std::vector<std::string> &cannot);

// A dry run of the way back without -f over sample files that hold something else: the end,
// which counts them as -f would convert them.
std::string dry_run_summary_with_force(const std::vector<std::string> &cannot);

// Forwards, what became of the WAV files there already, by name (the new ones are named by a
// dry run alone), and how many were unchanged: the end of a run that replaced or kept any, or
// of a dry run that met any.
struct wav_fates {
    std::vector<std::string> made;
    std::vector<std::string> replaced;
    int unchanged = 0;
    std::vector<std::string> kept_edits;
    std::vector<std::string> kept_users;
};
std::string wav_files_summary(const wav_fates &fates, bool dry_run = false);
// The reasons of a WAV file kept as it is: an edit of `sample`'s WAV file, or a file of the
// user's in another form, with another sound.
std::string kept_edit_reason(const std::string &sample);
std::string kept_users_reason(const std::string &sample);

// The lines that say what became of an incomplete WAV file.
std::string removed_line(const std::string &wav);
std::string left_line(const std::string &wav);
std::string unchecked_line(const std::string &wav);
// What follows the name of the way back's incomplete temporary file, the new `sample_file`,
// when it is removed; and the whole line, the file at `temporary`.
std::string removed_temporary(const std::string &sample_file);
std::string removed_temporary_line(const std::string &temporary, const std::string &sample_file);
// The line of an existing WAV file that a failure left as it was, never changed.
std::string left_as_it_was_line(const std::string &wav);

// What follows the line of a usage error, and ends it.
inline const std::string try_help = "Try 'batchwav --help' for more.\n";

// The arguments that a run ignores: one after the prefix that looks like an option, and any
// other after the prefix.
std::string ignored_option_line(const std::string &argument);
std::string ignored_argument_line(const std::string &argument);

// The hints for a first sample file not found. `separator` is the one the converter adds: the
// kind the prefix already has, else the system's.
std::string run_where_the_samples_are();
// A folder that the shell split into the arguments `given`; `folder` is the one to quote.
std::string split_folder(const std::string &given, const std::string &folder);
// -l with a folder given without its separator.
std::string list_without_separator(const std::string &folder);
// The end of a dry run in which every file can be converted.
std::string all_can_be_converted();
// A prefix that is no folder and begins no name here.
std::string names_no_folder(const std::string &prefix);
std::string is_a_directory(const std::string &prefix,
                           const std::string &separator = separated("?"));
std::string directory_does_not_exist(const std::string &directory);
std::string names_a_file(const std::string &prefix);
// `folder` is the one suggested, as the hint gives it.
std::string is_a_file(const std::string &prefix, const std::string &folder);
// The prefix was cut after `kept`; -i "FOLDER" is offered for the whole argument.
std::string cut_at_white_space(const std::string &kept, const std::string &folder);
std::string unexpanded_tilde(const std::string &prefix);
// `holder` holds no sample files but `below` does; `give` is what to give instead, as in
// "give samples/" or "give -i \"my samples\"". An empty `holder` is the current directory.
std::string sample_files_below(const std::string &holder, const std::string &below,
                               const std::string &give);
// The folder `prefix` (empty: the current directory) holds the first sample file as `found`;
// `quoted` is the folder as the rename command gives it to cd.
std::string names_in_another_case(const std::string &prefix, const std::string &found,
                                  const std::string &quoted = "");

// The same hints of the way back (-b), whose inputs are WAV files and whose folder goes to -i.
std::string run_where_the_wav_files_are();
// `folder` is the one given to -i, as the hint quotes it, in `command` (the run's, without its
// inputs), which follows.
std::string wav_files_below(const std::string &holder, const std::string &below,
                            const std::string &folder, const std::string &command = "batchwav -b");
std::string wav_names_in_another_case(const std::string &prefix, const std::string &found,
                                      const std::string &quoted = "");
// A WAV file of no frames `wav` over a sample file that holds a sound: the command that
// empties the sample file, `quoted` as the hint quotes its path for the shell (cmd on Windows).
std::string empty_on_purpose_hint(const std::string &wav, const std::string &quoted);
// Forwards: `holder` (empty: the current directory) holds no sample files, but the table's WAV
// files, of which `found` is the first by name.
std::string wav_files_to_take_back(const std::string &holder, const std::string &found);

// The hints for a prefix that no Windows name can hold: a quote inside it, or at its end after
// `folder` (where cmd took "FOLDER\" as escaping the closing quote).
std::string holds_a_quote(const std::string &prefix);
std::string ends_in_a_quote(const std::string &folder);
// The hints for a file that Windows refuses: another program holds it, or it is read-only.
std::string held_by_another_program(const std::string &path);
std::string read_only_file(const std::string &path);

// The hints for a folder that refuses the WAV files: the current directory (its full path), or
// the folder -o names.
// `outputs` names what is written: "WAV files", or with -b "sample files".
std::string current_directory_refused(const std::string &path,
                                      const std::string &outputs = "WAV files");
std::string output_folder_refused(const std::string &folder,
                                  const std::string &outputs = "WAV files");

#endif
