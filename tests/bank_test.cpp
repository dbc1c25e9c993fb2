// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// The bank the way back makes: replaced whole or not at all. Every new sample file waits
// beside its old one until all 140 are ready; a stop or an ending signal before that leaves
// every old file as it was (its bytes, inode and times) and no new file behind. A sample file
// that already holds what it would be given is left untouched; a link stays a link, a mode
// stays; an empty WAV file never empties a sample file. The bank is made by the converter:
// the table's sample files in <dir>/back, their WAV files in <dir>/wav.

#include "back_support.h"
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

// What a sample file is, as a replacement would change it.
struct identity {
    bool exists = false;
    ino_t inode = 0;
    long long mtime_ns = 0;
    mode_t mode = 0;
    nlink_t links = 0;
    bytes content;
};

identity identity_of(const fs::path &path) {
    identity found;
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return found;
    }
    found.exists = true;
    found.inode = status.st_ino;
    found.mtime_ns =
        static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
    found.mode = status.st_mode & 07777;
    found.links = status.st_nlink;
    found.content = read_file(path);
    return found;
}

std::vector<identity> bank_identities(const fs::path &folder) {
    std::vector<identity> found;
    for (const std::string &name : table_names()) {
        found.push_back(identity_of(folder / (name + ".sap")));
    }
    return found;
}

// Nothing of the table changed: each file there is the same file with the same bytes and time.
void expect_bank_as_it_was(const std::vector<identity> &before, const fs::path &folder) {
    const std::vector<identity> after = bank_identities(folder);
    for (std::size_t i = 0; i < before.size(); ++i) {
        const std::string &name = table_names()[i];
        EXPECT_EQ(after[i].exists, before[i].exists) << name;
        EXPECT_EQ(after[i].inode, before[i].inode) << name;
        EXPECT_EQ(after[i].mtime_ns, before[i].mtime_ns) << name;
        EXPECT_EQ(after[i].content, before[i].content) << name;
    }
}

std::vector<std::string> new_files_in(const fs::path &folder) {
    std::vector<std::string> left;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".batchwav-") != std::string::npos && name != ".batchwav-under-test") {
            left.push_back(name);
        }
    }
    return left;
}

// The table's sample files in <dir>/back, made WAV files by the converter in <dir>/wav.
void make_bank(const fs::path &dir) {
    write_table_samples(dir / "back");
    fs::create_directories(dir / "wav");
    const batchwav_result forward = run_batchwav(dir / "wav", {"../back/"});
    ASSERT_EQ(forward.exit_status, 0) << forward.err;
}

// The WAV file of 8-bit samples, as the converter writes them (signed in, unsigned out).
bytes wav_of(const bytes &samples) {
    bytes wav = {'R', 'I', 'F', 'F', 0, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                 ' ', 16,  0,   0,   0, 1, 0,   1,   0,   0x22, 0x56, 0,   0,   0x22, 0x56,
                 0,   0,   1,   0,   8, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0};
    const auto put32 = [&](std::size_t at, std::size_t value) {
        for (int i = 0; i < 4; ++i) {
            wav[at + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>((value >> (8U * static_cast<unsigned>(i))) & 0xFFU);
        }
    };
    put32(4, 36 + samples.size());
    put32(40, samples.size());
    for (const std::uint8_t sample : samples) {
        wav.push_back(static_cast<std::uint8_t>(sample ^ 0x80U));
    }
    return wav;
}

// An edit of entry `index`: its sound with one sample more.
bytes edited_sample(std::size_t index) {
    bytes edited = table_sample(index);
    edited.push_back(static_cast<std::uint8_t>(index));
    return edited;
}

std::string full_report(const std::string &input, const std::string &output) {
    std::string report;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        report += "checking " + input + name +
                  ".wav \nsize = " + std::to_string(table_sample(i).size()) + "\nwriting " +
                  output + name + ".sap ...done.\n";
    }
    return report;
}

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
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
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

// -f over the bank after `edits` of its WAV files were edited: those are replaced, the rest
// left untouched (inode, time), and the summary says so.
struct unchanged_case : labelled {
    std::size_t edits;
    // strace's failure of every swap (EINVAL, as a file system that cannot swap gives): each
    // old file keeps a second name until the bank is in place. Null: none.
    const char *injected = nullptr;
};

class BankUnchanged : public ScratchDir, public ::testing::WithParamInterface<unchanged_case> {};

TEST_P(BankUnchanged, LeavesTheUnchangedFilesUntouched) {
    SKIP_ON_WINDOWS("inodes and times are POSIX's");
    const unchanged_case &c = GetParam();
    make_bank(dir);
    // The unchanged files are done as the walk goes, the replaced ones once in place.
    std::string report;
    std::string committed;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        const bool edited = i % 8 == 3 && i / 8 < c.edits;
        if (edited) {
            write_file(dir / "wav" / (name + ".wav"), wav_of(edited_sample(i)));
        }
        const std::size_t size = (edited ? edited_sample(i) : table_sample(i)).size();
        report += "checking ../wav/" + name + ".wav \nsize = " + std::to_string(size) + "\n";
        (edited ? committed : report) += "writing " + name + ".sap ...done.\n";
    }
    report += committed;
    const std::vector<identity> before = bank_identities(dir / "back");
    run_options options;
    if (c.injected != nullptr) {
        const std::string unusable = strace_unusable();
        if (!unusable.empty()) {
            GTEST_SKIP() << unusable;
        }
        options.command = under_strace({"-e", c.injected});
    }

    const batchwav_result result = run_batchwav(dir / "back", {"-bf", "../wav/"}, options);

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, report);
    const int edits = static_cast<int>(c.edits);
    EXPECT_EQ(result.err, bank_written_line(0, edits, 140 - edits));
    const std::vector<identity> after = bank_identities(dir / "back");
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const bool edited = i % 8 == 3 && i / 8 < c.edits;
        EXPECT_EQ(after[i].content, edited ? edited_sample(i) : table_sample(i)) << i;
        if (!edited) {
            EXPECT_EQ(after[i].inode, before[i].inode) << i;
            EXPECT_EQ(after[i].mtime_ns, before[i].mtime_ns) << i;
        }
    }
    EXPECT_EQ(new_files_in(dir / "back"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Edits, BankUnchanged,
                         ::testing::Values(unchanged_case{{"NothingChanged"}, 0},
                                           unchanged_case{{"SixteenEdited"}, 16},
                                           unchanged_case{{"SixteenEditedWithoutSwap"},
                                                          16,
                                                          "inject=renameat2:error=EINVAL"}),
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
    EXPECT_EQ(result.err, warning + bank_written_line(0, 1, 139));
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

// The commit that fails: strace makes the Nth call that puts a file in place fail (the swap
// of -f's renameat2, or the link of a new file), or on Windows another program holds that
// sample file open, sharing it with no one, so that it cannot be moved aside; the files put in
// place before it are put back, so that the bank is as it was: every file's bytes, inode and
// time, nothing beside it.
// Where the system cannot swap (renameat2 failing with EINVAL), the old file keeps a second
// name meanwhile and the rename is the call that fails. When putting one back fails too, the
// run names the file that holds its new sound and where its old one is kept. The report says
// "done." of no file that is not in place; every other new file's line ends in the write error.
struct commit_fault_case : labelled {
    bool bank_there;                 // -f over a bank whose every file but the first changes
    std::vector<std::string> faults; // strace's -e settings; empty: the failing file is held
    std::size_t failing;             // the table index of the file that cannot be put in place
    std::size_t not_put_back = 0;    // the index of one that stays new; 0: none
    bool old_name_left = false;      // the failing file's old file keeps a second name, named
    bool needs_swap = false;         // the faults aim at the swap, which some builds cannot make
};

class BankCommitFault : public ScratchDir,
                        public ::testing::WithParamInterface<commit_fault_case> {};

TEST_P(BankCommitFault, LeavesTheBankAsItWasOrSaysWhatIsNew) {
    const commit_fault_case &c = GetParam();
    const bool held = c.faults.empty();
    const char *holder = std::getenv("BATCHWAV_TEST_HOLDER");
    if (held && !testing_windows_build()) {
        GTEST_SKIP() << "a file held unshared is Windows' own; strace's rows fail the same call";
    }
    if (held && (holder == nullptr || *holder == '\0')) {
        GTEST_SKIP() << "BATCHWAV_TEST_HOLDER names no hold_file.exe (scripts/test builds one)";
    }
    const std::string unusable = held ? "" : strace_unusable();
    if (!unusable.empty()) {
        GTEST_SKIP() << unusable;
    }
    make_bank(dir);
    if (c.bank_there) {
        for (std::size_t i = 1; i < table_names().size(); ++i) {
            write_file(dir / "back" / (table_names()[i] + ".sap"), edited_sample(i));
        }
    } else {
        fs::remove_all(dir / "back");
        fs::create_directory(dir / "back");
    }
    const std::vector<identity> before = bank_identities(dir / "back");
    std::string report;
    std::string committed;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        report += "checking ../wav/" + name +
                  ".wav \nsize = " + std::to_string(table_sample(i).size()) + "\n";
        const std::string line = "writing " + name + ".sap ...";
        if (i == 0 && c.bank_there) {
            report += line + "done.\n"; // unchanged: its sound is there already
        } else {
            committed +=
                line + (i == c.not_put_back && i != 0 ? "done.\n"
                                                      : "file write  errror " + name + ".sap\n");
        }
    }
    run_options options;
    std::vector<std::string> args = {c.bank_there ? "-bf" : "-b", "../wav/"};
    const std::string failing = table_names()[c.failing] + ".sap";
    if (held) {
        options.command = wine_loader();
        options.command.emplace_back(holder);
        args.insert(args.begin(), {windows_path(dir / "back" / failing), converter_for_windows()});
    } else {
        std::vector<std::string> settings = c.faults;
        settings.insert(settings.end(), {"-o", (dir / "calls.log").string()});
        options.command = under_strace(settings);
    }

    const batchwav_result result = run_batchwav(dir / "back", args, options);
    if (c.needs_swap) {
        const bytes log = read_file(dir / "calls.log");
        if (std::string(log.begin(), log.end()).find("RENAME_EXCHANGE") == std::string::npos) {
            GTEST_SKIP() << "this build puts files in place without swapping them (no "
                            "renameat2 RENAME_EXCHANGE); the rows without swaps stand for it";
        }
    }

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, report + committed);
    std::string err = "batchwav: " + failing + ": " + reason_for(held ? EACCES : EIO) +
                      "; its new file was removed, and nothing put there\n";
    const std::vector<std::string> left_there = new_files_in(dir / "back");
    if (c.old_name_left) {
        ASSERT_EQ(left_there.size(), 1U);
        EXPECT_EQ(left_there[0].rfind(failing + ".batchwav-", 0), 0U) << left_there[0];
        EXPECT_EQ(read_file(dir / "back" / left_there[0]), edited_sample(c.failing));
        err = "batchwav: " + failing + ": " + reason_for(EIO) +
              "; nothing was put there, and a second name of its old file is left behind as " +
              left_there[0] + "\n";
    }
    const std::string summary = c.bank_there ? bank_written_line(0, 0, 1)
                                             : "batchwav: no sample file was written or "
                                               "replaced\n";
    if (c.not_put_back == 0) {
        err += "batchwav: the sample files put in place before it were put back as they were\n";
        EXPECT_EQ(result.err, err + summary);
        expect_bank_as_it_was(before, dir / "back");
        if (!c.old_name_left) {
            EXPECT_EQ(left_there, std::vector<std::string>{});
        }
        if (!c.bank_there) {
            EXPECT_EQ(files_ending_in(dir / "back", ".sap"), std::vector<std::string>{});
        }
        return;
    }
    // The one left new holds the WAV file's sound; its old one is kept, named, whole.
    const std::string left = table_names()[c.not_put_back] + ".sap";
    const std::vector<std::string> kept = new_files_in(dir / "back");
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept[0].rfind(left + ".batchwav-", 0), 0U) << kept[0];
    EXPECT_EQ(result.err, err + "batchwav: " + left +
                              ": holds its new sound, for its old one could not be put back (" +
                              reason_for(EIO) + "): the old one is kept as " + kept[0] +
                              "\nbatchwav: the bank could not be put back whole: 1 sample file "
                              "holds the new sound; every other sample file is as it was\n" +
                              bank_written_line(0, 1, 1));
    EXPECT_EQ(read_file(dir / "back" / left), table_sample(c.not_put_back));
    EXPECT_EQ(read_file(dir / "back" / kept[0]), edited_sample(c.not_put_back));
    std::vector<identity> after = bank_identities(dir / "back");
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        if (i != c.not_put_back) {
            EXPECT_EQ(after[i].inode, before[i].inode) << table_names()[i];
            EXPECT_EQ(after[i].content, before[i].content) << table_names()[i];
        }
    }
}

// The fifth file put in place is V00s07.sap (the fourth with a new bank, whose first file is
// new too, V00s06.sap).
INSTANTIATE_TEST_SUITE_P(
    Faults, BankCommitFault,
    ::testing::Values(
        commit_fault_case{
            {"SwapFails"}, true, {"-e", "inject=renameat2:error=EIO:when=5"}, 5, 0, false, true},
        commit_fault_case{
            {"LinkOfNewFileFails"}, false, {"-e", "inject=?link,linkat:error=EIO:when=5"}, 4},
        commit_fault_case{{"RenameFailsWithoutSwap"},
                          true,
                          {"-e", "inject=renameat2:error=EINVAL", "-e",
                           "inject=?rename,renameat:error=EIO:when=5"},
                          5},
        // The second file put back, the last first, is V00s04.sap: the second rename after
        // the swaps, the seventh without them.
        commit_fault_case{{"PuttingBackFailsToo"},
                          true,
                          {"-e", "inject=renameat2:error=EIO:when=5", "-e",
                           "inject=?rename,renameat:error=EIO:when=2"},
                          5,
                          3,
                          false,
                          true},
        commit_fault_case{{"PuttingBackFailsWithoutSwap"},
                          true,
                          {"-e", "inject=renameat2:error=EINVAL", "-e",
                           "inject=?rename,renameat:error=EIO:when=5..7+2"},
                          5,
                          3},
        // The link that kept the old file's second name cannot be removed again (the second
        // unlink: the first removes V00s01's new file, which held its sound already).
        commit_fault_case{{"SecondNameOfOldFileLeft"},
                          true,
                          {"-e", "inject=renameat2:error=EINVAL", "-e",
                           "inject=?rename,renameat:error=EIO:when=5", "-e",
                           "inject=?unlink,unlinkat:error=EIO:when=2"},
                          5,
                          0,
                          true},
        commit_fault_case{{"HeldFileCannotBeMovedAside"}, true, {}, 5}),
    case_name<commit_fault_case>);

// An ending signal while the bank is put in place waits for the commit: every file put in
// place and said so, or, when one cannot be, every one put back and said so; then the process
// ends by the signal. strace slows each swap by 20 ms, so that SIGTERM, sent once the walk is
// over, lands in the commit; with V09s01.sap missing, its link (it replaces nothing) fails.
struct commit_signal_case : labelled {
    bool link_fails;
};

class BankCommitSignal : public ScratchDir,
                         public ::testing::WithParamInterface<commit_signal_case> {};

TEST_P(BankCommitSignal, WaitsUntilTheBankIsWhole) {
    const std::string unusable = strace_unusable();
    if (!unusable.empty()) {
        GTEST_SKIP() << unusable;
    }
    const commit_signal_case &c = GetParam();
    constexpr std::size_t missing = 100;
    make_bank(dir);
    for (std::size_t i = 1; i < table_names().size(); ++i) {
        write_file(dir / "back" / (table_names()[i] + ".sap"), edited_sample(i));
    }
    if (c.link_fails) {
        fs::remove(dir / "back" / (table_names()[missing] + ".sap"));
    }
    const std::vector<identity> before = bank_identities(dir / "back");
    std::string report;
    std::string committed;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        report += "checking ../wav/" + name +
                  ".wav \nsize = " + std::to_string(table_sample(i).size()) + "\n";
        const std::string line = "writing " + name + ".sap ...";
        const std::string ending =
            c.link_fails ? "file write  errror " + name + ".sap\n" : "done.\n";
        (i == 0 ? report : committed) += line + (i == 0 ? "done.\n" : ending);
    }
    fs::create_directory(dir / "log");
    std::vector<std::string> settings = {"-ff", "-o", (dir / "log" / "calls").string(), "-e",
                                         "inject=renameat2:delay_enter=20000"};
    if (c.link_fails) {
        settings.insert(settings.end(), {"-e", "inject=?link,linkat:error=EIO"});
    }
    run_options options;
    options.command = under_strace(settings);
    options.deadline = std::chrono::seconds(60);
    running_batchwav run = start_batchwav(dir / "back", {"-bf", "../wav/"}, options);
    const pid_t converter = traced_process(dir / "log");
    ASSERT_GT(converter, 0) << "strace wrote no log for the converter";
    EXPECT_TRUE(wait_for_report(run, "checking ../wav/V94s03.wav \nsize = " +
                                         std::to_string(table_sample(139).size())));
    usleep(300000);
    kill(converter, SIGTERM);
    const batchwav_result result = finish_batchwav(run);
    const bytes log = read_file(dir / "log" / ("calls." + std::to_string(converter)));
    if (std::string(log.begin(), log.end()).find("RENAME_EXCHANGE") == std::string::npos) {
        GTEST_SKIP() << "this build puts files in place without swapping them (no renameat2 "
                        "RENAME_EXCHANGE), and strace cannot slow its commit";
    }

    EXPECT_EQ(result.exit_status, interrupted_status(SIGTERM));
    EXPECT_EQ(result.out, report + committed);
    if (c.link_fails) {
        EXPECT_EQ(result.err, "batchwav: " + table_names()[missing] + ".sap: " + reason_for(EIO) +
                                  "; its new file was removed, and nothing put there\n"
                                  "batchwav: the sample files put in place before it were put "
                                  "back as they were\n" +
                                  bank_written_line(0, 0, 1));
        expect_bank_as_it_was(before, dir / "back");
    } else {
        EXPECT_EQ(result.err, bank_written_line(0, 139, 1));
        for (std::size_t i = 0; i < table_names().size(); ++i) {
            EXPECT_EQ(read_file(dir / "back" / (table_names()[i] + ".sap")), table_sample(i))
                << table_names()[i];
        }
    }
    EXPECT_EQ(new_files_in(dir / "back"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, BankCommitSignal,
                         ::testing::Values(commit_signal_case{{"AllPutInPlace"}, false},
                                           commit_signal_case{{"AllPutBack"}, true}),
                         case_name<commit_signal_case>);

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
                  back_stopped_at_line(1) + keep_going_hint);
    EXPECT_EQ(read_file(dir / "back" / "V00s02.sap"), old_sample);
    EXPECT_EQ(new_files_in(dir / "back"), std::vector<std::string>{});
}

} // namespace
