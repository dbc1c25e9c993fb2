// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Windows side of the system layer: the staged files, new and complete beside the files they
// are to replace, and their putting in place; the facts of a file its replacement keeps, the
// room in a folder, a random number.
#define _CRT_RAND_S
#include "os.h"
#include "os_win_common.h"
#include "os_win_watch.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <io.h>

namespace {

// The console control handler, which runs on a thread of its own, removes them under the lock
// that begin_watch_change takes.
struct staged_file {
    bool used;
    wchar_t *path;
};
staged_file staged[os_staged_capacity];

void free_slot(staged_file &slot) {
    slot.used = false;
    std::free(slot.path);
    slot.path = nullptr;
}

} // namespace

void remove_staged_files() {
    for (auto &slot : staged) {
        if (slot.used) {
            DeleteFileW(slot.path);
            slot.used = false;
        }
    }
}

int os_close_output_staged(int output, bool sync) {
    int index = -1;
    for (int i = 0; i < os_staged_capacity && index < 0; ++i) {
        index = staged[i].used ? -1 : i;
    }
    if (index < 0) {
        errno = EMFILE;
        return -1;
    }
    wchar_t *path = wide_path(watched_output_path());
    if (path == nullptr || (sync && _commit(output) != 0)) {
        const int error = errno;
        std::free(path);
        errno = error;
        return -1;
    }
    begin_watch_change();
    int result = _close(output);
    const int error = errno;
    if (result == 0) {
        staged[index] = {true, path};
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
    const int closed = _close(output);
    int error = errno;
    if (closed == 0) {
        end_watch();
        wchar_t *path = wide_path(watched_output_path());
        if (path == nullptr || DeleteFileW(path) == 0) {
            error = path == nullptr ? errno : errno_from_windows(GetLastError());
        }
        std::free(path);
    }
    end_watch_change();
    errno = error;
    return closed == 0 && error == 0 ? 0 : -1;
}

int os_put_staged_in_place(int slot, const char *target, bool replace) {
    wchar_t *wide_target = wide_path(target);
    if (wide_target == nullptr) {
        return -1;
    }
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    const BOOL moved = MoveFileExW(staged[slot].path, wide_target, flags);
    const DWORD error = GetLastError();
    std::free(wide_target);
    if (moved == 0) {
        errno = errno_from_windows(error);
        return -1;
    }
    free_slot(staged[slot]);
    return 0;
}

void os_remove_staged(int slot) {
    begin_watch_change();
    if (staged[slot].used) {
        DeleteFileW(staged[slot].path);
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

int os_sync_folder(const char * /*folder*/) {
    return 0; // MOVEFILE_WRITE_THROUGH has the rename on the disk when it returns
}

os_file_status os_status_of(const char *path) {
    wchar_t *wide = wide_path(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    const BOOL found =
        wide != nullptr && GetFileAttributesExW(wide, GetFileExInfoStandard, &data) != 0;
    const DWORD failure = found ? ERROR_SUCCESS : GetLastError();
    std::free(wide);
    if (!found) {
        // Only these say that nothing is there; any other failure leaves it unknown.
        os_file_status unknown{};
        unknown.error = wide == nullptr ? ENOMEM
                        : failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND
                            ? 0
                            : errno_from_windows(failure);
        return unknown;
    }
    const bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const long long size = static_cast<long long>(
        (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    return {true, !directory, directory, size, 0666U, 0, 0, 1, 0};
}

bool os_is_link(const char * /*path*/) {
    return false; // a link is followed by the open and the move alike
}

char *os_final_target(const char *path) {
    return _strdup(path);
}

int os_take_mode_and_owner(int /*output*/, const os_file_status & /*old*/) {
    return 0; // a new file in the folder takes the folder's permissions
}

unsigned long os_random_number() {
    unsigned int number = 0;
    if (rand_s(&number) != 0) {
        number = static_cast<unsigned int>(GetTickCount()) ^ GetCurrentProcessId();
    }
    return number;
}

// The cluster, a file's unit, is asked of the volume's root, which GetDiskFreeSpaceW needs.
int os_free_space(const char *folder, unsigned long long *free_blocks,
                  unsigned long long *block_size) {
    wchar_t *wide = wide_path(*folder != '\0' ? folder : ".");
    ULARGE_INTEGER available{};
    wchar_t root[MAX_PATH + 1] = {};
    DWORD sectors_per_cluster = 0;
    DWORD bytes_per_sector = 0;
    DWORD free_clusters = 0;
    DWORD clusters = 0;
    const BOOL got = wide != nullptr &&
                     GetDiskFreeSpaceExW(wide, &available, nullptr, nullptr) != 0 &&
                     GetVolumePathNameW(wide, root, MAX_PATH + 1) != 0 &&
                     GetDiskFreeSpaceW(root, &sectors_per_cluster, &bytes_per_sector,
                                       &free_clusters, &clusters) != 0;
    const int error = wide == nullptr ? errno : errno_from_windows(GetLastError());
    std::free(wide);
    if (got == 0) {
        return error;
    }
    const unsigned long long cluster =
        static_cast<unsigned long long>(sectors_per_cluster) * bytes_per_sector;
    *block_size = cluster != 0 ? cluster : 1;
    *free_blocks = available.QuadPart / *block_size;
    return 0;
}
