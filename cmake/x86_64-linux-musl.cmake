# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the batchwav authors

# Build for x86-64 Linux with musl instead of glibc, statically, with zig's C++ compiler:
# give the compiler that scripts/install-zig x86_64-linux-musl prints as CMAKE_CXX_COMPILER.
# The program runs on this machine as it is, so no emulator is needed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
