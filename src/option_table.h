// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The options of the command line: this table is their one source. The parser in
// command_line.cpp reads it, --help's option lines are made from its help column, a test checks
// that --help, the manual and the completion name exactly these, and the long names are matched
// here, by the conventions of getopt_long.
#ifndef BATCHWAV_OPTION_TABLE_H
#define BATCHWAV_OPTION_TABLE_H

#include <cstddef>
#include <cstring>

enum class option_key {
    input_dir,
    output_dir,
    back,
    force,
    keep_going,
    dry_run,
    list,
    quiet,
    sheet,
    help,
    version
};

struct option_name {
    const char *long_name;
    char short_name; // '\0' when the option has none
    bool takes_folder;
    option_key key;
    // What --help says of it, beside its spelling; each line feed goes on in the same column.
    const char *help = "";
};

constexpr option_name option_names[] = {
    {"input-dir", 'i', true, option_key::input_dir,
     "read from DIR, instead of a PREFIX: the sample files,\nor with -b the WAV files"},
    {"output-dir", 'o', true, option_key::output_dir,
     "write into DIR, which must exist: the WAV files, or\nwith -b the sample files"},
    {"back", 'b', false, option_key::back,
     "the way back: read the table's WAV files (PCM, float,\n"
     "mu-law or A-law at 22050 Hz) and write its sample files"},
    {"force", 'f', false, option_key::force,
     "replace WAV files edited since their sample files\n"
     "were; with -b, sample files that exist already"},
    {"keep-going", 'k', false, option_key::keep_going,
     "convert every file that can be, then list those that\nfailed"},
    {"dry-run", 'n', false, option_key::dry_run,
     "check every sample file, write nothing, list those that\ncannot be converted"},
    {"list", 'l', false, option_key::list, "print the path of each of the 140 sample files"},
    {"quiet", 'q', false, option_key::quiet,
     "leave out the hints and warnings: standard error says\n"
     "only what failed and why"},
    {"sheet", '\0', false, option_key::sheet,
     "write sheet.html beside the outputs: a page that draws\n"
     "each sound and plays it"},
    {"help", 'h', false, option_key::help, "show this help and exit"},
    {"version", '\0', false, option_key::version, "show the version and exit"},
};
constexpr std::size_t option_count = sizeof option_names / sizeof option_names[0];

// The option of `table` that the first `length` characters of `name` spell whole, or else the
// only one they begin; null when they name none, with *ambiguous set when they begin several.
inline const option_name *find_long_option(const option_name *table, std::size_t count,
                                           const char *name, std::size_t length, bool *ambiguous) {
    *ambiguous = false;
    const option_name *found = nullptr;
    if (length == 0) {
        return nullptr;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (std::strncmp(table[i].long_name, name, length) != 0) {
            continue;
        }
        if (table[i].long_name[length] == '\0') {
            *ambiguous = false;
            return &table[i];
        }
        *ambiguous = found != nullptr;
        found = found != nullptr ? found : &table[i];
    }
    return *ambiguous ? nullptr : found;
}

#endif
