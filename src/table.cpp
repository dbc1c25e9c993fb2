// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The table, written as runs of items of a group, and the one rule of its names and paths.

#include "table.h"

#include "messages.h"
#include "os.h"

#include <array>
#include <cstring>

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
static_assert(count_entries() == table_size, "the table holds 140 sample files");

// The runs laid out entry by entry, once, when the program is compiled.
constexpr std::array<table_entry, table_size> laid_out() {
    std::array<table_entry, table_size> entries{};
    std::size_t next = 0;
    for (const conversion_run &run : conversion_list) {
        for (std::int32_t item = run.first_item; item <= run.last_item; ++item) {
            entries[next++] = {run.group, item};
        }
    }
    return entries;
}
constexpr std::array<table_entry, table_size> entries = laid_out();

char decimal_digit(std::int32_t value) {
    return static_cast<char>('0' + value % 10);
}

} // namespace

table_entry table_entry_at(int index) {
    return entries[static_cast<std::size_t>(index)];
}

entry_name sample_name(std::int32_t group, std::int32_t item) {
    return {{'V', decimal_digit(group / 10), decimal_digit(group),
             item < 100 ? 's' : decimal_digit(item / 100), decimal_digit(item / 10),
             decimal_digit(item), '\0'}};
}

std::size_t form_entry_path(const path_prefix &place, const char *name, const char *extension,
                            char **path, std::size_t *capacity) {
    std::size_t length = place.length;
    const bool separated =
        length == 0 || !place.input_dir || os_is_separator(place.text[length - 1]);
    const std::size_t name_length = std::strlen(name);
    const std::size_t extension_length = std::strlen(extension);
    reserve_bytes(path, capacity, length + 1 + name_length + extension_length + 1);
    std::memcpy(*path, place.text, length);
    if (!separated) {
        (*path)[length] = os_separator_for(place.text, length);
        ++length;
    }
    std::memcpy(*path + length, name, name_length);
    std::memcpy(*path + length + name_length, extension, extension_length + 1);
    return length;
}
