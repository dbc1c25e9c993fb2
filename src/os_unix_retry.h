// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Private to the POSIX side of the system layer (the os_unix_*.cpp files): a call that a
// signal interrupted (EINTR) is made again, since the signal was handled and the call asked
// for still stands. Every call that may be interrupted goes through it but close: on Linux a
// close that says EINTR has closed the descriptor already, and by the time it were tried again
// its number could belong to another file.
#ifndef BATCHWAV_OS_UNIX_RETRY_H
#define BATCHWAV_OS_UNIX_RETRY_H

#include <cerrno>

// What `call` returns once it returns anything but -1 with errno EINTR. Async-signal-safe
// when `call` is.
template <typename Call> auto retried(Call call) -> decltype(call()) {
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR) {
            return result;
        }
    }
}

#endif
