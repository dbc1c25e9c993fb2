// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// The benchmark's floor: the least work any converter of these files must do. For each input
// path it counts the bytes in one reading pass, then writes <name>.wav in the working directory
// from a second pass, with raw read/write calls and one large buffer, and prints nothing. Like
// batchwav it needs only libc, so that both start up alike.
//
// With --back, the way back from the converter's own WAV files (8-bit mono, the 44-byte header):
// it reads the header, then the data, and writes <name>.sap in the working directory, a new
// file as batchwav -b makes it.
//
// With --back-synced, the same, with the least work that makes every new file durable before
// it takes its name, as batchwav -b does: each is written as <name>.sap.new, its write-back
// started once it is written (sync_file_range, on Linux), and once all are written each is
// waited for in turn (fdatasync) and closed; then each is renamed to <name>.sap, and the folder
// synced once.
//
//   bench_floor FILE.sap...
//   bench_floor --back FILE.wav...
//   bench_floor --back-synced FILE.wav...

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t buffer_size = std::size_t{1} << 20;
unsigned char buffer[buffer_size];

bool count_bytes(const char *path, std::uint32_t &count) {
    const int in = open(path, O_RDONLY);
    if (in < 0) {
        return false;
    }
    count = 0;
    ssize_t got = 0;
    while ((got = read(in, buffer, buffer_size)) > 0) {
        count += static_cast<std::uint32_t>(got);
    }
    return close(in) == 0 && got == 0;
}

void put_le32(unsigned char *at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

bool write_all(int out, const unsigned char *data, std::size_t size) {
    while (size > 0) {
        const ssize_t put = write(out, data, size);
        if (put <= 0) {
            return false;
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

bool convert(const char *path) {
    std::uint32_t count = 0;
    if (!count_bytes(path, count)) {
        return false;
    }
    // V00s01.wav from .../V00s01.sap: every sample name is six characters.
    const char *slash = std::strrchr(path, '/');
    char name[16];
    std::snprintf(name, sizeof name, "%.6s.wav", slash == nullptr ? path : slash + 1);
    const int out = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int in = open(path, O_RDONLY);
    if (out < 0 || in < 0) {
        return false;
    }
    unsigned char header[44] = {'R', 'I', 'F',  'F',  0,   0,   0,    0,    'W', 'A', 'V',
                                'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                                1,   0,   0x22, 0x56, 0,   0,   0x22, 0x56, 0,   0,   1,
                                0,   8,   0,    'd',  'a', 't', 'a',  0,    0,   0,   0};
    put_le32(header + 4, count + 36);
    put_le32(header + 40, count);
    bool ok = write_all(out, header, sizeof header);
    ssize_t got = 0;
    while (ok && (got = read(in, buffer, buffer_size)) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            buffer[i] ^= 0x80U;
        }
        ok = write_all(out, buffer, static_cast<std::size_t>(got));
    }
    return close(in) == 0 && close(out) == 0 && ok && got == 0;
}

std::uint32_t get_le32(const unsigned char *at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8U |
           static_cast<std::uint32_t>(at[2]) << 16U | static_cast<std::uint32_t>(at[3]) << 24U;
}

// The new file's name: <name>.sap in the working directory, or <name>.sap.new when synced.
void back_name(const char *path, bool synced, char (&name)[24]) {
    const char *slash = std::strrchr(path, '/');
    std::snprintf(name, sizeof name, "%.6s.sap%s", slash == nullptr ? path : slash + 1,
                  synced ? ".new" : "");
}

// Writes the sample file of one WAV file; with `held` not null its descriptor is left open
// there, its write-back started.
bool convert_back(const char *path, int *held) {
    const int in = open(path, O_RDONLY);
    if (in < 0) {
        return false;
    }
    unsigned char header[44];
    if (read(in, header, sizeof header) != static_cast<ssize_t>(sizeof header)) {
        close(in);
        return false;
    }
    std::uint32_t left = get_le32(header + 40);
    char name[24];
    back_name(path, held != nullptr, name);
    const int out = open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = true;
    while (ok && left > 0) {
        const std::size_t want = left < buffer_size ? left : buffer_size;
        const ssize_t got = read(in, buffer, want);
        ok = got > 0;
        for (ssize_t i = 0; i < got; ++i) {
            buffer[i] ^= 0x80U;
        }
        ok = ok && write_all(out, buffer, static_cast<std::size_t>(got));
        left -= ok ? static_cast<std::uint32_t>(got) : 0;
    }
    if (held == nullptr) {
        return close(in) == 0 && close(out) == 0 && ok;
    }
    *held = out;
#if defined(__linux__)
    ok = ok && sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE) == 0;
#endif
    return close(in) == 0 && ok;
}

// Every new file waited for, then put in place, then the folder synced.
bool back_synced(int count, char **paths) {
    std::vector<int> held(static_cast<std::size_t>(count), -1);
    for (int i = 0; i < count; ++i) {
        if (!convert_back(paths[i], &held[static_cast<std::size_t>(i)])) {
            return false;
        }
    }
    for (const int out : held) {
        if (fdatasync(out) != 0 || close(out) != 0) {
            return false;
        }
    }
    for (int i = 0; i < count; ++i) {
        char name[24];
        back_name(paths[i], true, name);
        char target[24];
        back_name(paths[i], false, target);
        if (rename(name, target) != 0) {
            return false;
        }
    }
    const int folder = open(".", O_RDONLY | O_DIRECTORY);
    return folder >= 0 && fsync(folder) == 0 && close(folder) == 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "--back-synced") == 0) {
        return back_synced(argc - 2, argv + 2) ? 0 : 1;
    }
    const bool back = argc > 1 && std::strcmp(argv[1], "--back") == 0;
    for (int i = back ? 2 : 1; i < argc; ++i) {
        if (!(back ? convert_back(argv[i], nullptr) : convert(argv[i]))) {
            return 1;
        }
    }
    return 0;
}
