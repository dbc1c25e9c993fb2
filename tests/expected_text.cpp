// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

#include "expected_text.h"

#include "test_support.h"
#include "windows_support.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/statvfs.h>

namespace {

// The names of a summary, ten a line, each line begun as the converter begins it.
std::string ten_a_line(const std::vector<std::string> &names) {
    // An empty list gives an empty string, with no line at all. Twelve names give two lines, the
    // second holding the last two.
    std::string lines;
    for (std::size_t i = 0; i < names.size(); ++i) {
        lines += (i % 10 == 0 ? "batchwav:   " : " ") + names[i];
        // The second test ends a line that is not full. With exactly ten names both tests hold at
        // index 9, and still just one line end is added.
        if (i % 10 == 9 || i + 1 == names.size()) {
            lines += "\n";
        }
    }
    return lines;
}

// The number done is not passed in but taken as the rest of the table, so `names` may hold at most
// `table_files` entries: the subtraction is unsigned and would wrap. With no names the result is
// empty, and a caller that wants a line for that case must supply it, as dry_run_summary does.
std::string summary(const std::vector<std::string> &names, const char *done, const char *not_done) {
    if (names.empty()) {
        return "";
    }
    return "batchwav: " + std::to_string(table_files - names.size()) + " of " +
           std::to_string(table_files) + " " + done + "; " + std::to_string(names.size()) + " " +
           not_done + ":\n" + ten_a_line(names);
}

} // namespace

// Puts the separator the converter's hints use wherever `path` has a '?', so one expected text
// serves both kinds of build. Each '?' is taken as a placeholder; a literal one cannot be passed
// through.
std::string separated(const std::string &path) {
    std::string completed;
    for (const char character : path) {
        completed += character == '?' ? hint_separator() : std::string(1, character);
    }
    return completed;
}

// Adds the program's name in front and the line end behind, so `path` and `reason` must come
// without them.
std::string reason_line(const std::string &path, const std::string &reason) {
    return "batchwav: " + path + ": " + reason + "\n";
}

// `index` counts from 0 and the message from 1: index 4 reads "stopped at file 5" and "4
// converted", since the files before it are all taken as converted. It indexes the name table
// unchecked, so it must lie within the table.
std::string stopped_at_line(std::size_t index) {
    return "batchwav: stopped at file " + std::to_string(index + 1) + " of " +
           std::to_string(table_files) + " (" + table_names()[index] + "); " +
           std::to_string(index) + " converted\n";
}

// The files before the stop are split between converted and kept: index 6 with 2 kept reads "file
// 7", "4 converted, 2 kept". `kept` must not be above `index`, or the unsigned difference wraps.
std::string stopped_at_line(std::size_t index, int kept) {
    return "batchwav: stopped at file " + std::to_string(index + 1) + " of " +
           std::to_string(table_files) + " (" + table_names()[index] + "); " +
           std::to_string(index - static_cast<std::size_t>(kept)) + " converted, " +
           std::to_string(kept) + " kept\n";
}

// Gives no count of converted files, unlike the two stopped_at_line forms: a stop on the way back
// is expected to leave the sample files untouched.
std::string back_stopped_at_line(std::size_t index) {
    return "batchwav: stopped at file " + std::to_string(index + 1) + " of " +
           std::to_string(table_files) + " (" + table_names()[index] +
           "); no sample file was written or replaced\n";
}

// Both kinds of kept file count as one number in the first line, but are named in separate lines
// below it. Three new, two unchanged and one kept edit give "6 WAV files: 3 new, 2 unchanged, 1
// kept". The names of new files are listed for a dry run only.
std::string wav_files_summary(const wav_fates &fates, bool dry_run) {
    const int kept = static_cast<int>(fates.kept_edits.size() + fates.kept_users.size());
    const int counts[] = {static_cast<int>(fates.made.size()),
                          static_cast<int>(fates.replaced.size()), fates.unchanged, kept};
    const char *words[] = {"new", "replaced", "unchanged", "kept"};
    std::string parts;
    int total = 0;
    // `counts` and `words` run in step, so a change to the order of one must be made in the other.
    // A zero count is left out of the text, and the comma goes in only once something stands
    // before it.
    for (int i = 0; i < 4; ++i) {
        total += counts[i];
        if (counts[i] != 0) {
            parts += (parts.empty() ? "" : ", ") + std::to_string(counts[i]) + " " + words[i];
        }
    }
    // An empty list must give no text, not even a line end, because the results are joined without
    // a check. Unlike named_files, this puts all names on the heading's own line.
    const auto names = [](const std::string &label, const std::vector<std::string> &list) {
        std::string line = list.empty() ? "" : "batchwav: " + label + ":";
        for (const std::string &name : list) {
            line += " " + name;
        }
        return list.empty() ? line : line + "\n";
    };
    // The order of the pieces is the order of the expected lines: counts, new, replaced, edits,
    // the user's own files, then the hint on kept files, which appears if either kept list has a
    // name.
    return "batchwav: " + std::to_string(total) + (total == 1 ? " WAV file" : " WAV files") +
           (dry_run ? " would be" : "") + ": " + parts + "\n" +
           (dry_run ? names("new", fates.made) : "") + names("replaced", fates.replaced) +
           names("kept as edits (changed after their sample files were)", fates.kept_edits) +
           names("kept as yours (in another form, with another sound)", fates.kept_users) +
           (kept > 0 ? "batchwav: take the kept files back with -b, or give -f to replace them\n"
                     : "");
}

// Just the words of a reason, without program name or line end, in the form reason_line takes. The
// same holds for kept_users_reason.
std::string kept_edit_reason(const std::string &sample) {
    return "changed after " + sample + " was (an edit?), and left as it is";
}

std::string kept_users_reason(const std::string &sample) {
    return "is in another form than batchwav writes, and does not hold the sound of " + sample +
           ": left as it is";
}

// The wording " sample files written: " is also searched for by would_write_line; change both
// together. The plural stays even for a single file.
std::string bank_written_line(int made_new, int replaced, int unchanged) {
    const int counts[] = {made_new, replaced, unchanged};
    const char *words[] = {"new", "replaced", "unchanged"};
    std::string parts;
    for (int i = 0; i < 3; ++i) {
        if (counts[i] != 0) {
            parts += (parts.empty() ? "" : ", ") + std::to_string(counts[i]) + " " + words[i];
        }
    }
    return "batchwav: " + std::to_string(made_new + replaced + unchanged) +
           " sample files written: " + parts + "\n";
}

// The line start has two spaces and each name brings one more, so the first name stands after
// three, just as in ten_a_line. The heading has a line of its own, and an empty list drops the
// heading too.
std::string named_files(const std::string &heading, const std::vector<std::string> &names) {
    if (names.empty()) {
        return "";
    }
    std::string text = "batchwav: " + heading + ":\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i % 10 == 0 ? "batchwav:  " : "") + (" " + names[i]) +
                (i % 10 == 9 || i + 1 == names.size() ? "\n" : "");
    }
    return text;
}

// Nothing to write has its own sentence, as the counts line would end in an empty list of parts.
std::string would_write_line(int made_new, int replaced, int unchanged) {
    if (made_new + replaced + unchanged == 0) {
        return "batchwav: no sample file would be written or replaced\n";
    }
    // Reuses the line for a real run and swaps the verb, so the counts cannot differ between the
    // two. If the phrase were not found, replace would throw std::out_of_range.
    std::string line = bank_written_line(made_new, replaced, unchanged);
    const std::string verb = " sample files written: ";
    return line.replace(line.find(verb), verb.size(), " sample files would be written: ");
}

namespace {

// The names of one kind, unless they are all of the `written` files.
std::string named_unless_all(const std::string &heading, const std::vector<std::string> &names,
                             int written) {
    // When every written file is of this kind, the counts line has already said so: 5 replaced of
    // 5 names none, 2 replaced of 5 names both.
    return static_cast<int>(names.size()) == written ? "" : named_files(heading, names);
}

} // namespace

// New files are counted but never named here, whereas would_write_summary names them as well.
std::string bank_written_summary(int made_new, const std::vector<std::string> &replaced,
                                 int unchanged) {
    const int count = static_cast<int>(replaced.size());
    return bank_written_line(made_new, count, unchanged) +
           named_unless_all("replaced", replaced, made_new + count + unchanged);
}

// Refused files are not part of `written`, so they neither change the counts nor keep the other
// lists from being dropped. They are named whenever there are any, even if all of them were
// refused.
std::string would_write_summary(const std::vector<std::string> &made,
                                const std::vector<std::string> &replaced, int unchanged,
                                const std::vector<std::string> &refused) {
    const int new_count = static_cast<int>(made.size());
    const int replaced_count = static_cast<int>(replaced.size());
    const int written = new_count + replaced_count + unchanged;
    return would_write_line(new_count, replaced_count, unchanged) +
           named_unless_all("new", made, written) +
           named_unless_all("replaced", replaced, written) +
           named_files(refused_without_force, refused);
}

// Replaces the number of free blocks, which depends on the disk at the time of the run, with the N
// that room_line writes, so that the two texts can be compared.
std::string masked_room_line(const std::string &err) {
    std::string text = err;
    const std::string mark = " has ";
    const std::string after = " blocks free";
    // Each " has " is tried, as a path may hold the word too. `at` moves past the mark in every
    // round, so the search goes forward and ends.
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
        at += mark.size();
        std::size_t end = at;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
            ++end;
        }
        // The Windows build says the free blocks' size as Explorer does: masked with them.
        const std::size_t size_end =
            text.compare(end, 9, " blocks (") == 0 && testing_windows_build() ? text.find(')', end)
                                                                              : std::string::npos;
        // The 7 is the length of " blocks", which stays; the erasure runs from the space before
        // the bracket through the bracket's end. "123 blocks (4.56 GB) free" becomes "123 blocks
        // free", which the next test can then match.
        if (size_end != std::string::npos && text.compare(size_end + 1, 5, " free") == 0) {
            text.erase(end + 7, size_end + 1 - (end + 7));
        }
        // At least one digit is required, and the words after it must match, so any other " has "
        // is left alone.
        if (end > at && text.compare(end, after.size(), after) == 0) {
            text.replace(at, end - at, "N");
        }
    }
    return text;
}

// The expected line in its masked form: compare it with output that went through masked_room_line.
// `block` must not be zero, as it divides.
std::string room_line(const std::vector<std::size_t> &sizes, std::size_t block,
                      const std::string &folder, const std::filesystem::path &run_in) {
    std::size_t blocks = 0;
    for (const std::size_t size : sizes) {
        // Each file is rounded up by itself, because files do not share blocks. With blocks of
        // 4096, sizes 1, 4096 and 4097 need 1 + 1 + 2 = 4 blocks; an empty file needs none.
        blocks += (size + block - 1) / block;
    }
    // The Windows build is expected to name the current directory by its full path instead of ".";
    // canonical throws if `run_in` does not exist.
    const std::string named = folder == "." && testing_windows_build()
                                  ? windows_path(std::filesystem::canonical(run_in))
                                  : folder;
    // The size in brackets is that of the whole blocks, not the sum of the file sizes. It stands
    // before " has ", so the masking leaves it in place.
    return "batchwav: the new sample files need " + std::to_string(blocks) + " blocks of " +
           std::to_string(block) + " bytes" + explorer_size(blocks * block) +
           " beside the old ones; " + named + " has N blocks free\n";
}

// For a Windows build the size is read out of the converter's own message, so there the test does
// not check it independently. Without the phrase the result is 1, which room_line can still divide
// by.
std::size_t room_block_size(const std::filesystem::path &folder, const std::string &err) {
    if (testing_windows_build()) {
        const std::string mark = " blocks of ";
        const std::size_t at = err.find(mark);
        // stoul stops at the first character that is no digit, so "4096 bytes" gives 4096.
        return at == std::string::npos ? 1 : std::stoul(err.substr(at + mark.size()));
    }
    struct statvfs status {};
    // A failure marks the test as failed but lets it go on, with 1 as a usable divisor.
    if (statvfs(folder.c_str(), &status) != 0) {
        ADD_FAILURE() << "statvfs " << folder << ": " << std::strerror(errno);
        return 1;
    }
    // f_blocks and the free counts of statvfs are in units of f_frsize; f_bsize stands in where
    // that is zero.
    return status.f_frsize != 0 ? status.f_frsize : status.f_bsize;
}

// Returns the size with a leading space and brackets, ready to follow "bytes", or nothing for
// other builds and for sizes below 1 KB.
std::string explorer_size(std::uintmax_t bytes) {
    if (!testing_windows_build() || bytes < 1024) {
        return "";
    }
    const char *const units[] = {"KB", "MB", "GB", "TB", "PB"};
    long double size = static_cast<long double>(bytes) / 1024;
    std::size_t unit = 0;
    // The unit changes at 1000, not 1024, so no more than three digits stand before the point:
    // 1000 KB is shown as 0.97 MB. PB is the last unit, whatever the size.
    for (; size >= 1000 && unit < 4; ++unit) {
        size /= 1024;
    }
    // Keeps three digits in all: 1.50, 12.2, 345.
    const int decimals = size < 10 ? 2 : size < 100 ? 1 : 0;
    const long double scale = decimals == 2 ? 100 : decimals == 1 ? 10 : 1;
    char text[32];
    // Cut down before printing, since printf would round: 2047 bytes are 1.999 KB and must read
    // 1.99, not 2.00.
    std::snprintf(text, sizeof text, " (%.*Lf %s)", decimals, std::floor(size * scale) / scale,
                  units[unit]);
    return text;
}

// Turns ".batchwav-1234-0a1b2c3d" into ".batchwav-1234-R"; the number in the middle stays. An N in
// its place is accepted too, so text whose numbers are already masked works as well.
std::string masked_random_names(const std::string &text) {
    std::string masked = text;
    const std::string mark = ".batchwav-";
    for (std::size_t at = masked.find(mark); at != std::string::npos; at = masked.find(mark, at)) {
        at += mark.size();
        std::size_t end = at;
        while (end < masked.size() &&
               ((masked[end] >= '0' && masked[end] <= '9') || masked[end] == 'N')) {
            ++end;
        }
        // Starts behind the hyphen expected at `end` and takes at most eight hex digits. If the
        // text stops at `end`, this lies past its end, but the loop's bound and the test below
        // both keep it from being read.
        std::size_t random_end = end + 1;
        while (random_end < masked.size() && random_end < end + 9 &&
               std::isxdigit(static_cast<unsigned char>(masked[random_end])) != 0) {
            ++random_end;
        }
        // Fewer than eight hex digits, or no hyphen, leaves the name as it is.
        if (end < masked.size() && masked[end] == '-' && random_end == end + 9) {
            masked.replace(end + 1, 8, "R");
        }
    }
    return masked;
}

std::string stop_explained(const std::string &path, const std::string &reason, std::size_t index,
                           const std::string &fate) {
    // A stop at a sample file, after some were converted, says that -k would go on.
    const bool at_sample_file = path.size() >= 4 && path.compare(path.size() - 4, 4, ".sap") == 0;
    // The order is that of the output: the reason, what became of the output file, where the run
    // stopped, then the hint. A stop at the first file has index 0 and so gets no hint.
    return reason_line(path, reason) + fate + stopped_at_line(index) +
           (index > 0 && at_sample_file ? keep_going_hint : "");
}

// The words for ENOENT are looked up and not written out, as they differ between C libraries.
std::string missing_explained(const std::string &input_path, std::size_t index) {
    return stop_explained(input_path, reason_for(ENOENT), index);
}

std::string keep_going_summary(const std::vector<std::string> &failed) {
    return summary(failed, "converted", "failed");
}

// Having no failures is news in a dry run and gets its own line, while keep_going_summary then
// returns nothing.
std::string dry_run_summary(const std::vector<std::string> &cannot) {
    return cannot.empty() ? all_can_be_converted() : summary(cannot, "can be converted", "cannot");
}

std::string dry_run_summary_with_force(const std::vector<std::string> &cannot) {
    return cannot.empty() ? "batchwav: all " + std::to_string(table_files) +
                                " can be converted with -f (--force)\n"
                          : summary(cannot, "can be converted with -f (--force)", "cannot");
}

std::string removed_line(const std::string &wav) {
    return "batchwav: " + wav + ": removed, it was incomplete\n";
}

// Begins with the colon, so that it can follow a file name directly; removed_temporary_line puts
// the name in front.
std::string removed_temporary(const std::string &sample_file) {
    return ": removed, it was a temporary file (an incomplete new " + sample_file + ")\n";
}

std::string removed_temporary_line(const std::string &temporary, const std::string &sample_file) {
    return "batchwav: " + temporary + removed_temporary(sample_file);
}

std::string left_as_it_was_line(const std::string &wav) {
    return "batchwav: " + wav + ": left as it was; nothing was written to it\n";
}

std::string left_line(const std::string &wav) {
    return "batchwav: " + wav +
           ": incomplete, left as it is (a link, device or FIFO is never removed)\n";
}

std::string unchecked_line(const std::string &wav) {
    return "batchwav: " + wav + ": incomplete, left as it is (it could not be checked)\n";
}

std::string ignored_option_line(const std::string &argument) {
    return "batchwav: ignoring '" + argument + "': options go before the prefix\n";
}

std::string ignored_argument_line(const std::string &argument) {
    return "batchwav: ignoring '" + argument +
           "': the prefix is the first argument that is no option\n";
}

std::string run_where_the_samples_are() {
    return "batchwav: run batchwav in the directory that holds the sample files, or give that "
           "directory with its trailing separator, as in batchwav samples" +
           hint_separator() + "; see batchwav --help\n";
}

std::string split_folder(const std::string &given, const std::string &folder) {
    return "batchwav: the folder " + given +
           " was split at its white space into separate arguments: quote it, as in -i " +
           quoted_for_shell(folder) + "\n";
}

// Shows what a plain joining of prefix and file name gives: "samples" without its separator reads
// "samplesV00s01.sap".
std::string list_without_separator(const std::string &folder) {
    return "batchwav: warning: " + folder + " is a directory, but the paths read " + folder +
           "V00s01.sap: give " + folder + hint_separator() + " to list the files inside it\n";
}

std::string all_can_be_converted() {
    return "batchwav: all " + std::to_string(table_files) + " can be converted\n";
}

// The prefix appears as typed in the statement, but quoted for the shell in the two commands to
// copy. The separator follows the quoted form instead of being quoted with it.
std::string names_no_folder(const std::string &prefix) {
    return "batchwav: " + prefix +
           " names no folder, and no file name here begins with it: to read the sample files of "
           "a folder, give " +
           quoted_for_shell(prefix) + hint_separator() + " or -i " + quoted_for_shell(prefix) +
           "\n";
}

// The caller chooses the separator here, where most of the hints take hint_separator().
std::string is_a_directory(const std::string &prefix, const std::string &separator) {
    return "batchwav: " + prefix + " is a directory: give " + prefix + separator +
           " to read the files inside it\n";
}

std::string directory_does_not_exist(const std::string &directory) {
    return "batchwav: the directory " + directory + " does not exist\n";
}

std::string names_a_file(const std::string &prefix) {
    return "batchwav: " + prefix + " names a file, not the folder of the sample files\n";
}

std::string is_a_file(const std::string &prefix, const std::string &folder) {
    return "batchwav: " + prefix + " is a file: give the directory that holds it, " + folder + "\n";
}

// `kept` is the part before the white space and `folder` the whole path, which is quoted since it
// is meant to be typed again. The link command is that of the system the converter was built for.
std::string cut_at_white_space(const std::string &kept, const std::string &folder) {
    const std::string link =
        testing_windows_build() ? "mklink /J samples \"DIR\"" : "ln -s \"DIR\" samples";
    return "batchwav: the prefix ends at the first white space (here after " + kept +
           "); for a folder whose path holds white space, give -i " + quoted_for_shell(folder) +
           ", which takes the whole argument; or link it under a name without any (" + link +
           ") and give that name with its trailing separator, or cd into it and give ." +
           hint_separator() + " (the WAV files are then written there)\n";
}

std::string unexpanded_tilde(const std::string &prefix) {
    return "batchwav: " + prefix +
           " begins with ~, which the shell did not expand (it was quoted): leave the ~ outside "
           "the quotes, or write $HOME in its place\n";
}

// An empty `holder` means the current directory, here and in the WAV counterparts below.
std::string sample_files_below(const std::string &holder, const std::string &below,
                               const std::string &give) {
    return "batchwav: " + (holder.empty() ? "the current directory" : holder) +
           " holds no sample files, but " + below + " does: give " + give + "\n";
}

namespace {

// The rename of every file of `extension` (".sap", ".wav") in another case, as the hint gives
// it: `pattern` matches the extension in any case.
std::string in_another_case(const std::string &prefix, const std::string &found,
                            const std::string &quoted, const std::string &pattern,
                            const std::string &extension) {
    // sed works in three steps: v00S01.SAP gets its capital V, then its small s, then the
    // extension, giving V00s01.sap. The backslash before `pattern` makes its dot literal for sed,
    // while the shell's glob needs it bare. Names that are already right are skipped, mv -n
    // overwrites nothing, and -- guards names that begin with a hyphen.
    const std::string rename = "for f in *" + pattern +
                               "; do g=$(printf %s \"$f\" | sed "
                               "'s/^v/V/;s/^\\(V..\\)S/\\1s/;s/\\" +
                               pattern + "$/" + extension +
                               "/'); [ \"$f\" = \"$g\" ] || mv -n -- "
                               "\"$f\" \"$g\"; done";
    const std::string wanted = table_names()[0] + extension;
    if (prefix.empty()) {
        return "batchwav: the current directory holds " + found + ", not " + wanted +
               ": names are case-sensitive here; to rename them all: " + rename + "\n";
    }
    // The brackets run the cd in a subshell, so the user's own directory stays the same, and &&
    // prevents renaming in the wrong place if the cd fails.
    return "batchwav: " + prefix + " holds " + found + ", not " + wanted +
           ": names are case-sensitive here; to rename them all: (cd " + quoted + " && " + rename +
           ")\n";
}

} // namespace

std::string names_in_another_case(const std::string &prefix, const std::string &found,
                                  const std::string &quoted) {
    return in_another_case(prefix, found, quoted, ".[Ss][Aa][Pp]", ".sap");
}

std::string run_where_the_wav_files_are() {
    return "batchwav: run batchwav -b in the directory that holds the WAV files, or give that "
           "directory with -i, as in batchwav -b -i wav; see batchwav --help\n";
}

std::string wav_files_below(const std::string &holder, const std::string &below,
                            const std::string &folder, const std::string &command) {
    return "batchwav: " + (holder.empty() ? "the current directory" : holder) +
           " holds none of the table's WAV files, but " + below + " does: give -i " + folder +
           ", as in " + command + " -i " + folder + "\n";
}

// `wav` is only named, while `quoted` goes into a command and must already be quoted for the
// shell. Both commands write nothing into the file and so leave it with no bytes.
std::string empty_on_purpose_hint(const std::string &wav, const std::string &quoted) {
    const std::string empty = testing_windows_build() ? "type nul > " : ": > ";
    return "batchwav: if " + wav +
           " is empty on purpose, empty its sample file too, then run "
           "again: " +
           empty + quoted + "\n";
}

std::string wav_names_in_another_case(const std::string &prefix, const std::string &found,
                                      const std::string &quoted) {
    return in_another_case(prefix, found, quoted, ".[Ww][Aa][Vv]", ".wav");
}

std::string wav_files_to_take_back(const std::string &holder, const std::string &found) {
    return "batchwav: " + (holder.empty() ? "the current directory" : holder) +
           " holds no sample files, but " + found +
           ": these are the table's WAV files: to make sample files of them, add -b\n";
}

std::string holds_a_quote(const std::string &prefix) {
    return "batchwav: the prefix " + prefix +
           " holds a quote (\"), which no Windows name can: give the folder without quotes "
           "inside it\n";
}

std::string ends_in_a_quote(const std::string &folder) {
    return "batchwav: the prefix " + folder +
           "\" ends in a quote, which no Windows name can: in \"" + folder +
           "\\\" the backslash kept the closing quote as part of the name; type \"" + folder +
           "\\\\\" (the last backslash doubled) or, without quotes, " + folder + "\\\n";
}

std::string held_by_another_program(const std::string &path) {
    return "batchwav: another program has " + path +
           " open and lets no one else use it: close it there, then run batchwav again\n";
}

std::string read_only_file(const std::string &path) {
    return "batchwav: " + path + " is read-only: clear that (attrib -r " + path +
           ", or the file's Properties), or convert in another folder\n";
}

// `outputs` must be a plural, such as a kind of files, because "are written" follows it; the same
// goes for output_folder_refused.
std::string current_directory_refused(const std::string &path, const std::string &outputs) {
    return "batchwav: the " + outputs + " are written into the current directory, " + path +
           ", which cannot be written: cd to a directory that can be, or give -o DIR\n";
}

std::string output_folder_refused(const std::string &folder, const std::string &outputs) {
    return "batchwav: the " + outputs + " are written into " + folder +
           ", the folder -o names, which cannot be written: give -o a folder that can be\n";
}
