# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the batchwav authors
#
# The manual's words that differ between systems, for Windows, as cmd's users know them: CMake
# puts them in batchwav.1, which the zip holds as batchwav.txt. The separator is roff's \e.
set(BATCHWAV_MANUAL_SEPARATOR "\\e")
set(BATCHWAV_MANUAL_SEPARATOR_NAME "backslash")
set(BATCHWAV_MANUAL_LINK "link")
set(BATCHWAV_MANUAL_PROCESS "process")
set(BATCHWAV_MANUAL_ENDINGS "Ctrl+C and the other console events")
set(BATCHWAV_MANUAL_AN_ENDING "a console event")
set(BATCHWAV_MANUAL_FILE_IDENTITY "file ID")
set(BATCHWAV_MANUAL_OPTION_CONVENTIONS "GNU tools take them.")
set(BATCHWAV_MANUAL_SIZE_LIMIT "A write beyond a disk quota is such a failure too.")
set(BATCHWAV_MANUAL_OUTPUT_FOLDER "The folder of the outputs (without \\-o, the current directory) is held open
while the run goes on, so that it cannot be moved or renamed meanwhile: no file
the run writes goes anywhere else.")
