// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// POSIX side of the system layer: the staged files, new and complete beside the files they are
// to replace, and their putting in place, and a folder's sync (the facts of a file that its
// replacement keeps, the room in a folder and a random number are os_unix_facts.cpp's).

#include "os.h"
#include "os_unix_parts.h"
#include "os_unix_retry.h"
#include "os_unix_watch.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How a slot's file was put in place, so that it can be undone until the commit is settled.
enum class placing : int {
    staged,    // not yet: the new file waits at its own name
    exchanged, // swapped with the old file, which now has the staged name
    linked,    // the old file given a name of its own (a hard link), then replaced
    moved,     // the old file moved to a name of its own (no hard links there), then replaced
    made_new,  // nothing was there: the new file took the name, never replacing
};

// A fixed table, so that the signal handler finds every staged file without a call that is
// unsafe there: a slot is filled before it is marked used, and marked unused before its path
// is freed. The handler removes only what is still the new file at the staged name, so that
// an old file swapped there is never its to remove (the commit holds the signals anyway).
struct staged_file {
    volatile std::sig_atomic_t used;
    placing placed;
    char *path;
    os_folder folder; // where its file was opened, and its target is
    at_name place;    // where `path` is there, for the handler
    dev_t device;
    ino_t inode;
    char *old_path; // where the old file is kept once put in place; null when none
    bool name_left; // made_new: the staged name could not be removed after the link
    bool held;      // still open at `descriptor`, to be synced by os_sync_staged
    int descriptor;
    int write_back_error; // why its write-back could not be started, said by os_sync_staged
    int holder;     // the new file's shared lock, which tells a later run that this one goes on
    int old_holder; // the old file's, while it is kept under a name of its own; -1 when none
};
staged_file staged[os_staged_capacity];

bool is_new_file_at(const staged_file &slot, at_name place) {
    struct stat named {};
    return retried([&] {
               return fstatat(place.folder, place.name, &named, AT_SYMLINK_NOFOLLOW);
           }) == 0 &&
           S_ISREG(named.st_mode) && named.st_dev == slot.device && named.st_ino == slot.inode;
}

bool is_new_file(const staged_file &slot, const char *path) {
    return is_new_file_at(slot, name_in(slot.folder, path));
}

// Removes the file at the slot's path while it is still the one staged. Async-signal-safe.
void remove_slot(staged_file &slot) {
    const at_name place = slot.place;
    if (is_new_file_at(slot, place)) {
        retried([&] { return unlinkat(place.folder, place.name, 0); });
    }
}

void free_slot(staged_file &slot) {
    slot.used = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (slot.held) {
        close(slot.descriptor); // a file removed, or put in place without its wait: nothing to lose
    }
    if (slot.holder >= 0) {
        close(slot.holder);
    }
    if (slot.old_holder >= 0) {
        close(slot.old_holder);
    }
    if (slot.old_path != slot.path) {
        std::free(slot.old_path);
    }
    std::free(slot.path);
    slot = {};
}

int free_slot_index() {
    for (int i = 0; i < os_staged_capacity; ++i) {
        if (staged[i].used == 0) {
            return i;
        }
    }
    return -1;
}

// 0, or the errno of a removal that failed; a name already gone is no failure.
int unlink_name(const os_folder &folder, const char *path) {
    return unlink_in(folder, path) == 0 || errno == ENOENT ? 0 : errno;
}

} // namespace

int rename_without_replacing(const os_folder &folder, const char *from, const char *onto,
                             int *from_left) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    const at_name source = name_in(folder, from);
    const at_name target = name_in(folder, onto);
    if (retried([&] {
            return renameat2(source.folder, source.name, target.folder, target.name,
                             RENAME_NOREPLACE);
        }) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return -1;
    }
#endif
    if (from_left != nullptr) {
        if (link_in(folder, from, onto) == 0) {
            *from_left = unlink_name(folder, from);
            return 0;
        }
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) {
            return -1;
        }
    }
    // Where the system can neither refuse it in the rename nor link, no file may be there just
    // before.
    struct stat named {};
    const at_name there = name_in(folder, onto);
    if (retried([&] { return fstatat(there.folder, there.name, &named, AT_SYMLINK_NOFOLLOW); }) ==
        0) {
        errno = EEXIST;
        return -1;
    }
    return errno != ENOENT ? -1 : rename_in(folder, from, onto);
}

namespace {

// Puts the slot's file at `target` without ever replacing a file there: a second name made,
// then the first removed (one that cannot be is removed again when the commit is settled). On
// a file system without hard links, a rename that refuses to replace.
int put_new(staged_file &file, const char *target) {
    const bool linked = link_in(file.folder, file.path, target) == 0;
    const bool no_links = !linked && (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK);
    if (!linked &&
        (!no_links || rename_without_replacing(file.folder, file.path, target, nullptr) != 0)) {
        return -1;
    }
    file.name_left = linked && unlink_name(file.folder, file.path) != 0;
    file.placed = placing::made_new;
    return 0;
}

// A name of its own beside `target` for its old file, made by `keep` (a link or a move to it),
// tried again under another name when one is taken: the name, allocated, or null with errno
// set. It ends in -old, so that it is never a staged file's, even should the random part
// repeat.
template <typename Keep> char *keep_old_file(const char *target, Keep keep) {
    const std::size_t size = std::strlen(target) + 48;
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto *name = static_cast<char *>(std::malloc(size));
        if (name == nullptr) {
            errno = ENOMEM;
            return nullptr;
        }
        std::snprintf(name, size, "%s.batchwav-%lu-%08lx-old", target, os_process_number(),
                      os_random_number() & 0xffffffffUL);
        if (keep(name) == 0) {
            return name;
        }
        const int error = errno;
        std::free(name);
        errno = error;
        if (error != EEXIST) {
            return nullptr;
        }
    }
    return nullptr;
}

// The old file kept under a name of its own, then replaced by the new one; when the rename
// fails, the old file is given back its place. A move aside that cannot be undone leaves the
// old file's name in the slot, so that it is said.
int replace_keeping_old(staged_file &file, const char *target) {
    placing placed = placing::linked;
    char *kept =
        keep_old_file(target, [&](const char *name) { return link_in(file.folder, target, name); });
    if (kept == nullptr && (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK)) {
        placed = placing::moved;
        kept = keep_old_file(target, [&](const char *kept) {
            return rename_without_replacing(file.folder, target, kept, nullptr);
        });
    }
    // Nothing there to keep, whether the link or the move found that out: a new file.
    if (kept == nullptr && errno == ENOENT) {
        return put_new(file, target);
    }
    if (kept == nullptr) {
        return -1;
    }
    if (rename_in(file.folder, file.path, target) == 0) {
        file.old_path = kept;
        file.placed = placed;
        return 0;
    }
    const int error = errno;
    const bool undone = placed == placing::linked
                            ? unlink_name(file.folder, kept) == 0
                            : rename_without_replacing(file.folder, kept, target, nullptr) == 0;
    if (undone) {
        std::free(kept);
    } else {
        file.old_path = kept;
    }
    errno = error;
    return -1;
}

// A staged file stays open for the commit's wait while the descriptors allow: open hands out
// the lowest number free, and one within 32 of the limit would leave the rest of the walk few.
bool may_hold(int descriptor) {
    struct rlimit limit {};
    return getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
           (limit.rlim_cur == RLIM_INFINITY ||
            static_cast<rlim_t>(descriptor) + 32 < limit.rlim_cur);
}

// Starts writing the file back to the disk, as dpkg does, so that by the commit's waits the
// writes of all the files are under way together: 0, or the errno, which fails the commit. A
// system without the call (ENOSYS) leaves it all to the wait.
int start_write_back(int descriptor) {
#if defined(__linux__)
    if (retried([&] { return sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE); }) != 0) {
        return errno == ENOSYS ? 0 : errno;
    }
#endif
    static_cast<void>(descriptor);
    return 0;
}

} // namespace

void remove_staged_files() {
    for (auto &slot : staged) {
        if (slot.used != 0) {
            slot.used = 0;
            remove_slot(slot);
        }
    }
}

int os_close_output_staged(int output, bool sync) {
    const int index = free_slot_index();
    struct stat opened {};
    char *path = index < 0 ? nullptr : strdup(watched_output_path());
    const bool hold = sync && may_hold(output);
    const int write_back_error = hold ? start_write_back(output) : 0;
    if (path == nullptr || retried([&] { return fstat(output, &opened); }) != 0 ||
        (sync && !hold && retried([&] { return fsync(output); }) != 0)) {
        const int error = index < 0 ? EMFILE : errno;
        std::free(path);
        errno = error;
        return -1;
    }
    // The lock os_hold_output took lasts while a descriptor of the open file does; near the
    // limit of descriptors the file goes unheld, as where there are no locks.
    int holder = retried([&] { return fcntl(output, F_DUPFD_CLOEXEC, 0); });
    if (holder >= 0 && !may_hold(holder)) {
        close(holder);
        holder = -1;
    }
    begin_watch_change();
    int result = hold ? 0 : close(output);
    const int error = errno;
    if (result == 0) {
        staged_file &slot = staged[index];
        slot.path = path;
        slot.folder = watched_output_folder();
        slot.place = name_in(slot.folder, path);
        slot.device = opened.st_dev;
        slot.inode = opened.st_ino;
        slot.placed = placing::staged;
        slot.held = hold;
        slot.descriptor = output;
        slot.write_back_error = write_back_error;
        slot.holder = holder;
        slot.old_holder = -1;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slot.used = 1;
        end_watch();
        result = index;
    } else {
        if (holder >= 0) {
            close(holder);
        }
        std::free(path);
    }
    end_watch_change();
    errno = error;
    return result;
}

// fsync, not fdatasync: the mode and owner taken from the old file must last too.
int os_sync_staged(int slot) {
    staged_file &file = staged[slot];
    if (!file.held) {
        return 0;
    }
    file.held = false;
    const bool synced =
        file.write_back_error == 0 && retried([&] { return fsync(file.descriptor); }) == 0;
    const int error = file.write_back_error != 0 ? file.write_back_error : errno;
    const bool closed = close(file.descriptor) == 0;
    errno = synced ? errno : error;
    return synced && closed ? 0 : -1;
}

// Removed while it is still held, so that no later run takes it for a leftover meanwhile; a
// close that fails after it costs nothing, as the bytes are not needed. One that cannot be
// removed is no longer watched either: it is complete, and the caller names it.
int os_close_output_unneeded(int output) {
    begin_watch_change();
    const int error = unlink_name(watched_output_folder(), watched_output_path());
    end_watch();
    close(output);
    end_watch_change();
    errno = error;
    return error == 0 ? 0 : -1;
}

void os_hold_staged_old(int slot, int descriptor) {
    if (!may_hold(descriptor)) {
        close(descriptor);
        return;
    }
    // A lock someone else holds on the old file holds it as well as this one would.
    retried([&] { return flock(descriptor, LOCK_SH | LOCK_NB); });
    staged[slot].old_holder = descriptor;
}

// With -f, on Linux the old file and the new one swap names in one step, so that the old one
// waits at the staged name until the commit is settled; where the file system cannot swap,
// the old file keeps a name of its own meanwhile.
int os_put_staged_in_place(int slot, const char *target, bool replace) {
    staged_file &file = staged[slot];
    if (!replace) {
        return put_new(file, target);
    }
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    const at_name source = name_in(file.folder, file.path);
    const at_name onto = name_in(file.folder, target);
    if (retried([&] {
            return renameat2(source.folder, source.name, onto.folder, onto.name, RENAME_EXCHANGE);
        }) == 0) {
        file.old_path = file.path;
        file.placed = placing::exchanged;
        return 0;
    }
    if (errno == ENOENT) {
        return put_new(file, target);
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return -1;
    }
#endif
    return replace_keeping_old(file, target);
}

int os_put_back_staged(int slot, const char *target) {
    staged_file &file = staged[slot];
    int error = 0;
    if (file.placed == placing::made_new) {
        // Only the new file is taken away: a file someone put there since is not ours.
        error = is_new_file(file, target) ? unlink_name(file.folder, target) : 0;
        if (error == 0 && file.name_left && is_new_file(file, file.path)) {
            error = unlink_name(file.folder, file.path);
        }
    } else if (rename_in(file.folder, file.old_path, target) != 0) {
        error = errno;
    }
    free_slot(file);
    errno = error;
    return error == 0 ? 0 : -1;
}

int os_settle_staged(int slot) {
    staged_file &file = staged[slot];
    int error = 0;
    if (file.old_path != nullptr) {
        error = unlink_name(file.folder, file.old_path);
    } else if (file.name_left && is_new_file(file, file.path)) {
        error = unlink_name(file.folder, file.path);
    }
    free_slot(file);
    errno = error;
    return error == 0 ? 0 : -1;
}

const char *os_staged_old_path(int slot) {
    return staged[slot].old_path;
}

const char *os_staged_path(int slot) {
    return staged[slot].path;
}

int os_remove_staged(int slot) {
    begin_watch_change();
    int error = 0;
    staged_file &file = staged[slot];
    if (file.used != 0) {
        error = is_new_file(file, file.path) ? unlink_name(file.folder, file.path) : 0;
        free_slot(file);
    }
    end_watch_change();
    return error;
}

void os_hold_ending_signals() {
    begin_watch_change();
}

void os_release_ending_signals() {
    end_watch_change();
}

int os_sync_folder(const os_folder &outputs, const char *folder) {
    const at_name place = name_in(outputs, *folder != '\0' ? folder : ".");
    const char *name = *place.name != '\0' ? place.name : ".";
    const int descriptor =
        retried([&] { return openat(place.folder, name, O_RDONLY | O_DIRECTORY | O_NOCTTY); });
    // A folder this user may not read (a mode of -wx) cannot be opened to be synced: it has
    // no more to give.
    if (descriptor < 0) {
        return errno == EACCES ? 0 : errno;
    }
    // Some file systems cannot sync a folder, and say so: nothing is lost there by the sync.
    const bool synced = retried([&] { return fsync(descriptor); }) == 0 || errno == EINVAL ||
                        errno == EROFS || errno == EBADF;
    const int error = synced ? 0 : errno;
    close(descriptor);
    return error;
}

namespace {

// The folder that holds `path`: its part before the last '/', "/" for a name in the root, "."
// for a name alone; allocated, null when memory runs out.
char *folder_of(const char *path) {
    const char *slash = std::strrchr(path, '/');
    const char *folder = slash == nullptr ? "." : path;
    const std::size_t length = slash == nullptr ? 1
                               : slash == path  ? 1
                                                : static_cast<std::size_t>(slash - path);
    auto *copy = static_cast<char *>(std::malloc(length + 1));
    if (copy != nullptr) {
        std::memcpy(copy, folder, length);
        copy[length] = '\0';
    }
    return copy;
}

} // namespace

// Makes a rename into the folder of `target` reach the disk: 0, or the errno of the folder's
// open or fsync, as os_sync_folder says.
int sync_folder_of(const os_folder &outputs, const char *target) {
    char *folder = folder_of(target);
    if (folder == nullptr) {
        return ENOMEM;
    }
    const int error = os_sync_folder(outputs, folder);
    std::free(folder);
    return error;
}
