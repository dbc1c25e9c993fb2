// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// The bank's commit: every new sample file put in place, or, when one cannot be, none, the old
// ones kept meanwhile and put back; an ending signal during the commit waits for it.

#include "back_support.h"
#include "bank_support.h"
#include "expected_text.h"
#include "test_support.h"
#include "windows_support.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#if BATCHWAV_TEST_LINUX
#include <poll.h>
#include <sys/inotify.h>
#endif

namespace fs = std::filesystem;

namespace {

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
    bool at_sync = false; // the faults aim at a new file's way to the disk, before any rename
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
                      (c.at_sync ? ", as its new file went to the disk; no sample file was put in "
                                   "place, and every new one was removed\n"
                                 : "; its new file was removed, and nothing put there\n");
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
    if (c.at_sync) {
        const bytes log = read_file(dir / "calls.log");
        std::istringstream lines(std::string(log.begin(), log.end()));
        for (std::string line; std::getline(lines, line);) {
            const std::string call = squeezed_call(line);
            EXPECT_FALSE(call.rfind("link", 0) == 0 || call.rfind("rename", 0) == 0) << call;
        }
    } else if (c.not_put_back == 0) {
        err += "batchwav: the sample files put in place before it were put back as they were\n";
    }
    if (c.not_put_back == 0) {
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
                              bank_written_line(0, 1, 1) +
                              named_files("replaced", {table_names()[c.not_put_back]}));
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
        commit_fault_case{{"HeldFileCannotBeMovedAside"}, true, {}, 5},
        // A new file that cannot be made to reach the disk fails the commit before any file is
        // put in place: its write-back cannot be started, or the wait for it fails.
        commit_fault_case{{"WriteBackFails"},
                          false,
                          {"-e", "inject=sync_file_range:error=EIO:when=5"},
                          4,
                          0,
                          false,
                          false,
                          true},
        commit_fault_case{
            {"SyncFails"}, true, {"-e", "inject=fsync:error=EIO:when=5"}, 5, 0, false, false, true},
        commit_fault_case{{"SyncOfNewBankFails"},
                          false,
                          {"-e", "inject=fsync:error=EIO:when=1"},
                          0,
                          0,
                          false,
                          false,
                          true}),
    case_name<commit_fault_case>);

// An ending signal while the bank is put in place waits for the commit: every file put in
// place and said so, or, when one cannot be, every one put back and said so; then the process
// ends by the signal. strace slows each swap by 20 ms, so that SIGTERM, sent once the walk is
// over, lands in the commit; or strace sends it itself as the third swap begins, which lands
// there whatever the machine's speed. With V09s01.sap missing, its link (it replaces nothing)
// fails.
struct commit_signal_case : labelled {
    bool link_fails;
    bool sent_at_third_swap = false;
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
                                         c.sent_at_third_swap
                                             ? "inject=renameat2:signal=SIGTERM:when=3"
                                             : "inject=renameat2:delay_enter=20000"};
    if (c.link_fails) {
        settings.insert(settings.end(), {"-e", "inject=?link,linkat:error=EIO"});
    }
    run_options options;
    options.command = under_strace(settings);
    options.deadline = std::chrono::seconds(60);
    running_batchwav run = start_batchwav(dir / "back", {"-bf", "../wav/"}, options);
    const pid_t converter = traced_process(dir / "log");
    ASSERT_GT(converter, 0) << "strace wrote no log for the converter";
    if (!c.sent_at_third_swap) {
        EXPECT_TRUE(wait_for_report(run, "checking ../wav/V94s03.wav \nsize = " +
                                             std::to_string(table_sample(table_files - 1).size())));
        usleep(300000);
        kill(converter, SIGTERM);
    }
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
        const std::vector<std::string> replaced(table_names().begin() + 1, table_names().end());
        EXPECT_EQ(result.err,
                  bank_written_line(0, table_size - 1, 1) + named_files("replaced", replaced));
        for (std::size_t i = 0; i < table_names().size(); ++i) {
            EXPECT_EQ(read_file(dir / "back" / (table_names()[i] + ".sap")), table_sample(i))
                << table_names()[i];
        }
    }
    EXPECT_EQ(new_files_in(dir / "back"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, BankCommitSignal,
                         ::testing::Values(commit_signal_case{{"AllPutInPlace"}, false},
                                           commit_signal_case{{"AllPutBack"}, true},
                                           commit_signal_case{{"SentInTheCommit"}, false, true},
                                           commit_signal_case{
                                               {"SentInTheCommitAllPutBack"}, true, true}),
                         case_name<commit_signal_case>);

// The new files' waits come together: each one's write-back is started as it is written
// (sync_file_range), every one is waited for (fsync) once the walk is over, and only then is
// the first put in place; the folder is synced after the last. Into an empty folder each is
// linked to its name. Seen in the calls that strace logs, one letter a call.
using BankCommitWaits = ScratchDir;

TEST_F(BankCommitWaits, ForEveryNewFileBeforeTheFirstRename) {
    const std::string unusable = strace_unusable();
    if (!unusable.empty()) {
        GTEST_SKIP() << unusable;
    }
    make_bank(dir);
    fs::remove_all(dir / "back");
    fs::create_directory(dir / "back");
    run_options options;
    options.command = under_strace({"-e",
                                    "trace=sync_file_range,fsync,?link,linkat,?rename,renameat,"
                                    "renameat2",
                                    "-o", (dir / "calls.log").string()});

    const batchwav_result result = run_batchwav(dir / "back", {"-b", "../wav/"}, options);

    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, bank_written_line(table_size, 0, 0));
    const bytes log = read_file(dir / "calls.log");
    std::istringstream lines(std::string(log.begin(), log.end()));
    std::string calls;
    for (std::string line; std::getline(lines, line);) {
        const std::string call = squeezed_call(line);
        calls += call.rfind("sync_file_range(", 0) == 0 ? "W"
                 : call.rfind("fsync(", 0) == 0         ? "F"
                 : call.rfind("+++", 0) == 0            ? ""
                                                        : "P";
    }
    EXPECT_EQ(calls, std::string(table_files, 'W') + std::string(table_files, 'F') +
                         std::string(table_files, 'P') + "F");
    EXPECT_EQ(new_files_in(dir / "back"), std::vector<std::string>{});
}

// With few descriptors to spare (RLIMIT_NOFILE), the files the commit cannot hold open are
// synced as they are staged, and closed: the whole bank is still made, nothing left beside it.
TEST_F(BankCommitWaits, WithFewDescriptorsForEveryNewFileStill) {
    SKIP_ON_WINDOWS("Wine needs more descriptors of its own than the limit leaves");
    make_bank(dir);
    fs::remove_all(dir / "back");
    fs::create_directory(dir / "back");
    run_options options;
    options.open_files_limit = 48;

    const batchwav_result result = run_batchwav(dir / "back", {"-b", "../wav/"}, options);

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, bank_written_line(table_size, 0, 0));
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        EXPECT_EQ(read_file(dir / "back" / (table_names()[i] + ".sap")), table_sample(i))
            << table_names()[i];
    }
    EXPECT_EQ(new_files_in(dir / "back"), std::vector<std::string>{});
}

// Without -f a sample file that was not there when its entry was looked at, but is when the
// bank is put in place, is the user's: it is refused then, and nothing of the bank is put in
// place. The converter is held after its first entry is staged, by a report pipe with room
// for that entry's lines alone; inotify tells that the new file beside V00s01.sap is made,
// so that the user's file comes after the look and before the commit.
using SampleFileCameDuringWalk = ScratchDir;

TEST_F(SampleFileCameDuringWalk, IsRefusedAndNothingIsPutInPlace) {
    SKIP_UNLESS_LINUX("inotify, to learn that the first entry is staged, and F_SETPIPE_SZ");
    SKIP_ON_WINDOWS("the test holds the converter through its report pipe and inotify");
    make_bank(dir);
    fs::remove_all(dir / "back");
    fs::create_directory(dir / "back");
    const bytes users = {'m', 'i', 'n', 'e'};
    std::string walk;
    std::string committed;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        walk += "checking ../wav/" + name +
                ".wav \nsize = " + std::to_string(table_sample(i).size()) + "\n";
        committed += "writing " + name + ".sap ...file write  errror " + name + ".sap\n";
    }
    run_options options;
    options.report_room = std::string("checking ../wav/V00s01.wav \nsize = " +
                                      std::to_string(table_sample(0).size()) + "\n")
                              .size();
#if BATCHWAV_TEST_LINUX
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0) << std::strerror(errno);
    ASSERT_GE(inotify_add_watch(watch, (dir / "back").c_str(), IN_CREATE), 0)
        << std::strerror(errno);
    running_batchwav run = start_batchwav(dir / "back", {"-b", "../wav/"}, options);
    pollfd staged = {watch, POLLIN, 0};
    const bool seen = poll(&staged, 1, 10000) == 1;
    close(watch);
    EXPECT_TRUE(seen) << "the converter never staged its first sample file";
    write_file(dir / "back" / "V00s01.sap", users);
    const batchwav_result result = finish_batchwav(run);
#else
    const batchwav_result result;
#endif

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, walk + committed);
    EXPECT_EQ(result.err, "batchwav: V00s01.sap: " + reason_for(EEXIST) +
                              "; its new file was removed, and nothing put there\n"
                              "batchwav: no sample file was written or replaced\n");
    EXPECT_EQ(read_file(dir / "back" / "V00s01.sap"), users);
    EXPECT_EQ(files_ending_in(dir / "back", ""), std::vector<std::string>{"V00s01.sap"});
}

// A name that the run cannot remove (strace makes the Nth unlink fail) is no success: the old
// file that a replacement kept under a name of its own, or a new file of a run that stopped,
// is named as left behind, and the run does not exit 0; a new file that holds the old one's
// bytes and cannot be removed fails its entry. The rest of the table is new, each new file's
// name removed once it has the sample file's too (an unlink each).
struct unremoved_case : labelled {
    enum { replaced, unneeded, stopped } kind;
};

class UnremovedName : public ScratchDir, public ::testing::WithParamInterface<unremoved_case> {};

TEST_P(UnremovedName, IsNoSuccess) {
    const std::string unusable = strace_unusable();
    if (!unusable.empty()) {
        GTEST_SKIP() << unusable;
    }
    const unremoved_case &c = GetParam();
    const bytes samples = {0x01, 0x02, 0x03, 0x04};
    write_wav8(dir / "V00s01.wav", samples);
    const bytes old = c.kind == unremoved_case::unneeded ? samples : bytes(10, 0x55);
    back_run_report rest;
    if (c.kind != unremoved_case::stopped) {
        rest = write_empty_wavs_after_first(dir, "", "");
        write_file(dir / "V00s01.sap", old);
    }
    // The replaced file's old name goes last, after the new files' second names.
    const std::size_t failing = c.kind == unremoved_case::replaced ? table_files : 1;
    run_options options;
    options.command =
        under_strace({"-e", "inject=unlink,unlinkat:error=EIO:when=" + std::to_string(failing)});
    const std::vector<std::string> args = c.kind == unremoved_case::stopped
                                              ? std::vector<std::string>{"-b"}
                                              : std::vector<std::string>{"-b", "-f"};

    const batchwav_result result = run_batchwav(dir, args, options);

    EXPECT_EQ(result.exit_status, 1);
    const std::vector<std::string> left = new_files_in(dir);
    if (c.kind == unremoved_case::unneeded) {
        // What the run says of it, and of the new file it leaves, is not settled here.
        EXPECT_EQ(result.out, write_error_report("V00s01.wav", "V00s01.sap", samples.size()));
        EXPECT_EQ(read_file(dir / "V00s01.sap"), old);
        return;
    }
    ASSERT_EQ(left.size(), 1U);
    EXPECT_EQ(left[0].rfind("V00s01.sap.batchwav-", 0), 0U) << left[0];
    if (c.kind == unremoved_case::stopped) {
        EXPECT_EQ(result.out, "checking V00s01.wav \nsize = 4\n" + read_error_report("V00s02.wav"));
        EXPECT_EQ(result.err, back_stop("V00s02.wav", reason_for(ENOENT), 1) +
                                  "batchwav: " + left[0] +
                                  ": a temporary file, left behind: it could not be removed: " +
                                  reason_for(EIO) + "\n");
        EXPECT_FALSE(fs::exists(dir / "V00s01.sap"));
        return;
    }
    EXPECT_EQ(result.out, with_first_staged("V00s01.wav", "V00s01.sap", samples.size(), rest));
    EXPECT_EQ(result.err, "batchwav: " + left[0] +
                              ": the old V00s01.sap, left behind: it could not be removed: " +
                              reason_for(EIO) + "\n" + bank_written_line(table_size - 1, 1, 0) +
                              named_files("replaced", {"V00s01"}));
    EXPECT_EQ(read_file(dir / "V00s01.sap"), samples);
    EXPECT_EQ(read_file(dir / left[0]), old);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnremovedName,
    ::testing::Values(unremoved_case{{"OldFileOfAReplacement"}, unremoved_case::replaced},
                      unremoved_case{{"NewFileNotNeeded"}, unremoved_case::unneeded},
                      unremoved_case{{"NewFileOfAStoppedRun"}, unremoved_case::stopped}),
    case_name<unremoved_case>);

} // namespace
