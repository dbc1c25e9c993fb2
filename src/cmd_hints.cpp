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

namespace {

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

char *cmd_prefix_hint(const char *prefix, std::size_t length, const char *inputs) {
    if (const char *quote = os_unnameable_character(prefix, length)) {
        return quote_hint(prefix, length, quote);
    }
    if (const char *wildcard = os_unexpanded_wildcard(prefix, length)) {
        return wildcard_hint(prefix, length, wildcard, inputs);
    }
    return nullptr;
}
