// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The comparisons of the entry in hand: an existing output's bytes with what the run writes,
// two moments, and a file with the table's sample files.

#include "entry_comparison.h"

#include "path_facts.h"
#include "table.h"

#include <cstdlib>
#include <cstring>

namespace {

// The existing file's bytes pass through this buffer, a piece at a time.
unsigned char held[std::size_t{64} * 1024];

// The table's sample files that exist, with their input paths.
struct table_sample_file {
    os_file_info info;
    char *path;
};
table_sample_file table_sample_files[table_size];
int table_sample_file_count;

} // namespace

bool same_moment(const os_time &one, const os_time &other) {
    return one.seconds == other.seconds && one.nanoseconds == other.nanoseconds;
}

bool later_moment(const os_time &one, const os_time &other) {
    return one.seconds > other.seconds ||
           (one.seconds == other.seconds && one.nanoseconds > other.nanoseconds);
}

long long count_bytes_held(int descriptor, long long offset, const unsigned char *data,
                           std::size_t size) {
    std::size_t same = 0;
    while (same < size) {
        const std::size_t left = size - same;
        const std::size_t want = left < sizeof held ? left : sizeof held;
        const long long got =
            os_read_input_at(descriptor, offset + static_cast<long long>(same), held, want);
        if (got < 0) {
            return -1;
        }
        const auto there = static_cast<std::size_t>(got);
        std::size_t equal = 0;
        if (std::memcmp(held, data + same, there) == 0) {
            equal = there;
        } else {
            while (held[equal] == data[same + equal]) {
                ++equal;
            }
        }
        same += equal;
        if (equal < want) {
            break;
        }
    }
    return static_cast<long long>(same);
}

void gather_table_sample_files(const char *input_folder, std::int32_t arg_count,
                               const char *first_arg) {
    const path_prefix inputs = input_prefix(input_folder, arg_count >= 2 ? first_arg : nullptr);
    table_sample_file_count = 0;
    for (int index = 0; index < table_size; ++index) {
        const table_entry entry = table_entry_at(index);
        table_sample_file &sample = table_sample_files[table_sample_file_count];
        std::size_t capacity = 0;
        sample.path = nullptr;
        form_entry_path(inputs, sample_name(entry.group, entry.item).text, ".sap", &sample.path,
                        &capacity);
        if (os_path_facts(sample.path, &sample.info)) {
            ++table_sample_file_count;
        } else {
            std::free(sample.path);
        }
    }
}

const char *table_sample_file_of(const os_file_info &file) {
    for (int i = 0; i < table_sample_file_count; ++i) {
        const os_file_info &sample = table_sample_files[i].info;
        if (sample.device == file.device && sample.file == file.file) {
            return table_sample_files[i].path;
        }
    }
    return nullptr;
}
