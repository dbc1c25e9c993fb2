// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The shell's words: a name as standard error shows it, so that no control character in it
// acts on the terminal, and a name as a command suggested to the shell takes it.
#ifndef BATCHWAV_SHELL_WORDS_H
#define BATCHWAV_SHELL_WORDS_H

#include <cstddef>

// A name as standard error shows it: as it is, or, when it holds a control character that
// would act on the terminal (an escape sequence, a line feed), in the shell's quotes with
// $'\n' and the like for each control, as GNU ls shows it. The report keeps the name's bytes.
// The text stays valid for the next seven calls.
const char *shown_name(const char *name);
// The same for the first `length` bytes of `name`.
const char *shown_name_part(const char *name, std::size_t length);
// A name in quotes, as a message gives it: 'name', or, when it holds a control character, its
// shown form, which is in the shell's quotes already ('a'$'\n''b'), never quoted again. From
// the same buffers as shown_name.
const char *quoted_name(const char *name);
const char *quoted_name_part(const char *name, std::size_t length);

// The first `length` characters of `text` as a command suggested to the shell takes them: as
// they are when it takes them so, else quoted (on Windows for cmd). The caller frees it.
char *shell_quoted(const char *text, std::size_t length);
// The command that links a folder under the name samples, with DIR for the folder.
const char *shell_link_example();
// The command that renames a file over another, to be followed by the two names.
const char *shell_move_command();

#endif
