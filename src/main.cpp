// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// batchwav: converts the fixed table of 140 signed 8-bit sample files into WAV files in the
// working directory or the -o folder, and with -b the table's WAV files back into sample files.
// The options may stand anywhere; the optional prefix, the first argument that is no option,
// puts its first token in front of every input path (or -i names the folder whole).
// Here: the entry point, the command line's rules and checks, the table, and the walk, which
// hands each conversion's outcome to the batch.

#include "back_conversion.h"
#include "batch.h"
#include "conversion_settings.h"
#include "hints.h"
#include "messages.h"
#include "option_table.h"
#include "os.h"
#include "prefix.h"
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
#define HELP_OPTION "  -h, --help, /?        show this help and exit\n"
#else
constexpr bool answers_slash_question = false;
#define EXAMPLE_PREFIX "samples/"
#define MANUAL_POINTER "See man batchwav for more."
#define HELP_OPTION "  -h, --help            show this help and exit\n"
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
    "  -b, --back            the way back: read the table's WAV files (PCM, float,\n"
    "                        mu-law or A-law at 22050 Hz) and write its sample files\n"
    "  -f, --force           with -b, replace sample files that exist already\n"
    "  -k, --keep-going      convert every file that can be, then list those that\n"
    "                        failed\n"
    "  -n, --dry-run         check every sample file, write nothing, list those that\n"
    "                        cannot be converted\n"
    "  -l, --list            print the path of each of the 140 sample files\n" HELP_OPTION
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
    force_without_back,
    options_conflict,          // `option` names the option given with -l
    folder_unusable,           // `folder_option`'s folder; `reason` says why
    folder_begins_with_equals, // as -i=DIR gives it
    folder_tilde_joined,       // ~ after = or joined to the option, which no shell expands
    folder_tilde_quoted,       // ~ as its own argument, which the shell left as it is
    folder_quote_at_end,       // cmd's \" left a quote at the end of the folder
    folder_holds_quote,        // a quote elsewhere, which no Windows name can hold
    input_dir_sample_file,     // -i given a sample file rather than its folder
    input_dir_sample_files,    // -i given the sample files a pattern expanded into
    input_dir_split,           // -i given a folder split at its white space
};

struct command_line {
    action what = action::convert;
    bool back = false;
    bool force = false;
    const char *extension = ".sap"; // of the files read: ".wav" for the way back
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
    int reason = 0;            // errno for folder_unusable
    char folder_option = '\0'; // 'i' or 'o': whose folder a usage error is about
    const char *folder = nullptr;
    int sample_files = 0;          // for input_dir_sample_files
    char *joined_folder = nullptr; // the folder the prefix and the arguments after it name
    int joined_arguments = 0;      // how many of the arguments after the prefix it took in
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

void refuse_folder(command_line *line, usage_error error, char option, const char *folder) {
    refuse(line, error, nullptr, 0);
    line->folder_option = option;
    line->folder = folder;
}

// -l only prints paths: an option about converting them says the command line was misread.
bool refuse_list_pair(command_line *line) {
    const char *other = line->dry_run                 ? "-n (--dry-run)"
                        : line->keep_going            ? "-k (--keep-going)"
                        : line->output_dir != nullptr ? "-o (--output-dir)"
                                                      : nullptr;
    if (!line->list || other == nullptr) {
        return false;
    }
    refuse(line, usage_error::options_conflict, other, std::strlen(other));
    return true;
}

// -i=DIR gives -i the folder =DIR; a folder whose name begins with = is written ./=DIR.
bool refuse_equals(command_line *line, char option, const char *folder) {
    if (folder == nullptr || folder[0] != '=') {
        return false;
    }
    refuse_folder(line, usage_error::folder_begins_with_equals, option, folder);
    return true;
}

// A quote that no Windows name can hold: cmd reads "C:\dir\" as C:\dir" .
bool refuse_quote(command_line *line, char option, const char *folder) {
    const std::size_t length = std::strlen(folder);
    const char *quote = os_unnameable_character(folder, length);
    if (quote == nullptr) {
        return false;
    }
    const bool at_end = quote == folder + length - 1 && length > 1;
    refuse_folder(line, at_end ? usage_error::folder_quote_at_end : usage_error::folder_holds_quote,
                  option, folder);
    return true;
}

// Whether `folder` is the tail of an argument (-i~/x, --input-dir=~/x) rather than one whole.
bool joined_to_option(const char *folder, int argc, char *const *argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr || argv[i] == folder) {
            continue;
        }
        for (const char *at = argv[i]; *at != '\0'; ++at) {
            if (at == folder) {
                return true;
            }
        }
    }
    return false;
}

// The folder must be there before anything is touched; why it is not, in the words that fit
// the mistake.
bool refuse_unusable(command_line *line, char option, const char *folder, int argc,
                     char *const *argv) {
    int reason = 0;
    if (folder == nullptr || folder_usable(folder, &reason)) {
        return false;
    }
    usage_error error = usage_error::folder_unusable;
    if (begins_with_unexpanded_tilde(folder, std::strlen(folder))) {
        error = joined_to_option(folder, argc, argv) ? usage_error::folder_tilde_joined
                                                     : usage_error::folder_tilde_quoted;
    } else if (option == 'i' && reason == ENOTDIR && names_sample_file(folder)) {
        error = usage_error::input_dir_sample_file;
    }
    refuse_folder(line, error, option, folder);
    line->reason = reason;
    return true;
}

// Whether `folder`, taken whole as -i takes it, holds the table's first sample file.
bool holds_first_sample(const char *folder, const char *extension) {
    set_conversion_options(folder, nullptr, false, false);
    const conversion_run &first = conversion_list[0];
    return os_is_file(sample_input_path(1, nullptr, first.group, first.first_item, extension));
}

// The indexes of the arguments that are ignored, room made for all of them.
int *ignored_arguments;

// `joined` (allocated; kept or freed here), tried when try_first says so, then grown by a space
// and each ignored argument in turn, until it names a folder that holds the first sample file:
// that folder, *taken the arguments it took in; or null when it names none.
char *join_arguments(const command_line &line, char *joined, bool try_first, char *const *argv,
                     int *taken) {
    *taken = 0;
    while (true) {
        if ((try_first || *taken > 0) && holds_first_sample(joined, line.extension)) {
            return joined;
        }
        const char *following =
            *taken < line.ignored_count ? argv[ignored_arguments[*taken]] : nullptr;
        if (following == nullptr || following[0] == '-') {
            break;
        }
        char *longer = format_text("%s %s", joined, following);
        std::free(joined);
        joined = longer;
        ++*taken;
    }
    std::free(joined);
    return nullptr;
}

// A sample file's path, as a shell gives it for a pattern such as in/*.sap.
bool is_sample_path(const char *argument) {
    return argument != nullptr && names_sample_file(argument) && os_is_file(argument);
}

// -i and a prefix, for what they more likely mean: a folder split at its white space, or the
// files a pattern expanded into.
void refuse_input_dir_and_prefix(command_line *line, int argc, char *const *argv) {
    int taken = 0;
    line->joined_folder = join_arguments(*line, format_text("%s %s", line->input_dir, line->prefix),
                                         true, argv, &taken);
    if (line->joined_folder != nullptr) {
        refuse(line, usage_error::input_dir_split, nullptr, 0);
    } else if (is_sample_path(line->input_dir) && is_sample_path(line->prefix)) {
        refuse_folder(line, usage_error::input_dir_sample_files, 'i', line->input_dir);
        for (int i = 1; i < argc; ++i) {
            line->sample_files += is_sample_path(argv[i]) ? 1 : 0;
        }
    } else {
        refuse(line, usage_error::input_dir_and_prefix, nullptr, 0);
    }
}

// A prefix that reads no first sample file, but names one folder with the arguments after it:
// a path with white space that the shell split.
void find_split_folder(command_line *line, char *const *argv) {
    if (line->prefix == nullptr || line->ignored_count == 0) {
        return;
    }
    set_conversion_options(nullptr, nullptr, false, false);
    const conversion_run &first = conversion_list[0];
    if (os_is_file(
            sample_input_path(2, line->prefix, first.group, first.first_item, line->extension))) {
        return;
    }
    line->joined_folder = join_arguments(*line, format_text("%s", line->prefix), false, argv,
                                         &line->joined_arguments);
}

// The rules between the options, once all are read, and the folders: each must be there
// before anything is touched.
void check_options(command_line *line, int argc, char *const *argv) {
    if (refuse_list_pair(line) || refuse_equals(line, 'i', line->input_dir) ||
        refuse_equals(line, 'o', line->output_dir)) {
        return;
    }
    if (line->force && !line->back) {
        refuse(line, usage_error::force_without_back, nullptr, 0);
        return;
    }
    if (line->input_dir != nullptr && line->prefix != nullptr) {
        refuse_input_dir_and_prefix(line, argc, argv);
        return;
    }
    // The list reads no folder: its paths may be wanted before the files are there.
    if (line->list) {
        line->what = action::list;
        return;
    }
    if ((line->input_dir != nullptr && refuse_quote(line, 'i', line->input_dir)) ||
        refuse_unusable(line, 'i', line->input_dir, argc, argv) ||
        (line->output_dir != nullptr && refuse_quote(line, 'o', line->output_dir)) ||
        refuse_unusable(line, 'o', line->output_dir, argc, argv)) {
        return;
    }
    find_split_folder(line, argv);
}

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
    check_options(&line, argc, argv);
    return line;
}

// --help, --version and --list have nothing to do but write: a report that could not be
// written, or had nowhere to go, is their failure, said as a conversion's lost report is. A
// reader that went away (batchwav -l | head -1) took what it wanted, as with the report.
int finish_option_output() {
    flush_report();
    return report_lost() ? EXIT_FAILURE : EXIT_SUCCESS;
}

// The length of the folder that holds the file at `path`, as -i is given it: without its last
// separator, but for a root; 0 for the current directory.
int holding_folder_length(const char *path) {
    std::size_t length = directory_part_length(path, std::strlen(path));
    const std::size_t root = os_root_length(path, length);
    if (length > root && path[length - 1] != ':') {
        --length;
    }
    return static_cast<int>(length);
}

// What is wrong with the folder of -i or -o, and what to type instead.
void say_folder_refused(const command_line &line) {
    const char option = line.folder_option;
    const char *folder = line.folder;
    const int holder = holding_folder_length(folder);
    // The folder that holds a sample file given to -i, as a command takes it.
    char *quoted =
        holder > 0 ? shell_quoted(folder, static_cast<std::size_t>(holder)) : shell_quoted(".", 1);
    switch (line.error) {
    case usage_error::folder_begins_with_equals:
        print_stream(stderr,
                     "batchwav: -%c's folder %s begins with '=': write -%c %s or --%s=%s; a "
                     "folder whose name begins with = is given as -%c ./%s\n",
                     option, folder, option, folder + 1, option == 'i' ? "input-dir" : "output-dir",
                     folder + 1, option, folder);
        break;
    case usage_error::folder_tilde_joined:
        print_stream(stderr,
                     "batchwav: -%c %s: the shell does not expand ~ after = or joined to an "
                     "option: write -%c %s, with a space before the ~, or $HOME in its place\n",
                     option, folder, option, folder);
        break;
    case usage_error::folder_tilde_quoted:
        print_stream(stderr,
                     "batchwav: -%c %s begins with ~, which the shell did not expand (it was "
                     "quoted): leave the ~ outside the quotes, or write $HOME in its place\n",
                     option, folder);
        break;
    case usage_error::folder_quote_at_end: {
        // What was typed: the folder in quotes, with the backslash that escaped the closing one.
        int typed = static_cast<int>(std::strlen(folder)) - 1;
        while (typed > 0 && folder[typed - 1] == '\\') {
            --typed;
        }
        print_stream(stderr,
                     "batchwav: -%c %s ends in a quote, which no Windows name can: in "
                     "\"%.*s\\\" the backslash kept the closing quote as part of the name; type "
                     "-%c \"%.*s\\\\\" (the last backslash doubled), or leave out the last "
                     "backslash: -%c \"%.*s\"\n",
                     option, folder, typed, folder, option, typed, folder, option, typed, folder);
        break;
    }
    case usage_error::folder_holds_quote:
        print_stream(stderr,
                     "batchwav: -%c %s holds a quote (\"), which no Windows name can: give the "
                     "folder without quotes inside it\n",
                     option, folder);
        break;
    case usage_error::input_dir_sample_file:
        print_stream(stderr,
                     "batchwav: -i %s is a sample file: -i takes the folder that holds it: give "
                     "-i %s\n",
                     shown_name(folder), quoted);
        break;
    case usage_error::input_dir_sample_files:
        print_stream(stderr,
                     "batchwav: -i is given %d sample files, as a shell expands %s*.sap, but "
                     "takes their folder: give -i %s\n",
                     line.sample_files,
                     shown_name_part(folder, directory_part_length(folder, std::strlen(folder))),
                     quoted);
        break;
    default:
        print_stream(stderr, "batchwav: -%c %s: %s\n", option, shown_name(folder),
                     std::strerror(line.reason));
        break;
    }
    std::free(quoted);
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
    case usage_error::options_conflict:
        print_stream(stderr, "batchwav: -l (--list) and %s cannot be given together\n",
                     line.option);
        break;
    case usage_error::force_without_back:
        print_text(stderr, "batchwav: -f (--force) goes with -b (--back): it lets sample files be "
                           "replaced; WAV files always are\n");
        break;
    case usage_error::input_dir_split:
        print_split_folder_hint(line.joined_folder);
        break;
    case usage_error::none:
        break;
    default:
        say_folder_refused(line);
        break;
    }
    print_text(stderr, "Try 'batchwav --help' for more.\n");
    return usage_status;
}

// Each argument that is no option but the prefix, named once; the run is the same as without
// them. Those that the prefix's split folder takes in are named by its hint instead.
void name_ignored_arguments(const command_line &line, char *const *argv) {
    for (int i = line.joined_arguments; i < line.ignored_count; ++i) {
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
    const char *extension = line.extension;
    for (const conversion_run &run : conversion_list) {
        for (std::int32_t item = run.first_item; item <= run.last_item; ++item) {
            print_stream(
                stdout, "%s\n",
                sample_input_path(line.arg_count, line.prefix, run.group, item, extension));
        }
    }
    const int status = finish_option_output();
    if (line.input_dir == nullptr && line.prefix != nullptr) {
        const conversion_run &first = conversion_list[0];
        print_list_warning(read_prefix(line.prefix),
                           sample_input_path(line.arg_count, line.prefix, first.group,
                                             first.first_item, extension));
    }
    return status;
}

// Each conversion returns what became of its entry; the batch says whether the walk goes on.
int convert_table(const command_line &line) {
    set_conversion_options(line.input_dir, line.output_dir, line.dry_run, line.force);
    batch_begin(table_size, line.keep_going, line.dry_run, line.output_dir, line.back);
    const auto convert = line.back ? convert_back : convert_sample;
    for (const conversion_run &run : conversion_list) {
        for (std::int32_t item = run.first_item; item <= run.last_item; ++item) {
            if (!batch_record(convert(line.arg_count, line.prefix, run.group, item))) {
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
    set_split_folder(line.joined_folder);
    return convert_table(line);
}

} // namespace

#ifdef _WIN32
// The arguments in UTF-8; one that is not valid UTF-16 stays null.
int wmain(int argc, wchar_t **argv) {
    auto **arguments =
        static_cast<char **>(std::calloc(static_cast<std::size_t>(argc) + 1, sizeof(char *)));
    if (arguments == nullptr) {
        out_of_memory();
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
