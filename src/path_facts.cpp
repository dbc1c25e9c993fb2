// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The facts about names and paths: where the prefix's token begins and ends and whether the
// argument held more, a path's folder part, a sample file's name, a ~ the shell left.

#include "path_facts.h"

#include "messages.h"
#include "os.h"

#include <cstdlib>
#include <cstring>

namespace {

// Answers questions about path strings, some from the text alone and some by asking the system
// layer what exists on disk. The prefix functions hand back pointers into the caller's string, so
// that string must outlive the result. Folder parts are returned as lengths counted from the start
// of the path, which a caller can cut at without a copy. Where a system call needs a terminated
// string, format_text makes a temporary one that is freed here, except for the folder that
// folder_beside_holding gives to its caller. Nothing is remembered between calls.
const char *skip_white_space(const char *text) {
    while (*text != '\0' && is_white_space(*text)) {
        ++text;
    }
    return text;
}

// Plain arithmetic on A to Z, so the locale plays no part and other bytes come back unchanged.
char ascii_lower(char character) {
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                                : character;
}

bool is_digit(char character) {
    return character >= '0' && character <= '9';
}

} // namespace

bool is_white_space(char character) {
    switch (character) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
        return true;
    default:
        return false;
    }
}

bool holds_white_space(const char *text) {
    for (; *text != '\0'; ++text) {
        if (is_white_space(*text)) {
            return true;
        }
    }
    return false;
}

// The token is not terminated at its end, so text is only meaningful together with length. An
// argument of nothing but white space gives length 0.
path_prefix read_prefix(const char *argument) {
    path_prefix prefix{argument, "", 0, false, false};
    if (argument == nullptr) {
        return prefix;
    }
    prefix.text = skip_white_space(argument);
    while (prefix.text[prefix.length] != '\0' && !is_white_space(prefix.text[prefix.length])) {
        ++prefix.length;
    }
    // Trailing white space alone is no cut: "a/b c" gives length 3 and cut true, "a/b  " gives
    // length 3 and cut false.
    prefix.cut = prefix.length > 0 && *skip_white_space(prefix.text + prefix.length) != '\0';
    return prefix;
}

path_prefix folder_prefix(const char *folder) {
    return {nullptr, folder, std::strlen(folder), false, true};
}

path_prefix input_prefix(const char *input_dir, const char *argument) {
    return input_dir != nullptr ? folder_prefix(input_dir) : read_prefix(argument);
}

std::size_t directory_part_length(const char *path, std::size_t length) {
    while (length > 0 && !os_is_separator(path[length - 1])) {
        --length;
    }
    return length;
}

std::size_t holding_folder_length(const char *path) {
    return folder_of_name_length(path, std::strlen(path));
}

std::size_t folder_of_name_length(const char *path, std::size_t position) {
    std::size_t length = directory_part_length(path, position);
    const std::size_t root = os_root_length(path, length);
    // Only one separator goes: "a/b.sap" has the directory part "a/" and gives 1. A colon stays,
    // since "C" without it would be a different name.
    if (length > root && path[length - 1] != ':') {
        --length;
    }
    return length;
}

std::size_t input_dir_length(const char *folder, std::size_t length) {
    const std::size_t root = os_root_length(folder, length);
    // Unlike folder_of_name_length, this drops a whole run of separators: with no root, "a//"
    // gives 1. At least one character of a non-empty folder is kept.
    while (length > root && length > 1 && os_is_separator(folder[length - 1]) &&
           folder[length - 1] != ':') {
        --length;
    }
    return length;
}

bool begins_with_unexpanded_tilde(const char *path, std::size_t length) {
    if (length == 0 || path[0] != '~') {
        return false;
    }
    // Only the first name matters: "~/x" is looked up as "~", and "~ann/x" as "~ann". A file or
    // folder really called that makes the tilde a genuine name.
    std::size_t first = 0;
    while (first < length && !os_is_separator(path[first])) {
        ++first;
    }
    char *name = format_text("%.*s", static_cast<int>(first), path);
    const bool unexpanded = !os_is_directory(name) && !os_is_file(name);
    std::free(name);
    return unexpanded;
}

std::size_t missing_directory_length(const char *path, std::size_t length) {
    char *directory = format_text("%.*s", static_cast<int>(length), path);
    std::size_t missing = 0;
    // Starts after the root, which is not itself looked up. With "a/b/c.sap" where only "a"
    // exists, the separator at 1 passes and the one at 3 gives 4. Text after the last separator is
    // not checked.
    for (std::size_t i = os_root_length(path, length); i < length && missing == 0; ++i) {
        if (!os_is_separator(path[i])) {
            continue;
        }
        // The copy is cut at this separator for the lookup and mended afterwards, so the next
        // round sees the longer path.
        directory[i] = '\0';
        missing = os_is_directory(directory) ? 0 : i + 1;
        directory[i] = path[i];
    }
    std::free(directory);
    return missing;
}

bool folder_holds_file(const char *folder, std::size_t folder_length, const char *name) {
    char *path = format_text("%.*s%s", static_cast<int>(folder_length), folder, name);
    const bool held = os_is_file(path);
    std::free(path);
    return held;
}

bool folder_holds_table_file(const char *folder, const char *extension) {
    std::size_t count = 0;
    char **entries = os_directory_names(folder, &count);
    // An unreadable folder counts as holding one, which also keeps the loop from touching the null
    // list.
    bool held = entries == nullptr;
    for (std::size_t i = 0; i < count && !held; ++i) {
        held = is_table_file_name(entries[i], extension);
    }
    os_free_names(entries, count);
    return held;
}

int compare_name_pointers(const void *left, const void *right) {
    return std::strcmp(*static_cast<char *const *>(left), *static_cast<char *const *>(right));
}

char *folder_beside_holding(const char *name, char separator) {
    char *parent = format_text("..%c", separator);
    // 3 is the length of ".." and its separator, the whole of parent.
    if (folder_holds_file(parent, 3, name)) {
        return parent;
    }
    std::size_t count = 0;
    char **entries = os_directory_names(parent, &count);
    if (entries == nullptr) {
        std::free(parent);
        return nullptr;
    }
    // Sorted so that the folder chosen does not depend on the order in which the system lists
    // them.
    std::qsort(entries, count, sizeof *entries, compare_name_pointers);
    char *found = nullptr;
    for (std::size_t i = 0; i < count && found == nullptr; ++i) {
        char *beside = format_text("%s%s%c", parent, entries[i], separator);
        if (os_is_directory(beside) && folder_holds_file(beside, std::strlen(beside), name)) {
            // Ownership passes to the caller, and the loop stops; each candidate that fails is
            // freed at once.
            found = beside;
        } else {
            std::free(beside);
        }
    }
    os_free_names(entries, count);
    std::free(parent);
    return found;
}

bool begins_a_name(const char *path, std::size_t length) {
    const std::size_t directory = directory_part_length(path, length);
    char *folder = format_text("%.*s", static_cast<int>(directory), path);
    std::size_t count = 0;
    // An empty directory part means the current directory, which has to be named "." to be listed.
    char **entries = os_directory_names(directory == 0 ? "." : folder, &count);
    std::free(folder);
    const char *start = path + directory;
    const std::size_t start_length = length - directory;
    // No name is longer than 255 characters, so such a rest is no mistake about folders.
    bool begun = entries == nullptr || start_length > 255;
    for (std::size_t i = 0; i < count && !begun; ++i) {
        // For "wav/V00" and length 7, the rest is "V00", which the entry "V00s01.sap" matches. An
        // empty rest matches the first entry listed.
        begun = std::strncmp(entries[i], start, start_length) == 0;
    }
    os_free_names(entries, count);
    return begun;
}

bool is_sample_file_name(const char *name) {
    return is_table_file_name(name, ".sap");
}

bool is_table_file_name(const char *name, const char *extension) {
    // The length is tested first, so the fixed positions read after it lie inside the name. With
    // ".sap" it must be 10.
    if (std::strlen(name) != 6 + std::strlen(extension) || name[0] != 'V' ||
        std::strcmp(name + 6, extension) != 0) {
        return false;
    }
    for (int i = 1; i < 6; ++i) {
        // Position 3 may be a digit or a small s, so both "V00s01" and "V00001" pass.
        if (!is_digit(name[i]) && !(i == 3 && name[i] == 's')) {
            return false;
        }
    }
    return true;
}

namespace {

// The last name of `path`: what follows its last separator.
const char *last_name(const char *path) {
    // A path without a separator is all name; one that ends in a separator gives an empty name,
    // which is_sample_file_name refuses.
    const char *name = path;
    for (const char *at = path; *at != '\0'; ++at) {
        if (os_is_separator(*at)) {
            name = at + 1;
        }
    }
    return name;
}

} // namespace

bool names_sample_file(const char *path) {
    return is_sample_file_name(last_name(path));
}

bool names_sample_file_in_any_case(const char *path) {
    const char *name = last_name(path);
    constexpr std::size_t name_length = 10; // V00s01.sap
    // This must come before the copy, which relies on the name filling table_case exactly.
    if (std::strlen(name) != name_length) {
        return false;
    }
    char table_case[name_length + 1];
    // Runs up to and including name_length, so the terminator is copied too.
    for (std::size_t i = 0; i <= name_length; ++i) {
        table_case[i] = ascii_lower(name[i]);
    }
    // The table's names have a capital V and the rest small, so only the first letter is raised
    // again: "v00S01.SAP" becomes "v00s01.sap", then "V00s01.sap".
    table_case[0] = table_case[0] == 'v' ? 'V' : table_case[0];
    return is_sample_file_name(table_case);
}

bool names_equal_ignoring_case(const char *left, const char *right) {
    for (; *left != '\0' && *right != '\0'; ++left, ++right) {
        if (ascii_lower(*left) != ascii_lower(*right)) {
            return false;
        }
    }
    // At least one name has ended here, so they are equal only if both have; "ab" and "abc"
    // differ.
    return *left == *right;
}
