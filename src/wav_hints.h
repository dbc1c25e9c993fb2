// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// What to type for a WAV file that the way back's reader refused: the command that makes of it
// a WAV file the way back takes, written beside it and then renamed over it; and for one of no
// frames over a sample file that holds a sound, the command that empties the sample file.
#ifndef BATCHWAV_WAV_HINTS_H
#define BATCHWAV_WAV_HINTS_H

#include "conversion_outcome.h"

// The hint's text (a line of its own) for a failure whose input the reader refused, naming
// the file: resampling for another rate; for another container or encoding, the command that
// makes a 16-bit PCM WAV file of it; for a size never filled in, to let a writer that is still
// at it finish, or else to rewrite the file whole; for a WAV file of no frames refused over a
// sample file that holds a sound, the command that empties that one. Null when no command
// helps (a damaged file) or nothing was refused. The caller frees it.
char *wav_refusal_hint(const conversion_outcome &failure);

#endif
