// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The options of the command line: this table is their one source. The parser in main.cpp
// reads it, a test checks that --help, the manual and the completion name exactly these, and
// the long names are matched here, by the conventions of getopt_long.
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
    sheet,
    help,
    version
};

struct option_name {
    const char *long_name;
    char short_name; // '\0' when the option has none
    bool takes_folder;
    option_key key;
};

constexpr option_name option_names[] = {
    {"input-dir", 'i', true, option_key::input_dir},
    {"output-dir", 'o', true, option_key::output_dir},
    {"back", 'b', false, option_key::back},
    {"force", 'f', false, option_key::force},
    {"keep-going", 'k', false, option_key::keep_going},
    {"dry-run", 'n', false, option_key::dry_run},
    {"list", 'l', false, option_key::list},
    {"sheet", '\0', false, option_key::sheet},
    {"help", 'h', false, option_key::help},
    {"version", '\0', false, option_key::version},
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
