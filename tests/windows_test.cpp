// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// Cases only Windows has, run as Windows users meet them: command lines that cmd parses
// itself, a file that another program holds open, a console, and the output folder that a run
// holds. They run only against the
// Windows build under Wine (BATCHWAV_TEST_COMMAND names batchwav.exe, Wine's loader before it).

#include "expected_text.h"
#include "forward_support.h"
#include "test_support.h"
#include "windows_support.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#if BATCHWAV_TEST_LINUX
#include <pty.h>
#endif

namespace fs = std::filesystem;

namespace {

// What Windows says of a name that no file can have (one that holds a quote or a wildcard).
const std::string invalid_name = windows_system_reason("ERROR_INVALID_NAME");

std::string whole_report(const std::string &prefix) {
    std::string report;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        report += converted_report(prefix + table_names()[i] + ".sap", table_names()[i],
                                   table_sample(i).size());
    }
    return report;
}

// The argument as typed in cmd, whose own quoting then reaches the program: <dir> stands
// for the scratch directory's Windows path. `seen` is the prefix the program gets.
struct quoting_case : labelled {
    const char *typed;
    const char *seen;
    bool converts;        // the whole table, or the first file fails
    std::string reason;   // when it fails
    std::string hint;     // when it fails, the hint line
    bool refused = false; // a usage error: hint is its first line
};

class CmdQuoting : public ScratchDir, public ::testing::WithParamInterface<quoting_case> {};

// Run once as `cmd /c LINE` (the line reaches cmd through a variable it expands, since Wine
// would quote it as a Unix argument) and once from a batch file.
TEST_P(CmdQuoting, GivesWhatWasMeant) {
    SKIP_UNLESS_WINDOWS();
    const quoting_case &c = GetParam();
    write_table_samples(dir, "samples/");
    write_table_samples(dir, "my samples/");
    fs::create_directories(dir / "wav");
    const std::string win_dir = windows_path(dir);
    const std::string line = converter_for_windows() + " " + with_dir(c.typed, win_dir);
    const std::string seen = with_dir(c.seen, win_dir);
    write_file(dir / "wav" / "convert.bat", [&line] {
        const std::string text = "@echo off\r\n" + line + "\r\nexit /b %errorlevel%\r\n";
        return bytes(text.begin(), text.end());
    }());
    std::vector<std::string> cmd = wine_loader();
    cmd.emplace_back("cmd");
    cmd.emplace_back("/c");
    run_options options;
    options.command = cmd;
    options.environment = {"BATCHWAV_TEST_LINE=" + line};
    options.deadline = std::chrono::seconds(60);
    for (const bool from_batch : {false, true}) {
        SCOPED_TRACE(from_batch ? "from convert.bat" : "cmd /c");
        const batchwav_result result = run_batchwav(
            dir / "wav", {from_batch ? "convert.bat" : "%BATCHWAV_TEST_LINE%"}, options);
        if (c.refused) {
            EXPECT_EQ(result.exit_status, 2);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err,
                      with_dir(c.hint, win_dir) + "\nTry 'batchwav --help' for more.\n");
        } else if (c.converts) {
            EXPECT_EQ(result.exit_status, 0);
            EXPECT_EQ(result.out, whole_report(seen));
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(files_ending_in(dir / "wav", ".wav").size(), table_files);
        } else {
            const std::string input = seen + "V00s01.sap";
            EXPECT_EQ(result.exit_status, 1);
            EXPECT_EQ(result.out, read_error_report(input));
            EXPECT_EQ(result.err, stop_explained(input, c.reason, 0) + with_dir(c.hint, win_dir));
            EXPECT_EQ(files_ending_in(dir / "wav", ".wav").size(), 0U);
        }
        for (const std::string &wav : files_ending_in(dir / "wav", ".wav")) {
            fs::remove(dir / "wav" / wav);
        }
    }
}

// -i is offered first, with the folder as typed but for the backslash that would escape the
// closing quote.
const std::string space_hint = cut_at_white_space("..\\my", "..\\my samples");

INSTANTIATE_TEST_SUITE_P(
    Typed, CmdQuoting,
    ::testing::Values(
        quoting_case{{"QuotedTrailingBackslash"},
                     R"("..\samples\")",
                     R"(..\samples")",
                     false,
                     invalid_name,
                     ends_in_a_quote(R"(..\samples)")},
        quoting_case{
            {"QuotedDoubledBackslash"}, R"("..\samples\\")", R"(..\samples\)", true, "", ""},
        // -i's folder gets the same advice, before anything is touched.
        quoting_case{{"InputDirQuotedTrailingBackslash"},
                     R"(-i "..\samples\")",
                     "",
                     false,
                     "",
                     R"(batchwav: -i ..\samples" ends in a quote, which no Windows name can: in )"
                     R"("..\samples\" the backslash kept the closing quote as part of the name; )"
                     R"(type -i "..\samples\\" (the last backslash doubled), or leave out the )"
                     R"(last backslash: -i "..\samples")",
                     true},
        // A folder with a space, unquoted: cmd splits it as a shell does.
        quoting_case{{"UnquotedFolderWithSpace"},
                     R"(..\my samples\)",
                     R"(..\my)",
                     false,
                     reason_for(ENOENT),
                     R"(batchwav: the folder ..\my samples\ was split at its white space into )"
                     R"(separate arguments: quote it, as in -i "..\my samples")"
                     "\n"},
        quoting_case{{"InputDirUnquotedFolderWithSpace"},
                     R"(-i ..\my samples)",
                     "",
                     false,
                     "",
                     R"(batchwav: the folder ..\my samples was split at its white space into )"
                     R"(separate arguments: quote it, as in -i "..\my samples")",
                     true},
        quoting_case{{"Unquoted"}, R"(..\samples\)", R"(..\samples\)", true, "", ""},
        quoting_case{{"QuoteInside"}, R"(..\sam"ples\)", R"(..\samples\)", true, "", ""},
        quoting_case{{"FolderWithSpace"},
                     R"("..\my samples\\")",
                     R"(..\my)",
                     false,
                     reason_for(ENOENT),
                     space_hint},
        quoting_case{{"FolderWithSpaceQuotedTrailingBackslash"},
                     R"("..\my samples\")",
                     R"(..\my)",
                     false,
                     reason_for(ENOENT),
                     space_hint},
        quoting_case{{"ExtendedPathWithoutSeparator"},
                     R"(\\?\<dir>\samples)",
                     R"(\\?\<dir>\samples)",
                     false,
                     reason_for(ENOENT),
                     is_a_directory(R"(\\?\<dir>\samples)", "\\")},
        quoting_case{
            {"ExtendedPath"}, R"(\\?\<dir>\samples\)", R"(\\?\<dir>\samples\)", true, "", ""},
        // The root of an extended path is \\?\Z:\; the first folder missing is named.
        quoting_case{{"ExtendedPathMissingDirectory"},
                     R"(\\?\<dir>\nothere\samples\)",
                     R"(\\?\<dir>\nothere\samples\)",
                     false,
                     reason_for(ENOENT),
                     directory_does_not_exist(R"(\\?\<dir>\nothere\)")},
        // -i takes the quoted folder whole, and adds the backslash.
        quoting_case{
            {"InputDirWithSpace"}, R"(-i "..\my samples")", R"(..\my samples\)", true, "", ""}),
    case_name<quoting_case>);

// A file that another program holds open without sharing it, as media players and editors
// may, or a WAV file that is read-only: the reason, then the hint that says what to do.
enum class obstacle { held, read_only };
struct held_case : labelled {
    const char *file; // under the scratch directory
    obstacle kind;
    const char *out;
    std::string err;
};

class HeldFile : public ScratchDir, public ::testing::WithParamInterface<held_case> {};

TEST_P(HeldFile, IsExplained) {
    SKIP_UNLESS_WINDOWS();
    const held_case &c = GetParam();
    const char *holder = std::getenv("BATCHWAV_TEST_HOLDER");
    if (c.kind == obstacle::held && (holder == nullptr || *holder == '\0')) {
        GTEST_SKIP() << "BATCHWAV_TEST_HOLDER names no hold_file.exe (scripts/test builds one)";
    }
    if (c.kind == obstacle::read_only && geteuid() == 0) {
        GTEST_SKIP() << "Wine keeps read-only as the file's mode, and root writes whatever the "
                        "mode says";
    }
    write_table_samples(dir, "samples/");
    fs::create_directories(dir / "wav");
    const bytes old_wav = {'o', 'l', 'd'};
    write_file(dir / "wav" / "V00s01.wav", old_wav);
    run_options options;
    options.deadline = std::chrono::seconds(60);
    std::vector<std::string> args = {"..\\samples\\"};
    if (c.kind == obstacle::held) {
        options.command = wine_loader();
        options.command.emplace_back(holder);
        args.insert(args.begin(), {windows_path(dir / c.file), converter_for_windows()});
    } else {
        fs::permissions(dir / c.file,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    const batchwav_result result = run_batchwav(dir / "wav", args, options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(read_file(dir / "wav" / "V00s01.wav"), old_wav);
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, HeldFile,
    ::testing::Values(
        held_case{{"WavFileHeld"},
                  "wav/V00s01.wav",
                  obstacle::held,
                  "checking ..\\samples\\V00s01.sap \nsize = 0\n"
                  "writing V00s01.wav ...file write  errror V00s01.wav\n",
                  stop_explained("V00s01.wav", reason_for(EACCES), 0) +
                      held_by_another_program("V00s01.wav")},
        held_case{{"SampleFileHeld"},
                  "samples/V00s01.sap",
                  obstacle::held,
                  "checking ..\\samples\\V00s01.sap \nfile read errror ..\\samples\\V00s01.sap\n",
                  stop_explained("..\\samples\\V00s01.sap", reason_for(EACCES), 0) +
                      held_by_another_program("..\\samples\\V00s01.sap")},
        held_case{{"WavFileReadOnly"},
                  "wav/V00s01.wav",
                  obstacle::read_only,
                  "checking ..\\samples\\V00s01.sap \nsize = 0\n"
                  "writing V00s01.wav ...file write  errror V00s01.wav\n",
                  stop_explained("V00s01.wav", reason_for(EACCES), 0) +
                      read_only_file("V00s01.wav")}),
    case_name<held_case>);

// With -k the batch goes on past each failure, and each hint comes where it belongs: a prefix
// that no Windows name can hold is said at the first failure (and once more after the summary
// when every file failed); that another program holds a file is said at that file, whichever
// failure it is.
struct keep_going_hint_case : labelled {
    const char *prefix;
    const char *held;                 // a sample name whose file another program holds, or null
    std::vector<std::string> missing; // sample names left out
    std::string reason;               // for each sample file that is missing or cannot be named
    std::string first_hint;           // after the first failure's reason
};

class KeepGoingHints : public ScratchDir,
                       public ::testing::WithParamInterface<keep_going_hint_case> {};

TEST_P(KeepGoingHints, ComeWhereTheyBelong) {
    SKIP_UNLESS_WINDOWS();
    const keep_going_hint_case &c = GetParam();
    const char *holder = std::getenv("BATCHWAV_TEST_HOLDER");
    if (c.held != nullptr && (holder == nullptr || *holder == '\0')) {
        GTEST_SKIP() << "BATCHWAV_TEST_HOLDER names no hold_file.exe (scripts/test builds one)";
    }
    write_table_samples(dir, "samples/");
    fs::create_directories(dir / "wav");
    std::string out;
    std::string err;
    std::vector<std::string> failed;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        const std::string input = c.prefix + name + ".sap";
        const bool missing = std::find(c.missing.begin(), c.missing.end(), name) != c.missing.end();
        const bool held = c.held != nullptr && name == c.held;
        if (missing) {
            fs::remove(dir / "samples" / (name + ".sap"));
        }
        if (!missing && !held && std::string(c.prefix) == "..\\samples\\") {
            out += converted_report(input, name, table_sample(i).size());
            continue;
        }
        out += read_error_report(input);
        err += reason_line(input, held ? reason_for(EACCES) : c.reason) +
               (failed.empty() ? c.first_hint : "") + (held ? held_by_another_program(input) : "");
        failed.push_back(name);
    }
    run_options options;
    options.deadline = std::chrono::seconds(60);
    std::vector<std::string> args = {"-k", c.prefix};
    if (c.held != nullptr) {
        options.command = wine_loader();
        options.command.emplace_back(holder);
        args.insert(args.begin(), {windows_path(dir / "samples" / (std::string(c.held) + ".sap")),
                                   converter_for_windows()});
    }

    const batchwav_result result = run_batchwav(dir / "wav", args, options);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, out);
    // A run in which every file failed ends with the first failure's hint again.
    EXPECT_EQ(result.err, err + keep_going_summary(failed) +
                              (failed.size() == table_files ? c.first_hint : ""));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, KeepGoingHints,
    ::testing::Values(
        // As cmd gives "..\samples\" to the program: the backslash keeps the closing quote.
        keep_going_hint_case{{"QuoteHintOnce"},
                             "..\\samples\"",
                             nullptr,
                             {},
                             invalid_name,
                             ends_in_a_quote(R"(..\samples)")},
        keep_going_hint_case{{"SharingHintAtSecondFailure"},
                             "..\\samples\\",
                             "V00s02",
                             {"V00s01"},
                             reason_for(ENOENT),
                             ""}),
    case_name<keep_going_hint_case>);

// One stream of the converter on a pseudo terminal (with standard input, so that Wine gives
// it a console), the other on /dev/null; what the terminal got, up to the deadline.
std::string run_on_terminal(const fs::path &dir, const std::vector<std::string> &args,
                            int terminal_stream, int *exit_status) {
    std::vector<std::string> words = converter_command();
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
#if BATCHWAV_TEST_LINUX
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) {
        ADD_FAILURE() << "forkpty: " << std::strerror(errno);
        return "";
    }
    if (pid == 0) {
        const int null_out = open("/dev/null", O_WRONLY);
        if (chdir(dir.c_str()) != 0 || null_out < 0 || dup2(null_out, 3 - terminal_stream) < 0) {
            _exit(126);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    std::string raw;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd = {terminal, POLLIN, 0};
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            ADD_FAILURE() << "the converter did not finish on the terminal in time";
            kill(pid, SIGKILL);
            break;
        }
        char chunk[4096];
        const ssize_t got = read(terminal, chunk, sizeof chunk);
        if (got <= 0) { // EIO once the last process on the terminal has gone
            break;
        }
        raw.append(chunk, static_cast<std::size_t>(got));
    }
    close(terminal);
    int status = 0;
    waitpid(pid, &status, 0);
    *exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return shown_text(raw);
#else
    static_cast<void>(dir);
    static_cast<void>(terminal_stream);
    static_cast<void>(exit_status);
    ADD_FAILURE() << "a pseudo terminal needs Linux's forkpty; the test should have skipped";
    return shown_text("");
#endif
}

struct console_case : labelled {
    int stream; // 1 or 2: the one on the terminal
    std::string shown;
};

class Console : public ScratchDir, public ::testing::WithParamInterface<console_case> {};

// The console gets names beyond ASCII as they are, whatever its code page.
TEST_P(Console, ShowsNamesAsTheyAre) {
    SKIP_UNLESS_WINDOWS();
    SKIP_UNLESS_LINUX("forkpty gives the converter a pseudo terminal");
    const console_case &c = GetParam();
    fs::create_directories(dir / "образцы");
    write_file(dir / "образцы" / "V00s01.sap", {});
    int exit_status = -1;
    const std::string shown = run_on_terminal(dir, {"образцы/"}, c.stream, &exit_status);
    EXPECT_EQ(exit_status, 1);
    EXPECT_EQ(shown, c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Console,
    ::testing::Values(console_case{{"Report"},
                                   1,
                                   "checking образцы/V00s01.sap \nsize = 0\n"
                                   "writing V00s01.wav ...done.\n"
                                   "checking образцы/V00s02.sap \n"
                                   "file read errror образцы/V00s02.sap\n"},
                      console_case{
                          {"StandardError"}, 2, missing_explained("образцы/V00s02.sap", 1)}),
    case_name<console_case>);

} // namespace

namespace {

// An argument that holds a lone surrogate, which no shell passes but a Windows program can
// (BATCHWAV_TEST_SURROGATE names lone_surrogate.exe, which puts one where <D800> stands): it
// is refused where it would be used, and ignored, and named, after the prefix.
struct surrogate_case : labelled {
    std::vector<std::string> args;
    int exit_status;
    std::string err;
    std::size_t converted;
};

class LoneSurrogate : public ScratchDir, public ::testing::WithParamInterface<surrogate_case> {};

TEST_P(LoneSurrogate, IsNeverTakenForAName) {
    SKIP_UNLESS_WINDOWS();
    const char *launcher = std::getenv("BATCHWAV_TEST_SURROGATE");
    if (launcher == nullptr || *launcher == '\0') {
        GTEST_SKIP() << "BATCHWAV_TEST_SURROGATE names no lone_surrogate.exe (scripts/test "
                        "builds one)";
    }
    const surrogate_case &c = GetParam();
    write_table_samples(dir, "in/");
    run_options options;
    options.command = wine_loader();
    options.command.push_back(windows_path(launcher));
    options.command.push_back(converter_for_windows());

    const batchwav_result result = run_batchwav(dir, c.args, options);

    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(files_ending_in(dir, ".wav").size(), c.converted);
    if (c.converted == 0) {
        EXPECT_EQ(result.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, LoneSurrogate,
    ::testing::Values(surrogate_case{{"AsThePrefix"},
                                     {"in<D800>/"},
                                     1,
                                     "batchwav: argument 1 is not valid Unicode (it holds a lone "
                                     "surrogate); no file was converted\n",
                                     0},
                      surrogate_case{{"AsAFolder"},
                                     {"-k", "-o", "<D800>"},
                                     1,
                                     "batchwav: argument 3 is not valid Unicode (it holds a lone "
                                     "surrogate); no file was converted\n",
                                     0},
                      surrogate_case{{"AfterThePrefix"},
                                     {"in\\", "x<D800>"},
                                     0,
                                     "batchwav: ignoring argument 2: it follows the prefix\n",
                                     table_files}),
    case_name<surrogate_case>);

} // namespace

namespace {

// The console events besides Ctrl+C (which Wine makes of a SIGINT, and the interrupt cases
// send so): Ctrl+Break, sent by console_event.exe (BATCHWAV_TEST_CONSOLE_EVENT), which starts
// the converter in a process group of its own and sends the event once the WAV file holds a
// MiB; and the window closed, which no program can send. Either removes the incomplete WAV file
// and ends the process with STATUS_CONTROL_C_EXIT.
struct console_event_case : labelled {
    const char *event; // console_event's name for it, or null: nothing can send it
};

class ConsoleEvent : public ScratchDir, public ::testing::WithParamInterface<console_event_case> {};

TEST_P(ConsoleEvent, RemovesTheIncompleteWav) {
    SKIP_UNLESS_WINDOWS();
    const console_event_case &c = GetParam();
    if (c.event == nullptr) {
        GTEST_SKIP() << "GenerateConsoleCtrlEvent sends only Ctrl+C and Ctrl+Break, and Wine's "
                        "console never sends CTRL_CLOSE_EVENT";
    }
    const char *sender = std::getenv("BATCHWAV_TEST_CONSOLE_EVENT");
    if (sender == nullptr || *sender == '\0') {
        GTEST_SKIP() << "BATCHWAV_TEST_CONSOLE_EVENT names no console_event.exe (scripts/test "
                        "builds one)";
    }
    const std::uintmax_t size = std::uintmax_t{1} << 30U;
    write_file(dir / "V00s01.sap", {});
    fs::resize_file(dir / "V00s01.sap", size);
    run_options options;
    options.deadline = std::chrono::seconds(60);
    options.command = wine_loader();
    options.command.emplace_back(windows_path(sender));

    const batchwav_result result = run_batchwav(
        dir, {c.event, windows_path(dir / "V00s01.wav"), converter_for_windows()}, options);

    constexpr int event_refused = 124; // console_event's status: the console refused
    if (result.exit_status == event_refused) {
        GTEST_SKIP() << "Wine's console refused the event: " << result.err;
    }
    EXPECT_EQ(result.exit_status, interrupted_status(SIGINT));
    EXPECT_EQ(result.out,
              "checking V00s01.sap \nsize = " + std::to_string(size) + "\nwriting V00s01.wav ...");
    EXPECT_EQ(result.err, removed_line("V00s01.wav"));
    EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Events, ConsoleEvent,
                         ::testing::Values(console_event_case{{"CtrlBreak"}, "break"},
                                           console_event_case{{"WindowClosed"}, nullptr}),
                         case_name<console_event_case>);

} // namespace

namespace {

// A dry run tries a new file in the folder of the WAV files, and takes it away again: it never
// touches a file of the user's, whatever its name, and leaves no file of its own behind, in
// the current directory or in -o's folder.
struct dry_run_probe_case : labelled {
    std::vector<std::string> args;
    const char *folder; // where the WAV files would go, under the scratch directory
};

class DryRunProbe : public ScratchDir, public ::testing::WithParamInterface<dry_run_probe_case> {};

std::vector<std::string> names_in(const fs::path &folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_P(DryRunProbe, TouchesNoFileButItsOwn) {
    SKIP_UNLESS_WINDOWS();
    const dry_run_probe_case &c = GetParam();
    write_table_samples(dir, "in/");
    fs::create_directories(dir / c.folder);
    // Names a probe of the process number alone would take: Windows numbers processes in
    // fours.
    const bytes users = {'m', 'i', 'n', 'e'};
    for (unsigned number = 0; number <= 4096; number += 4) {
        write_file(dir / c.folder / (".batchwav-check-" + std::to_string(number) + ".tmp"), users);
    }
    const std::vector<std::string> before = names_in(dir / c.folder);
    std::string out;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        out += "checking in\\" + table_names()[i] +
               ".sap \nsize = " + std::to_string(table_sample(i).size()) + "\n";
    }

    const batchwav_result result = run_batchwav(dir, c.args);

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, all_can_be_converted());
    EXPECT_EQ(names_in(dir / c.folder), before);
    EXPECT_EQ(read_file(dir / c.folder / ".batchwav-check-32.tmp"), users);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, DryRunProbe,
    ::testing::Values(dry_run_probe_case{{"CurrentFolder"}, {"-n", "in\\"}, "."},
                      dry_run_probe_case{{"OutputFolder"}, {"-n", "-o", "out", "in\\"}, "out"}),
    case_name<dry_run_probe_case>);

} // namespace

namespace {

// The output folder is held open for the run, shared for reading and writing but not for
// deletion: while the run goes on, the folder cannot be moved or renamed (cmd's move of it
// fails, a sharing violation), so that no output lands anywhere else; once the run has ended,
// it can. The run is held by the largest sample file it takes, and ended by Ctrl+C (Wine's
// SIGINT) once the move has been tried.
using HeldOutputFolder = ScratchDir;

TEST_F(HeldOutputFolder, CannotBeMovedWhileTheRunGoesOn) {
    SKIP_UNLESS_WINDOWS();
    write_file(dir / "V00s01.sap", {});
    fs::resize_file(dir / "V00s01.sap", largest_input);
    fs::create_directory(dir / "out");
    run_options options;
    options.deadline = std::chrono::seconds(60);
    running_batchwav run = start_batchwav(dir, {"-o", "out"}, options);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto copy_under_way = [&] {
        std::error_code error;
        return fs::file_size(dir / "out" / "V00s01.wav", error) >= (1U << 20U) && !error;
    };
    while (!copy_under_way() && std::chrono::steady_clock::now() < give_up) {
        usleep(1000);
    }
    EXPECT_TRUE(copy_under_way()) << "the copy never got under way";
    run_options mover;
    mover.command = wine_loader();
    mover.command.insert(mover.command.end(), {"cmd", "/c", "move", "out", "moved"});

    const batchwav_result moved = run_batchwav(dir, {}, mover);
    siginfo_t ended{};
    waitid(P_PID, static_cast<id_t>(run.pid), &ended, WEXITED | WNOHANG | WNOWAIT);
    const bool still_running = ended.si_pid == 0;
    kill(run.pid, SIGINT);
    const batchwav_result result = finish_batchwav(run);

    EXPECT_TRUE(still_running) << "the run ended before the move was tried";
    EXPECT_NE(moved.exit_status, 0) << moved.out << moved.err;
    EXPECT_TRUE(fs::is_directory(dir / "out"));
    EXPECT_FALSE(fs::exists(dir / "moved"));
    EXPECT_EQ(result.exit_status, interrupted_status(SIGINT));
    EXPECT_EQ(result.err, removed_line("out\\V00s01.wav"));
    const batchwav_result after = run_batchwav(dir, {}, mover);
    EXPECT_EQ(after.exit_status, 0) << after.out << after.err;
    EXPECT_TRUE(fs::is_directory(dir / "moved"));
}

} // namespace
