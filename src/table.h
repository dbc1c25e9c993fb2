// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The table of the 140 sample files: its entries in the order they are converted, the name of
// each, and the path of an entry's file, made from a prefix or a folder and an extension. Facts
// only, with no state: the conversion, the list and the command line's checks all ask here.
#ifndef BATCHWAV_TABLE_H
#define BATCHWAV_TABLE_H

#include "path_facts.h"

#include <cstddef>
#include <cstdint>

struct table_entry {
    std::int32_t group;
    std::int32_t item;
};
constexpr int table_size = 140;

// The entry at `index`, from 0 up to table_size - 1, in the order of conversion.
table_entry table_entry_at(int index);

// V<group:2 digits>s<item:2 digits>, or V<group:2 digits><item:3 digits> from item 100 up.
struct entry_name {
    char text[7];
};
entry_name sample_name(std::int32_t group, std::int32_t item);

// The path of the file of entry `name` with `extension` (".sap", ".wav"): the first
// place.length characters of place.text as they are for a prefix, or with a separator added
// when a folder taken whole lacks one, then the name and the extension. Made in *path, which
// is grown to fit; returns the length in front of the name.
std::size_t form_entry_path(const path_prefix &place, const char *name, const char *extension,
                            char **path, std::size_t *capacity);

#endif
