// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The options of the command line: this table is their one source. The parser in
// command_line.cpp reads it, --help's option lines are made from its help column and the kind
// of value each takes, a test checks that --help, the manual and the completion name exactly
// these with those kinds, and the long names are matched and the values read here, by the
// conventions of getopt_long.
#ifndef BATCHWAV_OPTION_TABLE_H
#define BATCHWAV_OPTION_TABLE_H

#include <cstddef>
#include <cstring>

enum class option_key {
    input_dir,
    output_dir,
    back,
    dither,
    force,
    keep_going,
    dry_run,
    list,
    quiet,
    sheet,
    help,
    version
};

// What an option's value is, when it takes one. Each kind has its words below; the parser reads
// a number and refuses one that is no plain decimal in the option's range.
enum class option_value { none, folder, word, number, file };

// How a kind of value is shown. The bash completion names the kind by `name` beside each option
// that takes one, and completes folders for a folder, files for a file, nothing for the others.
struct value_kind {
    const char *name;         // as the completion names it: "folder"
    const char *metavariable; // in --help, and in lower case in the manual: "--input-dir=DIR"
    const char *noun;         // in the usage errors: "option '-o' requires a folder"
};

constexpr value_kind kind_of(option_value value) {
    switch (value) {
    case option_value::folder:
        return {"folder", "DIR", "a folder"};
    case option_value::word:
        return {"word", "WORD", "a word"};
    case option_value::number:
        return {"number", "N", "a number"};
    case option_value::file:
        return {"file", "FILE", "a file"};
    case option_value::none:
        break;
    }
    return {"none", "", ""};
}

// The fields in the order a row gives them, the help and the rarer ones last with defaults;
// the padding of a dozen constant rows costs nothing.
// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding)
struct option_name {
    const char *long_name;
    char short_name; // '\0' when the option has none
    option_value value;
    option_key key;
    // What --help says of it, beside its spelling; each line feed goes on in the same column.
    const char *help = "";
    // For a number, the least and the greatest it may be.
    int least = 0;
    int most = 0;
    // The value may be left out: as getopt_long takes an optional argument, it is given only
    // joined to the long name (--sheet=FILE), never as the next argument.
    bool optional = false;
};

constexpr option_name option_names[] = {
    {"input-dir", 'i', option_value::folder, option_key::input_dir,
     "read from DIR, instead of a PREFIX: the sample files,\nor with -b the WAV files"},
    {"output-dir", 'o', option_value::folder, option_key::output_dir,
     "write into DIR, which must exist: the WAV files, or\nwith -b the sample files"},
    {"back", 'b', option_value::none, option_key::back,
     "the way back: read the table's WAV files (PCM, float,\n"
     "mu-law or A-law, 8000 to 384000 Hz) and write its\nsample files"},
    {"dither", '\0', option_value::none, option_key::dither,
     "with -b, add triangular dither of one step before the\n"
     "rounding to 8 bits (the same bytes every run)"},
    {"force", 'f', option_value::none, option_key::force,
     "replace the WAV files kept as edits or as yours;\n"
     "with -b, sample files that hold another sound"},
    {"keep-going", 'k', option_value::none, option_key::keep_going,
     "convert every file that can be, then list those that\nfailed"},
    {"dry-run", 'n', option_value::none, option_key::dry_run,
     "check every sample file, write nothing but the sheet\n"
     "of --sheet, list those that cannot be converted"},
    {"list", 'l', option_value::none, option_key::list,
     "print the path of each of the 140 sample files"},
    {"quiet", 'q', option_value::none, option_key::quiet,
     "leave out the hints and warnings: standard error says\n"
     "only what failed and why"},
    {"sheet", '\0', option_value::file, option_key::sheet,
     "write sheet.html beside the WAV files (the outputs, or\n"
     "with -b the inputs), or FILE: a page that draws each\n"
     "sound and plays it",
     0, 0, true},
    {"help", 'h', option_value::none, option_key::help, "show this help and exit"},
    {"version", '\0', option_value::none, option_key::version, "show the version and exit"},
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

// What is wrong with an option's value.
enum class value_fault { none, empty, bad_number };

// Reads `text` as the value of `option`, which takes one. An empty value is refused whatever
// the kind: it is a slip (a shell variable that held nothing), never a name or a word meant. A
// number must be plain decimal digits (no sign, no white space) from the option's least to its
// most, and goes into *number; any other text is taken as it is.
inline value_fault read_option_value(const option_name &option, const char *text, int *number) {
    *number = 0;
    if (*text == '\0') {
        return value_fault::empty;
    }
    if (option.value != option_value::number) {
        return value_fault::none;
    }
    // Never above `most` before the next digit, so ten times it and a digit still fit.
    long long read = 0;
    for (const char *digit = text; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9') {
            return value_fault::bad_number;
        }
        read = read * 10 + (*digit - '0');
        if (read > option.most) {
            return value_fault::bad_number;
        }
    }
    if (read < option.least) {
        return value_fault::bad_number;
    }
    *number = static_cast<int>(read);
    return value_fault::none;
}

#endif
