// batchwav: converts the fixed table of 140 signed 8-bit sample files into WAV files in the
// working directory. The optional first argument's first token prefixes every input path.
// Here: the entry point, the command line's rules, and the table that the batch walks.

#include "batch.h"
#include "messages.h"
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

constexpr const char *usage =
    "Usage: batchwav [-k] [PREFIX]\n"
    "Converts a fixed table of 140 sample files (V00s01.sap to V94s03.sap,\n"
    "headerless signed 8-bit mono) into WAV files (unsigned 8-bit PCM, mono,\n"
    "22050 Hz) in the current directory.\n"
    "\n"
    "PREFIX goes in front of every input file name, unchanged: give the directory\n"
    "that holds the sample files with its trailing separator (" EXAMPLE_PREFIX
    " reads\n" EXAMPLE_PREFIX "V00s01.sap). The WAV files are always written into the current\n"
    "directory, replacing files of the same name.\n"
    "\n"
    "  -k, --keep-going  convert every file that can be, then list those that failed\n"
    "  -h, --help        show this help and exit\n"
    "      --version     show the version and exit\n"
    "\n"
    "Exit status: 0 when the whole table was converted; 1 when a file could not be,\n"
    "where the batch stops unless -k is given. " MANUAL_POINTER "\n";

bool is_option(const char *argument, const char *short_form, const char *long_form) {
    return std::strcmp(argument, short_form) == 0 || std::strcmp(argument, long_form) == 0;
}

// What the command line asks for.
enum class action { convert, show_help, show_version, refuse_argument };
struct command_line {
    action what = action::convert;
    bool keep_going = false;
    int arg_count = 1;            // as the conversion takes it: the program name counted
    const char *prefix = nullptr; // the argument the prefix comes from, or null
    int refused_argument = 0;     // the argument that could not be read, for refuse_argument
};

// The command line's rules, all of them. Options are recognised only as the whole first
// argument; anything else is a prefix, and a directory spelled like an option is still
// reachable as ./--help. After -k the prefix is the next argument. An argument that could not
// be read (null) is refused only where it would be used.
command_line read_command_line(int argc, char *const *argv) {
    command_line line;
    line.arg_count = argc;
    if (argc < 2) {
        return line;
    }
    const char *first = argv[1];
    if (first == nullptr) {
        line.what = action::refuse_argument;
        line.refused_argument = 1;
    } else if (is_option(first, "-h", "--help") ||
               (answers_slash_question && std::strcmp(first, "/?") == 0)) {
        line.what = action::show_help;
    } else if (std::strcmp(first, "--version") == 0) {
        line.what = action::show_version;
    } else if (is_option(first, "-k", "--keep-going")) {
        line.keep_going = true;
        line.arg_count = argc - 1;
        line.prefix = argc >= 3 ? argv[2] : nullptr;
        if (argc >= 3 && line.prefix == nullptr) {
            line.what = action::refuse_argument;
            line.refused_argument = 2;
        }
    } else {
        line.prefix = first;
    }
    return line;
}

// Standard output was open when the program started; a closed one reads from /dev/null now.
bool output_open;

// --help and --version have nothing to do but write; a write that failed, or had nowhere to
// go, is their failure. Its errno is the one the failed write left, wherever the C library
// made that write (glibc at the flush, musl already at the fputs).
int finish_option_output(const char *text) {
    errno = 0;
    print_text(stdout, text);
    if (output_open && std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
        return EXIT_SUCCESS;
    }
    const int error = !output_open ? EBADF : errno != 0 ? errno : EIO;
    print_stream(stderr, "batchwav: write error: %s\n", std::strerror(error));
    return EXIT_FAILURE;
}

// A conversion that fails ends the process itself with status 1, unless the batch keeps going.
int convert_table(const command_line &line) {
    batch_begin(table_size, line.keep_going);
    for (const conversion_run &run : conversion_list) {
        for (std::int32_t item = run.first_item; item <= run.last_item; ++item) {
            convert_sample(line.arg_count, line.prefix, run.group, item);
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
    output_open = start.output_open;
    switch (line.what) {
    case action::show_help:
        return finish_option_output(usage);
    case action::show_version:
        return finish_option_output("batchwav " BATCHWAV_VERSION "\n");
    case action::refuse_argument:
        print_stream(stderr,
                     "batchwav: argument %d is not valid Unicode (it holds a lone surrogate); "
                     "no file was converted\n",
                     line.refused_argument);
        return EXIT_FAILURE;
    case action::convert:
        break;
    }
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
