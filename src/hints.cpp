// Hints: the prefix and the system's answers about a failed file, turned into what to try next.
// The system layer tells the facts (what a path names, what no name can hold, why an open was
// refused); the sentences are all here.

#include "hints.h"

#include "messages.h"
#include "os.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

#ifdef _WIN32
constexpr const char *link_example = "mklink /J samples \"DIR\"";
#else
constexpr const char *link_example = "ln -s \"DIR\" samples";
#endif

// The prefix of the failed path, copied so that its directories can be tried one by one.
char *prefix;
std::size_t prefix_length;

bool copy_prefix(const failure_facts &facts) {
    void *grown = std::realloc(prefix, facts.prefix_length + 1);
    if (grown == nullptr) {
        return false;
    }
    prefix = static_cast<char *>(grown);
    std::memcpy(prefix, facts.input_path, facts.prefix_length);
    prefix[facts.prefix_length] = '\0';
    prefix_length = facts.prefix_length;
    return true;
}

// The six characters that end a token; the locale plays no part.
bool is_white_space(char character) {
    return std::strchr(" \t\n\v\f\r", character) != nullptr && character != '\0';
}

// The argument goes on after its first token: the prefix was cut at white space.
bool prefix_was_cut(const char *argument) {
    if (argument == nullptr || prefix_length == 0) {
        return false;
    }
    const char *rest = argument;
    while (*rest != '\0' && is_white_space(*rest)) {
        ++rest;
    }
    rest += prefix_length;
    while (*rest != '\0' && is_white_space(*rest)) {
        ++rest;
    }
    return *rest != '\0';
}

// What the first `length` characters of the prefix name.
bool names(std::size_t length, bool (*test)(const char *)) {
    const char kept = prefix[length];
    prefix[length] = '\0';
    const bool named = test(prefix);
    prefix[length] = kept;
    return named;
}

// The first directory along the prefix that does not exist: the length of its path, its
// separator included; 0 when every directory along the prefix exists.
std::size_t missing_directory_length() {
    for (std::size_t i = os_root_length(prefix, prefix_length); i < prefix_length; ++i) {
        if (os_is_separator(prefix[i]) && !names(i, os_is_directory)) {
            return i + 1;
        }
    }
    return 0;
}

// The length of the directory part of the prefix, its last separator included.
std::size_t directory_part_length() {
    std::size_t length = prefix_length;
    while (length > 0 && !os_is_separator(prefix[length - 1])) {
        --length;
    }
    return length;
}

// A file, not its folder, was given: the folder is the way.
void print_file_hint(char separator) {
    const int length = static_cast<int>(prefix_length);
    const int directory = static_cast<int>(directory_part_length());
    if (directory > 0) {
        print_stream(stderr, "batchwav: %.*s is a file: give the directory that holds it, %.*s\n",
                     length, prefix, directory, prefix);
    } else {
        print_stream(stderr, "batchwav: %.*s is a file: give the directory that holds it, .%c\n",
                     length, prefix, separator);
    }
}

// A quote in a Windows prefix: cmd and the C runtime read \" as a quote that belongs to the
// argument, so "..\samples\" arrives as ..\samples" .
void print_quote_hint(const char *quote) {
    const int whole = static_cast<int>(prefix_length);
    if (quote != prefix + prefix_length - 1 || prefix_length == 1) {
        print_stream(stderr,
                     "batchwav: the prefix %.*s holds a quote (\"), which no Windows name can: "
                     "give the folder without quotes inside it\n",
                     whole, prefix);
        return;
    }
    // What was typed: the folder in quotes, with the backslash that escaped the closing one.
    int folder = whole - 1;
    while (folder > 0 && prefix[folder - 1] == '\\') {
        --folder;
    }
    print_stream(stderr,
                 "batchwav: the prefix %.*s ends in a quote, which no Windows name can: in "
                 "\"%.*s\\\" the backslash kept the closing quote as part of the name; type "
                 "\"%.*s\\\\\" (the last backslash doubled) or, without quotes, %.*s\\\n",
                 whole, prefix, folder, prefix, folder, prefix, folder, prefix);
}

// What the system said about this one file; false when it said nothing more than errno.
bool print_system_hint(const char *path) {
    switch (os_last_open_failure()) {
    case os_open_failure::held_elsewhere:
        print_stream(stderr,
                     "batchwav: another program has %s open and lets no one else use it: close "
                     "it there, then run batchwav again\n",
                     path);
        return true;
    case os_open_failure::read_only:
        print_stream(stderr,
                     "batchwav: %s is read-only: clear that (attrib -r %s, or the file's "
                     "Properties), or convert in another folder\n",
                     path, path);
        return true;
    case os_open_failure::plain:
        break;
    }
    return false;
}

// The mistakes that the first sample file not found most often means.
void print_prefix_hint(const char *argument) {
    const int length = static_cast<int>(prefix_length);
    const char separator = os_separator_for(prefix, prefix_length);
    if (prefix_was_cut(argument)) {
        print_stream(stderr,
                     "batchwav: the prefix ends at the first white space (here after %.*s); to "
                     "read a directory whose path holds white space, link it under a name "
                     "without any (%s) and give that name with its trailing separator, or cd "
                     "into it and give .%c (the WAV files are then written there)\n",
                     length, prefix, link_example, separator);
    } else if (length > 0 && names(prefix_length, os_is_file)) {
        print_file_hint(separator);
    } else if (prefix[0] == '-' && !names(prefix_length, os_is_directory)) {
        print_stream(stderr,
                     "batchwav: %.*s is not an option here (options come first; see batchwav "
                     "--help); a prefix that begins with - can be written .%c%.*s\n",
                     length, prefix, separator, length, prefix);
    } else if (length > 0 && !os_is_separator(prefix[length - 1]) &&
               names(prefix_length, os_is_directory)) {
        print_stream(stderr,
                     "batchwav: %.*s is a directory: give %.*s%c to read the files inside it\n",
                     length, prefix, length, prefix, separator);
    } else if (const std::size_t missing = missing_directory_length()) {
        print_stream(stderr, "batchwav: the directory %.*s does not exist\n",
                     static_cast<int>(missing), prefix);
    } else if (length == 0) {
        print_stream(stderr,
                     "batchwav: run batchwav in the directory that holds the sample files, or "
                     "give that directory with its trailing separator, as in batchwav "
                     "samples%c\n",
                     separator);
    }
}

} // namespace

void print_hint(const failure_facts &facts) {
    if (print_system_hint(facts.path)) {
        return;
    }
    if (!facts.first_failure || !copy_prefix(facts)) {
        return;
    }
    if (const char *quote = os_unnameable_character(prefix, prefix_length)) {
        print_quote_hint(quote);
        return;
    }
    // Only the first file's failure can blame the prefix: one that has served already is no
    // mistake.
    if (facts.first_entry && facts.error == ENOENT && !facts.input_counted) {
        print_prefix_hint(facts.argument);
    }
}
