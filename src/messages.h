// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The one writer of text for people: the report on standard output, and on standard error the
// reasons, hints and warnings, each line at its level, which -q chooses among. Everything goes
// through os_write_text, so a Windows console shows every name as it is.
#ifndef BATCHWAV_MESSAGES_H
#define BATCHWAV_MESSAGES_H

#include "os.h"

#include <cstdarg>
#include <cstddef>

// Running out of memory has one answer everywhere: an incomplete WAV file is discarded, standard
// error says why, and the process ends with status 1.
[[noreturn]] void out_of_memory();

// Makes room for `needed` bytes in a buffer that its owner keeps and grows: every growing
// buffer of the program goes through here.
void reserve_bytes(char **buffer, std::size_t *capacity, std::size_t needed);

// printf's formatting into a buffer of its own, grown to fit, for the caller to free.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 0)))
#endif
char *
format_text_v(const char *format, va_list values);
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
char *
format_text(const char *format, ...);

// What a line on standard error is, for the writer's one switch (-q).
enum class message_level {
    reason,  // kept by -q: why a file failed, the lines about a discarded output, the
             // "stopped at" line, the summaries of -k and -n, a lost report, usage errors
    hint,    // left out by -q: what to try next
    warning, // left out by -q: warnings, the "ignoring ..." lines
};
// -q: hints and warnings are left out from now on.
void set_quiet(bool quiet);
// printf's formatting of one message to standard error at `level`; the compiler checks each
// call's arguments against its format.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void print_message(message_level level, const char *format, ...);
// Text as it is, to standard error at `level`.
void print_message_text(message_level level, const char *text);

// printf's formatting of text for the report on standard output, kept for its next flush
// (report or flush_report).
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void print_report(const char *format, ...);

// One message of the report on standard output, flushed at once, so that "writing ..." stands
// on a terminal during the copy. The report is best effort: a console, pipe or file that can no
// longer be written to costs the report and not the batch, for the WAV files are the product;
// a write that failed is kept in mind. Text given to print_report before it goes out with it.
void report(const char *format, const char *text);
// Flushes what the report has been given, as report does, keeping a failed write in mind.
void flush_report();
// Standard output was closed when the program started: the report is lost, though the null
// device in its place takes it, and report_lost says so with EBADF's reason.
void report_closed_at_start();
// When a write of the report failed for any reason but a reader gone (EPIPE, as `| head`
// gives), says once on standard error why the report is incomplete, and returns true.
bool report_lost();

// Why the program could not start: the closed standard descriptor that could not be opened on
// the null device in its place, and the errno of that open.
void say_failed_start(int descriptor, int error);

// The lines standard error gets when the WAV file that standard error shows as `shown_path`
// (shown_name's form of its path) is discarded, made ready before the copy begins, so that the
// interrupt handler has only to write them. They stay valid until the next call.
const os_discard_lines *discard_lines_for(const char *shown_path);
// The same for the way back's temporary file at `shown_temporary`, the new file that was to
// take the place of `shown_target` (both in shown_name's form).
const os_discard_lines *temporary_discard_lines_for(const char *shown_temporary,
                                                    const char *shown_target);

#endif
