// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// What to type for a WAV file that the way back's reader refused: the command that makes of it
// a WAV file the way back takes, written beside it and then renamed over it.
#ifndef BATCHWAV_WAV_HINTS_H
#define BATCHWAV_WAV_HINTS_H

#include "conversion_outcome.h"

// The hint's text (a line of its own) for a failure whose input the reader refused, naming
// the file: resampling for another rate; for another container or encoding, the command that
// makes a 16-bit PCM WAV file of it; for a size never filled in, to let a writer that is still
// at it finish, or else to rewrite the file whole. Null when no command makes a WAV file of
// it (a damaged file) or the reader refused nothing. The caller frees it.
char *wav_refusal_hint(const conversion_outcome &failure);

#endif
