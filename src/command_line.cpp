// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The command line's parser, by the conventions of getopt_long but without it (no POSIX
// function, and Windows' wmain needs the same rules); the rules between the options; the usage
// text, its option lines made from the option table; the usage errors' words.

#include "command_line.h"

#include "folder_checks.h"
#include "messages.h"
#include "option_table.h"
#include "shell_words.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
// Windows programs answer /? too, and their users read the manual in the zip.
constexpr bool answers_slash_question = true;
#define EXAMPLE_PREFIX "samples\\"
#define DASH_PREFIX "-- -dir\\ (or .\\-dir\\)"
#define MANUAL_POINTER "See batchwav.txt for more."
#else
constexpr bool answers_slash_question = false;
#define EXAMPLE_PREFIX "samples/"
#define DASH_PREFIX "-- -dir/ (or ./-dir/)"
#define MANUAL_POINTER "See man batchwav for more."
#endif

namespace {

// A command line that cannot be run; 1 is for a conversion that failed.
constexpr int usage_status = 2;

// The indexes of the arguments that are ignored, room made for all of them, for the process.
int *ignored_arguments;

// The usage text before and after the option lines.
constexpr const char *usage_start =
    "Usage: batchwav [OPTION]... [PREFIX]\n"
    "Converts a fixed table of 140 sample files (V00s01.sap to V94s03.sap,\n"
    "headerless signed 8-bit mono) into WAV files (unsigned 8-bit PCM, mono,\n"
    "22050 Hz) in the current directory. A WAV file there that already holds its\n"
    "sample file's sound is left as it is; edits and your files in other forms are\n"
    "kept (-f replaces those too).\n"
    "\n"
    "PREFIX goes in front of every input file name, unchanged: give the directory\n"
    "that holds the sample files with its trailing separator (" EXAMPLE_PREFIX
    " reads\n" EXAMPLE_PREFIX
    "V00s01.sap). It ends at the first white space; -i takes a whole folder.\n"
    "\n";
constexpr const char *usage_end =
    "\n"
    "Options may stand before or after PREFIX; -- ends them, so a PREFIX that\n"
    "begins with - is written " DASH_PREFIX ".\n"
    "\n"
    "Exit status: 0 when the whole table was converted; 1 when a file could not be,\n"
    "where the batch stops unless -k is given; 2 when the command line is wrong.\n" MANUAL_POINTER
    "\n";

// The column in which an option's help begins, after "  -i, --input-dir=DIR  ".
constexpr int help_column = 24;

// One option's lines of the usage text: its spelling, then its help column.
void print_option_usage(const option_name &option) {
    const char *also = option.key == option_key::help && answers_slash_question ? ", /?" : "";
    const char *value = kind_of(option.value).metavariable;
    const char *equals = *value == '\0' ? "" : option.optional ? "[=" : "=";
    const char *closing = option.optional ? "]" : "";
    char *spelled =
        option.short_name != '\0'
            ? format_text("-%c, --%s%s%s%s%s", option.short_name, option.long_name, equals, value,
                          closing, also)
            : format_text("    --%s%s%s%s%s", option.long_name, equals, value, closing, also);
    print_report("  %-*s", help_column - 2, spelled);
    std::free(spelled);
    const char *line = option.help;
    for (const char *end = std::strchr(line, '\n'); end != nullptr;
         line = end + 1, end = std::strchr(line, '\n')) {
        print_report("%.*s\n%*s", static_cast<int>(end - line), line, help_column, "");
    }
    print_report("%s\n", line);
}

const option_name *short_option(char name) {
    for (const option_name &option : option_names) {
        if (option.short_name == name && name != '\0') {
            return &option;
        }
    }
    return nullptr;
}

void refuse(command_line *line, usage_error error, const char *option, std::size_t length) {
    line->what = action::usage_error;
    line->error = error;
    line->option = option;
    line->option_length = static_cast<int>(length);
}

// An option of the table as the command line gives it, for the errors about its value: its
// letter (in a bundle, where it stands), or its long name whole, however abbreviated.
struct given_option {
    const option_name &row;
    const char *spelled;
    std::size_t spelled_length;
};

void refuse_value(command_line *line, usage_error error, const given_option &given,
                  const char *value) {
    refuse(line, error, given.spelled, given.spelled_length);
    line->value_option = &given.row;
    line->refused_value = value;
}

// An option that is none of the table's: a short one is a letter of a bundle, and shown with
// its dash.
void say_unknown_option(const char *option, std::size_t length) {
    char *spelled = format_text("%s%.*s", length == 1 ? "-" : "", static_cast<int>(length), option);
    print_message(message_level::reason, "batchwav: unknown option %s\n",
                  quoted_name(spelled, shown_slot::first));
    std::free(spelled);
}

// Applies one option, with its value when it takes one (read already: never empty, and a
// number's in its range). Returns whether the reading goes on: false when the command line is
// done (help or version).
// No option of the table takes a number yet; the next that does reads it here.
bool apply_option(command_line *line, const option_name &option, const char *value,
                  [[maybe_unused]] int number) {
    switch (option.key) {
    case option_key::input_dir:
    case option_key::output_dir:
        (option.key == option_key::input_dir ? line->input_dir : line->output_dir) = value;
        return true;
    case option_key::back:
        line->back = true;
        line->extension = ".wav";
        return true;
    case option_key::force:
        line->force = true;
        return true;
    case option_key::keep_going:
        line->keep_going = true;
        return true;
    case option_key::dry_run:
        line->dry_run = true;
        return true;
    case option_key::list:
        line->list = true;
        return true;
    case option_key::sheet:
        line->sheet = true;
        line->sheet_file = *value != '\0' ? value : nullptr;
        return true;
    case option_key::quiet:
        set_quiet(true);
        return true;
    case option_key::help:
        line->what = action::show_help;
        return false;
    case option_key::version:
        line->what = action::show_version;
        return false;
    }
    return false;
}

// An option's value given as the next argument: *next moves to it. False, with the command
// line refused, when there is none or it could not be read.
bool take_next_argument(command_line *line, int argc, char *const *argv, int *next,
                        const given_option &given, const char **value) {
    if (*next + 1 >= argc) {
        refuse_value(line, usage_error::needs_argument, given, nullptr);
        return false;
    }
    *value = argv[++*next];
    if (*value == nullptr) {
        line->what = action::unreadable_argument;
        line->unreadable_argument = *next;
        return false;
    }
    return true;
}

// The option's value read as its kind reads it, then the option applied. False, with the
// command line refused, when the value is empty or, for a number, none in the option's range.
bool apply_option_value(command_line *line, const given_option &given, const char *value) {
    int number = 0;
    const value_fault fault = read_option_value(given.row, value, &number);
    if (fault != value_fault::none) {
        refuse_value(
            line, fault == value_fault::empty ? usage_error::empty_value : usage_error::bad_number,
            given, value);
        return false;
    }
    return apply_option(line, given.row, value, number);
}

// --name, --name=VALUE, or --name VALUE for an option that takes a value. Returns whether the
// reading goes on; *next moves past a value taken from the next argument.
bool read_long_option(command_line *line, int argc, char *const *argv, int *next) {
    const char *argument = argv[*next] + 2;
    const char *equals = std::strchr(argument, '=');
    const std::size_t length =
        equals != nullptr ? static_cast<std::size_t>(equals - argument) : std::strlen(argument);
    bool ambiguous = false;
    const option_name *option =
        find_long_option(option_names, option_count, argument, length, &ambiguous);
    if (ambiguous) {
        refuse(line, usage_error::ambiguous_option, argv[*next], length + 2);
        return false;
    }
    if (option == nullptr) {
        // --=VALUE names no option: the whole of it is shown.
        refuse(line, usage_error::unknown_option, argv[*next],
               length > 0 ? length + 2 : std::strlen(argv[*next]));
        return false;
    }
    const std::size_t name_length = std::strlen(option->long_name);
    if (option->value == option_value::none) {
        if (equals != nullptr) {
            refuse(line, usage_error::takes_no_argument, option->long_name, name_length);
            return false;
        }
        return apply_option(line, *option, "", 0);
    }
    if (option->optional && equals == nullptr) {
        return apply_option(line, *option, "", 0);
    }
    const given_option given{*option, option->long_name, name_length};
    const char *value = equals != nullptr ? equals + 1 : nullptr;
    if (value == nullptr && !take_next_argument(line, argc, argv, next, given, &value)) {
        return false;
    }
    return apply_option_value(line, given, value);
}

// -k, bundled (-kn), and -oVALUE or -o VALUE. Returns whether the reading goes on.
bool read_short_options(command_line *line, int argc, char *const *argv, int *next) {
    const char *argument = argv[*next];
    for (const char *letter = argument + 1; *letter != '\0'; ++letter) {
        const option_name *option = short_option(*letter);
        if (option == nullptr) {
            refuse(line, usage_error::unknown_option, letter, 1);
            return false;
        }
        if (option->value == option_value::none) {
            if (!apply_option(line, *option, "", 0)) {
                return false;
            }
            continue;
        }
        const given_option given{*option, letter, 1};
        const char *value = letter + 1;
        if (*value == '\0' && option->optional) {
            return apply_option(line, *option, "", 0);
        }
        if (*value == '\0' && !take_next_argument(line, argc, argv, next, given, &value)) {
            return false;
        }
        return apply_option_value(line, given, value);
    }
    return true;
}

// -l only prints paths: an option about converting them says the command line was misread.
// True when -l stands without one.
bool check_list_alone(command_line *line) {
    const char *other = line->dry_run                 ? "-n (--dry-run)"
                        : line->keep_going            ? "-k (--keep-going)"
                        : line->output_dir != nullptr ? "-o (--output-dir)"
                        : line->sheet                 ? "--sheet"
                                                      : nullptr;
    if (!line->list || other == nullptr) {
        return true;
    }
    refuse(line, usage_error::options_conflict, other, std::strlen(other));
    return false;
}

void refuse_folder(command_line *line) {
    refuse(line, usage_error::folder, nullptr, 0);
}

// -i and a prefix cannot both be given: what they more likely mean, when it is plain.
void refuse_input_dir_and_prefix(command_line *line, const given_arguments &given) {
    explain_input_dir_and_prefix(line->input_dir, line->prefix, given, line->extension,
                                 &line->folder);
    if (line->folder.fault != folder_fault::none) {
        refuse_folder(line);
    } else {
        refuse(line, usage_error::input_dir_and_prefix, nullptr, 0);
    }
}

// The rules between the options, once all are read, and the folders: each must be there
// before anything is touched.
void check_options(command_line *line, int argc, char *const *argv) {
    const given_arguments given{argc, argv, ignored_arguments, line->ignored_count};
    if (!check_list_alone(line)) {
        return;
    }
    if (!check_folder_spelling('i', line->input_dir, &line->folder) ||
        !check_folder_spelling('o', line->output_dir, &line->folder)) {
        refuse_folder(line);
        return;
    }
    if (line->input_dir != nullptr && line->prefix != nullptr) {
        refuse_input_dir_and_prefix(line, given);
        return;
    }
    // The list reads no folder: its paths may be wanted before the files are there.
    if (line->list) {
        line->what = action::list;
        return;
    }
    if (!check_folder('i', line->input_dir, given, &line->folder) ||
        !check_folder('o', line->output_dir, given, &line->folder)) {
        refuse_folder(line);
        return;
    }
    line->split_folder =
        find_split_folder(line->prefix, given, line->extension, &line->split_folder_arguments);
}

// An argument that is no option and comes after the prefix: ignored, and named once.
void ignore_argument(command_line *line, int index) {
    ignored_arguments[line->ignored_count++] = index;
}

char lower_ascii(char character) {
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                                : character;
}

// What Windows users type for help besides -h and --help, in any case: /?, /h, /help and -?.
bool asks_windows_help(const char *argument) {
    if (!answers_slash_question) {
        return false;
    }
    static const char *const asked[] = {"/?", "/h", "/help", "-?"};
    for (const char *word : asked) {
        std::size_t matched = 0;
        while (word[matched] != '\0' && lower_ascii(argument[matched]) == word[matched]) {
            ++matched;
        }
        if (word[matched] == '\0' && argument[matched] == '\0') {
            return true;
        }
    }
    return false;
}

// The dashes before the option a usage error names: one before a letter.
const char *option_dashes(const command_line &line) {
    return line.option_length == 1 ? "-" : "--";
}

} // namespace

// By the conventions of getopt_long: options may stand anywhere, before or after the prefix,
// as getopt_long permutes them; short ones may be bundled, an option's folder is joined to it
// or the next argument, and -- ends the options. The first argument that is no option is the
// prefix; any other is ignored.
command_line read_command_line(int argc, char *const *argv) {
    command_line line;
    ignored_arguments =
        static_cast<int *>(std::calloc(static_cast<std::size_t>(argc) + 1, sizeof(int)));
    if (ignored_arguments == nullptr) {
        out_of_memory();
    }
    bool options_ended = false;
    for (int next = 1; next < argc; ++next) {
        const char *argument = argv[next];
        if (argument == nullptr && line.prefix == nullptr) {
            line.what = action::unreadable_argument;
            line.unreadable_argument = next;
            return line;
        }
        const bool is_option =
            argument != nullptr && !options_ended && argument[0] == '-' && argument[1] != '\0';
        if (is_option && std::strcmp(argument, "--") == 0) {
            options_ended = true;
        } else if (argument != nullptr && !options_ended && asks_windows_help(argument)) {
            line.what = action::show_help;
            return line;
        } else if (is_option && argument[1] == '-') {
            if (!read_long_option(&line, argc, argv, &next)) {
                return line;
            }
        } else if (is_option) {
            if (!read_short_options(&line, argc, argv, &next)) {
                return line;
            }
        } else if (!options_ended && !check_switch_form(argument, &line.folder)) {
            refuse_folder(&line);
            return line;
        } else if (line.prefix == nullptr) {
            line.prefix = argument;
        } else {
            ignore_argument(&line, next);
        }
    }
    check_options(&line, argc, argv);
    return line;
}

void print_usage() {
    print_report("%s", usage_start);
    for (const option_name &option : option_names) {
        print_option_usage(option);
    }
    print_report("%s", usage_end);
}

int say_usage_error(const command_line &line) {
    const auto length = static_cast<std::size_t>(line.option_length);
    switch (line.error) {
    case usage_error::unknown_option:
        say_unknown_option(line.option, length);
        break;
    case usage_error::ambiguous_option:
        print_message(message_level::reason, "batchwav: option %s is ambiguous; possibilities:",
                      quoted_name_part(line.option, length, shown_slot::first));
        for (const option_name &option : option_names) {
            if (std::strncmp(option.long_name, line.option + 2, length - 2) == 0) {
                print_message(message_level::reason, " '--%s'", option.long_name);
            }
        }
        print_message_text(message_level::reason, "\n");
        break;
    case usage_error::needs_argument:
        print_message(message_level::reason, "batchwav: option '%s%.*s' requires %s\n",
                      option_dashes(line), line.option_length, line.option,
                      kind_of(line.value_option->value).noun);
        break;
    case usage_error::takes_no_argument:
        print_message(message_level::reason, "batchwav: option '--%.*s' takes no argument\n",
                      line.option_length, line.option);
        break;
    case usage_error::empty_value:
        print_message(message_level::reason,
                      "batchwav: option '%s%.*s' requires %s, not an empty argument\n",
                      option_dashes(line), line.option_length, line.option,
                      kind_of(line.value_option->value).noun);
        break;
    case usage_error::bad_number:
        print_message(message_level::reason,
                      "batchwav: option '%s%.*s' requires %s from %d to %d, not %s\n",
                      option_dashes(line), line.option_length, line.option,
                      kind_of(line.value_option->value).noun, line.value_option->least,
                      line.value_option->most, quoted_name(line.refused_value, shown_slot::first));
        break;
    case usage_error::input_dir_and_prefix:
        print_message(message_level::reason,
                      "batchwav: -i and a prefix both name the sample files' folder: give one "
                      "of them (the prefix here is %s)\n",
                      quoted_name(line.prefix, shown_slot::first));
        break;
    case usage_error::options_conflict:
        print_message(message_level::reason,
                      "batchwav: -l (--list) and %s cannot be given together\n", line.option);
        break;
    case usage_error::folder:
        say_folder_refused(line.folder);
        break;
    case usage_error::none:
        break;
    }
    print_message_text(message_level::reason, "Try 'batchwav --help' for more.\n");
    return usage_status;
}

int say_unreadable_argument(const command_line &line) {
    print_message(message_level::reason,
                  "batchwav: argument %d is not valid Unicode (it holds a lone surrogate); no "
                  "file was converted\n",
                  line.unreadable_argument);
    return EXIT_FAILURE;
}

void name_ignored_arguments(const command_line &line, char *const *argv) {
    for (int i = line.split_folder_arguments; i < line.ignored_count; ++i) {
        const int index = ignored_arguments[i];
        if (argv[index] == nullptr) {
            print_message(message_level::warning,
                          "batchwav: ignoring argument %d: it follows the prefix\n", index);
        } else {
            print_message(message_level::warning,
                          "batchwav: ignoring %s: the prefix is the first argument that is no "
                          "option\n",
                          quoted_name(argv[index], shown_slot::first));
        }
    }
}
