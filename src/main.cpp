// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// batchwav: converts the fixed table of 140 signed 8-bit sample files into WAV files in the
// working directory or the -o folder. The options may stand anywhere; the optional prefix, the
// first argument that is no option, puts its first token in front of every input path (or -i
// names the folder whole).
// Here: the entry point, the command line's rules, and the table that the batch walks.

#include "batch.h"
#include "conversion_settings.h"
#include "messages.h"
#include "option_table.h"
#include "os.h"
#include "sample_conversion.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
// Windows programs answer /? too, and their users read the manual in the zip.
constexpr bool answers_slash_question = true;
#define EXAMPLE_PREFIX "samples\\"
#define MANUAL_POINTER "See batchwav.txt for more."
#else
constexpr bool answers_slash_question = false;
#define EXAMPLE_PREFIX "samples/"
#define MANUAL_POINTER "See man batchwav for more."
#endif

namespace {

// One run of the table: a group and an inclusive, ascending range of its items.
struct conversion_run {
    std::int32_t group;
    std::int32_t first_item;
    std::int32_t last_item;
};

// Converted in exactly this order; in groups 3, 9 and 15 the three-digit items come first.
constexpr conversion_run conversion_list[] = {
    {0, 1, 4},      // V00s01 to V00s04
    {0, 6, 8},      // V00s06 to V00s08
    {1, 1, 3},      // V01s01 to V01s03
    {2, 1, 9},      // V02s01 to V02s09
    {3, 110, 110},  // V03110
    {3, 113, 113},  // V03113
    {3, 1, 7},      // V03s01 to V03s07
    {4, 1, 3},      // V04s01 to V04s03
    {5, 1, 3},      // V05s01 to V05s03
    {6, 1, 6},      // V06s01 to V06s06
    {6, 8, 15},     // V06s08 to V06s15
    {7, 1, 4},      // V07s01 to V07s04
    {7, 6, 8},      // V07s06 to V07s08
    {8, 1, 3},      // V08s01 to V08s03
    {9, 148, 148},  // V09148
    {9, 150, 152},  // V09150 to V09152
    {9, 1, 3},      // V09s01 to V09s03
    {10, 1, 9},     // V10s01 to V10s09
    {11, 1, 9},     // V11s01 to V11s09
    {12, 1, 3},     // V12s01 to V12s03
    {13, 1, 3},     // V13s01 to V13s03
    {14, 1, 9},     // V14s01 to V14s09
    {15, 154, 159}, // V15154 to V15159
    {15, 1, 4},     // V15s01 to V15s04
    {16, 1, 3},     // V16s01 to V16s03
    {16, 5, 5},     // V16s05
    {17, 1, 5},     // V17s01 to V17s05
    {18, 1, 5},     // V18s01 to V18s05
    {19, 1, 3},     // V19s01 to V19s03
    {90, 1, 3},     // V90s01 to V90s03
    {91, 1, 3},     // V91s01 to V91s03
    {92, 1, 3},     // V92s01 to V92s03
    {93, 1, 3},     // V93s01 to V93s03
    {94, 1, 3},     // V94s01 to V94s03
};

constexpr int count_entries() {
    int entries = 0;
    for (const conversion_run &run : conversion_list) {
        entries += run.last_item - run.first_item + 1;
    }
    return entries;
}
constexpr int table_size = count_entries();
static_assert(table_size == 140, "the table holds 140 sample files");

// A command line that cannot be run; 1 is for a conversion that failed.
constexpr int usage_status = 2;

constexpr const char *usage =
    "Usage: batchwav [OPTION]... [PREFIX]\n"
    "Converts a fixed table of 140 sample files (V00s01.sap to V94s03.sap,\n"
    "headerless signed 8-bit mono) into WAV files (unsigned 8-bit PCM, mono,\n"
    "22050 Hz) in the current directory, replacing files of the same name.\n"
    "\n"
    "PREFIX goes in front of every input file name, unchanged: give the directory\n"
    "that holds the sample files with its trailing separator (" EXAMPLE_PREFIX
    " reads\n" EXAMPLE_PREFIX
    "V00s01.sap). It ends at the first white space; -i takes a whole folder.\n"
    "\n"
    "  -i, --input-dir=DIR   read the sample files from DIR, instead of a PREFIX\n"
    "  -o, --output-dir=DIR  write the WAV files into DIR, which must exist\n"
    "  -k, --keep-going      convert every file that can be, then list those that\n"
    "                        failed\n"
    "  -n, --dry-run         check every sample file, write nothing, list those that\n"
    "                        cannot be converted\n"
    "  -l, --list            print the path of each of the 140 sample files\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "Options may stand before or after PREFIX; -- ends them, so a PREFIX that\n"
    "begins with - is written -- -dir/ (or ./-dir/).\n"
    "\n"
    "Exit status: 0 when the whole table was converted; 1 when a file could not be,\n"
    "where the batch stops unless -k is given; 2 when the command line is wrong.\n" MANUAL_POINTER
    "\n";

// What the command line asks for.
enum class action { convert, list, show_help, show_version, usage_error, refuse_argument };

// What is wrong with a command line that cannot be run.
enum class usage_error {
    none,
    unknown_option,    // `option` is the option as given, up to any '='
    ambiguous_option,  // `option` is the option as given, up to any '='
    needs_argument,    // `option` names it
    takes_no_argument, // `option` names it
    empty_folder,      // `option` names it
    input_dir_and_prefix,
    list_and_dry_run,
    output_dir_unusable, // `error` says why
};

struct command_line {
    action what = action::convert;
    bool keep_going = false;
    bool dry_run = false;
    bool list = false;
    const char *input_dir = nullptr;
    const char *output_dir = nullptr;
    int arg_count = 1;            // as the conversion takes it: 2 when a prefix was given
    const char *prefix = nullptr; // the argument the prefix comes from, or null
    int ignored_count = 0;        // arguments that are ignored, in ignored_arguments
    int refused_argument = 0;     // the argument that could not be read, for refuse_argument
    usage_error error = usage_error::none;
    const char *option = nullptr; // the option the usage error is about
    int option_length = 0;
    int reason = 0; // errno for output_dir_unusable
};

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

// Applies one option, with its folder when it takes one; false when the command line is done
// (help, version, or an error).
bool apply_option(command_line *line, const option_name &option, const char *folder,
                  const char *spelled, std::size_t spelled_length) {
    switch (option.key) {
    case option_key::input_dir:
    case option_key::output_dir:
        if (*folder == '\0') {
            refuse(line, usage_error::empty_folder, spelled, spelled_length);
            return false;
        }
        (option.key == option_key::input_dir ? line->input_dir : line->output_dir) = folder;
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
    case option_key::help:
        line->what = action::show_help;
        return false;
    case option_key::version:
        line->what = action::show_version;
        return false;
    }
    return false;
}

// An option's folder given as the next argument: *next moves to it. False, with the command
// line refused, when there is none or it could not be read.
bool take_next_argument(command_line *line, int argc, char *const *argv, int *next,
                        const char *spelled, std::size_t spelled_length, const char **folder) {
    if (*next + 1 >= argc) {
        refuse(line, usage_error::needs_argument, spelled, spelled_length);
        return false;
    }
    *folder = argv[++*next];
    if (*folder == nullptr) {
        line->what = action::refuse_argument;
        line->refused_argument = *next;
        return false;
    }
    return true;
}

// --name, --name=VALUE, or --name VALUE for an option that takes a folder. Returns false when
// the command line is done; *next moves past a folder taken from the next argument.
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
    if (!option->takes_folder) {
        if (equals != nullptr) {
            refuse(line, usage_error::takes_no_argument, option->long_name, name_length);
            return false;
        }
        return apply_option(line, *option, "", option->long_name, name_length);
    }
    const char *folder = equals != nullptr ? equals + 1 : nullptr;
    if (folder == nullptr &&
        !take_next_argument(line, argc, argv, next, option->long_name, name_length, &folder)) {
        return false;
    }
    return apply_option(line, *option, folder, option->long_name, name_length);
}

// -k, bundled (-kn), and -oDIR or -o DIR. Returns false when the command line is done.
bool read_short_options(command_line *line, int argc, char *const *argv, int *next) {
    const char *argument = argv[*next];
    for (const char *letter = argument + 1; *letter != '\0'; ++letter) {
        const option_name *option = short_option(*letter);
        if (option == nullptr) {
            refuse(line, usage_error::unknown_option, letter, 1);
            return false;
        }
        if (!option->takes_folder) {
            if (!apply_option(line, *option, "", letter, 1)) {
                return false;
            }
            continue;
        }
        const char *folder = letter + 1;
        if (*folder == '\0' && !take_next_argument(line, argc, argv, next, letter, 1, &folder)) {
            return false;
        }
        return apply_option(line, *option, folder, letter, 1);
    }
    return true;
}

// Whether the -o folder is one; otherwise line->reason says why not, as the system gave it
// (a folder along the path that cannot be searched, a loop of links), ENOENT when it gave none.
bool output_dir_usable(command_line *line) {
    errno = 0;
    if (os_is_directory(line->output_dir)) {
        return true;
    }
    const int error = errno;
    line->reason = os_is_file(line->output_dir) ? ENOTDIR : error != 0 ? error : ENOENT;
    return false;
}

// The rules between the options, once all are read.
void check_options(command_line *line) {
    if (line->input_dir != nullptr && line->prefix != nullptr) {
        refuse(line, usage_error::input_dir_and_prefix, nullptr, 0);
    } else if (line->list && line->dry_run) {
        refuse(line, usage_error::list_and_dry_run, nullptr, 0);
    } else if (line->output_dir != nullptr && !output_dir_usable(line)) {
        refuse(line, usage_error::output_dir_unusable, nullptr, 0);
    } else if (line->list) {
        line->what = action::list;
    }
}

// The indexes of the arguments that are ignored, room made for all of them.
int *ignored_arguments;

// An argument that is no option and comes after the prefix: ignored, and named once.
void ignore_argument(command_line *line, int index) {
    ignored_arguments[line->ignored_count++] = index;
}

// The command line's rules, all of them, by the conventions of getopt_long: options may stand
// anywhere, before or after the prefix, as getopt_long permutes them; short ones may be
// bundled, an option's folder is joined to it or the next argument, and -- ends the options.
// The first argument that is no option is the prefix; any other is ignored. An argument that
// could not be read (null) is refused only where it would be used: before any prefix.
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
            line.what = action::refuse_argument;
            line.refused_argument = next;
            return line;
        }
        const bool is_option =
            argument != nullptr && !options_ended && argument[0] == '-' && argument[1] != '\0';
        if (is_option && std::strcmp(argument, "--") == 0) {
            options_ended = true;
        } else if (argument != nullptr && !options_ended && answers_slash_question &&
                   std::strcmp(argument, "/?") == 0) {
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
        } else if (line.prefix == nullptr) {
            line.prefix = argument;
            line.arg_count = 2;
        } else {
            ignore_argument(&line, next);
        }
    }
    check_options(&line);
    return line;
}

// --help, --version and --list have nothing to do but write: a report that could not be
// written, or had nowhere to go, is their failure, said as a conversion's lost report is. A
// reader that went away (batchwav -l | head -1) took what it wanted, as with the report.
int finish_option_output() {
    flush_report();
    return report_lost() ? EXIT_FAILURE : EXIT_SUCCESS;
}

// The usage error on standard error, in two lines; nothing goes to standard output.
int refuse_command_line(const command_line &line) {
    switch (line.error) {
    case usage_error::unknown_option:
        print_stream(stderr, "batchwav: unknown option '%s%s'\n",
                     line.option_length == 1 ? "-" : "",
                     shown_name_part(line.option, static_cast<std::size_t>(line.option_length)));
        break;
    case usage_error::ambiguous_option:
        print_stream(stderr, "batchwav: option '%s' is ambiguous; possibilities:",
                     shown_name_part(line.option, static_cast<std::size_t>(line.option_length)));
        for (const option_name &option : option_names) {
            if (std::strncmp(option.long_name, line.option + 2,
                             static_cast<std::size_t>(line.option_length) - 2) == 0) {
                print_stream(stderr, " '--%s'", option.long_name);
            }
        }
        print_text(stderr, "\n");
        break;
    case usage_error::needs_argument:
        print_stream(stderr, "batchwav: option '%s%.*s' requires a folder\n",
                     line.option_length == 1 ? "-" : "--", line.option_length, line.option);
        break;
    case usage_error::takes_no_argument:
        print_stream(stderr, "batchwav: option '--%.*s' takes no argument\n", line.option_length,
                     line.option);
        break;
    case usage_error::empty_folder:
        print_stream(stderr, "batchwav: option '%s%.*s' requires a folder, not an empty argument\n",
                     line.option_length == 1 ? "-" : "--", line.option_length, line.option);
        break;
    case usage_error::input_dir_and_prefix:
        print_stream(stderr,
                     "batchwav: -i and a prefix both name the sample files' folder: give one "
                     "of them (the prefix here is '%s')\n",
                     shown_name(line.prefix));
        break;
    case usage_error::list_and_dry_run:
        print_text(stderr, "batchwav: -l (--list) and -n (--dry-run) cannot be given together\n");
        break;
    case usage_error::output_dir_unusable:
        print_stream(stderr, "batchwav: -o %s: %s\n", shown_name(line.output_dir),
                     std::strerror(line.reason));
        break;
    case usage_error::none:
        break;
    }
    print_text(stderr, "Try 'batchwav --help' for more.\n");
    return usage_status;
}

// Each argument that is no option but the prefix, named once; the run is the same as without
// them.
void name_ignored_arguments(const command_line &line, char *const *argv) {
    for (int i = 0; i < line.ignored_count; ++i) {
        const int index = ignored_arguments[i];
        if (argv[index] == nullptr) {
            print_stream(stderr, "batchwav: ignoring argument %d: it follows the prefix\n", index);
        } else {
            print_stream(stderr,
                         "batchwav: ignoring '%s': the prefix is the first argument that is no "
                         "option\n",
                         shown_name(argv[index]));
        }
    }
}

// The input path of every entry, one a line, in the table's order.
int list_table(const command_line &line) {
    set_conversion_options(line.input_dir, nullptr, false, false);
    for (const conversion_run &run : conversion_list) {
        for (std::int32_t item = run.first_item; item <= run.last_item; ++item) {
            print_stream(stdout, "%s\n",
                         sample_input_path(line.arg_count, line.prefix, run.group, item, ".sap"));
        }
    }
    return finish_option_output();
}

// Each conversion returns what became of its entry; the batch says whether the walk goes on.
int convert_table(const command_line &line) {
    set_conversion_options(line.input_dir, line.output_dir, line.dry_run, false);
    batch_begin(table_size, line.keep_going, line.dry_run, line.output_dir);
    for (const conversion_run &run : conversion_list) {
        for (std::int32_t item = run.first_item; item <= run.last_item; ++item) {
            if (!batch_record(convert_sample(line.arg_count, line.prefix, run.group, item))) {
                return batch_end();
            }
        }
    }
    return batch_end();
}

int run_batch(int argc, char *const *argv) {
    const command_line line = read_command_line(argc, argv);
    const os_start start = os_prepare_process();
    if (start.error != 0) {
        say_failed_start(start.failed_descriptor, start.error);
        return EXIT_FAILURE;
    }
    // Whatever runs, it still writes to the null device in its place, so that no WAV file can
    // get the report's text.
    if (!start.output_open) {
        report_closed_at_start();
    }
    switch (line.what) {
    case action::show_help:
        print_text(stdout, usage);
        return finish_option_output();
    case action::show_version:
        print_text(stdout, "batchwav " BATCHWAV_VERSION "\n");
        return finish_option_output();
    case action::refuse_argument:
        print_stream(stderr,
                     "batchwav: argument %d is not valid Unicode (it holds a lone surrogate); "
                     "no file was converted\n",
                     line.refused_argument);
        return EXIT_FAILURE;
    case action::usage_error:
        return refuse_command_line(line);
    case action::list:
        name_ignored_arguments(line, argv);
        return list_table(line);
    case action::convert:
        break;
    }
    name_ignored_arguments(line, argv);
    return convert_table(line);
}

} // namespace

#ifdef _WIN32
// The arguments in UTF-8; one that is not valid UTF-16 stays null.
int wmain(int argc, wchar_t **argv) {
    auto **arguments =
        static_cast<char **>(std::calloc(static_cast<std::size_t>(argc) + 1, sizeof(char *)));
    if (arguments == nullptr) {
        return EXIT_FAILURE;
    }
    for (int i = 0; i < argc; ++i) {
        arguments[i] = os_utf8_argument(argv[i]);
    }
    return run_batch(argc, arguments);
}
#else
int main(int argc, char **argv) {
    return run_batch(argc, argv);
}
#endif
