// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The usage text of --help: what the program does and how a prefix is given, then a line or
// more for each option, made from the option table's help column, then how the options and
// the exit status go. Its examples are written for the system it runs on.

#include "command_line.h"

#include "messages.h"
#include "option_table.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
// Their users read the manual in the zip.
#define EXAMPLE_PREFIX "samples\\"
#define DASH_PREFIX "-- -dir\\ (or .\\-dir\\)"
#define MANUAL_POINTER "See batchwav.txt for more."
#else
#define EXAMPLE_PREFIX "samples/"
#define DASH_PREFIX "-- -dir/ (or ./-dir/)"
#define MANUAL_POINTER "See man batchwav for more."
#endif

namespace {

// The usage text before and after the option lines.
constexpr const char *usage_start =
    "Usage: batchwav [OPTION]... [PREFIX]\n"
    "Converts a fixed table of 140 sample files (V00s01.sap to V94s03.sap,\n"
    "headerless signed 8-bit mono) into WAV files (unsigned 8-bit PCM, mono,\n"
    "22050 Hz) in the current directory. A WAV file there that already holds its\n"
    "sample file's sound is left as it is; edits and your files in other forms are\n"
    "kept (-f replaces those too).\n"
    "\n"
    "PREFIX goes in front of every input file name, unchanged: give the directory\n"
    "that holds the sample files with its trailing separator (" EXAMPLE_PREFIX
    " reads\n" EXAMPLE_PREFIX
    "V00s01.sap). It ends at the first white space; -i takes a whole folder.\n"
    "\n";
constexpr const char *usage_end =
    "\n"
    "Options may stand before or after PREFIX; -- ends them, so a PREFIX that\n"
    "begins with - is written " DASH_PREFIX ".\n"
    "\n"
    "Exit status: 0 when the whole table was converted; 1 when a file could not be,\n"
    "where the batch stops unless -k is given; 2 when the command line is wrong.\n" MANUAL_POINTER
    "\n";

// The column in which an option's help begins, after "  -i, --input-dir=DIR  ".
constexpr int help_column = 24;

// One option's lines of the usage text: its spelling, then its help column.
void print_option_usage(const option_name &option) {
    const char *also = option.key == option_key::help && answers_slash_question ? ", /?" : "";
    const char *value = kind_of(option.value).metavariable;
    const char *equals = *value == '\0' ? "" : option.optional ? "[=" : "=";
    const char *closing = option.optional ? "]" : "";
    char *spelled =
        option.short_name != '\0'
            ? format_text("-%c, --%s%s%s%s%s", option.short_name, option.long_name, equals, value,
                          closing, also)
            : format_text("    --%s%s%s%s%s", option.long_name, equals, value, closing, also);
    print_report("  %-*s", help_column - 2, spelled);
    std::free(spelled);
    const char *line = option.help;
    for (const char *end = std::strchr(line, '\n'); end != nullptr;
         line = end + 1, end = std::strchr(line, '\n')) {
        print_report("%.*s\n%*s", static_cast<int>(end - line), line, help_column, "");
    }
    print_report("%s\n", line);
}

} // namespace

void print_usage() {
    print_report("%s", usage_start);
    for (const option_name &option : option_names) {
        print_option_usage(option);
    }
    print_report("%s", usage_end);
}
