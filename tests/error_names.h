// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// The errors whose words the suite may expect, by name: the names are the same in every C
// library (Windows' included), their numbers and words are not.
#ifndef BATCHWAV_ERROR_NAMES_H
#define BATCHWAV_ERROR_NAMES_H

// clang-format off
#define BATCHWAV_ERROR_NAMES(X)                                                                    \
    X(EPERM) X(ENOENT) X(EINTR) X(EIO) X(ENXIO) X(EBADF) X(EAGAIN) X(ENOMEM) X(EACCES) X(EBUSY)    \
    X(EEXIST) X(EXDEV) X(ENODEV) X(ENOTDIR) X(EISDIR) X(EINVAL) X(ENFILE) X(EMFILE) X(ENOTTY)      \
    X(EFBIG) X(ENOSPC) X(ESPIPE) X(EROFS) X(EMLINK) X(EPIPE) X(ENAMETOOLONG) X(ENOSYS)             \
    X(ENOTEMPTY) X(EILSEQ) X(ELOOP)
// clang-format on

#endif
