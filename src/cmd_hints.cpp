// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The hints for what cmd did to a prefix. The system layer says which characters no name
// there can hold; the sentences are here.

#include "cmd_hints.h"

#include "messages.h"
#include "os.h"
#include "path_facts.h"
#include "shell_words.h"

#include <cstdlib>
#include <cstring>

namespace {

// The rest of the line that a \" took into the prefix's argument: what was typed, and the
// line that works. A folder with white space is for -i, which takes it whole.
char *swallowed_hint(const char *argument, const swallowed_quote &found) {
    const int folder = static_cast<int>(found.folder);
    bool spaced = false;
    for (std::size_t at = 0; at < found.folder; ++at) {
        spaced = spaced || is_white_space(argument[at]);
    }
    if (spaced) {
        return format_text("batchwav: in \"%.*s\\\" the backslash kept the closing quote, and "
                           "with it the rest of the line, %s, as part of the prefix, which ends at "
                           "white space: type -i \"%.*s\" %s\n",
                           folder, argument, found.rest, folder, argument, found.rest);
    }
    const char *quote = std::strchr(argument, '"');
    return format_text("batchwav: the prefix %.*s holds a quote (\"), which no Windows name can: "
                       "in \"%.*s\\\" the backslash kept the closing quote, and with it the "
                       "rest of the line, %s, as part of the argument; type \"%.*s\\\\\" %s "
                       "(the last backslash doubled) or, without quotes, %.*s\\ %s\n",
                       static_cast<int>(quote - argument + 1), argument, folder, argument,
                       found.rest, folder, argument, found.rest, folder, argument, found.rest);
}

// The end of the part of `path` that begins at `from`: the next separator, or the end.
std::size_t part_end(const char *path, std::size_t from, std::size_t length) {
    while (from < length && path[from] != '/' && path[from] != '\\') {
        ++from;
    }
    return from;
}

// `path` as an ordinary path reads it, into `fixed` (room for its length): '\\' for each '/',
// no "." part, and each ".." taking away the part before it, never the root. Returns the
// length made.
std::size_t read_as_ordinary(const char *path, std::size_t length, char *fixed) {
    const std::size_t root = os_root_length(path, length);
    for (std::size_t at = 0; at < root; ++at) {
        fixed[at] = path[at] == '/' ? '\\' : path[at];
    }
    std::size_t made = root;
    for (std::size_t at = root; at < length;) {
        const std::size_t end = part_end(path, at, length);
        const std::size_t part = end - at;
        if (part == 2 && path[at] == '.' && path[at + 1] == '.') {
            made = made > root ? made - 1 : root; // the separator after the part before
            while (made > root && fixed[made - 1] != '\\') {
                --made;
            }
        } else if (part > 1 || (part == 1 && path[at] != '.')) {
            std::memcpy(fixed + made, path + at, part);
            made += part;
            if (end < length) {
                fixed[made++] = '\\';
            }
        }
        at = end + 1;
    }
    return made;
}

// \\?\ hands the path to the file system as it is: the path that works, as an ordinary path
// reads it.
char *literal_path_hint(const char *prefix, std::size_t length) {
    char *fixed = static_cast<char *>(std::malloc(length + 1));
    if (fixed == nullptr) {
        out_of_memory();
    }
    char *quoted = shell_quoted(fixed, read_as_ordinary(prefix, length, fixed));
    std::free(fixed);
    char *text = format_text("batchwav: the prefix %s begins with \\\\?\\, which hands the path "
                             "to the file system as it is: there '/' is no separator and . and .. "
                             "name no folder; give %s\n",
                             shown_name_part(prefix, length, shown_slot::first), quoted);
    std::free(quoted);
    return text;
}

// A quote in a Windows prefix: cmd and the C runtime read \" as a quote that belongs to the
// argument, so "..\samples\" arrives as ..\samples" .
char *quote_hint(const char *prefix, std::size_t length, const char *quote) {
    const int whole = static_cast<int>(length);
    if (quote != prefix + length - 1 || length == 1) {
        return format_text("batchwav: the prefix %.*s holds a quote (\"), which no Windows name "
                           "can: give the folder without quotes inside it\n",
                           whole, prefix);
    }
    // What was typed: the folder in quotes, with the backslash that escaped the closing one.
    int folder = whole - 1;
    while (folder > 0 && prefix[folder - 1] == '\\') {
        --folder;
    }
    return format_text("batchwav: the prefix %.*s ends in a quote, which no Windows name can: in "
                       "\"%.*s\\\" the backslash kept the closing quote as part of the name; type "
                       "\"%.*s\\\\\" (the last backslash doubled) or, without quotes, %.*s\\\n",
                       whole, prefix, folder, prefix, folder, prefix, folder, prefix);
}

// cmd expands no pattern: the folder before the wildcard's name is the one to give.
char *wildcard_hint(const char *prefix, std::size_t length, const char *wildcard,
                    const char *inputs) {
    const std::size_t holder =
        folder_of_name_length(prefix, static_cast<std::size_t>(wildcard - prefix));
    char *quoted = holder > 0 ? shell_quoted(prefix, holder) : shell_quoted(".", 1);
    char *text =
        format_text("batchwav: the prefix %s holds a wildcard (%c), which cmd does not "
                    "expand: give the folder of the %s, -i %s\n",
                    shown_name_part(prefix, length, shown_slot::first), *wildcard, inputs, quoted);
    std::free(quoted);
    return text;
}

} // namespace

bool find_swallowed_quote(const char *text, swallowed_quote *found) {
    const std::size_t length = std::strlen(text);
    const char *quote = os_unnameable_character(text, length);
    if (quote == nullptr || quote == text || !is_white_space(quote[1])) {
        return false;
    }
    const char *rest = quote + 1;
    while (is_white_space(*rest)) {
        ++rest;
    }
    if (*rest == '\0') {
        return false;
    }
    std::size_t folder = static_cast<std::size_t>(quote - text);
    while (folder > 0 && text[folder - 1] == '\\') {
        --folder;
    }
    *found = {folder, rest};
    return true;
}

char *cmd_prefix_hint(const char *prefix, std::size_t length, const char *argument,
                      const char *inputs) {
    swallowed_quote found{};
    if (argument != nullptr && find_swallowed_quote(argument, &found)) {
        return swallowed_hint(argument, found);
    }
    if (os_literal_path_fault(prefix, length) != nullptr) {
        return literal_path_hint(prefix, length);
    }
    if (const char *quote = os_unnameable_character(prefix, length)) {
        return quote_hint(prefix, length, quote);
    }
    if (const char *wildcard = os_unexpanded_wildcard(prefix, length)) {
        return wildcard_hint(prefix, length, wildcard, inputs);
    }
    return nullptr;
}
