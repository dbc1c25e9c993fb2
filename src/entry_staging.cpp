// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The way back's new sample file beside the file it is to take the place of, until it is
// staged in the bank or removed.

#include "entry_staging.h"

#include "messages.h"
#include "sample_bank.h"
#include "shell_words.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The entry in hand's new file. Only the memory behind the paths is kept from one entry to
// the next.
const char *output;      // the path the user asked for
char *new_path;          // the new file, beside the file it is to take the place of
char *target_path;       // where a link at the output path ends; null: the output path itself
os_file_status old;      // what the new file is to replace
int old_descriptor = -1; // the old file, read to tell whether the new one differs
bool same_so_far;        // every byte written so far is the old file's
long long compared;      // how many bytes of the old file were compared

const char *target() {
    return target_path != nullptr ? target_path : output;
}

} // namespace

const char *begin_staging(const char *output_path, bool follow_link) {
    output = output_path;
    std::free(target_path);
    target_path = follow_link && os_is_link(output_path) ? os_final_target(output_path) : nullptr;
    old = os_status_of(target());
    compared = 0;
    same_so_far = false;
    return target();
}

const os_file_status &staging_old() {
    return old;
}

bool staging_replaces() {
    return old.exists;
}

int open_staged_file(const os_file_info *input) {
    if (old.regular) {
        bool not_regular = false;
        os_file_info info{};
        old_descriptor = os_open_input(target(), &not_regular, &info);
        same_so_far = old_descriptor >= 0;
    }
    bool is_input = false;
    int descriptor = -1;
    for (int attempt = 0; attempt < 16 && descriptor < 0; ++attempt) {
        std::free(new_path);
        new_path = format_text("%s.batchwav-%lu-%08lx", target(), os_process_number(),
                               os_random_number() & 0xffffffffUL);
        errno = 0;
        descriptor =
            os_open_output(new_path, discard_lines_for(shown_name(new_path, shown_slot::first)),
                           os_output_mode::new_file, input, &is_input);
        if (descriptor < 0 && errno != EEXIST) {
            break;
        }
    }
    return descriptor;
}

const char *staged_file_path() {
    return new_path;
}

int take_old_mode_and_owner(int descriptor) {
    return old.exists ? os_take_mode_and_owner(descriptor, old) : 0;
}

// Compares what was just written with the same bytes of the old file, a piece at a time; the
// first difference, or an old file that ends first or cannot be read, ends the comparing.
void compare_staged_bytes(const unsigned char *data, std::size_t size) {
    static unsigned char piece[64 * 1024];
    while (size > 0 && same_so_far) {
        const std::size_t want = size < sizeof piece ? size : sizeof piece;
        const long long got = os_read_input_at(old_descriptor, compared, piece, want);
        same_so_far = got == static_cast<long long>(want) && std::memcmp(piece, data, want) == 0;
        compared += static_cast<long long>(want);
        data += want;
        size -= want;
    }
}

// The new file is put in place at the end of the walk, or, holding the old one's bytes
// exactly, not at all: the old file stays as it is, its times and links with it.
int close_staged_file(int descriptor) {
    const bool unchanged = same_so_far && compared == old.size;
    close_old_file();
    errno = 0;
    if (unchanged) {
        if (os_close_output_unneeded(descriptor) != 0) {
            return -1;
        }
        bank_unchanged();
        return 0;
    }
    // Synced whatever a stat said of an old file: one may have come since.
    const int slot = os_close_output_staged(descriptor, true);
    if (slot < 0) {
        return -1;
    }
    bank_stage(target(), slot, old.exists, old.exists && old.links > 1);
    return 0;
}

void close_old_file() {
    if (old_descriptor >= 0) {
        os_close_file(old_descriptor);
        old_descriptor = -1;
    }
}
