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

#ifdef _WIN32
constexpr bool explorer_sizes = true;
#else
constexpr bool explorer_sizes = false;
#endif

namespace {

// On Windows a size of a kilobyte or more, in parentheses after its bytes, as Explorer shows
// it: three digits in the smallest unit of 1024 that keeps it under 1000, the rest cut off
// (" (73.4 GB)"); else, and everywhere else, empty.
void size_as_explorer_says(unsigned long long bytes, char (&text)[24]) {
    static const char *const units[] = {"KB", "MB", "GB", "TB", "PB"};
    text[0] = '\0';
    unsigned long long unit = 1024;
    for (std::size_t i = 0; explorer_sizes && bytes >= 1024 && i < 5; ++i, unit *= 1024) {
        const unsigned long long whole = bytes / unit;
        if (whole >= 1000 && i < 4) {
            continue;
        }
        // Hundredths, cut off: the rest is below a PB, so a hundred times it fits.
        const unsigned long long hundredths = whole * 100 + bytes % unit * 100 / unit;
        if (whole >= 100) {
            std::snprintf(text, sizeof text, " (%llu %s)", whole, units[i]);
        } else if (whole >= 10) {
            std::snprintf(text, sizeof text, " (%llu.%llu %s)", whole, hundredths / 10 % 10,
                          units[i]);
        } else {
            std::snprintf(text, sizeof text, " (%llu.%02llu %s)", whole, hundredths % 100,
                          units[i]);
        }
        return;
    }
}

void free_staged(sample_bank *bank) {
    for (std::size_t i = 0; i < bank->staged_count; ++i) {
        std::free(bank->staged[i].target);
    }
    bank->staged_count = 0;
}

// The folder is synced once for a run of targets in it, so that the renames reach the disk.
void sync_folders(const sample_bank &bank) {
    const char *synced = nullptr;
    std::size_t synced_length = 0;
    for (std::size_t i = 0; i < bank.staged_count; ++i) {
        const char *target = bank.staged[i].target;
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
                          os_error_text(error));
        }
        std::free(folder);
        synced = target;
        synced_length = length;
    }
}

void add_name(bank_names *names, const char *name) {
    reserve_bytes(&names->text, &names->capacity, names->length + 8);
    std::snprintf(names->text + names->length, 8, " %.6s", name);
    names->length += 7;
    ++names->count;
}

void free_names(bank_names *names) {
    std::free(names->text);
    *names = {};
}

// The names under `heading`, ten a line, as the batch lists the files that failed; none when
// they are all of the `written` files, which the line of counts says already.
void say_names(const char *heading, const bank_names &names, int written) {
    if (names.count == 0 || names.count == written) {
        return;
    }
    print_message(message_level::reason, "batchwav: %s:\n", heading);
    for (int first = 0; first < names.count; first += 10) {
        const int count = names.count - first < 10 ? names.count - first : 10;
        print_message(message_level::reason, "batchwav:  %.*s\n", count * 7,
                      names.text + static_cast<std::size_t>(first) * 7);
    }
}

// "1 new, 2 replaced, 137 unchanged", leaving out what is none.
void format_counts(char (&parts)[96], int made_new, int replaced, int unchanged) {
    std::size_t used = 0;
    parts[0] = '\0';
    const int counts[] = {made_new, replaced, unchanged};
    const char *words[] = {"new", "replaced", "unchanged"};
    for (int i = 0; i < 3; ++i) {
        if (counts[i] != 0) {
            used +=
                static_cast<std::size_t>(std::snprintf(parts + used, sizeof parts - used, "%s%d %s",
                                                       used > 0 ? ", " : "", counts[i], words[i]));
        }
    }
}

// Each staged file to its place; one that cannot be is removed, and said so.
void put_in_place(const sample_bank &bank, int *made_new, int *replaced, int *failed,
                  bank_names *replaced_names) {
    for (std::size_t i = 0; i < bank.staged_count; ++i) {
        const staged_sample_file &entry = bank.staged[i];
        errno = 0;
        if (os_put_staged_in_place(entry.slot, entry.target, bank.replace_old) != 0) {
            const int error = errno != 0 ? errno : EIO;
            os_remove_staged(entry.slot);
            print_message(message_level::reason,
                          "batchwav: %s: %s; its new file was removed, and nothing put there\n",
                          shown_name(entry.target, shown_slot::first), os_error_text(error));
            ++*failed;
            continue;
        }
        ++*(entry.replacing ? replaced : made_new);
        if (entry.replacing) {
            add_name(replaced_names, entry.name);
        }
        if (entry.replacing && entry.other_links) {
            print_message(message_level::warning,
                          "batchwav: warning: %s: replaced; its other names (hard links) keep "
                          "the old sound\n",
                          shown_name(entry.target, shown_slot::first));
        }
    }
}

void say_written(const sample_bank &bank, int made_new, int replaced,
                 const bank_names &replaced_names) {
    const int written = made_new + replaced + bank.unchanged;
    if (written == 0) {
        print_message(message_level::reason, "batchwav: no sample file was written or replaced\n");
    } else {
        char parts[96];
        format_counts(parts, made_new, replaced, bank.unchanged);
        print_message(message_level::reason, "batchwav: %d sample files written: %s\n", written,
                      parts);
    }
    say_names("replaced", replaced_names, written);
    if (bank.kept_names_length > 0) {
        print_message(message_level::reason, "batchwav: kept as they were:%s\n", bank.kept_names);
    }
}

void stage(sample_bank *bank, const conversion_outcome &outcome) {
    if (bank->staged_count == bank->staged_capacity) {
        const std::size_t capacity = bank->staged_capacity == 0 ? 160 : bank->staged_capacity * 2;
        auto *grown = static_cast<staged_sample_file *>(
            std::realloc(bank->staged, capacity * sizeof(staged_sample_file)));
        if (grown == nullptr) {
            out_of_memory();
        }
        bank->staged = grown;
        bank->staged_capacity = capacity;
    }
    staged_sample_file &staged = bank->staged[bank->staged_count++];
    staged = {format_text("%s", outcome.staged_target),
              outcome.staged_slot,
              outcome.replacing,
              outcome.other_links,
              {}};
    std::snprintf(staged.name, sizeof staged.name, "%s", outcome.name);
}

void keep_name(sample_bank *bank, const char *name) {
    const std::size_t length = std::strlen(name);
    reserve_bytes(&bank->kept_names, &bank->kept_names_capacity,
                  bank->kept_names_length + length + 2);
    bank->kept_names[bank->kept_names_length++] = ' ';
    std::memcpy(bank->kept_names + bank->kept_names_length, name, length + 1);
    bank->kept_names_length += length;
}

} // namespace

sample_bank bank_begin(const run_settings &run) {
    sample_bank bank{};
    bank.replace_old = run.force;
    bank.dry_run = run.dry_run;
    return bank;
}

void bank_take(sample_bank *bank, const conversion_outcome &outcome) {
    if (!outcome.back) {
        return;
    }
    bank->room_needed += outcome.room_needed;
    if (outcome.staged_slot >= 0) {
        stage(bank, outcome);
    }
    bank->unchanged += outcome.unchanged ? 1 : 0;
    if (!outcome.done && outcome.kept) {
        keep_name(bank, outcome.name);
    }
    if (!bank->dry_run) {
        return;
    }
    if (outcome.sample == sample_fate::made && outcome.done) {
        add_name(&bank->would_make, outcome.name);
    } else if (outcome.sample == sample_fate::replaced && outcome.done) {
        add_name(&bank->would_replace, outcome.name);
    } else if (outcome.sample == sample_fate::refused) {
        add_name(&bank->refused, outcome.name);
    }
}

// The summary is written before a signal held meanwhile acts, so that what it says is done.
bool bank_commit(sample_bank *bank) {
    int made_new = 0;
    int replaced = 0;
    int failed = 0;
    bank_names replaced_names{};
    os_hold_ending_signals();
    put_in_place(*bank, &made_new, &replaced, &failed, &replaced_names);
    sync_folders(*bank);
    say_written(*bank, made_new, replaced, replaced_names);
    free_names(&replaced_names);
    free_staged(bank);
    os_release_ending_signals();
    return failed == 0;
}

void bank_abandon(sample_bank *bank) {
    os_remove_all_staged();
    free_staged(bank);
}

void bank_free(sample_bank *bank) {
    free_staged(bank);
    std::free(bank->staged);
    std::free(bank->kept_names);
    free_names(&bank->would_make);
    free_names(&bank->would_replace);
    free_names(&bank->refused);
    *bank = {};
}

void bank_say_would_write(const sample_bank &bank) {
    const int written = bank.would_make.count + bank.would_replace.count + bank.unchanged;
    if (written == 0) {
        print_message(message_level::reason,
                      "batchwav: no sample file would be written or replaced\n");
    } else {
        char parts[96];
        format_counts(parts, bank.would_make.count, bank.would_replace.count, bank.unchanged);
        print_message(message_level::reason, "batchwav: %d sample files would be written: %s\n",
                      written, parts);
    }
    say_names("new", bank.would_make, written);
    say_names("replaced", bank.would_replace, written);
    say_names("refused without -f (--force), which would replace them", bank.refused, 0);
}

bool bank_say_room(const sample_bank &bank, const char *folder) {
    unsigned long long free_bytes = 0;
    const int error = os_free_space(folder != nullptr ? folder : "", &free_bytes);
    // cmd's users are told the folder's path, where a bare . would say little.
    char *current = folder == nullptr && explorer_sizes ? os_current_directory() : nullptr;
    const char *named = folder != nullptr ? folder : current != nullptr ? current : ".";
    const char *shown = shown_name(named, shown_slot::first);
    const auto needed = static_cast<unsigned long long>(bank.room_needed);
    char needed_size[24];
    char free_size[24];
    size_as_explorer_says(needed, needed_size);
    size_as_explorer_says(free_bytes, free_size);
    if (error != 0) {
        print_message(message_level::reason,
                      "batchwav: the new sample files need %llu bytes%s beside the old ones; how "
                      "much %s has is not known: %s\n",
                      needed, needed_size, shown, os_error_text(error));
        std::free(current);
        return true;
    }
    const bool enough = free_bytes >= needed;
    print_message(message_level::reason,
                  "batchwav: the new sample files need %llu bytes%s beside the old ones; %s has "
                  "%llu bytes%s free%s\n",
                  needed, needed_size, shown, free_bytes, free_size, enough ? "" : ", too few");
    std::free(current);
    return enough;
}
