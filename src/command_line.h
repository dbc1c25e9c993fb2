// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The command line: what it asks for, read by getopt_long's conventions (the options may
// stand anywhere; the optional prefix is the first argument that is no option), the rules
// between the options, the usage errors and their words; the usage text (usage_text.cpp). Its
// folders are looked at in folder_checks.
#ifndef BATCHWAV_COMMAND_LINE_H
#define BATCHWAV_COMMAND_LINE_H

#include "folder_checks.h"

#include <cstddef>

struct option_name; // a row of the option table (option_table.h)

// Windows programs answer /? too, as they answer -h.
#ifdef _WIN32
constexpr bool answers_slash_question = true;
#else
constexpr bool answers_slash_question = false;
#endif

// What the command line asks for.
enum class action { convert, list, show_help, show_version, usage_error, unreadable_argument };

// What is wrong with a command line that cannot be run.
enum class usage_error {
    none,
    unknown_option,    // `option` is the option as given, up to any '='
    ambiguous_option,  // `option` is the option as given, up to any '='
    needs_argument,    // `option` names it, `value_option` is its row
    takes_no_argument, // `option` names it
    empty_value,       // `option` names it, `value_option` is its row
    bad_number,        // `option` names it, `value_option` is its row, `refused_value` the value
    input_dir_and_prefix,
    options_conflict, // `option` names the option given with -l
    needs_back,       // `option` names an option of the way back given without -b
    folder,           // `folder` says what is wrong with which
};

struct command_line {
    action what = action::convert;
    bool back = false;
    bool force = false;
    const char *extension = ".sap"; // of the files read: ".wav" for the way back
    bool keep_going = false;
    bool dry_run = false;
    bool list = false;
    bool dither = false;              // --dither: with -b, triangular dither before the rounding
    bool sheet = false;               // --sheet: sheet.html beside the outputs
    const char *sheet_file = nullptr; // --sheet=FILE: the sheet there instead
    const char *input_dir = nullptr;
    const char *output_dir = nullptr;
    const char *prefix = nullptr; // the argument the prefix comes from, or null
    // The indexes of the arguments that are ignored (those after the prefix), and how many.
    int *ignored = nullptr;
    int ignored_count = 0;

    int unreadable_argument = 0; // the argument that could not be read (not valid Unicode)
    usage_error error = usage_error::none;
    const char *option = nullptr; // the option the usage error is about
    int option_length = 0;
    const option_name *value_option = nullptr; // for the errors about an option's value
    const char *refused_value = nullptr;       // the value given, for usage_error::bad_number
    folder_refusal folder;                     // for usage_error::folder
    char *split_folder = nullptr;   // the folder the prefix and the arguments after it name
    int split_folder_arguments = 0; // how many of the arguments after the prefix it took in
};

// The command line's rules, all of them, and its folders: each must be there before anything
// is touched. An argument that could not be read (null) is refused only where it would be
// used: before any prefix.
command_line read_command_line(int argc, char *const *argv);

// Gives back the memory of a command line read.
void free_command_line(command_line *line);

// The usage text, on standard output.
void print_usage();
// The usage error on standard error, in two lines; nothing goes to standard output. Returns
// the exit status of a command line that cannot be run, 2.
int say_usage_error(const command_line &line);
// That an argument is not valid Unicode, so nothing was converted. Returns the exit status, 1.
int say_unreadable_argument(const command_line &line);
// Each argument that is no option but the prefix, named once; the run is the same as without
// them. Those that the prefix's split folder takes in are named by its hint instead.
void name_ignored_arguments(const command_line &line, char *const *argv);

#endif
