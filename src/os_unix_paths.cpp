// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// POSIX side of the system layer: paths, what they name, and what a folder holds.

#include "os.h"
#include "os_unix_parts.h"
#include "os_unix_retry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool os_is_separator(char character) {
    return character == '/';
}

std::size_t os_root_length(const char *path, std::size_t length) {
    return length > 0 && path[0] == '/' ? 1 : 0;
}

char os_separator_for(const char * /*prefix*/, std::size_t /*length*/) {
    return '/';
}

const char *os_unnameable_character(const char * /*prefix*/, std::size_t /*length*/) {
    return nullptr; // a POSIX name may hold any byte but '/' and NUL
}

const char *os_unexpanded_wildcard(const char * /*path*/, std::size_t /*length*/) {
    return nullptr; // the shell expands a pattern, and a name may hold * or ?
}

const char *os_missing_drive(const char * /*path*/, std::size_t /*length*/) {
    return nullptr; // a POSIX path has no drives
}

const char *os_literal_path_fault(const char * /*path*/, std::size_t /*length*/) {
    return nullptr; // every POSIX path reads . and ..
}

namespace {

// Where the link at `place` points, allocated; null when it is no link.
char *link_target_at(at_name place) {
    struct stat status {};
    if (retried([&] { return fstatat(place.folder, place.name, &status, AT_SYMLINK_NOFOLLOW); }) !=
            0 ||
        !S_ISLNK(status.st_mode)) {
        return nullptr;
    }
    for (std::size_t size = 256; size <= 65536; size *= 2) {
        auto *target = static_cast<char *>(std::malloc(size));
        if (target == nullptr) {
            return nullptr;
        }
        const ssize_t length =
            retried([&] { return readlinkat(place.folder, place.name, target, size); });
        if (length >= 0 && static_cast<std::size_t>(length) < size) {
            target[length] = '\0';
            return target;
        }
        std::free(target);
        if (length < 0) {
            return nullptr;
        }
    }
    return nullptr;
}

// The part of `path` past `folder` (of `length` characters) and its separators; null when the
// path is not under it.
const char *past_folder(const char *path, const char *folder, std::size_t length) {
    if (folder == nullptr || std::strncmp(path, folder, length) != 0) {
        return nullptr;
    }
    const char *rest = path + length;
    if (*rest != '/' && *rest != '\0' && folder[length - 1] != '/') {
        return nullptr; // "out" is no folder of "outer/x"
    }
    while (*rest == '/') {
        ++rest;
    }
    return *rest != '\0' ? rest : ".";
}

} // namespace

at_name name_in(const os_folder &folder, const char *path) {
    if (folder.handle < 0) {
        return {AT_FDCWD, path};
    }
    const int descriptor = static_cast<int>(folder.handle);
    if (folder.length == 0 && path[0] != '/') {
        return {descriptor, path};
    }
    const char *name = folder.length == 0 ? nullptr : past_folder(path, folder.path, folder.length);
    if (name == nullptr && folder.resolved != nullptr) {
        name = past_folder(path, folder.resolved, folder.resolved_length);
    }
    return name != nullptr ? at_name{descriptor, name} : at_name{AT_FDCWD, path};
}

int unlink_in(const os_folder &folder, const char *path) {
    const at_name place = name_in(folder, path);
    return retried([&] { return unlinkat(place.folder, place.name, 0); });
}

int rename_in(const os_folder &folder, const char *from, const char *onto) {
    const at_name source = name_in(folder, from);
    const at_name target = name_in(folder, onto);
    return retried(
        [&] { return renameat(source.folder, source.name, target.folder, target.name); });
}

int link_in(const os_folder &folder, const char *from, const char *onto) {
    const at_name source = name_in(folder, from);
    const at_name target = name_in(folder, onto);
    return retried(
        [&] { return linkat(source.folder, source.name, target.folder, target.name, 0); });
}

os_folder os_no_folder() {
    return {-1, "", 0, nullptr, 0};
}

// O_PATH (O_SEARCH elsewhere), where there is one, opens a folder that this user may not read
// (a mode of -wx) too: every *at call takes it. Where neither is, such a folder is taken by its
// path, as it was before. Its resolved path may be unknown (null): a link's end, said as an
// absolute path, is then taken as it is.
int os_open_folder(const char *path, os_folder *folder) {
#if defined(O_PATH)
    constexpr int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
    constexpr int flags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
    *folder = os_no_folder();
    const char *named = *path != '\0' ? path : ".";
    const int descriptor = retried([&] { return open(named, flags); });
    if (descriptor < 0) {
        const int error = errno;
        folder->path = path; // none, but still named
        folder->length = std::strlen(path);
        return error == EACCES ? 0 : error;
    }
    *folder = {descriptor, path, std::strlen(path), realpath(named, nullptr), 0};
    folder->resolved_length = folder->resolved != nullptr ? std::strlen(folder->resolved) : 0;
    return 0;
}

void os_close_folder(os_folder *folder) {
    if (folder->handle >= 0) {
        close(static_cast<int>(folder->handle));
    }
    std::free(folder->resolved);
    *folder = os_no_folder();
}

char *os_link_target(const char *path) {
    return link_target_at({AT_FDCWD, path});
}

int os_folder_takes_new_file(const char *folder) {
    // The effective user's rights, as an open would weigh them; a read-only file system says
    // EROFS.
    const char *path = *folder != '\0' ? folder : ".";
    return retried([&] { return faccessat(AT_FDCWD, path, W_OK | X_OK, AT_EACCESS); }) == 0 ? 0
                                                                                            : errno;
}

bool os_is_directory(const char *path) {
    struct stat status {};
    return retried([&] { return stat(path, &status); }) == 0 && S_ISDIR(status.st_mode);
}

bool os_is_file(const char *path) {
    struct stat status {};
    return retried([&] { return stat(path, &status); }) == 0 && !S_ISDIR(status.st_mode);
}

void os_free_names(char **names, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::free(names[i]);
    }
    std::free(names);
}

namespace {

// The names `directory` holds; it is closed.
char **names_of(DIR *directory, std::size_t *count) {
    char **names = nullptr;
    std::size_t capacity = 0;
    bool complete = true;
    while (const dirent *entry = readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        if (*count == capacity) {
            capacity = capacity == 0 ? 16 : capacity * 2;
            void *grown = std::realloc(names, capacity * sizeof(char *));
            if (grown == nullptr) {
                complete = false;
                break;
            }
            names = static_cast<char **>(grown);
        }
        const std::size_t size = std::strlen(entry->d_name) + 1;
        names[*count] = static_cast<char *>(std::malloc(size));
        if (names[*count] == nullptr) {
            complete = false;
            break;
        }
        std::memcpy(names[*count], entry->d_name, size);
        ++*count;
    }
    closedir(directory);
    if (!complete) {
        os_free_names(names, *count);
        *count = 0;
        return nullptr;
    }
    if (names == nullptr) { // an empty directory: an empty list, not a failure
        names = static_cast<char **>(std::malloc(sizeof(char *)));
    }
    return names;
}

} // namespace

char **os_directory_names(const char *path, std::size_t *count) {
    *count = 0;
    DIR *directory = opendir(path);
    while (directory == nullptr && errno == EINTR) {
        directory = opendir(path);
    }
    return directory != nullptr ? names_of(directory, count) : nullptr;
}

// The folder is opened anew to be read: the outputs' own may be open only for the *at calls.
char **os_folder_names(const os_folder &folder, const char *path, std::size_t *count) {
    *count = 0;
    const at_name place = name_in(folder, *path != '\0' ? path : ".");
    const int descriptor = retried([&] {
        return openat(place.folder, place.name, O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
    });
    if (descriptor < 0) {
        return nullptr;
    }
    DIR *directory = fdopendir(descriptor);
    if (directory == nullptr) {
        close(descriptor);
        return nullptr;
    }
    return names_of(directory, count);
}

// getcwd with a buffer that grows until the path fits: POSIX leaves getcwd(nullptr, 0) open.
char *os_current_directory() {
    for (std::size_t size = 256; size <= 65536; size *= 2) {
        auto *path = static_cast<char *>(std::malloc(size));
        if (path == nullptr) {
            return nullptr;
        }
        if (getcwd(path, size) != nullptr) {
            return path;
        }
        std::free(path);
        if (errno != ERANGE) {
            return nullptr;
        }
    }
    return nullptr;
}

namespace {

// `target`, read from the link at `link`, as a path from where the run stands: after the
// link's folder when relative; allocated, null when memory runs out.
char *path_from_link(const char *link, const char *target) {
    const char *slash = std::strrchr(link, '/');
    const std::size_t folder =
        target[0] == '/' || slash == nullptr ? 0 : static_cast<std::size_t>(slash - link) + 1;
    const std::size_t length = std::strlen(target);
    auto *joined = static_cast<char *>(std::malloc(folder + length + 1));
    if (joined != nullptr) {
        std::memcpy(joined, link, folder);
        std::memcpy(joined + folder, target, length + 1);
    }
    return joined;
}

} // namespace

// Where the chain of links at `path` ends when it ends at nothing: the name the last link
// gives, allocated. Null when `path` is no such chain (no link, or one that leads to something
// now), errno 0; or when memory runs out, errno ENOMEM.
char *end_of_link_to_nothing(const os_folder &folder, const char *path) {
    char *name = strdup(path);
    // As many links as Linux follows in one path (its MAXSYMLINKS).
    for (int hop = 0; name != nullptr && hop <= 40; ++hop) {
        const at_name place = name_in(folder, name);
        char *target = link_target_at(place);
        struct stat status {};
        if (target == nullptr) {
            if (hop > 0 &&
                retried([&] {
                    return fstatat(place.folder, place.name, &status, AT_SYMLINK_NOFOLLOW);
                }) != 0 &&
                errno == ENOENT) {
                return name;
            }
            break;
        }
        char *next = path_from_link(name, target);
        std::free(target);
        std::free(name);
        name = next;
    }
    errno = name == nullptr ? ENOMEM : 0;
    std::free(name);
    return nullptr;
}
