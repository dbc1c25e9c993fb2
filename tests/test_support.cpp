// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

#include "test_support.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// The built-in path is one argument whatever it holds (a build tree may sit in a folder with a
// space); only BATCHWAV_TEST_COMMAND is a command line, split into words at white space.
std::vector<std::string> converter_command() {
    const char *setting = std::getenv("BATCHWAV_TEST_COMMAND");
    if (setting == nullptr || *setting == '\0') {
        return {BATCHWAV_BINARY};
    }
    std::istringstream words(setting);
    return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
}

namespace {

constexpr uid_t unprivileged_id = 65534;

// In a child about to start the converter: as root, becomes user and group 65534 with no
// supplementary groups (which fakeroot may refuse to a real ordinary user; it then is one).
bool drop_root() {
    if (geteuid() != 0) {
        return true;
    }
    return (setgroups(0, nullptr) == 0 || errno == EPERM) && setgid(unprivileged_id) == 0 &&
           setuid(unprivileged_id) == 0;
}

// Moves whatever is ready on the converter's two pipes into `run`; false once both are closed
// or the deadline has passed.
bool read_some(running_batchwav &run, std::chrono::steady_clock::time_point deadline) {
    if (run.out_fd < 0 && run.err_fd < 0) {
        return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        return false;
    }
    pollfd fds[2] = {{run.out_fd, POLLIN, 0}, {run.err_fd, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) {
        return errno == EINTR;
    }
    int *ends[2] = {&run.out_fd, &run.err_fd};
    std::string *texts[2] = {&run.out, &run.err};
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) {
            continue;
        }
        char chunk[4096];
        const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
        if (got > 0) {
            std::size_t skip = 0;
            std::size_t &filler = i == 0 ? run.filler_left : run.error_filler_left;
            skip = std::min(filler, static_cast<std::size_t>(got)); // the test's own comes first
            filler -= skip;
            texts[i]->append(chunk + skip, static_cast<std::size_t>(got) - skip);
        } else {
            close(fds[i].fd);
            *ends[i] = -1;
        }
    }
    return true;
}

// A Windows program's standard streams are in text mode, where every line feed goes out as
// CR LF. That one difference is taken back; a line feed without its CR fails the test.
std::string unix_line_ends(const std::string &text, const char *stream) {
    std::string unix_text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            ADD_FAILURE() << stream << " has a line feed without CR at " << i << ": " << text;
        }
        unix_text += text[i];
    }
    return unix_text;
}

// The converter's command line: the command (the converter unless the test names another)
// and the test's arguments.
std::vector<std::string> command_line(const std::vector<std::string> &args,
                                      const run_options &options) {
    std::vector<std::string> words =
        options.command.empty() ? converter_command() : options.command;
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

// Fills the report pipe but for `room` bytes, so that a write that does not fit waits whole;
// false, the test failed, when the pipe cannot be sized or filled. `filler` is what was put in.
bool leave_report_room(int write_end, std::size_t room, std::size_t &filler) {
#if BATCHWAV_TEST_LINUX
    // One page of pipe.
    const int size = fcntl(write_end, F_SETPIPE_SZ, 4096);
    if (size < 0 || static_cast<std::size_t>(size) <= room) {
        ADD_FAILURE() << "F_SETPIPE_SZ: " << std::strerror(errno);
        return false;
    }
    filler = static_cast<std::size_t>(size) - room;
    const std::string bytes_of_filler(filler, '#');
    if (write(write_end, bytes_of_filler.data(), filler) != static_cast<ssize_t>(filler)) {
        ADD_FAILURE() << "cannot fill the report pipe: " << std::strerror(errno);
        return false;
    }
    return true;
#else
    (void)write_end;
    (void)room;
    (void)filler;
    ADD_FAILURE() << "report_room needs Linux's F_SETPIPE_SZ; the test should have skipped";
    return false;
#endif
}

// In the child: the run's directory, and standard input from /dev/null, output to the report
// pipe (or /dev/full), errors to their pipe (or, merged, where the output goes).
bool connect_standard_streams(const fs::path &dir, const run_options &options, int out_end,
                              int err_end) {
    const int null_in = open("/dev/null", O_RDONLY);
    const int out =
        options.out == standard_output::full_disk ? open("/dev/full", O_WRONLY) : out_end;
    return chdir(dir.c_str()) == 0 && null_in >= 0 && out >= 0 && dup2(null_in, 0) >= 0 &&
           dup2(out, 1) >= 0 && dup2(options.merged ? out : err_end, 2) >= 0;
}

// In the child: the resource limits and the ignored signal that the test asked for.
bool set_limits(const run_options &options, bool windows) {
    if (options.file_size_limit > 0) {
        const rlimit limit = {options.file_size_limit, options.file_size_limit};
        // The converter ignores SIGXFSZ itself, so that the write fails with EFBIG; Wine
        // would not, and is spared the signal here.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0 ||
            (windows && signal(SIGXFSZ, SIG_IGN) == SIG_ERR)) {
            return false;
        }
    }
    const rlimit files = {options.open_files_limit, options.open_files_limit};
    if (options.open_files_limit > 0 && setrlimit(RLIMIT_NOFILE, &files) != 0) {
        return false;
    }
    const rlimit no_core = {0, 0};
    if (options.core_dumps_off && setrlimit(RLIMIT_CORE, &no_core) != 0) {
        return false;
    }
    return options.ignored_signal == 0 || signal(options.ignored_signal, SIG_IGN) != SIG_ERR;
}

// In the child: closes descriptor 1 or 2 when the test asks, and every one above 2, so that
// nothing else reaches the converter and a closed 1 or 2 stays free.
void close_descriptors(const run_options &options, int last_fd) {
    if (options.out == standard_output::closed) {
        close(1);
    }
    if (options.error_closed) {
        close(2);
    }
    for (int fd = 3; fd < last_fd; ++fd) {
        close(fd);
    }
}

// The child's side of start_batchwav, from the fork to the converter; exits 126 when it
// cannot set the run up, 127 when the command cannot be started.
[[noreturn]] void become_converter(const fs::path &dir, const run_options &options,
                                   std::vector<char *> &argv, int out_end, int err_end, int last_fd,
                                   bool windows) {
    if (!connect_standard_streams(dir, options, out_end, err_end) ||
        !set_limits(options, windows)) {
        _exit(126);
    }
    for (const std::string &setting : options.environment) {
        putenv(const_cast<char *>(setting.c_str()));
    }
    if (options.unprivileged && !drop_root()) {
        _exit(126);
    }
    close_descriptors(options, last_fd);
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
}

// The highest descriptor number a child may have to close.
int descriptor_limit() {
    const long open_max = sysconf(_SC_OPEN_MAX);
    return open_max > 0 && open_max < (1L << 20) ? static_cast<int>(open_max) : 1 << 20;
}

} // namespace

running_batchwav start_batchwav(const fs::path &dir, const std::vector<std::string> &args,
                                const run_options &options) {
    std::vector<std::string> words = command_line(args, options);
    std::vector<char *> argv;
    for (std::string &word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // Run as another user (root's drop to 65534), the converter must be able to write where
    // the test runs it; the converter itself is run where it was built.
    if (options.unprivileged && !options.run_dir_prepared && geteuid() == 0) {
        fs::permissions(dir, fs::perms::all);
    }

    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    std::size_t filler = 0;
    if (options.report_room > 0 && !leave_report_room(out_pipe[1], options.report_room, filler)) {
        return {};
    }
    std::size_t error_filler = 0;
    if (options.error_full) {
#if BATCHWAV_TEST_LINUX
        const int size = fcntl(err_pipe[1], F_SETPIPE_SZ, 4096);
        error_filler = size > 0 ? static_cast<std::size_t>(size) : 0;
        const std::string bytes_of_filler(error_filler, '#');
        if (size < 0 || write(err_pipe[1], bytes_of_filler.data(), error_filler) != size) {
            ADD_FAILURE() << "cannot fill the pipe of standard error: " << std::strerror(errno);
            return {};
        }
#else
        ADD_FAILURE() << "error_full needs Linux's F_SETPIPE_SZ; the test should have skipped";
        return {};
#endif
    }
    if (options.out == standard_output::reader_gone) {
        // Closed before the converter starts, so its very first write meets a broken pipe.
        close(out_pipe[0]);
        out_pipe[0] = -1;
    }
    const bool windows = testing_windows_build();
    const int last_fd = descriptor_limit();
    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return {};
    }
    if (pid == 0) {
        become_converter(dir, options, argv, out_pipe[1], err_pipe[1], last_fd, windows);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    running_batchwav run;
    run.pid = pid;
    run.filler_left = filler;
    run.error_filler_left = error_filler;
    run.out_fd = out_pipe[0];
    run.err_fd = err_pipe[0];
    // Wine and qemu start and run a program several times slower, the more so on a loaded
    // machine that runs many at once: they get more time, still seconds. So does a suite under
    // fakeroot (FAKEROOTKEY in its environment), whose one daemon answers every stat, chown and
    // chmod of all the tests that run at once.
    const int slower = testing_windows_build() || testing_under_qemu() ? 6
                       : std::getenv("FAKEROOTKEY") != nullptr         ? 4
                                                                       : 1;
    run.deadline = std::chrono::steady_clock::now() + options.deadline * slower;
    return run;
}

bool wait_for_report(running_batchwav &run, const std::string &text) {
    while (run.out.find(text) == std::string::npos) {
        if (!read_some(run, run.deadline)) {
            return false;
        }
    }
    return true;
}

batchwav_result finish_batchwav(running_batchwav &run) {
    while (read_some(run, run.deadline)) {
    }
    batchwav_result result;
    if (run.pid < 0) {
        return result;
    }
    if (run.out_fd >= 0 || run.err_fd >= 0) {
        ADD_FAILURE() << "batchwav did not finish in time";
        kill(run.pid, SIGKILL);
    }
    int status = 0;
    waitpid(run.pid, &status, 0);
    for (int *fd : {&run.out_fd, &run.err_fd}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.end_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.out = run.out;
    result.err = run.err;
    if (testing_windows_build()) {
        result.out = unix_line_ends(result.out, "standard output");
        result.err = unix_line_ends(result.err, "standard error");
    }
    return result;
}

batchwav_result run_batchwav(const fs::path &dir, const std::vector<std::string> &args,
                             const run_options &options) {
    running_batchwav run = start_batchwav(dir, args, options);
    batchwav_result result = finish_batchwav(run);
    // Wine under load now and then starts no program: status 1, not a byte on either stream,
    // which batchwav never ends with (a failure says why). That run is made again, once, said.
    const bool silent = result.out.empty() && result.err.empty();
    if (testing_windows_build() && result.exit_status == 1 && silent) {
        std::fprintf(stderr, "note: Wine started no program (status 1, no output): again\n");
        run = start_batchwav(dir, args, options);
        result = finish_batchwav(run);
    }
    return result;
}

std::vector<std::string> under_strace(const std::vector<std::string> &settings) {
    std::vector<std::string> words = {"strace", "-f", "-qq", "-o", "/dev/null"};
    // LeakSanitizer stops the process with ptrace at its exit, which a process that strace
    // traces cannot be: the leak check is left to the runs without strace.
    const char *sanitizer = std::getenv("ASAN_OPTIONS");
    if (sanitizer != nullptr) {
        words.insert(words.end(),
                     {"-E", std::string("ASAN_OPTIONS=") + sanitizer + ":detect_leaks=0"});
    }
    words.insert(words.end(), settings.begin(), settings.end());
    const std::vector<std::string> converter = converter_command();
    words.insert(words.end(), converter.begin(), converter.end());
    return words;
}

std::string strace_unusable() {
    if (testing_windows_build() || testing_under_qemu()) {
        return "strace sees the system calls of Wine or qemu, not the converter's own";
    }
    if (std::system("strace -V >/dev/null 2>&1") != 0) {
        return "strace is not installed";
    }
    return "";
}

bool testing_under_qemu() {
    return converter_command().front().find("qemu-") != std::string::npos;
}

int interrupted_status(int signal_number) {
    constexpr unsigned long control_c_exit = 0xC000013AUL;
    return testing_windows_build() ? static_cast<int>(control_c_exit & 0xFFU) : 128 + signal_number;
}

bool testing_windows_build() {
    const std::vector<std::string> words = converter_command();
    const std::string &binary = words.back();
    return binary.size() > 4 && binary.compare(binary.size() - 4, 4, ".exe") == 0;
}

std::string hint_separator() {
    return testing_windows_build() ? "\\" : "/";
}

std::string quoted_for_shell(const std::string &text) {
    const bool windows = testing_windows_build();
    const std::string safe = windows ? "_-.+:@?\\/" : "_-.,+:@%=/";
    const bool as_it_is = !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
               safe.find(c) != std::string::npos;
    });
    if (as_it_is) {
        return text;
    }
    if (windows) {
        return '"' + text + (text.back() == '\\' ? "\\\"" : "\"");
    }
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

bool read_fifo(const fs::path &path, bytes &received, std::chrono::seconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    const int fifo = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fifo < 0) {
        return false;
    }
    // poll reports no hang-up until a writer has come and gone, so this waits for the writer.
    bool finished = false;
    while (!finished) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd fd = {fifo, POLLIN, 0};
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) == 0) {
            break;
        }
        std::uint8_t chunk[65536];
        const ssize_t got = read(fifo, chunk, sizeof chunk);
        if (got > 0) {
            received.insert(received.end(), chunk, chunk + got);
        } else if (got == 0) {
            finished = true;
        } else if (errno != EAGAIN && errno != EINTR) {
            break;
        }
    }
    close(fifo);
    return finished;
}

const std::vector<std::string> &table_names() {
    static const std::vector<std::string> names = [] {
        std::ifstream in(SAMPLE_NAMES_FILE);
        std::vector<std::string> read{std::istream_iterator<std::string>(in),
                                      std::istream_iterator<std::string>()};
        if (read.size() != table_files) {
            std::fprintf(stderr, "%s holds %zu names, not the %zu of the table\n",
                         SAMPLE_NAMES_FILE, read.size(), table_files);
            std::abort();
        }
        return read;
    }();
    return names;
}

std::string converted_report(const std::string &input_path, const std::string &name,
                             std::size_t size) {
    return "checking " + input_path + " \nsize = " + std::to_string(size) + "\nwriting " + name +
           ".wav ...done.\n";
}

std::string read_error_report(const std::string &input_path) {
    return "checking " + input_path + " \nfile read errror " + input_path + "\n";
}

std::string missing_link_target(const fs::path &link) {
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    if (error || fs::exists(fs::status(target, error))) {
        return "";
    }
    return target.string();
}

namespace {

// Whether this user can start `command`: its program, when given as a path, and each file it
// names after that (the converter an emulator runs) are within its reach.
bool runnable(const std::vector<std::string> &command) {
    for (std::size_t i = 0; i < command.size(); ++i) {
        const bool path = command[i].find('/') != std::string::npos;
        if (path && access(command[i].c_str(), i == 0 ? X_OK : R_OK) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string file_modes_not_enforced() {
    static const std::string why = [] {
        std::string pattern = (fs::temp_directory_path() / "batchwav-modes-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            return "cannot make a directory to try file modes in: " +
                   std::string(std::strerror(errno));
        }
        const fs::path dir = pattern;
        const fs::path closed = dir / "mode-000";
        std::string found;
        try {
            write_file(closed, {});
            fs::permissions(closed, fs::perms::none);
            if (geteuid() == 0) {
                fs::permissions(dir, fs::perms::all);
            }
            const std::vector<std::string> command = converter_command();
            const pid_t pid = fork();
            if (pid == 0) {
                // 0: refused, as the mode says; 1: read all the same; 2: could not drop root;
                // 3: the converter cannot be run by the user it runs as.
                if (!drop_root()) {
                    _exit(2);
                }
                if (!runnable(command)) {
                    _exit(3);
                }
                const int fd = open(closed.c_str(), O_RDONLY);
                _exit(fd < 0 && errno == EACCES ? 0 : 1);
            }
            int status = 0;
            if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
                found = "cannot try file modes as user 65534";
            } else if (WEXITSTATUS(status) == 2) {
                found = "cannot become user 65534 to try file modes";
            } else if (WEXITSTATUS(status) == 3) {
                found = "user 65534 cannot run the converter where it is (" + command.back() +
                        "): a folder on its way is closed to others; build the suite where "
                        "others may enter, or run it as an ordinary user";
            } else if (WEXITSTATUS(status) == 1) {
                found = geteuid() == 0
                            ? "file modes are not enforced here: user 65534 read a file of mode "
                              "000 (under fakeroot, root's drop to another user is pretended)"
                            : "file modes are not enforced here: this user read a file of mode "
                              "000";
            }
        } catch (const std::exception &e) {
            found = std::string("cannot try file modes: ") + e.what();
        }
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        return found;
    }();
    return why;
}

void write_file(const fs::path &path, const bytes &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(content.data()),
              static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void make_earlier(const std::filesystem::path &path) {
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) -
                                               std::chrono::hours(1));
}

bytes read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bytes table_sample(std::size_t index) {
    bytes sample((index * 53) % 701);
    for (std::size_t i = 0; i < sample.size(); ++i) {
        sample[i] = static_cast<std::uint8_t>(index * 31 + i * 7);
    }
    return sample;
}

void write_table_samples(const fs::path &dir, const std::string &prefix) {
    const fs::path first = dir / (prefix + "x");
    fs::create_directories(first.parent_path());
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        write_file(dir / (prefix + table_names()[i] + ".sap"), table_sample(i));
    }
}

std::vector<std::string> files_ending_in(const fs::path &dir, const std::string &extension) {
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.size() >= extension.size() &&
            name.compare(name.size() - extension.size(), extension.size(), extension) == 0) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

::testing::AssertionResult wav_holds(const fs::path &wav, const bytes &samples) {
    const bytes file = read_file(wav);
    const std::size_t n = samples.size();
    if (file.size() != n + 44) {
        return ::testing::AssertionFailure()
               << wav << " is " << file.size() << " bytes, not " << n + 44;
    }
    const auto le32_at = [&file](std::size_t at) {
        return std::uint32_t{file[at]} | std::uint32_t{file[at + 1]} << 8U |
               std::uint32_t{file[at + 2]} << 16U | std::uint32_t{file[at + 3]} << 24U;
    };
    if (le32_at(4) != n + 36 || le32_at(40) != n) {
        return ::testing::AssertionFailure()
               << wav << " declares RIFF size " << le32_at(4) << " and data size " << le32_at(40);
    }

    SF_INFO info{};
    SNDFILE *sound = sf_open(wav.c_str(), SFM_READ, &info);
    if (sound == nullptr) {
        return ::testing::AssertionFailure()
               << "libsndfile cannot open " << wav << ": " << sf_strerror(nullptr);
    }
    std::vector<short> decoded(n + 1);
    const sf_count_t got = sf_read_short(sound, decoded.data(), static_cast<sf_count_t>(n + 1));
    sf_close(sound);
    if (info.format != (SF_FORMAT_WAV | SF_FORMAT_PCM_U8) || info.samplerate != 22050 ||
        info.channels != 1 || info.frames != static_cast<sf_count_t>(n) ||
        got != static_cast<sf_count_t>(n)) {
        return ::testing::AssertionFailure()
               << wav << ": format 0x" << std::hex << info.format << std::dec << ", rate "
               << info.samplerate << ", channels " << info.channels << ", frames " << info.frames
               << ", read " << got << "; want " << n << " frames of 8-bit mono PCM at 22050";
    }
    // libsndfile scales 8-bit samples to 16 bits: the signed input byte times 256.
    for (std::size_t i = 0; i < n; ++i) {
        const int want = static_cast<std::int8_t>(samples[i]) * 256;
        if (decoded[i] != want) {
            return ::testing::AssertionFailure()
                   << wav << ": sample " << i << " decodes as " << decoded[i] << ", not " << want;
        }
    }
    return ::testing::AssertionSuccess();
}

void ScratchDir::SetUp() {
    std::string pattern = (fs::temp_directory_path() / "batchwav-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir = pattern;
}

void ScratchDir::TearDown() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}
