// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// What the tests of one sample file's conversion share; forward_support.h says what each is.
#include "forward_support.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#if BATCHWAV_TEST_LINUX
#include <sys/inotify.h>
#include <sys/syscall.h>
#endif
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string stop_at_second = read_error_report("V00s02.sap");

// The bytes the converter writes before the "size" line: the "checking" line, which a
// Windows program ends with CR LF.
std::size_t checking_line_size() {
    return std::string("checking V00s01.sap \n").size() + (testing_windows_build() ? 1 : 0);
}

} // namespace

std::string first_converted(std::size_t size) {
    return converted_report("V00s01.sap", "V00s01", size) + stop_at_second;
}

std::string report_until_writing(std::size_t size) {
    return "checking V00s01.sap \nsize = " + std::to_string(size) + "\nwriting V00s01.wav ...";
}

bytes counting_bytes(std::size_t size) {
    bytes content(size);
    for (std::size_t i = 0; i < size; ++i) {
        content[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
    }
    return content;
}

bytes header(std::initializer_list<std::uint8_t> riff_size,
             std::initializer_list<std::uint8_t> data_size) {
    bytes h = {'R', 'I', 'F', 'F'};
    h.insert(h.end(), riff_size);
    const bytes middle = {'W',  'A',  'V',  'E',  'f',  'm',  't',  ' ',  0x10, 0x00, 0x00,
                          0x00, 0x01, 0x00, 0x01, 0x00, 0x22, 0x56, 0x00, 0x00, 0x22, 0x56,
                          0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 'd',  'a',  't',  'a'};
    h.insert(h.end(), middle.begin(), middle.end());
    h.insert(h.end(), data_size);
    return h;
}

bytes concat(bytes a, const bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bytes own_form_wav(const bytes &samples) {
    const auto size = static_cast<std::uint32_t>(samples.size());
    const auto byte = [](std::uint32_t value, unsigned shift) {
        return static_cast<std::uint8_t>((value >> shift) & 0xFFU);
    };
    const std::uint32_t riff = size + 36;
    bytes wav = header({byte(riff, 0), byte(riff, 8), byte(riff, 16), byte(riff, 24)},
                       {byte(size, 0), byte(size, 8), byte(size, 16), byte(size, 24)});
    for (const std::uint8_t sample : samples) {
        wav.push_back(static_cast<std::uint8_t>(sample ^ 0x80U));
    }
    return wav;
}

void make_fifo(const fs::path &path) {
    if (mkfifo(path.c_str(), 0600) != 0) {
        throw std::runtime_error("mkfifo: " + std::string(std::strerror(errno)));
    }
}

bool read_fifo_until(int fifo, bytes &received, std::size_t wanted,
                     std::chrono::steady_clock::time_point deadline) {
    while (wanted == 0 || received.size() < wanted) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // poll reports no hang-up until a writer has come and gone, so this waits for one.
        pollfd fd = {fifo, POLLIN, 0};
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        std::uint8_t chunk[65536];
        const ssize_t got = read(fifo, chunk, sizeof chunk);
        if (got > 0) {
            received.insert(received.end(), chunk, chunk + got);
        } else if (got == 0) {
            return wanted == 0;
        } else if (errno != EAGAIN && errno != EINTR) {
            return false;
        }
    }
    return true;
}

void write_sparse_sample(const fs::path &sample, std::uintmax_t size) {
    write_file(sample, {});
    fs::resize_file(sample, size);
}

#if BATCHWAV_TEST_LINUX
namespace {

// Whether a thread of process `pid` waits in a write to the pipe whose reading end the test
// holds as `pipe`: what /proc says of each thread's system call, and of the descriptor it
// writes to.
bool waits_in_write_to(pid_t pid, int pipe) {
    char link[64] = {};
    const std::string self = "/proc/self/fd/" + std::to_string(pipe);
    if (readlink(self.c_str(), link, sizeof link - 1) <= 0) {
        return false;
    }
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const fs::directory_entry &task : fs::directory_iterator(tasks, error)) {
        std::ifstream in(task.path() / "syscall");
        long call = -1;
        std::string descriptor;
        if (!(in >> call >> descriptor) || (call != SYS_write && call != SYS_writev)) {
            continue;
        }
        char target[64] = {};
        const std::string written = "/proc/" + std::to_string(pid) + "/fd/" +
                                    std::to_string(std::stol(descriptor, nullptr, 16));
        if (readlink(written.c_str(), target, sizeof target - 1) > 0 &&
            std::strcmp(target, link) == 0) {
            return true;
        }
    }
    return false;
}

// Waits for the count to end: the input's close after its first read (after its first open
// when it is empty, as nothing is read of it), and then the converter held in its report's
// write, which follows the count. Under Wine the program's opens and reads of the input before
// the count are Wine's own too, and a close may be one of those: only the held write tells
// that the count is over, however slowly a loaded machine runs Wine. Each waits at most as
// long as the run may take.
bool count_ended(int watch, bool empty, const running_batchwav &run) {
    bool read = empty;
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() < run.deadline) {
        pollfd event_ready = {watch, POLLIN, 0};
        if (poll(&event_ready, 1, 100) != 1) {
            continue;
        }
        alignas(inotify_event) char events[4096];
        const ssize_t got = ::read(watch, events, sizeof events);
        for (ssize_t at = 0; got > 0 && at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            read = read || (event->mask & IN_ACCESS) != 0;
            closed = closed || (read && (event->mask & IN_CLOSE_NOWRITE) != 0);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    while (closed && !waits_in_write_to(run.pid, run.out_fd)) {
        if (std::chrono::steady_clock::now() >= run.deadline) {
            return false;
        }
        usleep(1000);
    }
    return closed;
}

} // namespace
#endif

batchwav_result convert_with_change(const fs::path &dir, const bytes &counted,
                                    const std::function<void(const fs::path &)> &change,
                                    run_options options, int signal_number) {
    write_file(dir / "V00s01.sap", counted);
    options.report_room = checking_line_size();
#if BATCHWAV_TEST_LINUX
    const int watch = inotify_init1(IN_NONBLOCK);
    if (watch < 0 ||
        inotify_add_watch(watch, (dir / "V00s01.sap").c_str(), IN_ACCESS | IN_CLOSE_NOWRITE) < 0) {
        ADD_FAILURE() << "inotify: " << std::strerror(errno);
        return {};
    }
    running_batchwav run = start_batchwav(dir, {}, options);
    // The count's close is the first after a read: an open that only asks which file it is
    // (as Windows must, to know a file's identity) reads nothing.
    const bool seen = count_ended(watch, counted.empty(), run);
    close(watch);
    EXPECT_TRUE(seen) << "the counting pass never ended: the input not closed after a read, or "
                         "the converter never held in its report's write";
    change(dir / "V00s01.sap");
    if (signal_number != 0) {
        kill(run.pid, signal_number);
    }
    return finish_batchwav(run);
#else
    static_cast<void>(change);
    static_cast<void>(signal_number);
    ADD_FAILURE() << "holding the converter needs Linux; the test should have skipped";
    return {};
#endif
}
