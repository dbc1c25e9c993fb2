// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// The suite's sources as a macOS build compiles them, with this host's headers, for a machine
// with no macOS SDK: -DBATCHWAV_TEST_AS_MACOS=ON forces this file in front of each test source
// (tests/CMakeLists.txt), and scripts/test's portable stage builds the suite so. It reads the
// headers that macOS has too, as this host has them (their guards keep them from being read
// again); then what follows sees the system as macOS's compiler and headers describe it:
// __APPLE__ and no __linux__, macOS's spellings, and none of the names and headers that only
// Linux (or glibc) has, so that a use of one outside the Linux-only paths fails here as it
// would on a Mac. It proves nothing of what macOS's own headers declare beyond this list, of
// its libc++, or of how the suite runs there.
#ifndef BATCHWAV_TEST_AS_MACOS_H
#define BATCHWAV_TEST_AS_MACOS_H

// The headers of the suite that macOS has too. A test that includes one not listed here reads
// it below, as on macOS: add it here if this host's copy cannot be read that way.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <poll.h>
#include <regex>
#include <set>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>
// makedev, major and minor, which macOS's <sys/types.h> declares.
#include <sys/sysmacros.h>

// From here on the headers that macOS lacks (<sys/inotify.h>, <pty.h>, <linux/...>) are
// refused where they are included: tests/CMakeLists.txt writes a stand-in for each.
#define BATCHWAV_TEST_AS_MACOS_READY 1

// The system, as macOS's compiler says it.
#undef __linux__
#undef __linux
#undef __gnu_linux__
#undef linux
#define __APPLE__ 1
#define __MACH__ 1

// struct stat's times, which macOS names st_atimespec, st_mtimespec and st_ctimespec.
#define st_atimespec st_atim
#define st_mtimespec st_mtim
#define st_ctimespec st_ctim

// What macOS's <unistd.h> says of POSIX's options: no realtime signals (sigqueue,
// sigtimedwait, SIGRTMIN) and no timers (timer_create, clock_nanosleep).
#undef _POSIX_REALTIME_SIGNALS
#define _POSIX_REALTIME_SIGNALS (-1)
#undef _POSIX_TIMERS
#define _POSIX_TIMERS (-1)

// Macros that macOS's headers do not define: #ifdef finds them missing, a use fails.
#undef SIGRTMIN
#undef SIGRTMAX
#undef SIGPOLL
#undef SIGPWR
#undef SIGSTKFLT
#undef SIGCLD
#undef F_SETPIPE_SZ
#undef F_GETPIPE_SZ
#undef O_PATH
#undef O_TMPFILE
#undef O_NOATIME
#undef O_DIRECT
#undef O_LARGEFILE
#undef TEMP_FAILURE_RETRY

// Names that macOS does not declare (or spells otherwise): using one below is an error
// ("attempt to use a poisoned identifier"), as it is undeclared there. The macros above that
// name st_mtim were made before, and may still use it.
#pragma GCC poison st_atim st_mtim st_ctim
#pragma GCC poison sigqueue sigtimedwait sigwaitinfo
#pragma GCC poison pipe2 dup3 accept4 ppoll
#pragma GCC poison memfd_create copy_file_range renameat2 statx syncfs fallocate posix_fallocate
#pragma GCC poison clock_nanosleep timer_create timer_settime timer_gettime timer_delete
#pragma GCC poison getrandom gettid tgkill prlimit secure_getenv execvpe euidaccess
#pragma GCC poison strerrorname_np strerrordesc_np sigabbrev_np sigdescr_np
#pragma GCC poison program_invocation_name program_invocation_short_name
#pragma GCC poison get_current_dir_name canonicalize_file_name
#pragma GCC poison mempcpy memrchr rawmemchr __environ

#endif
