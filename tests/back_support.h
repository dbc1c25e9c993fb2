// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// What the tests of the way back (-b) share: the report and standard error they expect, the
// new files a replacement must not leave behind, and the WAV files they write: by hand, byte by
// byte, for what libsndfile never writes, and through libsndfile, as audio editors export them.
#ifndef BATCHWAV_BACK_SUPPORT_H
#define BATCHWAV_BACK_SUPPORT_H

#include "test_support.h"

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// The report of one WAV file turned into `output`, the sample file's path as given.
std::string back_report(const std::string &wav, const std::string &output, std::size_t size);
// The report of a way back, built entry by entry in walk order: what the walk writes as it
// goes (an unchanged file's lines and a failure's whole, a staged file's checking and size
// lines), and the staged files' "writing" lines, which the commit writes once it has put them
// in place.
struct back_run_report {
    std::string walk;
    std::string committed;
};
void add_staged(back_run_report *report, const std::string &wav, const std::string &output,
                std::size_t size);
std::string whole_report(const back_run_report &report);
// The same up to the "writing" line's " ...", and that line ended by a write error.
std::string report_until_writing(const std::string &wav, const std::string &output,
                                 std::size_t size);
std::string write_error_report(const std::string &wav, const std::string &output, std::size_t size);

// What standard error says when the way back stops at table position `index`. The hint that
// -k would go on follows a WAV file that failed after others were converted, as forwards it
// follows a sample file; a sample file that cannot be written is the output here.
std::string back_stop(const std::string &path, const std::string &reason, std::size_t index,
                      const std::string &fate = "");
// The summary of a -k or -n run in which the files `failed` (in table order) failed.
std::string failed_summary(const std::vector<std::string> &failed, bool dry_run);

// Inline, so that they are ready for the tables of cases that tests build before they run.
inline const std::string exists_already =
    "exists already, and is left as it is: give -f (--force) to replace it";
inline const std::string removed_incomplete = ": removed, it was incomplete\n";
// What an ending signal before the commit leaves: no sample file in place.
inline const std::string nothing_written = "batchwav: no sample file was written or replaced\n";
inline const std::string rate_6000_refused = "6000 Hz, outside the 8000 to 384000 Hz taken";

// Files that a replacement writes beside the sample file (<name>.sap.batchwav-<pid>) and that
// must not outlive the run.
std::vector<std::string> new_files_left(const std::filesystem::path &dir);
// Standard error as it can be compared: under Wine, which numbers its processes itself, the
// process numbers in the new files' names are masked (N).
std::string comparable_err(const std::string &err);
// The name of the new file that the converter of process `pid` writes beside `sample_file`.
std::string new_file_name(const std::string &sample_file, pid_t pid);
// The new file beside `sample_file` in `dir`, as it is named there; empty when there is none.
std::filesystem::path new_file_in(const std::filesystem::path &dir, const std::string &sample_file);

// Little-endian fields, text and chunks, appended to `to`. A chunk is its id, its size, the
// body and a pad byte when the size is odd.
void put_le16(bytes &to, std::uint32_t value);
void put_le32(bytes &to, std::uint32_t value);
void put_text(bytes &to, const char *text);
void put_chunk(bytes &to, const char *id, const bytes &body);
// The body of a PCM fmt chunk of 16 bytes, or of 18 with an empty extension.
bytes pcm_fmt(std::uint32_t channels, std::uint32_t bits, bool with_extension_size = false);
// The 44-byte header of an 8-bit mono WAV file of `data_size` bytes, as the converter writes it.
bytes wav8_header(std::uint32_t data_size);
// An 8-bit mono WAV file that holds `samples` (signed bytes of a sample file).
void write_wav8(const std::filesystem::path &path, const bytes &samples);

// libsndfile writes a WAV file of `format` at `rate`; `fill` puts its frames in. Strings (title,
// artist, ...) set before the frames go into a LIST chunk in front of the data. Throws when the
// file cannot be written, which ends the test.
void write_with_libsndfile(const std::filesystem::path &path, int format, int channels, int rate,
                           const std::function<sf_count_t(SNDFILE *)> &fill, sf_count_t frames,
                           const std::vector<std::pair<int, const char *>> &strings = {});
// Every sample of the table as <dir>/<name>.wav, mono, in libsndfile's `format` (PCM_U8 or
// PCM_16) from the sample bytes times 256.
void write_table_wavs(const std::filesystem::path &dir, int format = SF_FORMAT_PCM_U8);
// A mono WAV file of `count` samples of one value, as libsndfile writes it in `format`.
void steady_wav(const std::filesystem::path &wav, int format, int rate, std::size_t count);
// One that the way back refuses for its rate (rate_6000_refused says why).
void wav_at_6000(const std::filesystem::path &wav);

// The hints that follow a refused WAV file `wav` (its path as the report shows it): the
// commands that make a WAV file the way back takes of it, each writing a file of its own and
// then renaming that over it.
std::string resample_hint(const std::string &wav);
std::string ffmpeg_convert(const std::string &wav);
std::string convert_hint(const std::string &wav);
// sox does not read RF64.
std::string wav64_hint(const std::string &wav);
std::string rewrite_hint(const std::string &wav);
// For a file of 32-bit float frames, which sox clips.
std::string float_rewrite_hint(const std::string &wav);
// A wrong block align; a data chunk cut short.
std::string header_fault_hint(const std::string &wav);
std::string cut_short_hint(const std::string &wav);
// A header no program reads: `sox_first` (its words before the file) takes the frames' bytes
// out of it, and `sox_second` (its words up to the new file) reads them as frames.
std::string raw_hint(const std::string &wav, const std::string &sox_first,
                     const std::string &sox_second);

// Writes a WAV file of no frames for every entry of the table but the first, as
// dir/<name>.wav, so that a way back that takes the first one goes on to the end; returns their
// report (each staged), each WAV file shown as input_shown + <name>.wav and each sample file as
// output_shown + <name>.sap.
back_run_report write_empty_wavs_after_first(const std::filesystem::path &dir,
                                             const std::string &input_shown,
                                             const std::string &output_shown);
// The whole report of a run whose first entry, `wav` into `output` (`size` samples), is staged
// like the `rest` after it.
std::string with_first_staged(const std::string &wav, const std::string &output, std::size_t size,
                              const back_run_report &rest);

// The process number of the one process that strace -ff logs into `folder` (as PREFIX.PID),
// once its log is there; -1 when none comes in 10 s.
pid_t traced_process(const std::filesystem::path &folder);
// A line of strace -f's log without the process number in front, its spaces squeezed.
std::string squeezed_call(const std::string &line);
// The calls of strace -f's log on the new file beside `sample_file` (its name ends in the
// converter's process number, which strace's child has), once it is open, with its descriptor
// written N and its name NEW; renameat2 and renameat are written rename, as glibc may make
// rename either, and link, linkat, unlink and unlinkat link(FROM, TO) and unlink(NAME), with
// their results but not the words of an error.
std::vector<std::string> calls_on_new_file(const std::string &log, const std::string &sample_file);

#endif
