// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// POSIX side of the system layer: the facts of a file that its replacement keeps (its mode,
// owner and group, where a link leads), the room in a folder, a random number.

#include "os.h"
#include "os_unix_retry.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/random.h>
#endif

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
