// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The options, by the conventions of getopt_long: a long option may be abbreviated, and since
// no two begin alike, any abbreviation names one. --version has no short form. The help, the
// manual and the bash completion name exactly these; a test holds them to it.
#ifndef BATCHWAV_OPTION_TABLE_H
#define BATCHWAV_OPTION_TABLE_H

struct option_name {
    const char *long_name;
    char short_name; // '\0' when there is none
    bool takes_folder;
};
constexpr option_name option_names[] = {
    {"input-dir", 'i', true}, {"output-dir", 'o', true}, {"keep-going", 'k', false},
    {"dry-run", 'n', false},  {"list", 'l', false},      {"help", 'h', false},
    {"version", '\0', false},
};

#endif
