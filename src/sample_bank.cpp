// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The bank of the way back: the staged new files, their putting in place at the end of the
// walk, and what standard error says of it.

#include "sample_bank.h"

#include "messages.h"
#include "os.h"
#include "path_facts.h"
#include "shell_words.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct staged_entry {
    char *target;
    int slot;
    bool replacing;
    bool other_links;
};

bool replace_old;
staged_entry *entries;
std::size_t entry_count;
std::size_t entry_capacity;
int unchanged;
char *kept_names; // "V00s01 V00s02 ..."
std::size_t kept_names_capacity;
std::size_t kept_names_length;
std::uint64_t room_needed;

void free_entries() {
    for (std::size_t i = 0; i < entry_count; ++i) {
        std::free(entries[i].target);
    }
    entry_count = 0;
}

// The folder is synced once for a run of targets in it, so that the renames reach the disk.
void sync_folders() {
    const char *synced = nullptr;
    std::size_t synced_length = 0;
    for (std::size_t i = 0; i < entry_count; ++i) {
        const char *target = entries[i].target;
        const std::size_t length = holding_folder_length(target);
        if (synced != nullptr && length == synced_length &&
            std::strncmp(synced, target, length) == 0) {
            continue;
        }
        char *folder = format_text("%.*s", static_cast<int>(length), target);
        const int error = os_sync_folder(folder);
        if (error != 0) {
            print_message(message_level::warning, "batchwav: warning: %s: %s\n",
                          shown_name(*folder != '\0' ? folder : ".", shown_slot::first),
                          std::strerror(error));
        }
        std::free(folder);
        synced = target;
        synced_length = length;
    }
}

// Each staged file to its place; one that cannot be is removed, and said so.
void put_in_place(int *made_new, int *replaced, int *failed) {
    for (std::size_t i = 0; i < entry_count; ++i) {
        const staged_entry &entry = entries[i];
        errno = 0;
        if (os_put_staged_in_place(entry.slot, entry.target, replace_old) != 0) {
            const int error = errno != 0 ? errno : EIO;
            os_remove_staged(entry.slot);
            print_message(message_level::reason,
                          "batchwav: %s: %s; its new file was removed, and nothing put there\n",
                          shown_name(entry.target, shown_slot::first), std::strerror(error));
            ++*failed;
            continue;
        }
        ++*(entry.replacing ? replaced : made_new);
        if (entry.replacing && entry.other_links) {
            print_message(message_level::warning,
                          "batchwav: warning: %s: replaced; its other names (hard links) keep "
                          "the old sound\n",
                          shown_name(entry.target, shown_slot::first));
        }
    }
}

void say_written(int made_new, int replaced) {
    const int written = made_new + replaced + unchanged;
    if (written == 0) {
        print_message(message_level::reason, "batchwav: no sample file was written or replaced\n");
    } else {
        char parts[96] = "";
        std::size_t used = 0;
        const int counts[] = {made_new, replaced, unchanged};
        const char *words[] = {"new", "replaced", "unchanged"};
        for (int i = 0; i < 3; ++i) {
            if (counts[i] != 0) {
                used += static_cast<std::size_t>(std::snprintf(parts + used, sizeof parts - used,
                                                               "%s%d %s", used > 0 ? ", " : "",
                                                               counts[i], words[i]));
            }
        }
        print_message(message_level::reason, "batchwav: %d sample files written: %s\n", written,
                      parts);
    }
    if (kept_names_length > 0) {
        print_message(message_level::reason, "batchwav: kept as they were:%s\n", kept_names);
    }
}

} // namespace

void bank_begin(bool replace) {
    replace_old = replace;
    free_entries();
    unchanged = 0;
    kept_names_length = 0;
    room_needed = 0;
}

void bank_stage(const char *target, int slot, bool replacing, bool other_links) {
    if (entry_count == entry_capacity) {
        const std::size_t capacity = entry_capacity == 0 ? 160 : entry_capacity * 2;
        auto *grown =
            static_cast<staged_entry *>(std::realloc(entries, capacity * sizeof(staged_entry)));
        if (grown == nullptr) {
            out_of_memory();
        }
        entries = grown;
        entry_capacity = capacity;
    }
    entries[entry_count++] = {format_text("%s", target), slot, replacing, other_links};
}

void bank_unchanged() {
    ++unchanged;
}

void bank_failed(const char *name, bool kept) {
    if (!kept) {
        return;
    }
    const std::size_t length = std::strlen(name);
    reserve_bytes(&kept_names, &kept_names_capacity, kept_names_length + length + 2);
    kept_names[kept_names_length++] = ' ';
    std::memcpy(kept_names + kept_names_length, name, length + 1);
    kept_names_length += length;
}

void bank_count_room(std::uint64_t bytes) {
    room_needed += bytes;
}

// The summary is written before a signal held meanwhile acts, so that what it says is done.
bool bank_commit() {
    int made_new = 0;
    int replaced = 0;
    int failed = 0;
    os_hold_ending_signals();
    put_in_place(&made_new, &replaced, &failed);
    sync_folders();
    say_written(made_new, replaced);
    free_entries();
    os_release_ending_signals();
    return failed == 0;
}

void bank_abandon() {
    os_remove_all_staged();
    free_entries();
}

bool bank_say_room(const char *folder) {
    unsigned long long free_bytes = 0;
    const int error = os_free_space(folder != nullptr ? folder : "", &free_bytes);
    const char *shown = shown_name(folder != nullptr ? folder : ".", shown_slot::first);
    const auto needed = static_cast<unsigned long long>(room_needed);
    if (error != 0) {
        print_message(message_level::reason,
                      "batchwav: the new sample files need %llu bytes beside the old ones; how "
                      "much %s has is not known: %s\n",
                      needed, shown, std::strerror(error));
        return true;
    }
    const bool enough = free_bytes >= needed;
    print_message(message_level::reason,
                  "batchwav: the new sample files need %llu bytes beside the old ones; %s has "
                  "%llu bytes free%s\n",
                  needed, shown, free_bytes, enough ? "" : ", too few");
    return enough;
}
