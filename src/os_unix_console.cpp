// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// POSIX side of the system layer: text for people, which a terminal, a pipe or a file takes as
// the stream's own bytes, and the report's writes.

#include "os.h"
#include "os_unix_watch.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

bool os_write_met_reader_gone(int error) {
    return error == EPIPE;
}

int os_write_report(const char *text, std::size_t length) {
    note_line_open(text, length);
    return os_write_output(STDOUT_FILENO, reinterpret_cast<const unsigned char *>(text), length);
}

void os_write_text(std::FILE *stream, const char *text) {
    note_line_open(text, std::strlen(text));
    std::fputs(text, stream);
}

const char *os_error_text(int error) {
    return std::strerror(error);
}
