// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Windows side of the system layer, in the suite's build alone (BATCHWAV_FAULT_POINTS): the
// system calls that Wine, run as root, never makes fail (a read-only file, a full disk, a
// delete refused, a name taken) made to fail as BATCHWAV_FAULT says, as the POSIX suite has
// strace inject them. BATCHWAV_FAULT is a comma-separated list of CALL[@PART]:NTH:VALUE: the
// NTH call (1 for the first, * for every one) of CALL whose path holds PART fails with the
// Windows error VALUE, or, for a call that gives a number (rand_s, GetCurrentProcessId),
// gives VALUE; for a call of the C runtime (_write), VALUE is the errno it fails with.
// BATCHWAV_FAULT_TRACE, when set, names each call on standard error, to find NTH. A release
// build holds none of this.
#include "os_win_common.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct fault {
    char call[32];
    char part[160];
    long nth; // 0: every call
    DWORD value;
    LONG calls;
};

constexpr int most_faults = 8;
fault faults[most_faults];
int fault_count;
LONG faults_read;
bool tracing;

// One CALL[@PART]:NTH:VALUE, or false when it is not of that form.
bool parse_fault(const char *text, fault *into) {
    *into = {};
    const char *colon = std::strchr(text, ':');
    const char *at = std::strchr(text, '@');
    if (colon == nullptr) {
        return false;
    }
    const char *call_end = at != nullptr && at < colon ? at : colon;
    const auto call_length = static_cast<std::size_t>(call_end - text);
    if (call_length == 0 || call_length >= sizeof into->call) {
        return false;
    }
    std::memcpy(into->call, text, call_length);
    if (call_end == at) {
        const auto part_length = static_cast<std::size_t>(colon - at - 1);
        if (part_length >= sizeof into->part) {
            return false;
        }
        std::memcpy(into->part, at + 1, part_length);
    }
    char *end = nullptr;
    if (colon[1] == '*') {
        end = const_cast<char *>(colon + 2);
    } else {
        into->nth = std::strtol(colon + 1, &end, 10);
        if (into->nth <= 0) {
            return false;
        }
    }
    if (*end != ':') {
        return false;
    }
    into->value = static_cast<DWORD>(std::strtoul(end + 1, &end, 0));
    return *end == '\0';
}

// Read once, on the first call of a fault point (the converting thread's, before any console
// event can come); a setting that is not understood ends the run, so that no row passes
// having injected nothing.
void read_faults() {
    char text[1024];
    const DWORD length = GetEnvironmentVariableA("BATCHWAV_FAULT", text, sizeof text);
    tracing = GetEnvironmentVariableA("BATCHWAV_FAULT_TRACE", nullptr, 0) != 0;
    if (length == 0 || length >= sizeof text) {
        return;
    }
    for (char *item = std::strtok(text, ","); item != nullptr && fault_count < most_faults;
         item = std::strtok(nullptr, ",")) {
        if (!parse_fault(item, &faults[fault_count])) {
            write_error_text("batchwav: BATCHWAV_FAULT: not CALL[@PART]:NTH:VALUE: ");
            write_error_text(item);
            write_error_text("\n");
            ExitProcess(125);
        }
        ++fault_count;
    }
}

} // namespace

bool fault_at(const char *call, const char *path, DWORD *value) {
    if (InterlockedCompareExchange(&faults_read, 1, 0) == 0) {
        read_faults();
    }
    if (tracing) {
        char line[512];
        std::snprintf(line, sizeof line, "fault point: %s %s\n", call, path != nullptr ? path : "");
        write_error_text(line);
    }
    bool hit = false;
    for (int i = 0; i < fault_count; ++i) {
        fault &point = faults[i];
        if (std::strcmp(point.call, call) != 0 ||
            (point.part[0] != '\0' &&
             (path == nullptr || std::strstr(path, point.part) == nullptr))) {
            continue;
        }
        const LONG count = InterlockedIncrement(&point.calls);
        if (!hit && (point.nth == 0 || point.nth == count)) {
            *value = point.value;
            hit = true;
        }
    }
    return hit;
}
