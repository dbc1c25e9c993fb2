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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <io.h>

namespace {

// How a slot's file was put in place, so that it can be undone until the commit is settled.
enum class placing {
    staged,   // not yet: the new file waits at its own name
    moved,    // the old file moved to a name of its own, the new one then moved to its place
    made_new, // nothing was there: the new file took the name, never replacing
};

// The console control handler, which runs on a thread of its own, removes them under the lock
// that begin_watch_change takes; the commit holds that lock, so the handler never meets a slot
// put in place.
struct staged_file {
    bool used;
    wchar_t *path;
    char *name; // the path as given
    placing placed;
    wchar_t *old_path; // where the old file is kept once put in place; null when none
    char *old_name;
    bool unflushed; // to be flushed to the disk by os_sync_staged
    // Handles that hold the new file and the kept old one, so that a later run's probe, which
    // shares nothing, tells that this run goes on; each shares all, so that this run's own
    // moves and removals are never refused by them. Null when none.
    HANDLE holder;
    HANDLE old_holder;
};
staged_file staged[os_staged_capacity];

// A handle on the file at `path` that lets every other open and move by, for as long as this
// run holds it; null when it cannot be opened.
HANDLE held_file(const wchar_t *path) {
    const HANDLE handle =
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle != INVALID_HANDLE_VALUE ? handle : nullptr;
}

// Lets a held file go, before it is removed, so that its name goes with the removal.
void let_go(HANDLE &holder) {
    if (holder != nullptr) {
        CloseHandle(holder);
        holder = nullptr;
    }
}

void free_slot(staged_file &slot) {
    slot.used = false;
    let_go(slot.holder);
    let_go(slot.old_holder);
    std::free(slot.path);
    std::free(slot.name);
    std::free(slot.old_path);
    std::free(slot.old_name);
    slot = {};
}

// 0, or the errno of a move that failed.
int moved(const wchar_t *source, const wchar_t *target, DWORD flags) {
    return MoveFileExW(source, target, flags | MOVEFILE_WRITE_THROUGH) != 0
               ? 0
               : errno_from_windows(GetLastError());
}

// 0 when the file is gone, whoever removed it, or the errno; name is path's UTF-8.
int removed(const wchar_t *path, const char *name) {
    DWORD fault = 0;
    if (FAULT_POINT("DeleteFileW", name, &fault)) {
        SetLastError(fault);
    } else if (DeleteFileW(path) != 0) {
        return 0;
    }
    return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : errno_from_windows(GetLastError());
}

// The old file moved aside to a name of its own beside it, tried again under another name when
// one is taken: 0, or the errno. It ends in -old, so that it is never a staged file's, even
// should the random part repeat.
int move_old_aside(staged_file &file, const char *target, const wchar_t *wide_target) {
    const std::size_t size = std::strlen(target) + 48;
    int error = EEXIST;
    for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
        auto *name = static_cast<char *>(std::malloc(size));
        if (name == nullptr) {
            return ENOMEM;
        }
        std::snprintf(name, size, "%s.batchwav-%lu-%08lx-old", target, os_process_number(),
                      os_random_number() & 0xffffffffUL);
        wchar_t *wide = wide_path(name);
        DWORD fault = 0;
        error = wide == nullptr                            ? errno
                : FAULT_POINT("MoveFileExW", name, &fault) ? errno_from_windows(fault)
                                                           : moved(wide_target, wide, 0);
        if (error == 0) {
            file.old_path = wide;
            file.old_name = name;
            file.old_holder = held_file(wide);
        } else {
            std::free(wide);
            std::free(name);
        }
    }
    return error;
}

// The old file moved aside, then the new one moved to its place; when that fails, the old
// file is moved back (and, if it cannot be, its name kept in the slot, to be said).
int replace_keeping_old(staged_file &file, const char *target, const wchar_t *wide_target) {
    const DWORD attributes = GetFileAttributesW(wide_target);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD why = GetLastError();
        if (why != ERROR_FILE_NOT_FOUND) {
            return errno_from_windows(why);
        }
        file.placed = placing::made_new;
        return moved(file.path, wide_target, 0);
    }
    // A replacing move refuses a read-only file; so does this one.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return EACCES;
    }
    int error = move_old_aside(file, target, wide_target);
    if (error != 0) {
        return error;
    }
    error = moved(file.path, wide_target, 0);
    if (error == 0) {
        file.placed = placing::moved;
    } else if (moved(file.old_path, wide_target, 0) == 0) {
        let_go(file.old_holder);
        std::free(file.old_path);
        std::free(file.old_name);
        file.old_path = nullptr;
        file.old_name = nullptr;
    }
    return error;
}

} // namespace

void remove_staged_files() {
    for (auto &slot : staged) {
        if (slot.used && slot.placed == placing::staged) {
            let_go(slot.holder);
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
    char *name = path != nullptr ? _strdup(watched_output_path()) : nullptr;
    if (name == nullptr) {
        const int error = path != nullptr && name == nullptr ? ENOMEM : errno;
        std::free(path);
        std::free(name);
        errno = error;
        return -1;
    }
    begin_watch_change();
    // Held before the close, so that no later run takes it for a leftover meanwhile.
    HANDLE holder = held_file(path);
    int result = holder != nullptr ? _close(output) : -1;
    const int error = holder != nullptr ? errno : errno_from_windows(GetLastError());
    if (holder == nullptr) {
        _close(output);
    }
    if (result == 0) {
        staged[index] = {true,    path, name,   placing::staged, nullptr,
                         nullptr, sync, holder, nullptr};
        end_watch();
        result = index;
    } else {
        let_go(holder);
        std::free(path);
        std::free(name);
    }
    end_watch_change();
    errno = error;
    return result;
}

// Windows has no call that starts a file's write-back: the file is closed as it is, and opened
// again at the commit to be flushed, each in turn, so that the console handler can remove it
// meanwhile.
int os_sync_staged(int slot) {
    staged_file &file = staged[slot];
    if (!file.unflushed) {
        return 0;
    }
    const HANDLE handle = CreateFileW(file.path, GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool flushed = handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0;
    const DWORD why = flushed ? ERROR_SUCCESS : GetLastError();
    const bool closed = handle == INVALID_HANDLE_VALUE || CloseHandle(handle) != 0;
    if (!flushed || !closed) {
        errno = errno_from_windows(flushed ? GetLastError() : why);
        return -1;
    }
    file.unflushed = false;
    return 0;
}

int os_hold_output(int /*output*/) {
    return 0; // the output's own handle, open for writing, holds it against a later run's probe
}

// The old file's descriptor shares no removal: held, it would refuse the move that keeps the
// old file aside. The file is held once it is there (held_file).
void os_hold_staged_old(int /*slot*/, int descriptor) {
    _close(descriptor);
}

// The new file is held through its close, and moved to `target` never over a file there
// without `replace`; one that a file put there since refuses is removed.
int os_close_output_to(int output, const char *target, bool replace, int *left_error) {
    *left_error = 0;
    begin_watch_change();
    wchar_t *from = wide_path(watched_output_path());
    wchar_t *to = from != nullptr ? wide_path(target) : nullptr;
    HANDLE holder = to != nullptr ? held_file(from) : nullptr;
    int error = to == nullptr ? errno : holder == nullptr ? errno_from_windows(GetLastError()) : 0;
    if (_close(output) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 &&
        MoveFileExW(from, to, replace ? static_cast<DWORD>(MOVEFILE_REPLACE_EXISTING) : 0U) == 0) {
        error = errno_from_windows(GetLastError());
        if (error == EEXIST) {
            let_go(holder);
            const int removal = removed(from, watched_output_path());
            error = removal != 0 ? removal : EEXIST;
        }
    }
    if (error == 0 || error == EEXIST) {
        end_watch();
    }
    let_go(holder);
    std::free(from);
    std::free(to);
    end_watch_change();
    errno = error;
    return error == 0 ? 0 : -1;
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

// Windows has no swap of two names: with -f the old file is moved aside to a name of its own
// until the commit is settled. MOVEFILE_WRITE_THROUGH has each move on the disk when it
// returns.
int os_put_staged_in_place(int slot, const char *target, bool replace) {
    staged_file &file = staged[slot];
    wchar_t *wide_target = wide_path(target);
    if (wide_target == nullptr) {
        return -1;
    }
    int error = 0;
    if (replace) {
        error = replace_keeping_old(file, target, wide_target);
    } else {
        error = moved(file.path, wide_target, 0);
        file.placed = placing::made_new;
    }
    std::free(wide_target);
    if (error != 0) {
        file.placed = placing::staged;
        errno = error;
        return -1;
    }
    return 0;
}

int os_put_back_staged(int slot, const char *target) {
    staged_file &file = staged[slot];
    wchar_t *wide_target = wide_path(target);
    int error = wide_target == nullptr ? errno : 0;
    if (error == 0) {
        let_go(file.holder);
        error = file.placed == placing::made_new
                    ? removed(wide_target, target)
                    : moved(file.old_path, wide_target, MOVEFILE_REPLACE_EXISTING);
    }
    std::free(wide_target);
    free_slot(file);
    errno = error;
    return error == 0 ? 0 : -1;
}

int os_settle_staged(int slot) {
    staged_file &file = staged[slot];
    let_go(file.old_holder);
    const int error = file.old_path != nullptr ? removed(file.old_path, file.old_name) : 0;
    free_slot(file);
    errno = error;
    return error == 0 ? 0 : -1;
}

const char *os_staged_old_path(int slot) {
    return staged[slot].old_name;
}

const char *os_staged_path(int slot) {
    return staged[slot].name;
}

int os_remove_staged(int slot) {
    begin_watch_change();
    int error = 0;
    if (staged[slot].used) {
        let_go(staged[slot].holder);
        error = removed(staged[slot].path, staged[slot].name);
        free_slot(staged[slot]);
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

int os_sync_folder(const os_folder & /*outputs*/, const char * /*folder*/) {
    return 0; // MOVEFILE_WRITE_THROUGH has the rename on the disk when it returns
}

os_file_status os_status_of(const os_folder & /*folder*/, const char *path) {
    wchar_t *wide = wide_path(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    DWORD fault = 0;
    const bool faulted = wide != nullptr && FAULT_POINT("GetFileAttributesExW", path, &fault);
    if (faulted) {
        SetLastError(fault);
    }
    const BOOL found = wide != nullptr && !faulted &&
                       GetFileAttributesExW(wide, GetFileExInfoStandard, &data) != 0;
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

bool os_is_link(const os_folder & /*folder*/, const char * /*path*/) {
    return false; // a link is followed by the open and the move alike
}

char *os_final_target(const os_folder & /*folder*/, const char *path) {
    return _strdup(path);
}

int os_take_mode_and_owner(int /*output*/, const os_file_status & /*old*/) {
    return 0; // a new file in the folder takes the folder's permissions
}

unsigned long os_random_number() {
    unsigned int number = 0;
    DWORD fault = 0;
    if (FAULT_POINT("rand_s", nullptr, &fault)) {
        number = fault;
    } else if (rand_s(&number) != 0) {
        number = static_cast<unsigned int>(GetTickCount()) ^ GetCurrentProcessId();
    }
    return number;
}

// The cluster, a file's unit, is asked of the volume's root, which GetDiskFreeSpaceW needs.
int os_free_space(const os_folder &folder, unsigned long long *free_blocks,
                  unsigned long long *block_size) {
    wchar_t *wide = wide_path(*folder.path != '\0' ? folder.path : ".");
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
