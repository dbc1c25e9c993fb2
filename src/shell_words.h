// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The shell's words: a name as standard error shows it, so that no control character in it
// acts on the terminal, and a name as a command suggested to the shell takes it.
#ifndef BATCHWAV_SHELL_WORDS_H
#define BATCHWAV_SHELL_WORDS_H

#include <cstddef>

// Where the shown form of a name is kept when it is not the name itself. Each name that one
// message shows takes the slot of its place there (the first name `first`, the next `second`,
// a helper's name in the message's arguments its own place too), so no two names of a message
// share a buffer; a text stays valid until its slot is taken again. shown_slot{n} is the slot
// of the (n + 1)th name, for a message that shows more names than these. Under AddressSanitizer
// each take of a slot frees what it held, even for a name shown as it is, so a text read after
// its slot was taken again is reported.
enum class shown_slot : unsigned { first, second, third, fourth };

// A name as standard error shows it: as it is, or, when it holds a control character that
// would act on the terminal (an escape sequence, a line feed), in the shell's quotes with
// $'\n' and the like for each control, as GNU ls shows it. The report keeps the name's bytes.
// The name itself when it needs no escaping, else the text in `slot`.
const char *shown_name(const char *name, shown_slot slot);
// The same for the first `length` bytes of `name`, always in `slot`.
const char *shown_name_part(const char *name, std::size_t length, shown_slot slot);
// A name in quotes, as a message gives it: 'name', or, when it holds a control character, its
// shown form, which is in the shell's quotes already ('a'$'\n''b'), never quoted again. In
// `slot`, as shown_name's text.
const char *quoted_name(const char *name, shown_slot slot);
const char *quoted_name_part(const char *name, std::size_t length, shown_slot slot);

// The first `length` characters of `text` as a command suggested to the shell takes them: as
// they are when it takes them so, else quoted (on Windows for cmd). The caller frees it.
char *shell_quoted(const char *text, std::size_t length);
// The command that links a folder under the name samples, with DIR for the folder.
const char *shell_link_example();
// The command that renames a file over another, to be followed by the two names.
const char *shell_move_command();
// The command that gives the table's sample files of the current folder (its WAV files when
// `wav_files`) the table's case, for a system whose names are case-sensitive.
const char *shell_case_rename_command(bool wav_files);
// The command that empties a file (making it when it is not there), to be followed by its name.
const char *shell_empty_command();

// A size of a kilobyte or more as Windows' Explorer shows it, in parentheses after its bytes:
// " (73.4 GB)"; empty for a smaller one, and on every other system.
void size_as_explorer_says(unsigned long long bytes, char (&text)[24]);

#endif
