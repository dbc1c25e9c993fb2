// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Private to the POSIX side of the system layer: what one of its files gives another. Every
// file asks the paths (os_unix_paths.cpp) where a path of the outputs is in their open folder;
// the files' in-place open asks them where a chain of links ends, and its rename onto a target
// the staged files' side (os_unix_staged.cpp) to sync the target's folder; the leftovers' side
// (os_unix_leftovers.cpp) asks the staged files' for the rename that never replaces.
#ifndef BATCHWAV_OS_UNIX_PARTS_H
#define BATCHWAV_OS_UNIX_PARTS_H

#include "os.h"

// A path as the *at calls take it: the folder's descriptor (AT_FDCWD for none) and the name in
// it. `name` points into the path it was made from.
struct at_name {
    int folder;
    const char *name;
};
// Where `path` is: in the open folder when it is under its path (or its resolved path), else
// the path as it is (os_paths.cpp).
at_name name_in(const os_folder &folder, const char *path);
// unlink, rename and link of paths in `folder`, each retried: 0, or -1 with errno set.
int unlink_in(const os_folder &folder, const char *path);
int rename_in(const os_folder &folder, const char *from, const char *onto);
int link_in(const os_folder &folder, const char *from, const char *onto);

// Where the chain of links at `path` ends when it ends at nothing: the name the last link
// gives, allocated. Null when `path` is no such chain (no link, or one that leads to something
// now), errno 0; or when memory runs out, errno ENOMEM.
char *end_of_link_to_nothing(const os_folder &folder, const char *path);

// Makes a rename into the folder of `target` (taken in `outputs`) reach the disk: 0, or the
// errno of the folder's open or fsync, as os_sync_folder says.
int sync_folder_of(const os_folder &outputs, const char *target);

// Moves `from` to `onto` (both taken in `folder`) without ever replacing a file there. Where
// the rename cannot refuse
// it and `from_left` is given, a second name made and the first removed do, and *from_left is
// set to the errno of a first name that could not be removed (0 when it was); else no file
// may be there just before the rename. 0, or -1 with errno set (EEXIST when one is there).
int rename_without_replacing(const os_folder &folder, const char *from, const char *onto,
                             int *from_left);

#endif
