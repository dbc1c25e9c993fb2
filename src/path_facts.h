// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The facts about names and paths that the command line's checks and the hints both ask: the
// prefix's rules (the first white-space-delimited token of the first argument, used as it is,
// or a folder taken whole), what a sample file's name is, a path's folder part, the part of a
// folder -i is given, and a ~ the shell left. No sentences: the words are the askers'.
#ifndef BATCHWAV_PATH_FACTS_H
#define BATCHWAV_PATH_FACTS_H

#include <cstddef>

struct path_prefix {
    const char *argument; // the argument the token was taken from; null for none, and for -i
    const char *text;     // the token (within argument), or the folder; "" when there is none
    std::size_t length;   // characters of text that make the prefix
    bool cut;             // the argument goes on after the token: it held white space inside
    bool input_dir;       // a folder taken whole (-i's, -o's): a separator is added when it
                          // lacks one
};

// The prefix of a conversion given `argument` (null when there is none).
path_prefix read_prefix(const char *argument);
// A folder taken whole, as -i and -o take theirs.
path_prefix folder_prefix(const char *folder);
// What goes in front of every input's name: -i's folder whole when there is one, else the
// prefix that `argument` gives (null when there is none).
path_prefix input_prefix(const char *input_dir, const char *argument);

// The six characters that end a token (space, tab, line feed, vertical tab, form feed,
// carriage return); the locale plays no part.
bool is_white_space(char character);
bool holds_white_space(const char *text);

// The length of the directory part of the first `length` characters of `path`, its last
// separator included; 0 when it has none.
std::size_t directory_part_length(const char *path, std::size_t length);
// The length of the folder that holds the file at `path`, as -i is given it: without its last
// separator, but for a root; 0 for the current directory.
std::size_t holding_folder_length(const char *path);
// The same for the name in which character `position` of `path` stands.
std::size_t folder_of_name_length(const char *path, std::size_t position);
// How many of the first `length` characters of `folder` -i is given: it adds the separators at
// the end itself, and before a closing quote cmd would take one as escaping it. A root keeps
// its own.
std::size_t input_dir_length(const char *folder, std::size_t length);
// Whether the first `length` characters of `path` begin with a ~ that names nothing here: one
// the shell did not expand (it expands ~ only unquoted, at the start of a word).
bool begins_with_unexpanded_tilde(const char *path, std::size_t length);

// The first directory along the first `length` characters of `path` that does not exist: the
// length of its path, its separator included; 0 when every directory along it exists.
std::size_t missing_directory_length(const char *path, std::size_t length);
// Whether the first `folder_length` characters of `folder` (a path ending in a separator, or
// none for the current directory) joined with `name` make the path of a file.
bool folder_holds_file(const char *folder, std::size_t folder_length, const char *name);
// Orders two names (pointers to them, as qsort hands them) byte by byte.
int compare_name_pointers(const void *left, const void *right);
// The folder beside the current directory that holds a file `name`: its parent, else the first
// of the parent's folders by name, as "..<separator>" or "..<separator>wav<separator>";
// allocated, or null when none does.
char *folder_beside_holding(const char *name, char separator);
// Whether a name in the directory part of the first `length` characters of `path` (the
// current directory when it has none) begins with the rest of them. A folder that cannot be
// read may hold one, and so may any folder when the rest is longer than a name can be.
bool begins_a_name(const char *path, std::size_t length);

// Whether `name` is one the table names its sample files by: V<2 digits>s<2 digits>.sap or
// V<5 digits>.sap.
bool is_sample_file_name(const char *name);
// Whether the last name of `path` is one of those.
bool names_sample_file(const char *path);
// The same in any case of its letters (v00s01.SAP), as a system that ignores case finds it.
bool names_sample_file_in_any_case(const char *path);
// Whether `name` is a name of the table followed by `extension` (".sap", or ".wav" for its
// WAV files).
bool is_table_file_name(const char *name, const char *extension);
// Whether the folder `folder` holds a file of the table's names with `extension`; true when it
// cannot be read, since it may.
bool folder_holds_table_file(const char *folder, const char *extension);
// Whether two names are the same but for the case of ASCII letters.
bool names_equal_ignoring_case(const char *left, const char *right);

#endif
