// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The one writer of text for people: the report on standard output, and the reasons, hints and
// summaries on standard error. Everything goes through os_write_text, so a Windows console shows
// every name as it is.
#ifndef BATCHWAV_MESSAGES_H
#define BATCHWAV_MESSAGES_H

#include "os.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>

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

// fprintf through os_write_text; the compiler checks each call's arguments against its format.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void print_stream(std::FILE *stream, const char *format, ...);

// Text as it is, through the same writer.
void print_text(std::FILE *stream, const char *text);

// One message of the report on standard output, flushed at once, so that "writing ..." stands
// on a terminal during the copy. The report is best effort: a console, pipe or file that can no
// longer be written to costs the report and not the batch, for the WAV files are the product;
// a write that failed is kept in mind. Text printed to stdout before it goes out with it.
void report(const char *format, const char *text);
// Flushes what the report has been given, as report does, keeping a failed write in mind.
void flush_report();
// Standard output was closed when the program started: the report is lost, though the null
// device in its place takes it, and report_lost says so with EBADF's reason.
void report_closed_at_start();
// When a write of the report failed for any reason but a reader gone (EPIPE, as `| head`
// gives), says once on standard error why the report is incomplete, and returns true.
bool report_lost();

// A name as standard error shows it: as it is, or, when it holds a control character that
// would act on the terminal (an escape sequence, a line feed), in the shell's quotes with
// $'\n' and the like for each control, as GNU ls shows it. The report keeps the name's bytes.
// The text stays valid for the next seven calls.
const char *shown_name(const char *name);
// The same for the first `length` bytes of `name`.
const char *shown_name_part(const char *name, std::size_t length);

// Why the program could not start: the closed standard descriptor that could not be opened on
// the null device in its place, and the errno of that open.
void say_failed_start(int descriptor, int error);

// The first `length` characters of `text` as a command suggested to the shell takes them: as
// they are when it takes them so, else quoted (on Windows for cmd). The caller frees it.
char *shell_quoted(const char *text, std::size_t length);
// The command that links a folder under the name samples, with DIR for the folder.
const char *shell_link_example();
// The command that renames a file over another, to be followed by the two names.
const char *shell_move_command();

// Warns that the sample file at `path` begins as a WAV file does (RIFF, then WAVE at byte 8):
// it is converted as raw samples all the same, and the way to make a sample file of it.
void print_wav_warning(const char *path);

// The lines standard error gets when the WAV file at `path` is discarded, made ready before
// the copy begins, so that the interrupt handler has only to write them. They stay valid until
// the next call.
const os_discard_lines *discard_lines_for(const char *path);

#endif
