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

// Said by the signal handler when an ending signal ends the walk of the way back: until the
// commit, nothing of the bank is in place.
constexpr const char *unwritten_line = "batchwav: no sample file was written or replaced\n";

void free_staged(sample_bank *bank) {
    for (std::size_t i = 0; i < bank->staged_count; ++i) {
        std::free(bank->staged[i].target);
        std::free(bank->staged[i].report_path);
    }
    bank->staged_count = 0;
}

// A name the system layer holds, copied before the call that frees it; null stays null.
char *copied(const char *name) {
    return name != nullptr ? format_text("%s", name) : nullptr;
}

// A file the run made that stays: named, with what it is, so that no leftover goes unsaid.
void say_left_behind(const char *path, const char *what, int error) {
    print_message(message_level::reason,
                  "batchwav: %s: %s, left behind: it could not be removed: %s\n",
                  shown_name(path, shown_slot::first), what, os_error_text(error));
}

// Removes a staged file that is not to be put in place: true when it is gone.
bool remove_staged(const staged_sample_file &entry) {
    char *path = copied(os_staged_path(entry.slot));
    const int error = os_remove_staged(entry.slot);
    if (error != 0 && path != nullptr) {
        say_left_behind(path, "a temporary file", error);
    }
    std::free(path);
    return error == 0;
}

// The folder is synced once for a run of targets in it, so that the renames reach the disk.
void sync_folders(const sample_bank &bank, const os_folder &outputs) {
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
        const int error = os_sync_folder(outputs, folder);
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

// Every staged file is in place: the old files kept meanwhile are removed. Returns whether
// nothing was left behind.
bool settle(sample_bank *bank) {
    bool clean = true;
    for (std::size_t i = 0; i < bank->staged_count; ++i) {
        staged_sample_file &entry = bank->staged[i];
        entry.in_place = true;
        const char *old = os_staged_old_path(entry.slot);
        char *left = copied(old != nullptr ? old : os_staged_path(entry.slot));
        errno = 0;
        if (os_settle_staged(entry.slot) != 0) {
            const int error = errno != 0 ? errno : EIO;
            char *what = old != nullptr
                             ? format_text("the old %s", entry.report_path)
                             : format_text("a second name of the new %s", entry.report_path);
            say_left_behind(left, what, error);
            std::free(what);
            clean = false;
        }
        std::free(left);
    }
    return clean;
}

// Puts back a file put in place before the one that failed; one that cannot be is said, with
// where its old file is. Returns whether it was put back.
bool put_back(staged_sample_file *entry) {
    char *kept = copied(os_staged_old_path(entry->slot));
    errno = 0;
    const bool back = os_put_back_staged(entry->slot, entry->target) == 0;
    const int error = errno != 0 ? errno : EIO;
    if (!back && kept != nullptr) {
        print_message(message_level::reason,
                      "batchwav: %s: holds its new sound, for its old one could not be put back "
                      "(%s): the old one is kept as %s\n",
                      shown_name(entry->report_path, shown_slot::first), os_error_text(error),
                      shown_name(kept, shown_slot::second));
    } else if (!back) {
        print_message(message_level::reason,
                      "batchwav: %s: holds its new sound, for it could not be taken away again "
                      "(%s); there was no file there before\n",
                      shown_name(entry->report_path, shown_slot::first), os_error_text(error));
    }
    entry->in_place = !back;
    std::free(kept);
    return back;
}

// The staged file `failed` could not be put in place (`error`): it and the rest are removed,
// and those before it put back, the last first, so that the bank is all old.
void roll_back(sample_bank *bank, std::size_t failed, int error, const os_folder &outputs) {
    const staged_sample_file &failing = bank->staged[failed];
    char *old = copied(os_staged_old_path(failing.slot));
    char *path = copied(os_staged_path(failing.slot));
    const int removal = os_remove_staged(failing.slot);
    const char *shown = shown_name(failing.report_path, shown_slot::first);
    // A second name of the old file that could not be removed again leaves the old file in its
    // place; one moved aside that could not be moved back does not.
    if (old != nullptr && os_status_of(outputs, failing.target).exists) {
        print_message(message_level::reason,
                      "batchwav: %s: %s; nothing was put there, and a second name of its old file "
                      "is left behind as %s\n",
                      shown, os_error_text(error), shown_name(old, shown_slot::second));
    } else if (old != nullptr) {
        print_message(message_level::reason,
                      "batchwav: %s: %s; nothing was put there, and its old file could not be put "
                      "back: it is kept as %s\n",
                      shown, os_error_text(error), shown_name(old, shown_slot::second));
    } else if (removal == 0) {
        print_message(message_level::reason,
                      "batchwav: %s: %s; its new file was removed, and nothing put there\n", shown,
                      os_error_text(error));
    } else {
        print_message(message_level::reason, "batchwav: %s: %s; nothing was put there\n", shown,
                      os_error_text(error));
    }
    if (removal != 0 && path != nullptr) {
        say_left_behind(path, "a temporary file", removal);
    }
    std::free(old);
    std::free(path);
    for (std::size_t i = failed + 1; i < bank->staged_count; ++i) {
        remove_staged(bank->staged[i]);
    }
    int not_back = 0;
    for (std::size_t i = failed; i-- > 0;) {
        not_back += put_back(&bank->staged[i]) ? 0 : 1;
    }
    if (not_back > 0) {
        print_message(message_level::reason,
                      "batchwav: the bank could not be put back whole: %d sample file%s hold%s "
                      "the new sound; every other sample file is as it was\n",
                      not_back, not_back == 1 ? "" : "s", not_back == 1 ? "s" : "");
    } else if (failed > 0) {
        print_message(message_level::reason,
                      "batchwav: %s put in place before it %s put back as %s\n",
                      failed == 1 ? "the sample file" : "the sample files",
                      failed == 1 ? "was" : "were", failed == 1 ? "it was" : "they were");
    }
}

// The report's "writing" line of each staged file, in walk order, ended as the commit left it.
void report_commit(const sample_bank &bank) {
    for (std::size_t i = 0; i < bank.staged_count; ++i) {
        const staged_sample_file &entry = bank.staged[i];
        if (entry.in_place) {
            print_report("writing %s ...done.\n", entry.report_path);
        } else {
            print_report("writing %s ...file write  errror %s\n", entry.report_path,
                         entry.report_path);
        }
    }
    flush_report();
}

// What the commit left in place, and the warning for a replaced file with other names.
void count_in_place(const sample_bank &bank, int *made_new, int *replaced,
                    bank_names *replaced_names) {
    for (std::size_t i = 0; i < bank.staged_count; ++i) {
        const staged_sample_file &entry = bank.staged[i];
        if (!entry.in_place) {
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
              format_text("%s", outcome.sample_path),
              outcome.staged_slot,
              outcome.replacing,
              outcome.other_links,
              false,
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

// A dry run's file that the run would write and keep (with -f, for one it refuses without):
// an unchanged one leaves no new file.
void take_room(sample_bank *bank, const conversion_outcome &outcome) {
    const sample_fate fate = outcome.sample;
    const bool kept_new =
        (outcome.done && (fate == sample_fate::made || fate == sample_fate::replaced)) ||
        fate == sample_fate::refused;
    if (!kept_new) {
        return;
    }
    if (bank->room_count == bank->room_capacity) {
        const std::size_t capacity = bank->room_capacity == 0 ? 160 : bank->room_capacity * 2;
        auto *grown = static_cast<std::uint64_t *>(
            std::realloc(bank->room_sizes, capacity * sizeof(std::uint64_t)));
        if (grown == nullptr) {
            out_of_memory();
        }
        bank->room_sizes = grown;
        bank->room_capacity = capacity;
    }
    bank->room_sizes[bank->room_count++] = outcome.room_needed;
}

// Every new file on the disk before the first is put in place, their writes under way together;
// when one fails, every one is removed, and said so. A signal meanwhile acts as in the walk.
bool sync_staged(sample_bank *bank) {
    for (std::size_t i = 0; i < bank->staged_count; ++i) {
        if (os_sync_staged(bank->staged[i].slot) != 0) {
            const int error = errno;
            print_message(message_level::reason,
                          "batchwav: %s: %s, as its new file went to the disk; no sample file "
                          "was put in place, and every new one was removed\n",
                          shown_name(bank->staged[i].report_path, shown_slot::first),
                          os_error_text(error));
            return false;
        }
    }
    return true;
}

} // namespace

sample_bank bank_begin(const run_settings &run) {
    sample_bank bank{};
    bank.replace_old = run.force;
    bank.dry_run = run.dry_run;
    if (run.back && !run.dry_run) {
        os_say_when_ended(unwritten_line);
    }
    return bank;
}

void bank_take(sample_bank *bank, const conversion_outcome &outcome) {
    if (!outcome.back) {
        return;
    }
    if (bank->dry_run) {
        take_room(bank, outcome);
    }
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

// Every staged file is put in place, or, when one cannot be, none: the signals are held from
// the first rename until the summary is written, so that what it says is done, and an
// ending signal meanwhile acts only then.
bool bank_commit(sample_bank *bank, const os_folder &outputs) {
    if (!sync_staged(bank)) {
        report_commit(*bank);
        bank_abandon(bank);
        say_written(*bank, 0, 0, bank_names{});
        return false;
    }
    os_hold_ending_signals();
    os_say_when_ended(nullptr);
    std::size_t placed = 0;
    int error = 0;
    while (placed < bank->staged_count) {
        const staged_sample_file &entry = bank->staged[placed];
        errno = 0;
        if (os_put_staged_in_place(entry.slot, entry.target, bank->replace_old) != 0) {
            error = errno != 0 ? errno : EIO;
            break;
        }
        ++placed;
    }
    bool whole = error == 0;
    if (whole) {
        whole = settle(bank);
    } else {
        roll_back(bank, placed, error, outputs);
    }
    sync_folders(*bank, outputs);
    report_commit(*bank);
    int made_new = 0;
    int replaced = 0;
    bank_names replaced_names{};
    count_in_place(*bank, &made_new, &replaced, &replaced_names);
    say_written(*bank, made_new, replaced, replaced_names);
    free_names(&replaced_names);
    free_staged(bank);
    os_release_ending_signals();
    return whole;
}

void bank_abandon(sample_bank *bank) {
    for (std::size_t i = 0; i < bank->staged_count; ++i) {
        remove_staged(bank->staged[i]);
    }
    free_staged(bank);
    os_say_when_ended(nullptr);
}

void bank_free(sample_bank *bank) {
    free_staged(bank);
    std::free(bank->staged);
    std::free(bank->kept_names);
    std::free(bank->room_sizes);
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

bool bank_say_room(const sample_bank &bank, const os_folder &outputs, const char *folder) {
    unsigned long long free_blocks = 0;
    unsigned long long block = 1;
    const int error = os_free_space(outputs, &free_blocks, &block);
    // cmd's users are told the folder's path, where a bare . would say little.
    char *current = folder == nullptr && explorer_sizes ? os_current_directory() : nullptr;
    const char *named = folder != nullptr ? folder : current != nullptr ? current : ".";
    const char *shown = shown_name(named, shown_slot::first);
    unsigned long long bytes = 0;
    unsigned long long blocks = 0;
    for (std::size_t i = 0; i < bank.room_count; ++i) {
        bytes += bank.room_sizes[i];
        blocks += bank.room_sizes[i] / block + (bank.room_sizes[i] % block != 0 ? 1 : 0);
    }
    char needed_size[24];
    char free_size[24];
    size_as_explorer_says(error != 0 ? bytes : blocks * block, needed_size);
    size_as_explorer_says(free_blocks * block, free_size);
    if (error != 0) {
        print_message(message_level::reason,
                      "batchwav: the new sample files need %llu bytes%s beside the old ones; how "
                      "much %s has is not known: %s\n",
                      bytes, needed_size, shown, os_error_text(error));
        std::free(current);
        return true;
    }
    const bool enough = free_blocks >= blocks;
    print_message(message_level::reason,
                  "batchwav: the new sample files need %llu blocks of %llu bytes%s beside the "
                  "old ones; %s has %llu blocks%s free%s\n",
                  blocks, block, needed_size, shown, free_blocks, free_size,
                  enough ? "" : ", too few");
    std::free(current);
    return enough;
}
