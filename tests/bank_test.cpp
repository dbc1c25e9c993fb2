// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// The bank the way back makes: replaced whole or not at all. Every new sample file waits
// beside its old one until all of the table's are ready; a stop or an ending signal before
// that leaves every old file as it was (its bytes, inode and times) and no new file behind. A
// sample file that already holds what it would be given is left untouched; a link stays a
// link, a mode stays; an empty WAV file never empties a sample file. The bank is made by the
// converter: the table's sample files in <dir>/back, their WAV files in <dir>/wav.

#include "back_support.h"
#include "bank_support.h"
#include "expected_text.h"
#include "test_support.h"
#include "windows_support.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A stop at file 29 (V04s01.wav) or 31 (V04s03.wav), not a WAV file: with -f over a bank whose
// every file would change, and without it into an empty folder, nothing is written or
// replaced, and the report says "done." of no file before it but the one left unchanged.
struct stop_case : labelled {
    bool bank_there;
    std::size_t stop_index = 28;
};

class BankStop : public ScratchDir, public ::testing::WithParamInterface<stop_case> {};

TEST_P(BankStop, LeavesEveryOldFileAsItWas) {
    const stop_case &c = GetParam();
    make_bank(dir);
    if (c.bank_there) {
        // The first stays empty: an empty WAV file never empties a sample file.
        for (std::size_t i = 1; i < table_names().size(); ++i) {
            write_file(dir / "back" / (table_names()[i] + ".sap"), edited_sample(i));
        }
    } else {
        fs::remove_all(dir / "back");
        fs::create_directory(dir / "back");
    }
    const std::string stop_wav = "../wav/" + table_names()[c.stop_index] + ".wav";
    write_file(dir / "back" / stop_wav, {'h', 'e', 'l', 'l', 'o'});
    const std::vector<identity> before = bank_identities(dir / "back");
    std::string report;
    for (std::size_t i = 0; i < c.stop_index; ++i) {
        const std::string &name = table_names()[i];
        report += "checking ../wav/" + name +
                  ".wav \nsize = " + std::to_string(table_sample(i).size()) + "\n";
        // V00s01's sample file holds its empty sound already: unchanged, and so done.
        report += i == 0 && c.bank_there ? "writing V00s01.sap ...done.\n" : "";
    }
    report += read_error_report(stop_wav);

    const batchwav_result result =
        run_batchwav(dir / "back", {c.bank_there ? "-bf" : "-b", "../wav/"});

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, report);
    EXPECT_EQ(result.err, reason_line(stop_wav, "not a RIFF WAVE file (it begins with hell)") +
                              back_stopped_at_line(c.stop_index) + keep_going_hint);
    expect_bank_as_it_was(before, dir / "back");
    EXPECT_EQ(new_files_in(dir / "back"), std::vector<std::string>{});
    if (!c.bank_there) {
        EXPECT_EQ(files_ending_in(dir / "back", ".sap"), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Stops, BankStop,
                         ::testing::Values(stop_case{{"ReplacingWithForce"}, true},
                                           stop_case{{"NewBank"}, false},
                                           stop_case{{"ReplacingWithForceAtFile31"}, true, 30}),
                         case_name<stop_case>);

// SIGTERM or SIGINT while the third file is written: the two before it, ready, are removed with
// it, and every old file stays. Standard error names the incomplete file as the temporary file
// it is and says that no sample file was written; the report says "done." of none. Under Wine
// SIGINT arrives as Ctrl+C; it ends the process on the other signals itself.
struct signal_case : labelled {
    bool bank_there;
    int signal_number;
};

class BankSignal : public ScratchDir, public ::testing::WithParamInterface<signal_case> {};

TEST_P(BankSignal, LeavesEveryOldFileAsItWas) {
    const signal_case &c = GetParam();
    if (testing_windows_build() && c.signal_number != SIGINT) {
        GTEST_SKIP() << "Windows has no such signal, and Wine ends the process on it with no "
                        "console event";
    }
    make_bank(dir);
    if (c.bank_there) {
        // The first stays empty: an empty WAV file never empties a sample file.
        for (std::size_t i = 1; i < table_names().size(); ++i) {
            write_file(dir / "back" / (table_names()[i] + ".sap"), edited_sample(i));
        }
    } else {
        fs::remove_all(dir / "back");
        fs::create_directory(dir / "back");
    }
    // V00s03.wav: a sparse GiB of frames, so that the copy is under way for a while.
    const std::uint32_t frames = 1U << 30U;
    bytes header = wav_of({});
    for (int i = 0; i < 4; ++i) {
        header[4 + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(((frames + 36) >> (8U * static_cast<unsigned>(i))) & 0xFFU);
        header[40 + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>((frames >> (8U * static_cast<unsigned>(i))) & 0xFFU);
    }
    write_file(dir / "wav" / "V00s03.wav", header);
    std::error_code error;
    fs::resize_file(dir / "wav" / "V00s03.wav", header.size() + frames, error);
    const fs::space_info space = fs::space(dir, error);
    if (error || space.available < (std::uintmax_t{320} << 20U)) {
        GTEST_SKIP() << "the temporary file system cannot hold the sparse WAV file and 320 MiB";
    }
    const std::vector<identity> before = bank_identities(dir / "back");
    run_options options;
    options.file_size_limit = std::uintmax_t{256} << 20U;
    options.deadline = std::chrono::seconds(60);
    running_batchwav run =
        start_batchwav(dir / "back", {c.bank_there ? "-bf" : "-b", "../wav/"}, options);

    EXPECT_TRUE(wait_for_report(run, "size = " + std::to_string(frames)));
    // As long as the run may take, its start-up under a loaded Wine or qemu included.
    const auto give_up = run.deadline;
    bool under_way = false;
    while (!under_way && std::chrono::steady_clock::now() < give_up) {
        for (const std::string &name : new_files_in(dir / "back")) {
            std::error_code size_error;
            const std::uintmax_t size = fs::file_size(dir / "back" / name, size_error);
            under_way = under_way ||
                        (name.rfind("V00s03.sap", 0) == 0 && !size_error && size >= (1U << 20U));
        }
        usleep(1000);
    }
    EXPECT_TRUE(under_way) << "the copy of V00s03.wav never got under way";
    const std::vector<std::string> written = new_files_in(dir / "back");
    const auto temporary =
        std::find_if(written.begin(), written.end(), [](const std::string &name) {
            return name.rfind("V00s03.sap.batchwav-", 0) == 0;
        });
    ASSERT_NE(temporary, written.end());
    kill(run.pid, c.signal_number);
    const batchwav_result result = finish_batchwav(run);

    EXPECT_EQ(result.exit_status, interrupted_status(c.signal_number));
    std::string report;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string &name = table_names()[i];
        const std::size_t size = i == 2 ? frames : table_sample(i).size();
        report += "checking ../wav/" + name + ".wav \nsize = " + std::to_string(size) + "\n";
        // V00s01's sample file holds its empty sound already: unchanged, and so done.
        report += i == 0 && c.bank_there ? "writing V00s01.sap ...done.\n" : "";
    }
    EXPECT_EQ(result.out, report);
    EXPECT_EQ(result.err, "batchwav: " + *temporary +
                              ": removed, it was a temporary file (an incomplete new "
                              "V00s03.sap)\nbatchwav: no sample file was written or "
                              "replaced\n");
    expect_bank_as_it_was(before, dir / "back");
    EXPECT_EQ(new_files_in(dir / "back"), std::vector<std::string>{});
    if (!c.bank_there) {
        EXPECT_EQ(files_ending_in(dir / "back", ".sap"), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, BankSignal,
                         ::testing::Values(signal_case{{"ReplacingWithForce"}, true, SIGTERM},
                                           signal_case{{"NewBank"}, false, SIGTERM},
                                           signal_case{{"InterruptedWithForce"}, true, SIGINT},
                                           signal_case{{"InterruptedNewBank"}, false, SIGINT}),
                         case_name<signal_case>);

// The way back over the bank after `edits` of its WAV files were edited. With -f those are
// replaced, the rest left untouched (inode, time), and the summary says so, naming the files
// replaced. Without -f a sample file that holds its WAV file's sound is unchanged as well, and
// one whose WAV file was edited is refused: the batch stops there, or with -k goes on and names
// it, and no sample file changes.
struct unchanged_case : labelled {
    std::size_t edits;
    std::vector<std::string> args = {"-bf", "../wav/"};
    // strace's failure of every swap (EINVAL, as a file system that cannot swap gives): each
    // old file keeps a second name until the bank is in place. Null: none.
    const char *injected = nullptr;
};

class BankUnchanged : public ScratchDir, public ::testing::WithParamInterface<unchanged_case> {};

TEST_P(BankUnchanged, LeavesTheUnchangedFilesUntouched) {
    SKIP_ON_WINDOWS("inodes and times are POSIX's");
    const unchanged_case &c = GetParam();
    const bool force = c.args.front() == "-bf";
    const bool keep_going = c.args.front() == "-bk";
    make_bank(dir);
    // The unchanged files are done as the walk goes, the replaced ones once in place.
    std::string report;
    std::string committed;
    std::string err;
    std::vector<std::string> edited_names;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        const bool edited = i % 8 == 3 && i / 8 < c.edits;
        if (edited) {
            write_file(dir / "wav" / (name + ".wav"), wav_of(edited_sample(i)));
            edited_names.push_back(name);
        }
        const std::size_t size = (edited ? edited_sample(i) : table_sample(i)).size();
        if (edited && !force) {
            report += write_error_report("../wav/" + name + ".wav", name + ".sap", size);
            if (!keep_going) {
                err = back_stop(name + ".sap", exists_already, i);
                break;
            }
            err += reason_line(name + ".sap", exists_already);
            continue;
        }
        report += "checking ../wav/" + name + ".wav \nsize = " + std::to_string(size) + "\n";
        (edited ? committed : report) += "writing " + name + ".sap ...done.\n";
    }
    report += committed;
    const int edits = static_cast<int>(c.edits);
    if (force) {
        err = bank_written_summary(0, edited_names, table_size - edits);
    } else if (keep_going || edits == 0) {
        err += bank_written_line(0, 0, table_size - edits);
    }
    if (keep_going && edits > 0) {
        std::string kept;
        for (const std::string &name : edited_names) {
            kept += " " + name;
        }
        err += "batchwav: kept as they were:" + kept + "\n" + keep_going_summary(edited_names);
    }
    const std::vector<identity> before = bank_identities(dir / "back");
    run_options options;
    if (c.injected != nullptr) {
        const std::string unusable = strace_unusable();
        if (!unusable.empty()) {
            GTEST_SKIP() << unusable;
        }
        options.command = under_strace({"-e", c.injected});
    }

    const batchwav_result result = run_batchwav(dir / "back", c.args, options);

    EXPECT_EQ(result.exit_status, force || edits == 0 ? 0 : 1);
    EXPECT_EQ(result.out, report);
    EXPECT_EQ(result.err, err);
    const std::vector<identity> after = bank_identities(dir / "back");
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const bool edited = i % 8 == 3 && i / 8 < c.edits;
        EXPECT_EQ(after[i].content, edited && force ? edited_sample(i) : table_sample(i)) << i;
        if (!edited || !force) {
            EXPECT_EQ(after[i].inode, before[i].inode) << i;
            EXPECT_EQ(after[i].mtime_ns, before[i].mtime_ns) << i;
        }
    }
    EXPECT_EQ(new_files_in(dir / "back"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Edits, BankUnchanged,
    ::testing::Values(unchanged_case{{"NothingChanged"}, 0}, unchanged_case{{"SixteenEdited"}, 16},
                      unchanged_case{{"SixteenEditedWithoutSwap"},
                                     16,
                                     {"-bf", "../wav/"},
                                     "inject=renameat2:error=EINVAL"},
                      unchanged_case{{"NothingChangedWithoutForce"}, 0, {"-b", "../wav/"}},
                      unchanged_case{{"OneEditedWithoutForce"}, 1, {"-b", "../wav/"}},
                      unchanged_case{{"ThreeEditedWithoutForceKeepGoing"}, 3, {"-bk", "../wav/"}}),
    case_name<unchanged_case>);

// What a replaced sample file keeps: a symbolic link at its path, its mode; and one with other
// names is replaced with a warning that they keep the old sound. V00s02.wav is edited.
struct kept_case : labelled {
    mode_t mode = 0644;
    bool linked = false;      // V00s02.sap is a link to ../device/V00s02.sap
    bool hard_linked = false; // V00s02.sap has another name, other.sap
};

class BankReplacement : public ScratchDir, public ::testing::WithParamInterface<kept_case> {};

TEST_P(BankReplacement, KeepsWhatTheOldFileWas) {
    SKIP_ON_WINDOWS("links and modes are POSIX's");
    const kept_case &c = GetParam();
    make_bank(dir);
    const fs::path sample_file = dir / "back" / "V00s02.sap";
    fs::path real = sample_file;
    if (c.linked) {
        fs::create_directory(dir / "device");
        real = dir / "device" / "V00s02.sap";
        fs::rename(sample_file, real);
        fs::create_symlink("../device/V00s02.sap", sample_file);
    }
    if (c.hard_linked) {
        fs::create_hard_link(sample_file, dir / "back" / "other.sap");
    }
    ASSERT_EQ(chmod(real.c_str(), c.mode), 0) << std::strerror(errno);
    write_file(dir / "wav" / "V00s02.wav", wav_of(edited_sample(1)));

    const batchwav_result result = run_batchwav(dir / "back", {"-bf", "../wav/"});

    EXPECT_EQ(result.exit_status, 0);
    const std::string warning =
        c.hard_linked ? "batchwav: warning: V00s02.sap: replaced; its other names (hard links) "
                        "keep the old sound\n"
                      : "";
    EXPECT_EQ(result.err, warning + bank_written_summary(0, {"V00s02"}, table_size - 1));
    EXPECT_EQ(read_file(real), edited_sample(1));
    EXPECT_EQ(identity_of(real).mode, c.mode);
    EXPECT_EQ(fs::is_symlink(sample_file), c.linked);
    if (c.hard_linked) {
        EXPECT_EQ(read_file(dir / "back" / "other.sap"), table_sample(1));
    }
    EXPECT_EQ(new_files_in(dir / "back"), std::vector<std::string>{});
    if (c.linked) {
        EXPECT_EQ(new_files_in(dir / "device"), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Kept, BankReplacement,
                         ::testing::Values(kept_case{{"SymbolicLink"}, 0644, true},
                                           kept_case{{"ReadOnly"}, 0444},
                                           kept_case{{"Private"}, 0600},
                                           kept_case{{"GroupReadable"}, 0640},
                                           kept_case{{"HardLinked"}, 0644, false, true}),
                         case_name<kept_case>);

// A WAV file of no frames, left by a program that rewrote it in place, never empties a sample
// file that holds samples; where there is none, it makes an empty one (the table's first).
using EmptyWav = ScratchDir;

TEST_F(EmptyWav, DoesNotReplaceASound) {
    make_bank(dir);
    write_file(dir / "wav" / "V00s02.wav", wav_of({}));
    const bytes old_sample = read_file(dir / "back" / "V00s02.sap");
    ASSERT_FALSE(old_sample.empty());

    const batchwav_result result = run_batchwav(dir / "back", {"-bf", "../wav/"});

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out,
              full_report("../wav/", "")
                      .substr(0, full_report("../wav/", "").find("checking ../wav/V00s02")) +
                  read_error_report("../wav/V00s02.wav"));
    EXPECT_EQ(result.err,
              reason_line("../wav/V00s02.wav", "holds no frames (a program that wrote it in "
                                               "place may have emptied it)") +
                  back_stopped_at_line(1) +
                  empty_on_purpose_hint("../wav/V00s02.wav", "V00s02.sap") + keep_going_hint);
    EXPECT_EQ(read_file(dir / "back" / "V00s02.sap"), old_sample);
    EXPECT_EQ(new_files_in(dir / "back"), std::vector<std::string>{});
}

// A sound emptied on purpose: the refusal gives the command that empties its sample file too,
// which works as it is typed, in the folder the run was given in; the way back then takes the
// empty WAV file, and leaves every sample file as it is.
struct emptied_case : labelled {
    const char *bank;              // the sample files' folder in <dir>
    const char *run_in;            // in <dir>
    std::vector<std::string> args; // the WAV files in <dir>/wav
    std::string wav;               // V00s02.wav as the hint shows it
    std::string sample_file;       // V00s02.sap as the command names it
};

class EmptiedOnPurpose : public ScratchDir, public ::testing::WithParamInterface<emptied_case> {};

TEST_P(EmptiedOnPurpose, TakesTheCommandTheHintGives) {
    SKIP_ON_WINDOWS("the command is run by a POSIX shell here");
    const emptied_case &c = GetParam();
    make_bank(dir);
    if (std::string(c.bank) != "back") {
        fs::rename(dir / "back", dir / c.bank);
    }
    write_file(dir / "wav" / "V00s02.wav", wav_of({}));
    const fs::path sample_file = dir / c.bank / "V00s02.sap";
    const std::string hint = empty_on_purpose_hint(c.wav, quoted_for_shell(c.sample_file));

    const batchwav_result refused = run_batchwav(dir / c.run_in, c.args);

    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_NE(refused.err.find(hint), std::string::npos) << refused.err;
    const std::string lead = "then run again: ";
    const std::size_t start = refused.err.find(lead);
    ASSERT_NE(start, std::string::npos) << refused.err;
    const std::size_t end = refused.err.find('\n', start);
    const std::string command = refused.err.substr(start + lead.size(), end - start - lead.size());
    run_options shell;
    shell.command = {"sh", "-c", command};
    const batchwav_result emptied = run_batchwav(dir / c.run_in, {}, shell);
    ASSERT_EQ(emptied.exit_status, 0) << command << ": " << emptied.err;
    EXPECT_EQ(read_file(sample_file), bytes{});
    const std::vector<identity> before = bank_identities(dir / c.bank);

    const batchwav_result taken = run_batchwav(dir / c.run_in, c.args);

    EXPECT_EQ(taken.exit_status, 0) << taken.err;
    EXPECT_EQ(taken.err, bank_written_line(0, 0, table_size));
    expect_bank_as_it_was(before, dir / c.bank);
    EXPECT_EQ(new_files_in(dir / c.bank), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Commands, EmptiedOnPurpose,
    ::testing::Values(
        emptied_case{
            {"InTheBank"}, "back", "back", {"-b", "../wav/"}, "../wav/V00s02.wav", "V00s02.sap"},
        // The path has a space and a quote in it: the command quotes it for the shell.
        emptied_case{{"OutputFolderQuoted"},
                     "my 'bank",
                     "",
                     {"-bf", "-i", "wav", "-o", "my 'bank"},
                     "wav/V00s02.wav",
                     "my 'bank/V00s02.sap"}),
    case_name<emptied_case>);

} // namespace
