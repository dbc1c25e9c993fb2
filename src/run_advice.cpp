// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Advice on a whole run and on the folder of the outputs: the system tells the facts (what a
// path names, whether a folder takes a new file), and the sentences are here.

#include "run_advice.h"

#include "messages.h"
#include "os.h"
#include "shell_words.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Turns run settings, a failed conversion's outcome and fresh queries to the system layer into
// warnings, reasons and hints, keeping no state between calls. A null output folder stands for the
// current directory throughout, and that directory's path is looked up only for the wording.
// output_folder_refused decides whether a failure is the folder's doing, and refused_folder_hint
// words the advice for one that is. Both texts returned here are allocated, and the caller frees
// them.
void print_list_warning(const path_prefix &given, const char *first_path) {
    // The length is tested before the last character is read: with an empty prefix, length - 1
    // would index outside the text.
    if (given.input_dir || given.length == 0 || os_is_separator(given.text[given.length - 1])) {
        return;
    }
    // The prefix is given as a text and a length, so its characters are copied into a terminated
    // string that the directory test and the message can take.
    char *token = format_text("%.*s", static_cast<int>(given.length), given.text);
    if (os_is_directory(token)) {
        // With the prefix "bank" and a first path "bankV00s01", the advice is to give "bank/"
        // where the separator is a slash.
        print_message(message_level::warning,
                      "batchwav: warning: %s is a directory, but the paths read %s: give %s%c to "
                      "list the files inside it\n",
                      token, first_path, token, os_separator_for(token, given.length));
    }
    std::free(token);
}

bool print_unwritable_folder(const char *output_dir, bool back) {
    const char *outputs = back ? "sample files" : "WAV files";
    // Zero means the folder takes a new file; any other value is the error that the message words.
    const int error = os_folder_takes_new_file(output_dir != nullptr ? output_dir : "");
    if (error == 0) {
        return false;
    }
    if (output_dir != nullptr) {
        print_message(message_level::reason,
                      "batchwav: the %s would be written into %s, the folder -o names, which "
                      "cannot be written (%s): give -o a folder that can be\n",
                      outputs, shown_name(output_dir, shown_slot::first), os_error_text(error));
        return true;
    }
    // May be null: the sentence then leaves the path out, and freeing null does nothing.
    char *here = os_current_directory();
    print_message(message_level::reason,
                  "batchwav: the %s would be written into the current directory%s%s, which "
                  "cannot be written (%s): cd to a directory that can be, or give -o DIR\n",
                  outputs, here != nullptr ? ", " : "",
                  here != nullptr ? shown_name(here, shown_slot::first) : "", os_error_text(error));
    std::free(here);
    return true;
}

namespace {

// The way back writes every sample file new, beside one that is there: a folder that takes no
// new file refuses it, as it refuses one that is not there.
bool new_file_refused(const conversion_outcome &failure) {
    // Going forwards, the first test settles it and the folder is not probed.
    return failure.back &&
           os_folder_takes_new_file(failure.output_dir != nullptr ? failure.output_dir : "") != 0;
}

} // namespace

bool output_folder_refused(const conversion_outcome &failure) {
    const int error = failure.error;
    // Only denied permission or a read-only file system counts; a full disk (ENOSPC), for one,
    // gives false.
    const bool refused = error == EACCES || error == EPERM || error == EROFS;
    // Going forwards, EACCES on a WAV file that exists is that file's own refusal, so the answer
    // is false; with no file there, the folder refused to have it created.
    return failure.output_failed && refused &&
           (!os_is_file(failure.path) || new_file_refused(failure));
}

char *refused_folder_hint(const char *output_dir, bool back) {
    const char *outputs = back ? "sample files" : "WAV files";
    if (output_dir != nullptr) {
        return format_text("batchwav: the %s are written into %s, the folder -o names, which "
                           "cannot be written: give -o a folder that can be\n",
                           outputs, shown_name(output_dir, shown_slot::first));
    }
    char *here = os_current_directory();
    char *text =
        here != nullptr
            ? format_text("batchwav: the %s are written into the current directory, %s, which "
                          "cannot be written: cd to a directory that can be, or give -o DIR\n",
                          outputs, shown_name(here, shown_slot::first))
            : format_text("batchwav: the %s are written into the current directory, which cannot "
                          "be written: cd to a directory that can be, or give -o DIR\n",
                          outputs);
    // Freed only after the text has been formatted from it.
    std::free(here);
    return text;
}

char *run_command_text(const run_settings &run) {
    // Stays null without -o, and then adds nothing to the command.
    char *folder = nullptr;
    if (run.output_dir != nullptr) {
        char *quoted = shell_quoted(run.output_dir, std::strlen(run.output_dir));
        folder = format_text(" -o %s", quoted);
        std::free(quoted);
    }
    // Each option brings its own leading space, so unset ones leave no gap: back and keep_going
    // alone give "batchwav -b -k".
    char *text = format_text("batchwav%s%s%s%s%s%s", run.back ? " -b" : "", run.force ? " -f" : "",
                             run.keep_going ? " -k" : "", run.dry_run ? " -n" : "",
                             run.sheet ? " --sheet" : "", folder != nullptr ? folder : "");
    std::free(folder);
    return text;
}
