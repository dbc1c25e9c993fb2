// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// trap_fsync PROGRAM [ARGUMENTS...]: runs PROGRAM with fsync forbidden as a sandbox forbids a
// call: a seccomp filter makes every fsync raise SIGSYS with the kernel's code (SYS_SECCOMP),
// so that the converter meets a fault of its own where it syncs a new file. Linux only; the
// filter is for the system calls of this build's own architecture, which the suite's
// converter shares (the tests that use it skip under qemu).

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fputs("usage: trap_fsync PROGRAM [ARGUMENTS...]\n", stderr);
        return 125;
    }
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fsync, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // Without no_new_privs only a privileged process may set a filter.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        std::fprintf(stderr, "trap_fsync: seccomp: %s\n", std::strerror(errno));
        return 125;
    }
    execvp(argv[1], argv + 1);
    std::fprintf(stderr, "trap_fsync: cannot run %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
