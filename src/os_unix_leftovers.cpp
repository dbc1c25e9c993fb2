// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// POSIX side of the system layer: the holding of a run's new files at its temporary names,
// and the taking of those a run that ended left. A run holds each file with a shared flock
// for as long as it is there, from just after its O_EXCL open; a later run takes a leftover
// only with an exclusive one, which no holder lets it have. flock, not fcntl's locks: those
// go with the process and end at the close of any descriptor of the file, where flock's
// belong to the open file and last while any descriptor of it does (a dup, a fork), on Linux,
// macOS and the BSDs alike.

#include "os.h"
#include "os_unix_parts.h"
#include "os_unix_retry.h"
#include "os_unix_watch.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool same_file(const struct stat &one, const struct stat &other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Whether `path` (taken in `folder`) still names the open file `descriptor`, as a regular file.
bool still_named(const os_folder &folder, int descriptor, const char *path) {
    struct stat opened {};
    struct stat named {};
    const at_name place = name_in(folder, path);
    return retried([&] { return fstat(descriptor, &opened); }) == 0 &&
           retried([&] {
               return fstatat(place.folder, place.name, &named, AT_SYMLINK_NOFOLLOW);
           }) == 0 &&
           S_ISREG(named.st_mode) && same_file(opened, named);
}

// A file system that has no locks (some network and FUSE ones) says so: there no run can hold
// its files, and no later run can tell whose a file is.
bool no_locks(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL || error == ENOSYS;
}

} // namespace

int os_hold_output(int output) {
    if (retried([&] { return flock(output, LOCK_SH | LOCK_NB); }) != 0) {
        // Where nothing can be held, the file goes on unheld, as before there were locks.
        return no_locks(errno) ? 0 : errno == EWOULDBLOCK ? EEXIST : errno;
    }
    // A later run may have taken it, and removed it, between its open and the lock.
    return still_named(watched_output_folder(), output, watched_output_path()) ? 0 : EEXIST;
}

// The new file is held through its close by a second descriptor, so that no later run takes
// it for a leftover before it is in place. One that a file put at `target` since refuses is
// removed while it is still held.
int os_close_output_to(int output, const char *target, bool replace, int *left_error) {
    *left_error = 0;
    begin_watch_change();
    const int holder = retried([&] { return fcntl(output, F_DUPFD_CLOEXEC, 0); });
    int result = holder < 0 ? -1 : 0;
    int error = errno;
    if (close(output) != 0 && result == 0) {
        result = -1;
        error = errno;
    }
    const os_folder &folder = watched_output_folder();
    const char *from = watched_output_path();
    if (result == 0) {
        result = replace ? rename_in(folder, from, target)
                         : rename_without_replacing(folder, from, target, left_error);
        error = errno;
    }
    if (result != 0 && error == EEXIST) {
        const int removal = unlink_in(folder, from) == 0 || errno == ENOENT ? 0 : errno;
        error = removal != 0 ? removal : EEXIST;
    }
    if (result == 0 || error == EEXIST) {
        end_watch();
    }
    if (holder >= 0) {
        close(holder);
    }
    end_watch_change();
    errno = error;
    return result;
}

int os_take_leftover(const os_folder &folder, const char *path, os_file_info *info) {
    const at_name place = name_in(folder, path);
    const int descriptor = retried([&] {
        return openat(place.folder, place.name,
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    if (descriptor < 0) {
        return -1;
    }
    int error = 0;
    if (retried([&] { return flock(descriptor, LOCK_EX | LOCK_NB); }) != 0) {
        error = errno == EWOULDBLOCK ? EBUSY : errno;
    } else if (!still_named(folder, descriptor, path) || os_file_facts(descriptor, info) != 0) {
        error = ENOENT;
    }
    if (error != 0) {
        close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

int os_remove_leftover(const os_folder &folder, int taken, const char *path) {
    const int error = unlink_in(folder, path) == 0 || errno == ENOENT ? 0 : errno;
    close(taken);
    return error;
}

int os_restore_leftover(const os_folder &folder, int taken, const char *path, const char *target) {
    const int error = rename_without_replacing(folder, path, target, nullptr) == 0 ? 0 : errno;
    close(taken);
    return error;
}

void os_release_leftover(int taken) {
    close(taken);
}
