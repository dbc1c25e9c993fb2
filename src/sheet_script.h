// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The sheet's style and its inline script, written into the page whole.
#ifndef BATCHWAV_SHEET_SCRIPT_H
#define BATCHWAV_SHEET_SCRIPT_H

extern const char *const sheet_style;
extern const char *const sheet_script;

#endif
