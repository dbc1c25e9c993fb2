// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The folder checks of the command line, and the words of their usage errors. The system layer
// says what a path names; the table, where the first sample file would be.

#include "folder_checks.h"

#include "cmd_hints.h"
#include "hints.h"
#include "messages.h"
#include "option_table.h"
#include "os.h"
#include "path_facts.h"
#include "shell_words.h"
#include "table.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#ifdef _WIN32
// cmd's words: a folder whose name begins with = is given as .\=DIR, and /x is a switch.
constexpr bool cmd_words = true;
#else
constexpr bool cmd_words = false;
#endif

namespace {

// The folder that -i's pieces name once joined, kept for the usage error that names it.
char *joined_input_dir;

// Whether `folder` is one; otherwise *reason says why not, as the system gave it (a folder
// along the path that cannot be searched, a loop of links), ENOENT when it gave none.
bool folder_usable(const char *folder, int *reason) {
    errno = 0;
    if (os_is_directory(folder)) {
        return true;
    }
    const int error = errno;
    *reason = os_is_file(folder) ? ENOTDIR : error != 0 ? error : ENOENT;
    return false;
}

void refuse_folder(folder_refusal *refusal, folder_fault fault, char option, const char *folder) {
    refusal->fault = fault;
    refusal->option = option;
    refusal->folder = folder;
}

// Whether `folder` is the tail of an argument (-i~/x, --input-dir=~/x) rather than one whole.
bool joined_to_option(const char *folder, const given_arguments &given) {
    for (int i = 1; i < given.count; ++i) {
        const char *argument = given.values[i];
        if (argument == nullptr || argument == folder) {
            continue;
        }
        for (const char *at = argument; *at != '\0'; ++at) {
            if (at == folder) {
                return true;
            }
        }
    }
    return false;
}

// The option whose folder `folder` is, as typed: the argument before it, or the part of its
// own argument before it.
void find_typed_option(const char *folder, const given_arguments &given, folder_refusal *refusal) {
    for (int i = 1; i < given.count; ++i) {
        const char *argument = given.values[i];
        if (argument == folder && i > 1 && given.values[i - 1] != nullptr) {
            refusal->typed_option = given.values[i - 1];
            refusal->typed_option_length = static_cast<int>(std::strlen(given.values[i - 1]));
            refusal->typed_apart = true;
            return;
        }
        if (argument != nullptr && folder > argument &&
            folder <= argument + std::strlen(argument)) {
            refusal->typed_option = argument;
            refusal->typed_option_length = static_cast<int>(folder - argument);
            return;
        }
    }
    refusal->typed_option = refusal->option == 'i' ? "-i" : "-o";
    refusal->typed_option_length = 2;
    refusal->typed_apart = true;
}

// A quote that no Windows name can hold: cmd reads "C:\dir\" as C:\dir" , and "C:\dir\" -o x
// as C:\dir" -o x. True when there is none.
bool check_quotes(char option, const char *folder, const given_arguments &given,
                  folder_refusal *refusal) {
    const std::size_t length = std::strlen(folder);
    const char *quote = os_unnameable_character(folder, length);
    if (quote == nullptr) {
        return true;
    }
    swallowed_quote found{};
    const bool at_end = quote == folder + length - 1 && length > 1;
    const bool swallowed = find_swallowed_quote(folder, &found);
    refuse_folder(refusal,
                  swallowed ? folder_fault::quote_swallowed
                  : at_end  ? folder_fault::quote_at_end
                            : folder_fault::holds_quote,
                  option, folder);
    if (swallowed) {
        find_typed_option(folder, given, refusal);
    }
    return false;
}

// True when `folder` (null for none) is there; else *refusal says why, in the words that fit
// the mistake.
bool check_usable(char option, const char *folder, const given_arguments &given,
                  folder_refusal *refusal) {
    int reason = 0;
    if (folder == nullptr || folder_usable(folder, &reason)) {
        return true;
    }
    folder_fault fault = folder_fault::unusable;
    if (begins_with_unexpanded_tilde(folder, std::strlen(folder))) {
        fault = joined_to_option(folder, given) ? folder_fault::tilde_joined
                                                : folder_fault::tilde_quoted;
    } else if (option == 'i' && reason == ENOTDIR && names_sample_file_in_any_case(folder)) {
        fault = folder_fault::sample_file;
    } else if (option == 'i' && os_unexpanded_wildcard(folder, std::strlen(folder)) != nullptr) {
        fault = folder_fault::wildcard;
    } else if (os_missing_drive(folder, std::strlen(folder)) != nullptr) {
        fault = folder_fault::missing_drive;
    }
    refuse_folder(refusal, fault, option, folder);
    refusal->reason = reason;
    return false;
}

// Whether `place` holds the table's first sample file, read with `extension`.
bool holds_first_sample(const path_prefix &place, const char *extension) {
    const table_entry first = table_entry_at(0);
    char *path = nullptr;
    std::size_t capacity = 0;
    form_entry_path(place, sample_name(first.group, first.item).text, extension, &path, &capacity);
    const bool held = os_is_file(path);
    std::free(path);
    return held;
}

// `joined` (allocated; kept or freed here), tried when try_first says so, then grown by a space
// and each ignored argument in turn, until it names a folder that holds the first sample file:
// that folder, *taken the arguments it took in; or null when it names none, and then it took
// in none: each is named as ignored.
char *join_arguments(char *joined, bool try_first, const given_arguments &given,
                     const char *extension, int *taken) {
    *taken = 0;
    while (true) {
        if ((try_first || *taken > 0) && holds_first_sample(folder_prefix(joined), extension)) {
            return joined;
        }
        const char *following =
            *taken < given.ignored_count ? given.values[given.ignored[*taken]] : nullptr;
        if (following == nullptr || following[0] == '-') {
            break;
        }
        char *longer = format_text("%s %s", joined, following);
        std::free(joined);
        joined = longer;
        ++*taken;
    }
    std::free(joined);
    *taken = 0;
    return nullptr;
}

// A sample file's path, as a shell gives it for a pattern such as in/*.sap.
bool is_sample_path(const char *argument) {
    return argument != nullptr && names_sample_file(argument) && os_is_file(argument);
}

} // namespace

bool check_folder_spelling(char option, const char *folder, folder_refusal *refusal) {
    if (folder == nullptr || folder[0] != '=') {
        return true;
    }
    refuse_folder(refusal, folder_fault::begins_with_equals, option, folder);
    return false;
}

bool check_switch_form(const char *argument, folder_refusal *refusal) {
    if (!cmd_words || argument == nullptr || argument[0] != '/') {
        return true;
    }
    // The switch's name ends at a value joined to it (/o:out), which may hold separators.
    const std::size_t name = std::strcspn(argument + 1, ":=");
    if (name == 0 || std::strcspn(argument + 1, "/\\:=") != name || os_is_directory(argument)) {
        return true;
    }
    refuse_folder(refusal, folder_fault::switch_form, '\0', argument);
    return false;
}

bool check_folder(char option, const char *folder, const given_arguments &given,
                  folder_refusal *refusal) {
    return (folder == nullptr || check_quotes(option, folder, given, refusal)) &&
           check_usable(option, folder, given, refusal);
}

void explain_input_dir_and_prefix(const char *input_dir, const char *prefix,
                                  const given_arguments &given, const char *extension,
                                  folder_refusal *refusal) {
    int taken = 0;
    std::free(joined_input_dir);
    joined_input_dir =
        join_arguments(format_text("%s %s", input_dir, prefix), true, given, extension, &taken);
    if (joined_input_dir != nullptr) {
        refuse_folder(refusal, folder_fault::split, 'i', joined_input_dir);
    } else if (is_sample_path(input_dir) && is_sample_path(prefix)) {
        refuse_folder(refusal, folder_fault::sample_files, 'i', input_dir);
        for (int i = 1; i < given.count; ++i) {
            refusal->sample_files += is_sample_path(given.values[i]) ? 1 : 0;
        }
    }
}

char *find_split_folder(const char *prefix, const given_arguments &given, const char *extension,
                        int *taken) {
    if (prefix == nullptr || given.ignored_count == 0 ||
        holds_first_sample(read_prefix(prefix), extension)) {
        return nullptr;
    }
    return join_arguments(format_text("%s", prefix), false, given, extension, taken);
}

namespace {

// cmd's \" kept the closing quote: what was typed was the folder in quotes, with the backslash
// that escaped the closing one.
void say_quote_at_end(char option, const char *folder) {
    int typed = static_cast<int>(std::strlen(folder)) - 1;
    while (typed > 0 && folder[typed - 1] == '\\') {
        --typed;
    }
    print_message(message_level::reason,
                  "batchwav: -%c %s ends in a quote, which no Windows name can: in "
                  "\"%.*s\\\" the backslash kept the closing quote as part of the name; type "
                  "-%c \"%.*s\\\\\" (the last backslash doubled), or leave out the last "
                  "backslash: -%c \"%.*s\"\n",
                  option, folder, typed, folder, option, typed, folder, option, typed, folder);
}

// cmd's \" kept the closing quote and took the rest of the line with it: the option as typed,
// what went into its folder, and the line that works.
void say_quote_swallowed(const folder_refusal &refusal) {
    const char *folder = refusal.folder;
    swallowed_quote found{};
    find_swallowed_quote(folder, &found);
    const int typed = static_cast<int>(found.folder);
    const char *apart = refusal.typed_apart ? " " : "";
    print_message(message_level::reason,
                  "batchwav: %.*s%s%s holds a quote (\"), which no Windows name can: in "
                  "%.*s%s\"%.*s\\\" the backslash kept the closing quote, and with it the rest "
                  "of the line, %s, as part of the folder; type %.*s%s\"%.*s\" %s\n",
                  refusal.typed_option_length, refusal.typed_option, apart, folder,
                  refusal.typed_option_length, refusal.typed_option, apart, typed, folder,
                  found.rest, refusal.typed_option_length, refusal.typed_option, apart, typed,
                  folder, found.rest);
}

// -i given a sample file, or the files a pattern expanded into: the folder that holds them, as
// a command takes it.
void say_sample_files_given(const folder_refusal &refusal) {
    const char *folder = refusal.folder;
    const std::size_t holder = holding_folder_length(folder);
    char *quoted = holder > 0 ? shell_quoted(folder, holder) : shell_quoted(".", 1);
    if (refusal.fault == folder_fault::sample_file) {
        print_message(message_level::reason,
                      "batchwav: -i %s is a sample file: -i takes the folder that holds it: give "
                      "-i %s\n",
                      shown_name(folder, shown_slot::first), quoted);
    } else {
        print_message(message_level::reason,
                      "batchwav: -i is given %d sample files, as a shell expands %s*.sap, but "
                      "takes their folder: give -i %s\n",
                      refusal.sample_files,
                      shown_name_part(folder, directory_part_length(folder, std::strlen(folder)),
                                      shown_slot::first),
                      quoted);
    }
    std::free(quoted);
}

// cmd expands no pattern: the folder before the wildcard's name is the one to give.
void say_wildcard_left(const char *folder) {
    const char *wildcard = os_unexpanded_wildcard(folder, std::strlen(folder));
    const std::size_t holder =
        folder_of_name_length(folder, static_cast<std::size_t>(wildcard - folder));
    char *quoted = holder > 0 ? shell_quoted(folder, holder) : shell_quoted(".", 1);
    print_message(message_level::reason,
                  "batchwav: -i %s holds a wildcard (%c), which cmd does not expand: -i takes "
                  "the folder of the sample files: give -i %s\n",
                  shown_name(folder, shown_slot::first), *wildcard, quoted);
    std::free(quoted);
}

char lower_ascii(char character) {
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                                : character;
}

// The option a switch's name spells, as the table spells it or else in lower case (/N for -n):
// one letter its short name, more its long one, abbreviated or whole; null when none.
const option_name *switch_option(const char *name, std::size_t length) {
    char lower[32] = "";
    for (std::size_t i = 0; i < length && i + 1 < sizeof lower; ++i) {
        lower[i] = lower_ascii(name[i]);
    }
    for (const char *spelled : {name, static_cast<const char *>(lower)}) {
        bool ambiguous = false;
        const option_name *found =
            length == 1 ? nullptr
                        : find_long_option(option_names, option_count, spelled, length, &ambiguous);
        for (const option_name &option : option_names) {
            found = length == 1 && option.short_name == *spelled ? &option : found;
        }
        if (found != nullptr) {
            return found;
        }
    }
    return nullptr;
}

// A switch such as /n: the option it means, in batchwav's spelling, or that there is none. A
// value joined to it (/o:out) is left out of its name.
void say_switch_form(const char *argument) {
    const char *name = argument + 1;
    const std::size_t length = std::strcspn(name, ":=");
    const option_name *option = switch_option(name, length);
    if (option == nullptr) {
        print_message(message_level::reason,
                      "batchwav: %s: options begin with - here, and batchwav has no option %s%s\n",
                      shown_name(argument, shown_slot::first), length == 1 ? "-" : "--",
                      shown_name_part(name, length, shown_slot::second));
    } else if (length == 1) {
        print_message(message_level::reason, "batchwav: %s: options begin with - here: -%c\n",
                      shown_name(argument, shown_slot::first), option->short_name);
    } else {
        print_message(message_level::reason, "batchwav: %s: options begin with - here: --%s\n",
                      shown_name(argument, shown_slot::first), option->long_name);
    }
}

// A folder whose name begins with =, as it is given: after the current folder's separator.
// On Windows an absolute one (=C:\x) can be no name, so only the fix is said.
void say_begins_with_equals(char option, const char *folder) {
    const std::size_t length = std::strlen(folder + 1);
    print_message(
        message_level::reason, "batchwav: -%c's folder %s begins with '=': write -%c %s or --%s=%s",
        option, folder, option, folder + 1, option == 'i' ? "input-dir" : "output-dir", folder + 1);
    if (cmd_words && os_root_length(folder + 1, length) > 0) {
        print_message_text(message_level::reason, "\n");
        return;
    }
    print_message(message_level::reason,
                  "; a folder whose name begins with = is given as -%c .%c%s\n", option,
                  os_separator_for(folder + 1, length), folder);
}

} // namespace

void say_folder_refused(const folder_refusal &refusal) {
    const char option = refusal.option;
    const char *folder = refusal.folder;
    switch (refusal.fault) {
    case folder_fault::begins_with_equals:
        say_begins_with_equals(option, folder);
        break;
    case folder_fault::switch_form:
        say_switch_form(folder);
        break;
    case folder_fault::tilde_joined:
        print_message(message_level::reason,
                      "batchwav: -%c %s: the shell does not expand ~ after = or joined to an "
                      "option: write -%c %s, with a space before the ~, or $HOME in its place\n",
                      option, folder, option, folder);
        break;
    case folder_fault::tilde_quoted:
        print_message(message_level::reason,
                      "batchwav: -%c %s begins with ~, which the shell did not expand (it was "
                      "quoted): leave the ~ outside the quotes, or write $HOME in its place\n",
                      option, folder);
        break;
    case folder_fault::quote_at_end:
        say_quote_at_end(option, folder);
        break;
    case folder_fault::quote_swallowed:
        say_quote_swallowed(refusal);
        break;
    case folder_fault::holds_quote:
        print_message(message_level::reason,
                      "batchwav: -%c %s holds a quote (\"), which no Windows name can: give the "
                      "folder without quotes inside it\n",
                      option, folder);
        break;
    case folder_fault::sample_file:
    case folder_fault::sample_files:
        say_sample_files_given(refusal);
        break;
    case folder_fault::split:
        print_split_folder_hint(folder);
        break;
    case folder_fault::wildcard:
        say_wildcard_left(folder);
        break;
    case folder_fault::missing_drive:
        print_message(message_level::reason, "batchwav: -%c %s: the drive %.2s does not exist\n",
                      option, shown_name(folder, shown_slot::first),
                      os_missing_drive(folder, std::strlen(folder)));
        break;
    case folder_fault::unusable:
    case folder_fault::none:
        print_message(message_level::reason, "batchwav: -%c %s: %s\n", option,
                      shown_name(folder, shown_slot::first), os_error_text(refusal.reason));
        break;
    }
}
