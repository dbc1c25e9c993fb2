// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// POSIX side of the system layer: the staged files, new and complete beside the files they are
// to replace, and their putting in place; and the facts of a file that its replacement keeps
// (its mode, owner and group, where a link leads), the room in a folder, a random number.

#include "os.h"
#include "os_unix_retry.h"
#include "os_unix_watch.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/random.h>
#endif

namespace {

// A fixed table, so that the signal handler finds every staged file without a call that is
// unsafe there: a slot is filled before it is marked used, and marked unused before its path
// is freed.
struct staged_file {
    volatile std::sig_atomic_t used;
    char *path;
    dev_t device;
    ino_t inode;
};
staged_file staged[os_staged_capacity];

// Removes the file at the slot's path while it is still the one staged. Async-signal-safe.
void remove_slot(staged_file &slot) {
    struct stat named {};
    if (retried([&] { return lstat(slot.path, &named); }) == 0 && S_ISREG(named.st_mode) &&
        named.st_dev == slot.device && named.st_ino == slot.inode) {
        retried([&] { return unlink(slot.path); });
    }
}

void free_slot(staged_file &slot) {
    slot.used = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::free(slot.path);
    slot.path = nullptr;
}

int free_slot_index() {
    for (int i = 0; i < os_staged_capacity; ++i) {
        if (staged[i].used == 0) {
            return i;
        }
    }
    return -1;
}

// Puts `source` at `target` without ever replacing a file there: a second name made, then the
// first removed. On a file system without hard links, Linux's rename that refuses to replace.
int link_in_place(const char *source, const char *target) {
    if (retried([&] { return link(source, target); }) == 0) {
        retried([&] { return unlink(source); });
        return 0;
    }
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) {
        return retried(
            [&] { return renameat2(AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE); });
    }
#endif
    return -1;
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
    if (path == nullptr || retried([&] { return fstat(output, &opened); }) != 0 ||
        (sync && retried([&] { return fsync(output); }) != 0)) {
        const int error = index < 0 ? EMFILE : errno;
        std::free(path);
        errno = error;
        return -1;
    }
    begin_watch_change();
    int result = close(output);
    const int error = errno;
    if (result == 0) {
        staged_file &slot = staged[index];
        slot.path = path;
        slot.device = opened.st_dev;
        slot.inode = opened.st_ino;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slot.used = 1;
        end_watch();
        result = index;
    } else {
        std::free(path);
    }
    end_watch_change();
    errno = error;
    return result;
}

int os_close_output_unneeded(int output) {
    begin_watch_change();
    const int closed = close(output);
    int error = errno;
    if (closed == 0) {
        end_watch();
        if (retried([] { return unlink(watched_output_path()); }) != 0) {
            error = errno;
        }
    }
    end_watch_change();
    errno = error;
    return closed == 0 && error == 0 ? 0 : -1;
}

int os_put_staged_in_place(int slot, const char *target, bool replace) {
    staged_file &file = staged[slot];
    const int done = replace ? retried([&] { return rename(file.path, target); })
                             : link_in_place(file.path, target);
    if (done != 0) {
        return -1;
    }
    free_slot(file);
    return 0;
}

void os_remove_staged(int slot) {
    begin_watch_change();
    if (staged[slot].used != 0) {
        remove_slot(staged[slot]);
        free_slot(staged[slot]);
    }
    end_watch_change();
}

void os_remove_all_staged() {
    for (int i = 0; i < os_staged_capacity; ++i) {
        os_remove_staged(i);
    }
}

void os_hold_ending_signals() {
    begin_watch_change();
}

void os_release_ending_signals() {
    end_watch_change();
}

int os_sync_folder(const char *folder) {
    const int descriptor = retried(
        [&] { return open(*folder != '\0' ? folder : ".", O_RDONLY | O_DIRECTORY | O_NOCTTY); });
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

os_file_status os_status_of(const char *path) {
    struct stat status {};
    if (retried([&] { return stat(path, &status); }) != 0) {
        // Only these say that nothing is there; any other failure leaves it unknown.
        os_file_status unknown{};
        unknown.error = errno == ENOENT || errno == ENOTDIR ? 0 : errno;
        return unknown;
    }
    return {true,
            S_ISREG(status.st_mode),
            S_ISDIR(status.st_mode),
            static_cast<long long>(status.st_size),
            static_cast<unsigned>(status.st_mode & 07777),
            static_cast<unsigned long>(status.st_uid),
            static_cast<unsigned long>(status.st_gid),
            static_cast<unsigned long>(status.st_nlink),
            0};
}

bool os_is_link(const char *path) {
    struct stat status {};
    return retried([&] { return lstat(path, &status); }) == 0 && S_ISLNK(status.st_mode);
}

char *os_final_target(const char *path) {
    return realpath(path, nullptr);
}

// A change of owner that the user may not make (EPERM) leaves the file the user's own.
int os_take_mode_and_owner(int output, const os_file_status &old) {
    if (retried([&] {
            return fchown(output, static_cast<uid_t>(old.owner), static_cast<gid_t>(old.group));
        }) != 0 &&
        errno != EPERM) {
        return errno;
    }
    // After the owner, which may clear the set-user-ID and set-group-ID bits.
    return retried([&] { return fchmod(output, static_cast<mode_t>(old.mode)); }) == 0 ? 0 : errno;
}

unsigned long os_random_number() {
    unsigned long number = 0;
#if defined(__linux__)
    if (getrandom(&number, sizeof number, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof number)) {
        return number;
    }
#elif defined(__APPLE__) || defined(__FreeBSD__) || defined(__OpenBSD__) || defined(__NetBSD__)
    arc4random_buf(&number, sizeof number);
    return number;
#endif
    const int descriptor = retried([] { return open("/dev/urandom", O_RDONLY); });
    if (descriptor >= 0) {
        if (retried([&] { return read(descriptor, &number, sizeof number); }) < 0) {
            number = 0;
        }
        close(descriptor);
    }
    // Without any source of chance the clock and the stack's place still differ between runs.
    return number ^ static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(&number)) ^
           static_cast<unsigned long>(getpid());
}

// f_bavail counts f_frsize's units, the fragments a file is given (f_bsize where a system
// leaves f_frsize 0).
int os_free_space(const char *folder, unsigned long long *free_blocks,
                  unsigned long long *block_size) {
    struct statvfs status {};
    if (retried([&] { return statvfs(*folder != '\0' ? folder : ".", &status); }) != 0) {
        return errno;
    }
    const unsigned long unit = status.f_frsize != 0 ? status.f_frsize : status.f_bsize;
    *free_blocks = static_cast<unsigned long long>(status.f_bavail);
    *block_size = unit != 0 ? unit : 1;
    return 0;
}
