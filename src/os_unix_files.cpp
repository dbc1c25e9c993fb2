// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// POSIX side of the system layer: the files, opened without waiting, read, written, and put
// in place of another in one step. Plain POSIX calls only, so that Linux, macOS and the BSDs
// build it.

#include "os.h"
#include "os_unix_parts.h"
#include "os_unix_retry.h"
#include "os_unix_watch.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

#ifdef __APPLE__
os_time modified_time(const struct stat &status) {
    return {static_cast<long long>(status.st_mtimespec.tv_sec), status.st_mtimespec.tv_nsec};
}
os_time changed_time(const struct stat &status) {
    return {static_cast<long long>(status.st_ctimespec.tv_sec), status.st_ctimespec.tv_nsec};
}
#else
os_time modified_time(const struct stat &status) {
    return {static_cast<long long>(status.st_mtim.tv_sec), status.st_mtim.tv_nsec};
}
os_time changed_time(const struct stat &status) {
    return {static_cast<long long>(status.st_ctim.tv_sec), status.st_ctim.tv_nsec};
}
#endif

os_file_info facts_of(const struct stat &status) {
    return {static_cast<long long>(status.st_size),
            static_cast<unsigned long long>(status.st_dev),
            static_cast<unsigned long long>(status.st_ino),
            modified_time(status),
            changed_time(status),
            static_cast<unsigned long>(status.st_nlink)};
}

// 0 when the open descriptor is a regular file; otherwise why not (or *not_regular). Its
// O_NONBLOCK stays: it changes nothing for a regular file.
int check_regular_input(int descriptor, bool *not_regular, os_file_info *info) {
    struct stat status {};
    if (retried([&] { return fstat(descriptor, &status); }) != 0) {
        return errno;
    }
    if (S_ISDIR(status.st_mode)) {
        return EISDIR;
    }
    if (!S_ISREG(status.st_mode)) {
        *not_regular = true;
    }
    *info = facts_of(status);
    return 0;
}

// Whether the file is `input` (none when null), whatever path led to either.
bool is_the_input(const struct stat &status, const os_file_info *input) {
    return input != nullptr && static_cast<unsigned long long>(status.st_dev) == input->device &&
           static_cast<unsigned long long>(status.st_ino) == input->file;
}

// Marks an output that the open found to be the input.
constexpr int output_is_input = -1;
// Marks what the in-place open took for a FIFO or a device and found, once open, to be a
// regular file: one put there since, to be opened again with its checks.
constexpr int output_now_regular = -2;

// How an output's own open is made: a new file only (O_EXCL); what is there, made when nothing
// is; or, for the in-place open, what is there and is no regular file, never made.
enum class output_open { new_file, replace, existing_special };

// Readies what the output opened: 0, output_is_input, output_now_regular, or the errno that
// refuses it. A file that cannot be looked at cannot be told apart from the input, and is left
// as it was. A regular file is emptied only now (its O_NONBLOCK changes nothing there); the
// writes to anything else must wait again, as the copy's writes must. *opened is what the
// discard must find at the path.
int prepare_output(int descriptor, output_open how, const os_file_info *input,
                   struct stat *opened) {
    if (retried([&] { return fstat(descriptor, opened); }) != 0) {
        return errno != 0 ? errno : EIO;
    }
    if (is_the_input(*opened, input)) {
        return output_is_input;
    }
    if (S_ISREG(opened->st_mode)) {
        if (how == output_open::existing_special) {
            return output_now_regular;
        }
        const bool empty = how == output_open::new_file || opened->st_size == 0;
        return empty || retried([&] { return ftruncate(descriptor, 0); }) == 0 ? 0 : errno;
    }
    const int flags = retried([&] { return fcntl(descriptor, F_GETFL); });
    const auto waiting = [&] { return fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK); };
    return flags != -1 && retried(waiting) != -1 ? 0 : errno;
}

// Reads `size` bytes, or as many as are left before the end of the file, from where the file
// stands, or from `offset` when it is not -1; how many, or -1 with errno set.
long long read_fully(int input, long long offset, unsigned char *buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = retried([&] {
            return offset < 0 ? read(input, buffer + done, size - done)
                              : pread(input, buffer + done, size - done,
                                      static_cast<off_t>(offset + static_cast<long long>(done)));
        });
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

// Opens an output, *created set when the open made the file. Without O_EXCL no open tells
// that, so `replace` first asks for a new file, and opens what is there only when one is.
int open_output_file(at_name place, output_open how, bool *created) {
    const int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY;
    *created = false;
    if (how == output_open::existing_special) {
        return retried([&] { return openat(place.folder, place.name, flags); });
    }
    int descriptor =
        retried([&] { return openat(place.folder, place.name, flags | O_CREAT | O_EXCL, 0666); });
    *created = descriptor >= 0;
    if (descriptor < 0 && errno == EEXIST && how == output_open::replace) {
        descriptor =
            retried([&] { return openat(place.folder, place.name, flags | O_CREAT, 0666); });
    }
    return descriptor;
}

// Which file the output that this open made is, when its own check failed to say: the path's,
// while that is a regular file.
bool identify_created(at_name place, struct stat *opened) {
    if (opened->st_ino != 0 && S_ISREG(opened->st_mode)) {
        return true;
    }
    return retried([&] {
               return fstatat(place.folder, place.name, opened, AT_SYMLINK_NOFOLLOW);
           }) == 0 &&
           S_ISREG(opened->st_mode);
}

// An output opened in place and kept as it was: watched only from its first change.
int kept_descriptor = -1;
const char *kept_path;
os_folder kept_folder;
const os_discard_lines *kept_lines;
dev_t kept_device;
ino_t kept_inode;

void forget_kept_output(int descriptor) {
    if (descriptor == kept_descriptor) {
        kept_descriptor = -1;
    }
}

// The kept output is about to change: from now on it is watched as any output is.
void watch_before_change(int output) {
    if (output != kept_descriptor) {
        return;
    }
    begin_watch_change();
    watch_output(kept_folder, kept_path, kept_lines, kept_device, kept_inode);
    kept_descriptor = -1;
    end_watch_change();
}

// The kept output's first change failed having changed nothing: it is kept again, unwatched,
// so that the failure leaves it as it was.
void keep_again(int output) {
    begin_watch_change();
    end_watch();
    kept_descriptor = output;
    end_watch_change();
}

// Opens the output at `open_path` as `how` says, watched as the file at `path` (the two differ
// for a new file made at the end of a chain of links); *now_regular set when a FIFO or device
// taken for one is now a regular file, which is left as it is.
int open_output_at(const os_folder &folder, const char *open_path, const char *path,
                   const os_discard_lines *lines, output_open how, const os_file_info *input,
                   bool *is_input, bool *now_regular) {
    *is_input = false;
    *now_regular = false;
    begin_watch_change();
    // Without O_NONBLOCK, opening a FIFO that has no reader would wait forever; with it, that
    // open fails at once (ENXIO). Nothing is truncated before it is known what was opened.
    bool created = false;
    const at_name place = name_in(folder, open_path);
    int descriptor = open_output_file(place, how, &created);
    int error = errno;
    struct stat opened {};
    if (descriptor >= 0) {
        const int refused = prepare_output(descriptor, how, input, &opened);
        if (refused != 0) {
            close(descriptor);
            descriptor = -1;
            *is_input = refused == output_is_input;
            *now_regular = refused == output_now_regular;
            error = *is_input ? 0 : *now_regular ? EAGAIN : refused;
            // A file this open made is this run's: the discard removes it.
            if (created && identify_created(place, &opened)) {
                watch_output(folder, path, lines, opened.st_dev, opened.st_ino);
            }
        }
    }
    if (descriptor >= 0) {
        watch_output(folder, path, lines, opened.st_dev, opened.st_ino);
    }
    end_watch_change();
    errno = error;
    return descriptor;
}

// How many times the in-place open looks at the path again when what it names changed between
// two of its calls (someone else's doing): past that, it gives up with EAGAIN.
constexpr int in_place_looks = 8;

// Nothing was at the path: a new file is made there, or at the end of the chain when the path
// is a link to nothing; never over one made since, which EEXIST sends back, *again set.
int open_new_in_place(const os_folder &folder, const char *path, const os_discard_lines *lines,
                      const os_file_info *input, bool *is_input, bool *again) {
    int descriptor =
        open_output_at(folder, path, path, lines, output_open::new_file, input, is_input, again);
    if (descriptor >= 0 || *is_input || errno != EEXIST) {
        return descriptor;
    }
    char *end = end_of_link_to_nothing(folder, path);
    if (end == nullptr) {
        *again = errno == 0;
        return -1;
    }
    descriptor =
        open_output_at(folder, end, path, lines, output_open::new_file, input, is_input, again);
    const int error = errno;
    std::free(end);
    *again = descriptor < 0 && !*is_input && error == EEXIST;
    errno = error;
    return descriptor;
}

// A regular file was at the path: it is opened, and what was opened is what is checked, so
// that nothing put at the path since is taken for it. *again when it is gone, or no regular
// file now.
int open_existing_in_place(const os_folder &folder, const char *path, const os_discard_lines *lines,
                           const os_file_info *input, bool *is_input, os_file_info *existing,
                           bool *kept, bool *again) {
    // Without O_NONBLOCK a FIFO put there since would wait.
    const at_name place = name_in(folder, path);
    const int descriptor =
        retried([&] { return openat(place.folder, place.name, O_RDWR | O_NONBLOCK | O_NOCTTY); });
    if (descriptor < 0) {
        *again = errno == ENOENT;
        return -1;
    }
    struct stat status {};
    if (retried([&] { return fstat(descriptor, &status); }) != 0) {
        const int error = errno != 0 ? errno : EIO;
        close(descriptor);
        errno = error;
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        close(descriptor);
        *again = true;
        return -1;
    }
    if (is_the_input(status, input)) {
        close(descriptor);
        *is_input = true;
        errno = 0;
        return -1;
    }
    *existing = facts_of(status);
    *kept = true;
    kept_descriptor = descriptor;
    kept_path = path;
    kept_folder = folder;
    kept_lines = lines;
    kept_device = status.st_dev;
    kept_inode = status.st_ino;
    return descriptor;
}

} // namespace

int os_open_input(const os_folder &folder, const char *path, bool *not_regular,
                  os_file_info *info) {
    *not_regular = false;
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait forever.
    const at_name place = name_in(folder, path);
    const int descriptor =
        retried([&] { return openat(place.folder, place.name, O_RDONLY | O_NONBLOCK | O_NOCTTY); });
    if (descriptor < 0) {
        return -1;
    }
    const int error = check_regular_input(descriptor, not_regular, info);
    if (error != 0 || *not_regular) {
        close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

long long os_read_input(int input, unsigned char *buffer, std::size_t size) {
    return read_fully(input, -1, buffer, size);
}

long long os_read_input_at(int input, long long offset, unsigned char *buffer, std::size_t size) {
    return read_fully(input, offset, buffer, size);
}

int os_close_file(int descriptor) {
    forget_kept_output(descriptor);
    return close(descriptor);
}

int os_open_output(const os_folder &folder, const char *path, const os_discard_lines *lines,
                   os_output_mode mode, const os_file_info *input, bool *is_input) {
    bool now_regular = false;
    return open_output_at(folder, path, path, lines,
                          mode == os_output_mode::new_file ? output_open::new_file
                                                           : output_open::replace,
                          input, is_input, &now_regular);
}

int os_write_output(int output, const unsigned char *data, std::size_t size) {
    while (size > 0) {
        const ssize_t done = retried([&] { return write(output, data, size); });
        if (done <= 0) {
            errno = done == 0 ? EIO : errno;
            return -1;
        }
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return 0;
}

int os_close_output(int output) {
    forget_kept_output(output);
    begin_watch_change();
    const int closed = close(output);
    const int error = errno;
    if (closed == 0) {
        end_watch();
    }
    end_watch_change();
    errno = error;
    return closed;
}

int os_close_output_onto(int output, const char *target, os_sync sync) {
    begin_watch_change();
    const bool to_disk = sync == os_sync::to_disk;
    int result = to_disk ? retried([&] { return fsync(output); }) : 0;
    int error = errno;
    if (close(output) != 0 && result == 0) {
        result = -1;
        error = errno;
    }
    const os_folder &folder = watched_output_folder();
    if (result == 0 && rename_in(folder, watched_output_path(), target) != 0) {
        result = -1;
        error = errno;
    }
    if (result == 0) {
        end_watch();
        error = to_disk ? sync_folder_of(folder, target) : 0;
        result = error == 0 ? 0 : -1;
    }
    end_watch_change();
    errno = error;
    return result;
}

os_open_failure os_last_open_failure() {
    return os_open_failure::plain; // errno says all there is
}

int os_file_facts(int descriptor, os_file_info *info) {
    struct stat status {};
    if (retried([&] { return fstat(descriptor, &status); }) != 0) {
        return -1;
    }
    *info = facts_of(status);
    return 0;
}

bool os_path_facts(const os_folder &folder, const char *path, os_file_info *info) {
    struct stat status {};
    const at_name place = name_in(folder, path);
    if (retried([&] { return fstatat(place.folder, place.name, &status, 0); }) != 0 ||
        !S_ISREG(status.st_mode)) {
        return false;
    }
    *info = facts_of(status);
    return true;
}

int os_open_output_in_place(const os_folder &folder, const char *path,
                            const os_discard_lines *lines, const os_file_info *input,
                            bool *is_input, os_file_info *existing, bool *kept) {
    *is_input = false;
    *kept = false;
    const at_name place = name_in(folder, path);
    for (int look = 0; look < in_place_looks; ++look) {
        struct stat status {};
        bool again = false;
        int descriptor = -1;
        if (retried([&] { return fstatat(place.folder, place.name, &status, 0); }) != 0) {
            if (errno != ENOENT) {
                return -1;
            }
            descriptor = open_new_in_place(folder, path, lines, input, is_input, &again);
        } else if (S_ISDIR(status.st_mode)) {
            errno = EISDIR;
            return -1;
        } else if (S_ISREG(status.st_mode)) {
            descriptor = open_existing_in_place(folder, path, lines, input, is_input, existing,
                                                kept, &again);
        } else {
            descriptor = open_output_at(folder, path, path, lines, output_open::existing_special,
                                        input, is_input, &again);
            again = again || (descriptor < 0 && errno == ENOENT);
        }
        if (!again) {
            return descriptor;
        }
    }
    errno = EAGAIN;
    return -1;
}

// Placed before the watch begins, and a first write that says -1 wrote nothing: either failure
// leaves a kept output as it was.
int os_write_output_at(int output, long long offset, const unsigned char *data, std::size_t size) {
    if (retried([&] { return lseek(output, static_cast<off_t>(offset), SEEK_SET); }) < 0) {
        return -1;
    }
    if (output != kept_descriptor || size == 0) {
        return os_write_output(output, data, size);
    }
    watch_before_change(output);
    const ssize_t done = retried([&] { return write(output, data, size); });
    if (done <= 0) {
        const int error = done == 0 ? EIO : errno;
        keep_again(output);
        errno = error;
        return -1;
    }
    return os_write_output(output, data + done, size - static_cast<std::size_t>(done));
}

int os_set_output_size(int output, long long size) {
    const bool kept = output == kept_descriptor;
    watch_before_change(output);
    if (retried([&] { return ftruncate(output, static_cast<off_t>(size)); }) == 0) {
        return 0;
    }
    const int error = errno;
    if (kept) {
        keep_again(output);
    }
    errno = error;
    return -1;
}

void os_keep_output() {
    begin_watch_change();
    end_watch();
    end_watch_change();
}
