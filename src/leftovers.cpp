// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The leftovers of runs that ended: found by their names, taken from no holder, judged by what
// stands at the name they were for, and named with what each is and what became of it.

#include "leftovers.h"

#include "messages.h"
#include "os.h"
#include "path_facts.h"
#include "shell_words.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *marker = ".batchwav-";
constexpr const char *old_ending = "-old";

// What a leftover is, from its name and the file at the name it was for.
enum class leftover_kind {
    new_file,    // a new file never put in place: removed
    second_name, // a second name of the file in place: removed, nothing is lost
    moved_aside, // an old file moved aside, whose place is empty: put back
    old_sound,   // an old file whose place holds another (the new) file: kept, or -b -f's
};

// Where the name's own part ends, when it is one of the program's temporary names:
// NAME.batchwav-DIGITS-HEX8, with -old after it for an old file; 0 when it is none.
std::size_t base_length(const char *name, bool *old) {
    const char *found = nullptr;
    for (const char *next = std::strstr(name, marker); next != nullptr;
         next = std::strstr(next + 1, marker)) {
        found = next;
    }
    if (found == nullptr || found == name) {
        return 0;
    }
    const char *rest = found + std::strlen(marker);
    const char *digits = rest;
    while (*rest >= '0' && *rest <= '9') {
        ++rest;
    }
    if (rest == digits || *rest != '-') {
        return 0;
    }
    ++rest;
    for (int i = 0; i < 8; ++i, ++rest) {
        const bool hex = (*rest >= '0' && *rest <= '9') || (*rest >= 'a' && *rest <= 'f');
        if (!hex) {
            return 0;
        }
    }
    *old = std::strcmp(rest, old_ending) == 0;
    return *rest == '\0' || *old ? static_cast<std::size_t>(found - name) : 0;
}

char *path_in(const char *folder, const char *name) {
    const std::size_t length = std::strlen(folder);
    const bool separated = length == 0 || os_is_separator(folder[length - 1]);
    const char separator[2] = {os_separator_for(folder, length), '\0'};
    return format_text("%s%s%s", folder, separated ? "" : separator, name);
}

bool later(const os_time &one, const os_time &other) {
    return one.seconds > other.seconds ||
           (one.seconds == other.seconds && one.nanoseconds > other.nanoseconds);
}

// A new file is written during its run, after the old file it was to replace last changed: a
// file at a staged name that is older than the one in place is the old file, swapped out of
// its place by a commit that the end of its run cut short.
leftover_kind judge(const os_folder &folder, const os_file_info &left, bool old, bool page,
                    const char *target) {
    os_file_info placed{};
    const bool there = os_path_facts(folder, target, &placed);
    const bool same = there && placed.device == left.device && placed.file == left.file;
    if (same) {
        return leftover_kind::second_name;
    }
    if (old) {
        return there || os_status_of(folder, target).exists ? leftover_kind::old_sound
                                                            : leftover_kind::moved_aside;
    }
    return page || !there || later(left.modified, placed.modified) ? leftover_kind::new_file
                                                                   : leftover_kind::old_sound;
}

// What the leftover is, in words, for its line.
char *described(leftover_kind kind, bool page, const char *target) {
    const char *shown = shown_name(target, shown_slot::second);
    switch (kind) {
    case leftover_kind::new_file:
        return format_text("a new %s that a batchwav run left when it ended before putting it "
                           "in place",
                           page ? "sheet" : "sample file");
    case leftover_kind::second_name:
        return format_text("a second name of %s that a batchwav run left when it ended", shown);
    case leftover_kind::moved_aside:
        return format_text("the old %s, which a batchwav run moved aside and left when it ended",
                           shown);
    case leftover_kind::old_sound:
        break;
    }
    return format_text("the old %s, which a batchwav run kept when it ended while putting the "
                       "bank in place: %s holds that run's new sound, and the bank may be mixed",
                       shown, shown);
}

void keep_old_copy(leftover_sweep *sweep, const char *path, const char *target) {
    if (sweep->count == sweep->capacity) {
        const std::size_t capacity = sweep->capacity == 0 ? 16 : sweep->capacity * 2;
        auto *paths =
            static_cast<char **>(std::realloc(sweep->old_copies, capacity * sizeof(char *)));
        if (paths != nullptr) {
            sweep->old_copies = paths;
        }
        auto *targets =
            static_cast<char **>(std::realloc(sweep->old_targets, capacity * sizeof(char *)));
        if (paths == nullptr || targets == nullptr) {
            out_of_memory();
        }
        sweep->old_targets = targets;
        sweep->capacity = capacity;
    }
    sweep->old_copies[sweep->count] = format_text("%s", path);
    sweep->old_targets[sweep->count] = format_text("%s", target);
    ++sweep->count;
}

void say(const char *path, const char *what, const char *fate) {
    print_message(message_level::reason, "batchwav: %s: %s; %s\n",
                  shown_name(path, shown_slot::first), what, fate);
}

void say_failed(const char *path, const char *what, const char *doing, int error) {
    print_message(message_level::reason, "batchwav: %s: %s; it could not be %s: %s\n",
                  shown_name(path, shown_slot::first), what, doing, os_error_text(error));
}

// What becomes of one leftover, held meanwhile.
void settle_leftover(leftover_sweep *sweep, const run_settings &run, int taken, const char *path,
                     leftover_kind kind, bool page, const char *target) {
    char *what = described(kind, page, target);
    const bool restore = kind == leftover_kind::moved_aside;
    if (run.dry_run) {
        os_release_leftover(taken);
        say(path, what,
            restore ? "a run without -n (--dry-run) puts it back"
            : kind == leftover_kind::old_sound
                ? "it is left as it is (-b -f, which replaces the bank whole, "
                  "removes it)"
                : "a run without -n (--dry-run) removes it");
    } else if (kind == leftover_kind::old_sound && sweep->replaces_bank) {
        os_release_leftover(taken);
        keep_old_copy(sweep, path, target);
        say(path, what, "it is removed once this run has put the whole bank in place");
    } else if (kind == leftover_kind::old_sound) {
        os_release_leftover(taken);
        say(path, what, "it is left as it is (-b -f, which replaces the bank whole, removes it)");
    } else {
        const int error = restore ? os_restore_leftover(sweep->outputs, taken, path, target)
                                  : os_remove_leftover(sweep->outputs, taken, path);
        if (error == 0) {
            say(path, what, restore ? "put back" : "removed");
        } else {
            say_failed(path, what, restore ? "put back" : "removed", error);
        }
    }
    std::free(what);
}

void look_at(leftover_sweep *sweep, const run_settings &run, const char *folder, const char *name,
             const char *page_name) {
    bool old = false;
    const std::size_t base = base_length(name, &old);
    if (base == 0) {
        return;
    }
    char *path = path_in(folder, name);
    os_file_info info{};
    errno = 0;
    const int taken = os_take_leftover(sweep->outputs, path, &info);
    // A file a run still going holds is its own; one gone since is no one's concern.
    if (taken < 0 && errno != EBUSY && errno != ENOENT) {
        print_message(message_level::reason,
                      "batchwav: %s: at a temporary name of batchwav's, left as it is: whether "
                      "the run that made it has ended cannot be told (%s)\n",
                      shown_name(path, shown_slot::first), os_error_text(errno));
    }
    if (taken >= 0) {
        char *base_name = format_text("%.*s", static_cast<int>(base), name);
        char *target = path_in(folder, base_name);
        const bool page = !old && page_name != nullptr && std::strcmp(base_name, page_name) == 0;
        const leftover_kind kind = judge(sweep->outputs, info, old, page, target);
        settle_leftover(sweep, run, taken, path, kind, page, target);
        std::free(target);
        std::free(base_name);
    }
    std::free(path);
}

int by_name(const void *one, const void *other) {
    return std::strcmp(*static_cast<char *const *>(one), *static_cast<char *const *>(other));
}

// The folder's names in order, so that the lines come in the same order on every system.
void sweep_folder(leftover_sweep *sweep, const run_settings &run, const char *folder,
                  const char *page_name) {
    std::size_t count = 0;
    char **names = os_folder_names(sweep->outputs, folder, &count);
    if (count > 1) {
        std::qsort(names, count, sizeof *names, by_name);
    }
    for (std::size_t i = 0; i < count; ++i) {
        look_at(sweep, run, folder, names[i], page_name);
    }
    os_free_names(names, count);
}

// Whether two of the folders are one as given, a separator at the end or not ("out", "out/"),
// so that a folder is swept once and each of its leftovers named once.
bool same_folder(const char *one, const char *other) {
    std::size_t one_length = std::strlen(one);
    std::size_t other_length = std::strlen(other);
    while (one_length > 1 && os_is_separator(one[one_length - 1])) {
        --one_length;
    }
    while (other_length > 1 && os_is_separator(other[other_length - 1])) {
        --other_length;
    }
    return one_length == other_length && std::strncmp(one, other, one_length) == 0;
}

} // namespace

leftover_sweep sweep_leftovers(const run_settings &run, const char *page_path) {
    leftover_sweep sweep{};
    sweep.outputs = run.outputs;
    sweep.replaces_bank = run.back && run.force && !run.dry_run;
    const path_prefix &inputs = run.inputs;
    char *folders[3] = {
        format_text("%s", run.output_dir != nullptr ? run.output_dir : ""),
        format_text("%.*s",
                    static_cast<int>(inputs.input_dir
                                         ? inputs.length
                                         : directory_part_length(inputs.text, inputs.length)),
                    inputs.text),
        page_path != nullptr ? format_text("%.*s",
                                           static_cast<int>(directory_part_length(
                                               page_path, std::strlen(page_path))),
                                           page_path)
                             : nullptr,
    };
    const char *page_name =
        page_path != nullptr ? page_path + directory_part_length(page_path, std::strlen(page_path))
                             : nullptr;
    for (int i = 0; i < 3; ++i) {
        bool seen = folders[i] == nullptr;
        for (int j = 0; j < i && !seen; ++j) {
            seen = folders[j] != nullptr && same_folder(folders[i], folders[j]);
        }
        if (!seen) {
            sweep_folder(&sweep, run, folders[i], page_name);
        }
    }
    for (char *folder : folders) {
        std::free(folder);
    }
    return sweep;
}

void end_sweep(leftover_sweep *sweep, bool bank_whole) {
    for (std::size_t i = 0; i < sweep->count; ++i) {
        const char *path = sweep->old_copies[i];
        char *what = format_text("the old %s, which a batchwav run that ended kept",
                                 shown_name(sweep->old_targets[i], shown_slot::second));
        os_file_info info{};
        errno = 0;
        const int taken = bank_whole ? os_take_leftover(sweep->outputs, path, &info) : -1;
        const int error = taken >= 0 ? os_remove_leftover(sweep->outputs, taken, path) : errno;
        if (!bank_whole) {
            say(path, what, "left as it is, as this run did not replace the bank whole");
        } else if (error == 0) {
            say(path, what, "removed, as this run has put the whole bank in place");
        } else if (error != ENOENT) {
            say_failed(path, what, "removed", error);
        }
        std::free(what);
        std::free(sweep->old_copies[i]);
        std::free(sweep->old_targets[i]);
    }
    std::free(sweep->old_copies);
    std::free(sweep->old_targets);
    *sweep = {};
}
