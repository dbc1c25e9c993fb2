// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Advice on a whole run rather than on one failed file: the list's warning about a folder given
// without its separator, and a dry run's folder that would take no new file.
#ifndef BATCHWAV_RUN_ADVICE_H
#define BATCHWAV_RUN_ADVICE_H

#include "path_facts.h"

// For the list: when the prefix names a folder without its separator, warns that the paths,
// of which `first_path` is the first, read the folder's name and the file's as one.
void print_list_warning(const path_prefix &given, const char *first_path);
// For a dry run: when no new file could be created in the folder of the outputs (-o's, or the
// current directory's when null; sample files when `back`), says so, as the reason the run
// fails, and returns true.
bool print_unwritable_folder(const char *output_dir, bool back);

#endif
