// batchwav: converts the fixed table of 140 signed 8-bit sample files into WAV files in the
// working directory. The optional first argument's first token prefixes every input path.

#include "sample_conversion.h"

#include <cstdint>
#include <cstdlib>

namespace {

// One run of the table: a group and an inclusive, ascending range of its items.
struct conversion_run {
    std::int32_t group;
    std::int32_t first_item;
    std::int32_t last_item;
};

// Converted in exactly this order; in groups 3, 9 and 15 the three-digit items come first.
constexpr conversion_run conversion_list[] = {
    {0, 1, 4},     {0, 6, 8},      {1, 1, 3},  {2, 1, 9},  {3, 110, 110}, {3, 113, 113}, {3, 1, 7},
    {4, 1, 3},     {5, 1, 3},      {6, 1, 6},  {6, 8, 15}, {7, 1, 4},     {7, 6, 8},     {8, 1, 3},
    {9, 148, 148}, {9, 150, 152},  {9, 1, 3},  {10, 1, 9}, {11, 1, 9},    {12, 1, 3},    {13, 1, 3},
    {14, 1, 9},    {15, 154, 159}, {15, 1, 4}, {16, 1, 3}, {16, 5, 5},    {17, 1, 5},    {18, 1, 5},
    {19, 1, 3},    {90, 1, 3},     {91, 1, 3}, {92, 1, 3}, {93, 1, 3},    {94, 1, 3},
};

} // namespace

int main(int argc, char **argv) {
    // A conversion that fails ends the process itself with status 1.
    const char *first_arg = argc >= 2 ? argv[1] : nullptr;
    for (const conversion_run &run : conversion_list) {
        for (std::int32_t item = run.first_item; item <= run.last_item; ++item) {
            convert_sample(argc, first_arg, run.group, item);
        }
    }
    return EXIT_SUCCESS;
}
