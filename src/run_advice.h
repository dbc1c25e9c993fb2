// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Advice on a whole run and on the folder of the outputs: the list's warning about a folder
// given without its separator, a dry run's folder that would take no new file, the words of
// the hint for a folder that refused one, and the run's options as a suggested command gives
// them.
#ifndef BATCHWAV_RUN_ADVICE_H
#define BATCHWAV_RUN_ADVICE_H

#include "conversion_outcome.h"
#include "path_facts.h"
#include "run.h"

// For the list: when the prefix names a folder without its separator, warns that the paths,
// of which `first_path` is the first, read the folder's name and the file's as one.
void print_list_warning(const path_prefix &given, const char *first_path);
// For a dry run: when no new file could be created in the folder of the outputs (-o's, or the
// current directory's when null; sample files when `back`), says so, as the reason the run
// fails, and returns true.
bool print_unwritable_folder(const char *output_dir, bool back);

// Whether a failed output was refused by the folder it goes into (-o's, or the current
// directory): one that is not there could not be created, and with -b the new file that is
// written beside one that is there could not be either.
bool output_folder_refused(const conversion_outcome &failure);
// The hint for that folder, as a text to free: where the outputs (sample files when `back`)
// go, and what to do.
char *refused_folder_hint(const char *output_dir, bool back);

// "batchwav" and the options of `run` that change what it does (-b, -f, -k, -n, --sheet, -o
// with its folder quoted for the shell), for a hint's command that runs it again with other
// inputs. The caller frees it.
char *run_command_text(const run_settings &run);

#endif
