// batchwav: converts the fixed table of 140 signed 8-bit sample files into WAV files in the
// working directory. The optional first argument's first token prefixes every input path.

#include "sample_conversion.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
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
    "Usage: batchwav [PREFIX]\n"
    "Converts a fixed table of 140 sample files (V00s01.sap to V94s03.sap, headerless signed\n"
    "8-bit mono) into WAV files (unsigned 8-bit PCM, mono, 22050 Hz) in the current directory.\n"
    "\n"
    "PREFIX goes in front of every input file name, unchanged: give the directory that holds\n"
    "the sample files with its trailing separator (samples/ reads samples/V00s01.sap). The WAV\n"
    "files are always written into the current directory, replacing files of the same name.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when the whole table was converted; 1 at the first file that could not be,\n"
    "where the batch stops. See man batchwav for more.\n";

// Without descriptors 0, 1 and 2 the first files opened would take their places, and a
// message meant for the console would land in a WAV file.
void open_missing_standard_descriptors() {
#ifndef _WIN32
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDWR) != fd) {
            std::exit(EXIT_FAILURE);
        }
    }
#endif
}

// The report is best effort: a reader that goes away costs the report, not the batch.
void ignore_broken_pipes() {
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

// Options are recognised only as the whole first argument; anything else is a prefix, and
// a directory spelled like an option is still reachable as ./--help.
bool run_option(const char *first_arg) {
    if (std::strcmp(first_arg, "--help") == 0 || std::strcmp(first_arg, "-h") == 0) {
        std::fputs(usage, stdout);
        return true;
    }
    if (std::strcmp(first_arg, "--version") == 0) {
        std::puts("batchwav " BATCHWAV_VERSION);
        return true;
    }
    return false;
}

int run_batch(int argc, const char *first_arg) {
    open_missing_standard_descriptors();
    ignore_broken_pipes();
    if (first_arg != nullptr && run_option(first_arg)) {
        return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    // A conversion that fails ends the process itself with status 1.
    for (const conversion_run &run : conversion_list) {
        for (std::int32_t item = run.first_item; item <= run.last_item; ++item) {
            convert_sample(argc, first_arg, run.group, item);
        }
    }
    return EXIT_SUCCESS;
}

} // namespace

#ifdef _WIN32
namespace {

// The narrow command line of Windows holds only what its code page can spell; the wide one
// holds every name, and the conversion keeps it as UTF-8, as on other systems.
char *utf8_from_wide(const wchar_t *text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    auto *utf8 = static_cast<char *>(std::malloc(length > 0 ? length : 1));
    if (utf8 == nullptr) {
        std::exit(EXIT_FAILURE);
    }
    utf8[0] = '\0';
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, length, nullptr, nullptr);
    return utf8;
}

UINT console_code_page;

// The code page belongs to the console, which outlives the program: give back the one it had.
void restore_console_code_page() {
    SetConsoleOutputCP(console_code_page);
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    // A console shows the report's UTF-8 paths as they are; pipes and files get the bytes.
    if (_isatty(_fileno(stdout)) != 0) {
        console_code_page = GetConsoleOutputCP();
        if (console_code_page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8) != 0) {
            std::atexit(restore_console_code_page);
        }
    }
    return run_batch(argc, argc >= 2 ? utf8_from_wide(argv[1]) : nullptr);
}
#else
int main(int argc, char **argv) {
    return run_batch(argc, argc >= 2 ? argv[1] : nullptr);
}
#endif
