// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// What the POSIX system layer promises beyond a plain run, through the built converter: that an
// ending signal ends the process even as process 1 of a PID namespace, where the kernel drops
// the signal the handler raises again.

#include "expected_text.h"
#include "test_support.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The largest sample file, sparse, so that it costs no disk: its copy takes long enough for a
// signal to come while the WAV file is being written.
constexpr std::uintmax_t largest_input = (std::uintmax_t{1} << 31U) - 37;

void write_sparse_sample(const fs::path &sample, std::uintmax_t size) {
    write_file(sample, {});
    fs::resize_file(sample, size);
}

std::string report_until_writing(std::uintmax_t size) {
    return "checking V00s01.sap \nsize = " + std::to_string(size) + "\nwriting V00s01.wav ...";
}

// Waits until `holds` does, for at most `seconds`; whether it did.
bool wait_until(const std::function<bool()> &holds, int seconds) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= give_up) {
            return false;
        }
        usleep(1000);
    }
    return true;
}

// Whether the file at `path` holds at least `size` bytes.
bool holds_bytes(const fs::path &path, std::uintmax_t size) {
    std::error_code error;
    const std::uintmax_t held = fs::file_size(path, error);
    return !error && held >= size;
}

// The parent of process `pid`, as /proc tells it; -1 when it is gone. The command name in
// parentheses may hold anything, so the fields are read after its last ')'.
pid_t parent_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
        return -1;
    }
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    std::string state;
    pid_t parent = -1;
    fields >> state >> parent;
    return parent;
}

// The child of `parent` (the converter that unshare started), as /proc lists it; -1 when
// there is none.
pid_t child_of(pid_t parent) {
    DIR *processes = opendir("/proc");
    if (processes == nullptr) {
        return -1;
    }
    pid_t child = -1;
    while (const dirent *entry = readdir(processes)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end == '\0' && pid > 0 && parent_of(static_cast<pid_t>(pid)) == parent) {
            child = static_cast<pid_t>(pid);
            break;
        }
    }
    closedir(processes);
    return child;
}

// The words that run a command as process 1 of a PID namespace of its own: root's, or, for
// anyone else, in a user namespace where they are root; empty when neither is allowed here.
std::vector<std::string> as_process_one() {
    const std::vector<std::vector<std::string>> ways = {
        {"unshare", "--pid", "--fork", "--mount-proc"},
        {"unshare", "--user", "--map-root-user", "--pid", "--fork", "--mount-proc"}};
    for (const std::vector<std::string> &way : ways) {
        std::string probe;
        for (const std::string &word : way) {
            probe += word + " ";
        }
        if (std::system((probe + "true >/dev/null 2>&1").c_str()) == 0) {
            return way;
        }
    }
    return {};
}

// Process 1 of a PID namespace (a container started without an init) gets no default action
// for a signal that it sends itself: the handler's re-raise, after the incomplete WAV file is
// removed, is dropped. The process must still end, and nothing after the signal may run: no
// "done." for the WAV file removed, no success. SIGTERM comes from outside the namespace, during
// the copy of a large input; should it come too late, the file size limit ends the copy with a
// write error instead, and the test fails.
using ProcessOne = ScratchDir;

TEST_F(ProcessOne, EndsByAnEndingSignal) {
    SKIP_ON_WINDOWS("Wine turns no signal sent from here into a console control event");
    SKIP_UNLESS_LINUX("PID namespaces (unshare --pid)");
    if (testing_under_qemu()) {
        GTEST_SKIP() << "qemu's user-mode emulation ends a program that a signal ends by sending "
                        "that signal to itself, which process 1 never gets";
    }
    const std::vector<std::string> prefix = as_process_one();
    if (prefix.empty()) {
        GTEST_SKIP() << "unshare --pid is refused here, with or without a user namespace";
    }
    write_sparse_sample(dir / "V00s01.sap", largest_input);
    run_options options;
    options.command = prefix;
    const std::vector<std::string> converter = converter_command();
    options.command.insert(options.command.end(), converter.begin(), converter.end());
    options.file_size_limit = std::uintmax_t{1} << 30U;
    options.deadline = std::chrono::seconds(60);
    running_batchwav run = start_batchwav(dir, {}, options);

    const bool copying = wait_until([&] { return holds_bytes(dir / "V00s01.wav", 1U << 20U); }, 30);
    EXPECT_TRUE(copying) << "the copy never got under way";
    pid_t converter_pid = -1;
    EXPECT_TRUE(wait_until([&] { return (converter_pid = child_of(run.pid)) > 0; }, 10))
        << "unshare's child, the converter, was not found";
    if (converter_pid > 0) {
        kill(converter_pid, SIGTERM);
    }
    const batchwav_result result = finish_batchwav(run);

    EXPECT_EQ(result.exit_status, 128 + SIGTERM);
    EXPECT_EQ(result.out, report_until_writing(largest_input));
    EXPECT_EQ(result.err, removed_line("V00s01.wav"));
    EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{});
}

} // namespace
