// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Windows side of the system layer: an output opened in place, kept as it was until its first
// change and watched from then on, brought up to date from its first difference; the checks of
// what is opened, so that nothing put at the path meanwhile is taken for the output.
#include "os.h"
#include "os_win_common.h"
#include "os_win_open.h"
#include "os_win_watch.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>

namespace {

// An output opened in place and kept as it was: watched only from its first change.
int kept_descriptor = -1;
const char *kept_path;
const os_discard_lines *kept_lines;
output_kind kept_kind;

// The kept output is about to change: from now on it is watched as any output is.
void watch_before_change(int output) {
    if (output != kept_descriptor) {
        return;
    }
    begin_watch_change();
    watch_output(kept_path, reinterpret_cast<HANDLE>(_get_osfhandle(kept_descriptor)), kept_kind,
                 kept_lines);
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

// How many times the in-place open looks at the path again when what it names changed between
// two of its calls (someone else's doing): past that, it gives up with EAGAIN.
constexpr int in_place_looks = 8;

// Something was at the path: it is opened, and what was opened is what is checked, so that
// nothing put at the path since is taken for it. What is no file on a disk (a device, a pipe)
// is opened as os_open_output opens it. *again when it is gone (ENOENT, as for a link to
// nothing) or is another kind of thing now.
int open_existing_in_place(const char *path, const os_discard_lines *lines,
                           const os_file_info *input, bool *is_input, os_file_info *existing,
                           bool *kept, bool *again) {
    const HANDLE handle = open_file(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) {
        *again = errno == ENOENT;
        return -1;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        const int descriptor =
            open_output_as(path, lines, output_open::existing_special, input, is_input, again);
        *again = *again || (descriptor < 0 && errno == ENOENT);
        return descriptor;
    }
    os_file_info opened{};
    if (!identify(handle, &opened)) {
        const int error = errno_from_windows(GetLastError());
        CloseHandle(handle);
        errno = error;
        return -1;
    }
    if (input != nullptr && opened.device == input->device && opened.file == input->file) {
        CloseHandle(handle);
        *is_input = true;
        errno = 0;
        return -1;
    }
    const output_kind kind = kind_of_output(path, handle);
    const int descriptor = descriptor_of(handle, _O_RDWR);
    if (descriptor == -1) {
        return -1;
    }
    *existing = opened;
    *kept = true;
    kept_descriptor = descriptor;
    kept_path = path;
    kept_lines = lines;
    kept_kind = kind;
    return descriptor;
}

} // namespace

void forget_kept_output(int descriptor) {
    if (descriptor == kept_descriptor) {
        kept_descriptor = -1;
    }
}

int os_open_output_in_place(const os_folder & /*folder*/, const char *path,
                            const os_discard_lines *lines, const os_file_info *input,
                            bool *is_input, os_file_info *existing, bool *kept) {
    *is_input = false;
    *kept = false;
    for (int look = 0; look < in_place_looks; ++look) {
        const DWORD attributes = attributes_of(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            set_plain_open_failure();
            errno = EISDIR;
            return -1;
        }
        // Where nothing is, as far as its attributes tell, only a new file is made, never over
        // one put there since (EEXIST); what is there is opened, and checked as opened.
        bool again = attributes != INVALID_FILE_ATTRIBUTES;
        int descriptor = -1;
        if (!again) {
            descriptor =
                open_output_as(path, lines, output_open::new_file, input, is_input, &again);
            again = descriptor < 0 && !*is_input && errno == EEXIST;
        }
        if (again) {
            again = false;
            descriptor =
                open_existing_in_place(path, lines, input, is_input, existing, kept, &again);
        }
        // The name is there and leads to nothing: a link to nothing, or one removed since.
        if (again && errno == ENOENT) {
            descriptor =
                open_output_as(path, lines, output_open::link_end, input, is_input, &again);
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
    if (_lseeki64(output, offset, SEEK_SET) < 0) {
        return -1;
    }
    if (output != kept_descriptor || size == 0) {
        return os_write_output(output, data, size);
    }
    watch_before_change(output);
    const unsigned int chunk = size < 0x40000000U ? static_cast<unsigned int>(size) : 0x40000000U;
    DWORD fault = 0;
    int done = -1;
    if (FAULT_POINT("_write", kept_path, &fault)) {
        errno = static_cast<int>(fault); // the C runtime's call: its fault is an errno
    } else {
        done = _write(output, data, chunk);
    }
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
    const errno_t error = _chsize_s(output, size);
    if (error != 0) {
        if (kept) {
            keep_again(output);
        }
        errno = error;
        return -1;
    }
    return 0;
}

void os_keep_output() {
    begin_watch_change();
    end_watch();
    end_watch_change();
}
