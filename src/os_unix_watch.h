// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Private to the POSIX side of the system layer (the os_unix_*.cpp files): the output being
// written, which os_unix_files.cpp starts and ends watching and os_unix_interrupt.cpp removes
// when an ending signal comes or the output is discarded.
#ifndef BATCHWAV_OS_UNIX_WATCH_H
#define BATCHWAV_OS_UNIX_WATCH_H

#include "os.h"
#include "os_unix_parts.h"

#include <sys/types.h>

// Between these two an ending signal is held, and acted on once the change is done, as it
// would have been at once: the handler never sees a watch half made or half ended. Nothing
// that can wait may run between them.
void begin_watch_change();
void end_watch_change();

// Watches the output at `path` in `folder`, opened as the file `device`/`inode`: it is removed
// only while the path still names that regular file there. `path`, `lines` and what `folder`
// points to stay valid while it is watched.
void watch_output(const os_folder &folder, const char *path, const os_discard_lines *lines,
                  dev_t device, ino_t inode);
// The output is complete, or put in its place: nothing is to be removed any more.
void end_watch();
// The path of the watched output, and the folder it was opened in.
const char *watched_output_path();
const os_folder &watched_output_folder();

// Whether the text just written to standard output or standard error left a line open (it
// ended without a line feed), for the signal handler: where both streams are one terminal, its
// line starts on a line of its own (os_unix_interrupt.cpp).
void note_line_open(const char *text, std::size_t length);

// Removes every staged file that is still the file staged (os_unix_staged.cpp), for the
// signal handler. Async-signal-safe.
void remove_staged_files();

#endif
