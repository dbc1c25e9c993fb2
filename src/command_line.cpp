// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The command line's parser, by the conventions of getopt_long but without it (no POSIX
// function, and Windows' wmain needs the same rules); the rules between the options; the usage
// errors' words. The usage text is usage_text.cpp's.

#include "command_line.h"

#include "folder_checks.h"
#include "messages.h"
#include "option_table.h"
#include "shell_words.h"

#include <cstdlib>
#include <cstring>

namespace {

// A command line that cannot be run; 1 is for a conversion that failed.
constexpr int usage_status = 2;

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
    case option_key::dither:
        line->dither = true;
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
                        : line->dither                ? "--dither"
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

// --dither works on the way back's rounding: forwards there is none, and a run without -b
// that was given it was most likely meant to be one with it.
bool check_back_options(command_line *line) {
    if (!line->dither || line->back) {
        return true;
    }
    refuse(line, usage_error::needs_back, "--dither", std::strlen("--dither"));
    return false;
}

// The rules between the options, once all are read, and the folders: each must be there
// before anything is touched.
void check_options(command_line *line, int argc, char *const *argv) {
    const given_arguments given{argc, argv, line->ignored, line->ignored_count};
    if (!check_list_alone(line) || !check_back_options(line)) {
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
    line->ignored[line->ignored_count++] = index;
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
    line.ignored = static_cast<int *>(std::calloc(static_cast<std::size_t>(argc) + 1, sizeof(int)));
    if (line.ignored == nullptr) {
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
    case usage_error::needs_back:
        print_message(message_level::reason,
                      "batchwav: %s works on the way back only: give -b (--back) with it\n",
                      line.option);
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

void free_command_line(command_line *line) {
    std::free(line->ignored);
    line->ignored = nullptr;
    std::free(line->split_folder);
    line->split_folder = nullptr;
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
        const int index = line.ignored[i];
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
