// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Hints: the prefix and the system's answers about a failed file, turned into what to try next.
// The system layer tells the facts (what a path names, what a folder holds, why an open was
// refused), and path_facts what follows from them about names and paths;
// the sentences are all here.

#include "hints.h"

#include "cmd_hints.h"
#include "messages.h"
#include "os.h"
#include "path_facts.h"
#include "run_advice.h"
#include "shell_words.h"
#include "wav_hints.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

// One failure's hints: what they keep for the batch, and the prefix of the failed path, copied
// so that its directories can be tried one by one.
struct hint_case {
    hint_memory *memory; // null: a usage error's advice, which nothing keeps
    bool keeping_first;  // the failure is the batch's first: its hints are kept
    char *prefix;
    std::size_t prefix_length;
    const char *sample_file; // the first input's name, after the prefix in the input path
    bool back;               // the way back: the inputs are WAV files, the outputs sample files
};

// Writes one line of advice on standard error at `level` (made by format_text, and freed), and
// keeps a copy when it is the batch's first failure's.
void advise_text(hint_case *advice, message_level level, char *text) {
    print_message_text(level, text);
    if (advice->keeping_first) {
        hint_memory *memory = advice->memory;
        const std::size_t kept =
            memory->first_hint != nullptr ? std::strlen(memory->first_hint) : 0;
        const std::size_t added = std::strlen(text);
        reserve_bytes(&memory->first_hint, &memory->first_hint_capacity, kept + added + 1);
        std::memcpy(memory->first_hint + kept, text, added + 1);
    }
    std::free(text);
}

// One hint: what to try next, left out by -q.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
// NOLINTNEXTLINE(cert-dcl50-cpp): C-style, so that the format attribute applies
void hint(hint_case *advice, const char *format, ...) {
    va_list values;
    va_start(values, format);
    advise_text(advice, message_level::hint, format_text_v(format, values));
    va_end(values);
}

void copy_prefix(hint_case *advice, const conversion_outcome &failure) {
    std::free(advice->prefix);
    advice->prefix =
        format_text("%.*s", static_cast<int>(failure.prefix_length), failure.input_path);
    advice->prefix_length = failure.prefix_length;
    advice->sample_file = failure.input_path + failure.prefix_length;
    advice->back = failure.back;
}

// What the inputs are (or the outputs), in the direction of the batch.
const char *files_of(const hint_case *advice, bool inputs) {
    return advice->back == inputs ? "WAV files" : "sample files";
}

// Whether a name in a folder is one of the table's inputs: the first one's extension follows
// the six characters of its name.
bool is_input_name(hint_case *advice, const char *name) {
    return is_table_file_name(name, advice->sample_file + 6);
}

// A file, not its folder, was given: the folder is the way when it holds the sample files.
void print_file_hint(hint_case *advice, char separator) {
    const std::size_t directory = directory_part_length(advice->prefix, advice->prefix_length);
    if (!folder_holds_file(advice->prefix, directory, advice->sample_file)) {
        hint(advice, "batchwav: %s names a file, not the folder of the %s\n",
             shown_name(advice->prefix, shown_slot::first), files_of(advice, true));
    } else if (directory > 0) {
        char *folder = shell_quoted(advice->prefix, directory);
        hint(advice, "batchwav: %s is a file: give the directory that holds it, %s\n",
             shown_name(advice->prefix, shown_slot::first), folder);
        std::free(folder);
    } else {
        hint(advice, "batchwav: %s is a file: give the directory that holds it, .%c\n",
             shown_name(advice->prefix, shown_slot::first), separator);
    }
}

// What the system said about this one file; false when it said nothing more than errno.
bool print_system_hint(hint_case *advice, const char *path) {
    switch (os_last_open_failure()) {
    case os_open_failure::held_elsewhere:
        hint(advice,
             "batchwav: another program has %s open and lets no one else use it: close it "
             "there, then run batchwav again\n",
             shown_name(path, shown_slot::first));
        return true;
    case os_open_failure::read_only: {
        char *quoted = shell_quoted(path, std::strlen(path));
        hint(advice,
             "batchwav: %s is read-only: clear that (attrib -r %s, or the file's Properties), "
             "or convert in another folder\n",
             shown_name(path, shown_slot::first), quoted);
        std::free(quoted);
        return true;
    }
    case os_open_failure::plain:
        break;
    }
    return false;
}

// The output could not be created in its folder, which refuses it: that folder is where they
// go, and another one is the way. Said once, whatever the number of files.
bool print_write_hint(hint_case *advice, const failure_facts &facts) {
    const conversion_outcome &failure = *facts.failure;
    if (advice->memory->write_hint_given || facts.output_created ||
        !output_folder_refused(failure)) {
        return false;
    }
    advice->memory->write_hint_given = true;
    char *text = refused_folder_hint(failure.output_dir, failure.back);
    hint(advice, "%s", text);
    std::free(text);
    return true;
}

// -i "DIR" for an argument cut at white space: the argument without the white space around it
// or the separators at its end, which -i adds itself (and which, before a closing quote, cmd
// would take as escaping it), nor a quote that such an escape left at its end.
void print_white_space_hint(hint_case *advice, const char *argument, char separator) {
    while (is_white_space(*argument)) {
        ++argument;
    }
    std::size_t length = std::strlen(argument);
    while (length > 1 && (is_white_space(argument[length - 1]) ||
                          (os_is_separator(argument[length - 1]) && argument[length - 1] != ':') ||
                          os_unnameable_character(argument + length - 1, 1) != nullptr)) {
        --length;
    }
    char *folder = shell_quoted(argument, length);
    hint(advice,
         "batchwav: the prefix ends at the first white space (here after %s); for a folder "
         "whose path holds white space, give -i %s, which takes the whole argument; or "
         "link it under a name without any (%s) and give that name with its trailing "
         "separator, or cd into it and give .%c (the %s are then written there)\n",
         shown_name(advice->prefix, shown_slot::first), folder, shell_link_example(), separator,
         files_of(advice, false));
    std::free(folder);
}

// How a folder found by a hint is to be given: as a prefix, or with -i when the batch used
// -i, reads WAV files (-b, whose folder -i names best) or the folder's path holds white space,
// which a prefix cannot. -i gets it without its last separator, which -i adds itself and which,
// before a closing quote, cmd would take as escaping the quote. With -b the whole command
// follows, as it would be typed here.
void print_folder_suggestion(hint_case *advice, const char *line_start, const char *folder,
                             bool input_dir) {
    const std::size_t length = std::strlen(folder);
    const bool with_i = input_dir || advice->back || holds_white_space(folder);
    char *quoted = shell_quoted(folder, with_i ? length - 1 : length);
    if (advice->back) {
        hint(advice, "%sgive -i %s, as in %s -i %s\n", line_start, quoted,
             advice->memory->run_command, quoted);
    } else {
        hint(advice, "%sgive %s%s\n", line_start, with_i ? "-i " : "", quoted);
    }
    std::free(quoted);
}

// The folder that the prefix names holds none of the inputs, but `found` does.
void print_found_folder(hint_case *advice, const char *found, bool input_dir) {
    const char *holder = advice->prefix_length == 0 ? "the current directory" : advice->prefix;
    char *line_start =
        format_text("batchwav: %s holds %s, but %s does: ", shown_name(holder, shown_slot::first),
                    advice->back ? "none of the table's WAV files" : "no sample files",
                    shown_name(found, shown_slot::second));
    print_folder_suggestion(advice, line_start, found, input_dir);
    std::free(line_start);
}

// The folder holds the first input under another case: a name differs from the table's only
// there, as archives and other systems may leave them.
bool print_case_hint(hint_case *advice, char **entries, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!names_equal_ignoring_case(entries[i], advice->sample_file) ||
            std::strcmp(entries[i], advice->sample_file) == 0) {
            continue;
        }
        const char *rename = shell_case_rename_command(advice->back);
        if (advice->prefix_length == 0) {
            hint(advice,
                 "batchwav: the current directory holds %s, not %s: names are case-sensitive "
                 "here; to rename them all: %s\n",
                 shown_name(entries[i], shown_slot::first),
                 shown_name(advice->sample_file, shown_slot::second), rename);
        } else {
            char *folder = shell_quoted(advice->prefix, advice->prefix_length);
            hint(advice,
                 "batchwav: %s holds %s, not %s: names are case-sensitive here; to rename them "
                 "all: (cd %s && %s)\n",
                 shown_name(advice->prefix, shown_slot::first),
                 shown_name(entries[i], shown_slot::second),
                 shown_name(advice->sample_file, shown_slot::third), folder, rename);
            std::free(folder);
        }
        return true;
    }
    return false;
}

// The folder holds no input at all, but one of its folders holds the first: the folder above
// the inputs was given.
bool print_folder_below_hint(hint_case *advice, bool input_dir, char **entries, std::size_t count,
                             char separator) {
    if (advice->memory->folder_holds_inputs) {
        return false;
    }
    bool found = false;
    for (std::size_t i = 0; i < count && !found; ++i) {
        char *below = format_text("%.*s%s%c", static_cast<int>(advice->prefix_length),
                                  advice->prefix, entries[i], separator);
        found = os_is_directory(below) &&
                folder_holds_file(below, std::strlen(below), advice->sample_file);
        if (found) {
            print_found_folder(advice, below, input_dir);
        }
        std::free(below);
    }
    return found;
}

// With -b in a folder of none of the table's WAV files (a bank's, most often), the folder
// beside it may hold them: ../wav.
bool print_folder_beside_hint(hint_case *advice, char separator) {
    if (!advice->back || advice->prefix_length != 0 || advice->memory->folder_holds_inputs) {
        return false;
    }
    char *beside = folder_beside_holding(advice->sample_file, separator);
    const bool found = beside != nullptr;
    if (found) {
        print_found_folder(advice, beside, false);
    }
    std::free(beside);
    return found;
}

// Forwards, a folder of the table's WAV files and no sample files is one to take back.
bool print_wav_folder_hint(hint_case *advice, char **entries, std::size_t count) {
    if (advice->back || advice->memory->folder_holds_inputs) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (is_table_file_name(entries[i], ".wav")) {
            const char *holder =
                advice->prefix_length == 0 ? "the current directory" : advice->prefix;
            hint(advice,
                 "batchwav: %s holds no sample files, but %s: these are the table's WAV files: to "
                 "make sample files of them, add -b\n",
                 shown_name(holder, shown_slot::first), shown_name(entries[i], shown_slot::second));
            return true;
        }
    }
    return false;
}

// What the folder itself holds tells the rest: the names in another case, the inputs one
// folder further down, or forwards the WAV files of the way back.
bool print_folder_contents_hint(hint_case *advice, bool input_dir, char separator) {
    std::size_t count = 0;
    char **entries = os_directory_names(advice->prefix_length == 0 ? "." : advice->prefix, &count);
    if (entries == nullptr) {
        return false;
    }
    std::qsort(entries, count, sizeof *entries, compare_name_pointers);
    for (std::size_t i = 0; i < count; ++i) {
        advice->memory->folder_holds_inputs =
            advice->memory->folder_holds_inputs || is_input_name(advice, entries[i]);
    }
    const bool given = print_case_hint(advice, entries, count) ||
                       print_folder_below_hint(advice, input_dir, entries, count, separator) ||
                       print_wav_folder_hint(advice, entries, count) ||
                       print_folder_beside_hint(advice, separator);
    os_free_names(entries, count);
    return given;
}

// The advice for a folder split at its white space: a hint after a failure, or the line of a
// usage error.
void print_split_hint(hint_case *advice, const char *folder, message_level level) {
    char *quoted = shell_quoted(folder, input_dir_length(folder, std::strlen(folder)));
    // -q keeps it as a usage error's line, which says why the run failed.
    advise_text(advice, level,
                format_text("batchwav: the folder %s was split at its white space into separate "
                            "arguments: quote it, as in -i %s\n",
                            shown_name(folder, shown_slot::first), quoted));
    std::free(quoted);
}

// A sample file that is a link to nothing: the name is there, what it leads to is not.
bool print_dangling_link_hint(hint_case *advice, const conversion_outcome &failure) {
    if (failure.output_failed || failure.error != ENOENT) {
        return false;
    }
    char *target = os_link_target(failure.path);
    if (target == nullptr) {
        return false;
    }
    hint(advice, "batchwav: %s is a link to %s, which does not exist\n",
         shown_name(failure.path, shown_slot::first), shown_name(target, shown_slot::second));
    std::free(target);
    return true;
}

// A WAV path that is a link: the open went where it leads, and was refused there; the link is
// in the way, not the folder it stands in.
bool print_output_link_hint(hint_case *advice, const conversion_outcome &failure) {
    const int error = failure.error;
    const bool refused = error == EACCES || error == EPERM || error == EROFS || error == ENOENT;
    if (!failure.output_failed || !refused) {
        return false;
    }
    char *target = os_link_target(failure.path);
    if (target == nullptr) {
        return false;
    }
    hint(advice,
         "batchwav: %s is a link to %s, where the %s could not be written: remove the "
         "link, or give -o DIR\n",
         shown_name(failure.path, shown_slot::first), shown_name(target, shown_slot::second),
         failure.back ? "sample file" : "WAV file");
    std::free(target);
    return true;
}

// The mistakes that the first sample file not found most often means.
void print_prefix_hint(hint_case *advice, const conversion_outcome &failure) {
    const int length = static_cast<int>(advice->prefix_length);
    const char separator = os_separator_for(advice->prefix, advice->prefix_length);
    const bool folder_given = length == 0 || os_is_separator(advice->prefix[length - 1]);
    if (failure.prefix.cut) {
        print_white_space_hint(advice, failure.prefix.argument, separator);
    } else if (length > 0 && os_is_file(advice->prefix)) {
        print_file_hint(advice, separator);
    } else if (begins_with_unexpanded_tilde(advice->prefix, advice->prefix_length)) {
        hint(advice,
             "batchwav: %s begins with ~, which the shell did not expand (it was quoted): "
             "leave the ~ outside the quotes, or write $HOME in its place\n",
             shown_name(advice->prefix, shown_slot::first));
    } else if (!folder_given && os_is_directory(advice->prefix)) {
        char *folder = format_text("%s%c", advice->prefix, separator);
        char *quoted = shell_quoted(folder, advice->prefix_length + 1);
        // On Windows, . of no inputs is said to hold none: .\ would name the very same folder.
        const bool helps = !os_is_separator('\\') || std::strcmp(advice->prefix, ".") != 0 ||
                           folder_holds_table_file(folder, advice->sample_file + 6);
        hint(advice,
             helps ? "batchwav: %s is a directory: give %s to read the files inside it\n"
                   : "batchwav: %s holds no %s\n",
             shown_name(advice->prefix, shown_slot::first),
             helps ? quoted : files_of(advice, true));
        std::free(quoted);
        std::free(folder);
    } else if (const char *drive = os_missing_drive(advice->prefix, advice->prefix_length)) {
        hint(advice, "batchwav: the drive %.2s does not exist\n", drive);
    } else if (const std::size_t missing =
                   missing_directory_length(advice->prefix, advice->prefix_length)) {
        hint(advice, "batchwav: the directory %s does not exist\n",
             shown_name_part(advice->prefix, missing, shown_slot::first));
    } else if (!folder_given && !begins_a_name(advice->prefix, advice->prefix_length)) {
        char *quoted = shell_quoted(advice->prefix, advice->prefix_length);
        hint(advice,
             "batchwav: %s names no folder, and no file name here begins with it: to read the "
             "%s of a folder, give %s%c or -i %s\n",
             shown_name_part(advice->prefix, advice->prefix_length, shown_slot::first),
             files_of(advice, true), quoted, separator, quoted);
        std::free(quoted);
    } else if ((folder_given &&
                print_folder_contents_hint(advice, failure.prefix.input_dir, separator)) ||
               print_dangling_link_hint(advice, failure)) {
        return;
    } else if (length == 0 && !advice->memory->folder_holds_inputs && advice->back) {
        hint(advice,
             "batchwav: run batchwav -b in the directory that holds the WAV files, or give that "
             "directory with -i, as in batchwav -b -i wav; see batchwav --help\n");
    } else if (length == 0 && !advice->memory->folder_holds_inputs) {
        hint(advice,
             "batchwav: run batchwav in the directory that holds the sample files, or give that "
             "directory with its trailing separator, as in batchwav samples%c; see batchwav "
             "--help\n",
             separator);
    }
}

// A WAV file the way back refused: the command that makes one it takes, when there is one.
// Every refused file is given its own, so the first one's is not the run's to repeat at its end.
bool print_refusal_hint(const conversion_outcome &failure) {
    char *text = wav_refusal_hint(failure);
    if (text == nullptr) {
        return false;
    }
    print_message_text(message_level::hint, text);
    std::free(text);
    return true;
}

// Every hint but the one for -k, which may follow any of them.
void print_hint_for(hint_case *advice, const failure_facts &facts) {
    const conversion_outcome &failure = *facts.failure;
    if (print_refusal_hint(failure) || print_system_hint(advice, failure.path) ||
        print_output_link_hint(advice, failure) || print_write_hint(advice, facts)) {
        return;
    }
    if (!facts.first_failure) {
        print_dangling_link_hint(advice, failure);
        return;
    }
    copy_prefix(advice, failure);
    if (char *text = cmd_prefix_hint(advice->prefix, advice->prefix_length, failure.prefix.argument,
                                     files_of(advice, true))) {
        hint(advice, "%s", text);
        std::free(text);
        return;
    }
    // Only the first file's failure can blame the prefix: one that has served already is no
    // mistake. The prefix's hints weigh a dangling link among the rest.
    if (facts.first_entry && failure.error == ENOENT && !failure.counted) {
        if (advice->memory->split_folder != nullptr) {
            print_split_hint(advice, advice->memory->split_folder, message_level::hint);
        } else {
            print_prefix_hint(advice, failure);
        }
    } else {
        print_dangling_link_hint(advice, failure);
    }
}

} // namespace

hint_memory hints_begin(const run_settings &run) {
    hint_memory memory{};
    memory.split_folder = run.split_folder;
    memory.run_command = run_command_text(run);
    return memory;
}

void hints_free(hint_memory *memory) {
    std::free(memory->first_hint);
    std::free(memory->run_command);
    *memory = {};
}

void print_hint(hint_memory *memory, const failure_facts &facts) {
    hint_case failure_case{};
    hint_case *advice = &failure_case;
    advice->memory = memory;
    advice->keeping_first = facts.first_failure;
    print_hint_for(advice, facts);
    advice->keeping_first = false;
    if (facts.stops_batch && !facts.failure->output_failed) {
        if (!facts.first_entry) {
            hint(advice, "batchwav: -k would convert the rest and name each file that fails\n");
        } else if (memory->folder_holds_inputs) {
            // The rest of the table may well be there: the first file alone is missing.
            hint(advice,
                 "batchwav: -k would convert the rest and name each file that fails; -n would "
                 "check them all and write nothing\n");
        }
    }
    std::free(advice->prefix);
}

void print_split_folder_hint(const char *folder) {
    hint_case nothing_kept{};
    print_split_hint(&nothing_kept, folder, message_level::reason);
}

void print_first_hint_again(const hint_memory &memory) {
    if (memory.first_hint != nullptr) {
        print_message_text(message_level::hint, memory.first_hint);
    }
}
