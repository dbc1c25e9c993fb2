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
#include <iterator>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr auto report_timeout = std::chrono::seconds(120);

std::vector<std::string> command_words() {
    const char *setting = std::getenv("BATCHWAV_TEST_COMMAND");
    std::istringstream words(setting != nullptr && *setting != '\0' ? setting : BATCHWAV_BINARY);
    return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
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
            texts[i]->append(chunk, static_cast<std::size_t>(got));
        } else {
            close(fds[i].fd);
            *ends[i] = -1;
        }
    }
    return true;
}

} // namespace

running_batchwav start_batchwav(const fs::path &dir, const std::vector<std::string> &args) {
    std::vector<std::string> words = command_words();
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_in = open("/dev/null", O_RDONLY);
        if (chdir(dir.c_str()) != 0 || null_in < 0 || dup2(null_in, 0) < 0 ||
            dup2(out_pipe[1], 1) < 0 || dup2(err_pipe[1], 2) < 0) {
            _exit(126);
        }
        close(out_pipe[0]);
        close(err_pipe[0]);
        execvp(argv[0], argv.data());
        std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    running_batchwav run;
    run.pid = pid;
    run.out_fd = out_pipe[0];
    run.err_fd = err_pipe[0];
    return run;
}

bool wait_for_report(running_batchwav &run, const std::string &text) {
    const auto deadline = std::chrono::steady_clock::now() + report_timeout;
    while (run.out.find(text) == std::string::npos) {
        if (!read_some(run, deadline)) {
            return false;
        }
    }
    return true;
}

batchwav_result finish_batchwav(running_batchwav &run) {
    const auto deadline = std::chrono::steady_clock::now() + report_timeout;
    while (read_some(run, deadline)) {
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
    result.out = run.out;
    result.err = run.err;
    return result;
}

batchwav_result run_batchwav(const fs::path &dir, const std::vector<std::string> &args) {
    running_batchwav run = start_batchwav(dir, args);
    return finish_batchwav(run);
}

const std::vector<std::string> &table_names() {
    static const std::vector<std::string> names = [] {
        std::ifstream in(SAMPLE_NAMES_FILE);
        return std::vector<std::string>{std::istream_iterator<std::string>(in),
                                        std::istream_iterator<std::string>()};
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

void write_file(const fs::path &path, const bytes &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(content.data()),
              static_cast<std::streamsize>(content.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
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
