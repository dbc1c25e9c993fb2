// batchwav: converts the fixed table of 140 signed 8-bit sample files into WAV files in the
// working directory. The optional first argument's first token prefixes every input path.

#include "sample_conversion.h"

#include "os.h"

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
// The conversion's progress messages count against this same number.
static_assert(count_entries() == 140, "the table holds 140 sample files");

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

// Standard output was open when the program started; a closed one reads from /dev/null now.
bool output_open;

// --help and --version have nothing to do but write; a write that failed, or had nowhere to
// go, is their failure.
int finish_option_output() {
    errno = 0;
    if (output_open && std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
        return EXIT_SUCCESS;
    }
    const int error = !output_open ? EBADF : errno != 0 ? errno : EIO;
    std::fprintf(stderr, "batchwav: write error: %s\n", std::strerror(error));
    return EXIT_FAILURE;
}

int convert_table(int argc, const char *first_arg, bool keep_going) {
    bool all_converted = true;
    for (const conversion_run &run : conversion_list) {
        for (std::int32_t item = run.first_item; item <= run.last_item; ++item) {
            all_converted &= convert_sample(argc, first_arg, run.group, item, keep_going);
        }
    }
    return all_converted ? EXIT_SUCCESS : EXIT_FAILURE;
}

// Options are recognised only as the whole first argument; anything else is a prefix, and
// a directory spelled like an option is still reachable as ./--help. After -k the prefix
// is the next argument.
int run_batch(int argc, const char *first_arg, const char *second_arg) {
    output_open = os_prepare_process();
    if (first_arg == nullptr) {
        return convert_table(argc, first_arg, false);
    }
    if (is_option(first_arg, "-h", "--help") ||
        (answers_slash_question && std::strcmp(first_arg, "/?") == 0)) {
        std::fputs(usage, stdout);
        return finish_option_output();
    }
    if (std::strcmp(first_arg, "--version") == 0) {
        std::puts("batchwav " BATCHWAV_VERSION);
        return finish_option_output();
    }
    if (is_option(first_arg, "-k", "--keep-going")) {
        return convert_table(argc - 1, second_arg, true);
    }
    // A conversion that fails ends the process itself with status 1.
    return convert_table(argc, first_arg, false);
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t **argv) {
    // The second argument matters only after -k, as the prefix.
    char *arguments[2] = {};
    for (int i = 1; i < argc && i <= 2; ++i) {
        if (i == 2 && !is_option(arguments[0], "-k", "--keep-going")) {
            break;
        }
        arguments[i - 1] = os_utf8_argument(argv[i]);
        if (arguments[i - 1] == nullptr) {
            std::fprintf(stderr,
                         "batchwav: argument %d is not valid Unicode (it holds a lone surrogate); "
                         "no file was converted\n",
                         i);
            return EXIT_FAILURE;
        }
    }
    return run_batch(argc, arguments[0], arguments[1]);
}
#else
int main(int argc, char **argv) {
    return run_batch(argc, argc >= 2 ? argv[1] : nullptr, argc >= 3 ? argv[2] : nullptr);
}
#endif
