# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the batchwav authors
#
# The manual's words that differ between systems, for POSIX systems: CMake puts them in
# batchwav.1 (docs/batchwav-words.windows.cmake gives cmd's).
set(BATCHWAV_MANUAL_SEPARATOR "/")
set(BATCHWAV_MANUAL_SEPARATOR_NAME "slash")
set(BATCHWAV_MANUAL_LINK "symbolic link")
set(BATCHWAV_MANUAL_PROCESS "pid")
set(BATCHWAV_MANUAL_ENDINGS "the ending signals")
set(BATCHWAV_MANUAL_AN_ENDING "an ending signal")
set(BATCHWAV_MANUAL_FILE_IDENTITY "inode")
set(BATCHWAV_MANUAL_OPTION_CONVENTIONS ".BR getopt_long (3)
takes them on GNU systems.")
set(BATCHWAV_MANUAL_SIZE_LIMIT "A write beyond a file\\-size limit
.RB ( \"ulimit \\-f\" )
is such a failure too.")
set(BATCHWAV_MANUAL_OUTPUT_FOLDER "The folder of the outputs (without \\-o, the current directory) is opened once,
as the run starts: moved or renamed while the run goes on, it takes every file
the run writes with it, and nothing is written to a folder made at its old name
meanwhile.")
