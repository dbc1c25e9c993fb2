// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Private to the POSIX side of the system layer: what one of its files gives another. The
// files' in-place open (os_unix_files.cpp) asks the paths (os_unix_paths.cpp) where a chain of
// links ends, and its rename onto a target the staged files' side (os_unix_staged.cpp) to sync
// the target's folder; the leftovers' side (os_unix_leftovers.cpp) asks the staged files' for
// the rename that never replaces.
#ifndef BATCHWAV_OS_UNIX_PARTS_H
#define BATCHWAV_OS_UNIX_PARTS_H

// Where the chain of links at `path` ends when it ends at nothing: the name the last link
// gives, allocated. Null when `path` is no such chain (no link, or one that leads to something
// now), errno 0; or when memory runs out, errno ENOMEM.
char *end_of_link_to_nothing(const char *path);

// Makes a rename into the folder of `target` reach the disk: 0, or the errno of the folder's
// open or fsync, as os_sync_folder says.
int sync_folder_of(const char *target);

// Moves `from` to `onto` without ever replacing a file there. Where the rename cannot refuse
// it and `from_left` is given, a second name made and the first removed do, and *from_left is
// set to the errno of a first name that could not be removed (0 when it was); else no file
// may be there just before the rename. 0, or -1 with errno set (EEXIST when one is there).
int rename_without_replacing(const char *from, const char *onto, int *from_left);

#endif
