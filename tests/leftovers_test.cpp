// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// What runs that ended left at batchwav's temporary names: a later run in the folder names
// each and removes it (an old file moved aside is put back), a dry run only names them, and a
// file a run still going holds is never touched. An old sample file that a run killed in its
// commit kept, whose place holds that run's new sound, stays unless -b -f puts the whole bank
// in place, which then removes it.

#include "back_support.h"
#include "bank_support.h"
#include "expected_text.h"
#include "test_support.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> leftovers_in(const fs::path &folder) {
    std::vector<std::string> names = new_files_in(folder);
    std::sort(names.begin(), names.end());
    return names;
}

// Waits until `folder` holds at least `count` new files of a run; false after 20 s.
bool wait_for_new_files(const fs::path &folder, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (new_files_in(folder).size() < count) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The table index of the sample file a leftover was for.
std::size_t index_of(const std::string &leftover) {
    const std::string name = leftover.substr(0, 6);
    const auto found = std::find(table_names().begin(), table_names().end(), name);
    return static_cast<std::size_t>(found - table_names().begin());
}

const std::string new_sample_words =
    "a new sample file that a batchwav run left when it ended before putting it in place; ";

std::string old_sound_words(const std::string &target) {
    return "the old " + target +
           ", which a batchwav run kept when it ended while putting the bank "
           "in place: " +
           target + " holds that run's new sound, and the bank may be mixed; ";
}

const std::string left_for_force = "it is left as it is (-b -f, which replaces the bank whole, "
                                   "removes it)";

// The run that is killed: -b -f over a bank whose every file but the first changes, in the walk
// (strace holds the open of entry 60's WAV file) or in its commit (strace slows each swap).
enum class next_run { same, dry, forwards };
struct killed_run_case : labelled {
    bool in_commit;
    // The next run, in the bank's folder: the same command, its dry run, or forwards.
    next_run kind;
    std::vector<std::string> next;
};

class KilledRun : public ScratchDir, public ::testing::WithParamInterface<killed_run_case> {};

TEST_P(KilledRun, LeavesWhatTheNextRunNamesAndRemoves) {
    const std::string unusable = strace_unusable();
    if (!unusable.empty()) {
        GTEST_SKIP() << unusable;
    }
    const killed_run_case &c = GetParam();
    constexpr std::size_t held_entry = 60;
    make_bank(dir);
    for (std::size_t i = 1; i < table_names().size(); ++i) {
        write_file(dir / "back" / (table_names()[i] + ".sap"), edited_sample(i));
    }
    fs::create_directory(dir / "out");
    fs::create_directory(dir / "log");
    std::vector<std::string> settings = {"-ff", "-o", (dir / "log" / "calls").string()};
    if (c.in_commit) {
        settings.insert(settings.end(), {"-e", "inject=renameat2:delay_enter=20000"});
    } else {
        settings.insert(settings.end(), {"-P", "../wav/" + table_names()[held_entry] + ".wav", "-e",
                                         "inject=openat:delay_enter=5000000"});
    }
    run_options options;
    options.command = under_strace(settings);
    options.deadline = std::chrono::seconds(60);
    running_batchwav run = start_batchwav(dir / "back", {"-bf", "../wav/"}, options);
    const pid_t converter = traced_process(dir / "log");
    ASSERT_GT(converter, 0) << "strace wrote no log for the converter";
    if (c.in_commit) {
        EXPECT_TRUE(wait_for_report(run, "checking ../wav/V94s03.wav \nsize = " +
                                             std::to_string(table_sample(table_files - 1).size())));
        usleep(300000);
    } else {
        EXPECT_TRUE(wait_for_new_files(dir / "back", held_entry - 1));
    }
    kill(converter, SIGKILL);
    finish_batchwav(run);
    const bytes log = read_file(dir / "log" / ("calls." + std::to_string(converter)));
    if (c.in_commit &&
        std::string(log.begin(), log.end()).find("RENAME_EXCHANGE") == std::string::npos) {
        GTEST_SKIP() << "this build puts files in place without swapping them, and strace "
                        "cannot slow its commit";
    }
    const std::vector<std::string> left = leftovers_in(dir / "back");
    ASSERT_FALSE(left.empty());
    const bool same = c.kind == next_run::same;
    const bool dry = c.kind == next_run::dry;
    std::string lines;
    std::string after;
    std::vector<std::string> old_ones;
    for (const std::string &name : left) {
        const std::string target = table_names()[index_of(name)] + ".sap";
        // A kill in the walk may leave the file being written part written: only the old
        // bytes tell an old file.
        const bool old = read_file(dir / "back" / name) == edited_sample(index_of(name));
        if (!old) {
            lines += "batchwav: " + name + ": " + new_sample_words +
                     (dry ? "a run without -n (--dry-run) removes it\n" : "removed\n");
            continue;
        }
        old_ones.push_back(name);
        lines += "batchwav: " + name + ": " + old_sound_words(target) +
                 (same ? "it is removed once this run has put the whole bank in place\n"
                       : left_for_force + "\n");
        after += "batchwav: " + name + ": the old " + target +
                 ", which a batchwav run that ended kept; removed, as this run has put the "
                 "whole bank in place\n";
    }
    EXPECT_EQ(old_ones.empty(), !c.in_commit) << "a swapped file is the old one";
    std::vector<std::string> replaced;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string path = (dir / "back" / (table_names()[i] + ".sap")).string();
        if (read_file(path) != table_sample(i)) {
            replaced.push_back(table_names()[i]);
        }
    }

    const batchwav_result next = run_batchwav(dir / "back", c.next);

    EXPECT_EQ(next.exit_status, 0) << next.err;
    if (same) {
        const int count = static_cast<int>(replaced.size());
        EXPECT_EQ(next.err, lines + bank_written_line(0, count, table_size - count) +
                                named_files("replaced", replaced) + after);
        EXPECT_EQ(leftovers_in(dir / "back"), std::vector<std::string>{});
        for (std::size_t i = 0; i < table_names().size(); ++i) {
            EXPECT_EQ(read_file(dir / "back" / (table_names()[i] + ".sap")), table_sample(i));
        }
    } else {
        EXPECT_EQ(next.err.substr(0, lines.size()), lines);
        EXPECT_EQ(leftovers_in(dir / "back"), dry ? left : old_ones);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kills, KilledRun,
    ::testing::Values(
        killed_run_case{{"InTheWalkThenTheSameRun"}, false, next_run::same, {"-bf", "../wav/"}},
        killed_run_case{{"InTheCommitThenTheSameRun"}, true, next_run::same, {"-bf", "../wav/"}},
        killed_run_case{{"InTheCommitThenADryRun"}, true, next_run::dry, {"-bnf", "../wav/"}},
        killed_run_case{{"InTheCommitThenForwards"}, true, next_run::forwards, {"-o", "../out"}},
        killed_run_case{{"InTheWalkThenForwards"}, false, next_run::forwards, {"-o", "../out"}}),
    case_name<killed_run_case>);

// A run still going holds its new files: a run in the same folder meanwhile, either way and
// dry, says nothing of them and leaves them, and the first run ends as it would have.
using LiveRun = ScratchDir;

TEST_F(LiveRun, KeepsItsNewFiles) {
    const std::string unusable = strace_unusable();
    if (!unusable.empty()) {
        GTEST_SKIP() << unusable;
    }
    constexpr std::size_t held_entry = 60;
    make_bank(dir);
    for (std::size_t i = 1; i < table_names().size(); ++i) {
        write_file(dir / "back" / (table_names()[i] + ".sap"), edited_sample(i));
    }
    fs::create_directory(dir / "out");
    run_options options;
    options.command = under_strace({"-P", "../wav/" + table_names()[held_entry] + ".wav", "-e",
                                    "inject=openat:delay_enter=4000000"});
    options.deadline = std::chrono::seconds(60);
    running_batchwav run = start_batchwav(dir / "back", {"-bf", "../wav/"}, options);
    ASSERT_TRUE(wait_for_new_files(dir / "back", held_entry - 1));
    const std::vector<std::string> staged = leftovers_in(dir / "back");

    const batchwav_result forwards = run_batchwav(dir / "back", {"-o", "../out"});
    const batchwav_result dry = run_batchwav(dir / "back", {"-bnf", "../wav/"});

    EXPECT_EQ(forwards.exit_status, 0);
    EXPECT_EQ(forwards.err, "");
    EXPECT_EQ(dry.err.find(".batchwav-"), std::string::npos) << dry.err;
    std::vector<std::string> still = leftovers_in(dir / "back");
    EXPECT_TRUE(std::includes(still.begin(), still.end(), staged.begin(), staged.end()));
    const batchwav_result first = finish_batchwav(run);
    EXPECT_EQ(first.exit_status, 0) << first.err;
    EXPECT_EQ(leftovers_in(dir / "back"), std::vector<std::string>{});
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        EXPECT_EQ(read_file(dir / "back" / (table_names()[i] + ".sap")), table_sample(i));
    }
}

// Files made by hand at batchwav's names, with no run to hold them: a new one is removed, a
// second name of a sample file removed, an old one moved aside put back; one that this test
// holds as a run would is left, and so is every name that only looks like one of them.
struct hand_made_case : labelled {
    bool dry_run;
};

class HandMadeLeftovers : public ScratchDir,
                          public ::testing::WithParamInterface<hand_made_case> {};

TEST_P(HandMadeLeftovers, AreNamedAndRemoved) {
    const bool dry = GetParam().dry_run;
    write_table_samples(dir / "back");
    fs::create_directory(dir / "out");
    const fs::path back = dir / "back";
    // A new file is newer than the one it was to replace (within one tick of the clock, the
    // system's times may come in either order).
    make_earlier(back / "V00s01.sap");
    write_file(back / "V00s01.sap.batchwav-1-0000abcd", {1, 2, 3});
    // Wine's hard links are its Unix side's, which it does not tell as one file; a Windows
    // build keeps an old file only by moving it aside.
    const bool linked = !testing_windows_build();
    if (linked) {
        fs::create_hard_link(back / "V00s03.sap", back / "V00s03.sap.batchwav-3-0000abcd-old");
    }
    fs::rename(back / "V00s04.sap", back / "V00s04.sap.batchwav-4-0000abcd-old");
    const std::vector<std::string> look_alike = {
        "V00s06.sap.batchwav-6-0000abc",      "V00s06.sap.batchwav-x-0000abcd",
        "V00s06.sap.batchwav-6-0000ABCD",     "V00s06.sap.batchwav-6-0000abcd-new",
        "V00s06.sap.batchwav-6-0000abcd.txt", ".batchwav-6-0000abcd",
        "V00s06.sap.batchwav--0000abcd"};
    for (const std::string &name : look_alike) {
        write_file(back / name, {9});
    }
    // Held as a run holds its files: a shared lock (a Windows build's runs hold a handle).
    const bool hold = !testing_windows_build();
    const int held = hold ? open((back / "V00s02.sap.batchwav-2-0000abcd").c_str(),
                                 O_RDWR | O_CREAT | O_EXCL, 0644)
                          : -1;
    ASSERT_TRUE(!hold || (held >= 0 && flock(held, LOCK_SH) == 0));
    const std::string sep = hint_separator();
    const std::string shown = "back" + sep;
    std::vector<std::string> args = {"-i", "back", "-o", "out"};
    if (dry) {
        args.insert(args.begin(), {"-n", "-k"});
    }

    const batchwav_result result = run_batchwav(dir, args);

    const std::string fate = dry ? "a run without -n (--dry-run) removes it\n" : "removed\n";
    const std::string second_name =
        linked ? "batchwav: " + shown + "V00s03.sap.batchwav-3-0000abcd-old: a second name of " +
                     shown + "V00s03.sap that a batchwav run left when it ended; " + fate
               : "";
    const std::string lines =
        "batchwav: " + shown + "V00s01.sap.batchwav-1-0000abcd: " + new_sample_words + fate +
        second_name + "batchwav: " + shown + "V00s04.sap.batchwav-4-0000abcd-old: the old " +
        shown + "V00s04.sap, which a batchwav run moved aside and left when it ended; " +
        (dry ? "a run without -n (--dry-run) puts it back\n" : "put back\n");
    if (dry) {
        EXPECT_EQ(result.err.substr(0, lines.size()), lines);
    } else {
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.err, lines);
        EXPECT_EQ(read_file(back / "V00s04.sap"), table_sample(3));
        EXPECT_EQ(read_file(back / "V00s03.sap"), table_sample(2));
    }
    std::vector<std::string> stays = look_alike;
    if (dry) {
        stays.insert(stays.end(),
                     {"V00s01.sap.batchwav-1-0000abcd", "V00s04.sap.batchwav-4-0000abcd-old"});
        if (linked) {
            stays.push_back("V00s03.sap.batchwav-3-0000abcd-old");
        }
    }
    if (hold) {
        stays.push_back("V00s02.sap.batchwav-2-0000abcd");
        close(held);
    }
    for (const std::string &name : stays) {
        EXPECT_TRUE(fs::exists(back / name)) << name;
    }
    if (!dry) {
        EXPECT_FALSE(fs::exists(back / "V00s01.sap.batchwav-1-0000abcd"));
        EXPECT_FALSE(fs::exists(back / "V00s03.sap.batchwav-3-0000abcd-old"));
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, HandMadeLeftovers,
                         ::testing::Values(hand_made_case{{"Real"}, false},
                                           hand_made_case{{"Dry"}, true}),
                         case_name<hand_made_case>);

// A new file that holds the old one's bytes and cannot be removed is named, and the run does not
// say that nothing was written: the batch stops with it named. The next run removes it.
using UnneededFile = ScratchDir;

TEST_F(UnneededFile, ThatCannotBeRemovedIsNamed) {
    const std::string unusable = strace_unusable();
    if (!unusable.empty()) {
        GTEST_SKIP() << unusable;
    }
    make_bank(dir);
    run_options options;
    options.command = under_strace({"-e", "inject=?unlink,unlinkat:error=EIO:when=1"});

    const batchwav_result result = run_batchwav(dir / "back", {"-bf", "../wav/"}, options);

    const std::vector<std::string> left = leftovers_in(dir / "back");
    ASSERT_EQ(left.size(), 1U);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err.substr(0, result.err.find("batchwav: stopped")),
              "batchwav: " + left[0] +
                  ": a temporary file (the same bytes as V00s01.sap), left behind: it could not "
                  "be removed: " +
                  reason_for(EIO) + "\n");
    EXPECT_NE(result.err.find("batchwav: stopped at file 1 of " + std::to_string(table_files) +
                              " (V00s01); no sample file was replaced, and a temporary file is "
                              "left behind\n"),
              std::string::npos)
        << result.err;

    const batchwav_result next = run_batchwav(dir / "back", {"-bf", "../wav/"});

    EXPECT_EQ(next.exit_status, 0);
    EXPECT_EQ(next.err, "batchwav: " + left[0] + ": " + new_sample_words + "removed\n" +
                            bank_written_line(0, 0, table_size));
    EXPECT_EQ(leftovers_in(dir / "back"), std::vector<std::string>{});
}

// A folder given twice, as the outputs' ("out") and as the sheet's ("out/sheet.html"), is
// swept once: a leftover kept there is named once, with the run's own lines after it.
using FolderGivenTwice = ScratchDir;

TEST_F(FolderGivenTwice, IsSweptOnce) {
    write_table_samples(dir / "in");
    fs::create_directory(dir / "out");
    write_file(dir / "out" / "notes.txt", {1});
    write_file(dir / "out" / "notes.txt.batchwav-7-0000abcd-old", {2});
    const std::string shown = "out" + hint_separator();

    const batchwav_result result = run_batchwav(dir, {"--sheet", "-i", "in", "-o", "out"});

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "batchwav: " + shown + "notes.txt.batchwav-7-0000abcd-old: " +
                              old_sound_words(shown + "notes.txt") + left_for_force + "\n");
    EXPECT_EQ(read_file(dir / "out" / "notes.txt.batchwav-7-0000abcd-old"), bytes{2});
}

} // namespace
