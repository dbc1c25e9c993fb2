// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Files that a fault or a link must not cost: a sample file that cannot be looked at, a link
// at a sample path that leads nowhere, a WAV file that a failure meets before or after it is
// brought up to date in place, one with other names; the dry run's room, counted in the
// folder's blocks; and the outputs of a run whose output folder is moved while it runs. The
// faults are made by strace (-e inject=...) on the calls of one path.

#include "back_support.h"
#include "expected_text.h"
#include "forward_support.h"
#include "test_support.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#if BATCHWAV_TEST_LINUX
#include <sys/inotify.h>
#endif

namespace fs = std::filesystem;

namespace {

#define SKIP_UNLESS_STRACE()                                                                       \
    do {                                                                                           \
        const std::string unusable = strace_unusable();                                            \
        if (!unusable.empty()) {                                                                   \
            GTEST_SKIP() << unusable;                                                              \
        }                                                                                          \
    } while (false)

const bytes wav_samples = {0x00, 0x7F, 0x80, 0x01};
const bytes old_sample(100, 0x55);

// A sample file that the way back is to replace, and what stands at its path.
struct back_target_case : labelled {
    std::vector<std::string> args;
    enum { unknown, dangling, loop } target;
    std::string reason;
};

class BackTarget : public ScratchDir, public ::testing::WithParamInterface<back_target_case> {};

// A stat that fails is no file missing: the old one keeps its bytes and mode, nothing is made
// beside it, and no "new" is counted. A link that leads nowhere or round in a loop is no file
// to replace, with or without -f: it stays, and the entry says why.
TEST_P(BackTarget, IsLeftWithItsReason) {
    const back_target_case &c = GetParam();
    SKIP_ON_WINDOWS("Wine shows a Unix link as the file it leads to, and strace cannot run it");
    const std::string folder = fs::canonical(dir).string() + "/";
    const std::string sap = folder + "V00s01.sap";
    write_wav8(folder + "V00s01.wav", wav_samples);
    // With -k the walk ends, and the bank is put in place: a file wrongly made new would be.
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-k", "-i", folder, "-o", folder});
    run_options options;
    if (c.target == back_target_case::unknown) {
        SKIP_UNLESS_STRACE();
        write_file(sap, old_sample);
        fs::permissions(sap, fs::perms::owner_read | fs::perms::owner_write);
        // The sample file is named in the output folder that the run opened, which -P sees
        // through the folder's descriptor: after the sweep for leftovers' one look at the
        // folder it read, the entry's two looks at it (is it a link, what is it) come, and only
        // they fail.
        options.command = under_strace({"-P", sap, "-P", fs::canonical(dir).string(), "-e",
                                        "inject=%stat,%lstat,%fstat:error=EIO:when=2..3"});
    } else if (c.target == back_target_case::dangling) {
        fs::create_symlink("nowhere.sap", sap);
    } else {
        fs::create_symlink("loop.sap", sap);
        fs::create_symlink("V00s01.sap", folder + "loop.sap");
    }

    const batchwav_result result = run_batchwav(dir, args, options);

    std::string out = write_error_report(folder + "V00s01.wav", sap, wav_samples.size());
    std::string err = reason_line(sap, c.reason);
    // The link is in the way, as for any sample file that cannot be written at its end.
    const std::string hint =
        c.target == back_target_case::dangling
            ? "batchwav: " + sap +
                  " is a link to nowhere.sap, where the sample file could not be written: "
                  "remove the link, or give -o DIR\n"
            : "";
    err += hint;
    for (std::size_t i = 1; i < table_names().size(); ++i) {
        const std::string wav = folder + table_names()[i] + ".wav";
        out += read_error_report(wav);
        err += reason_line(wav, reason_for(ENOENT));
    }
    err += "batchwav: no sample file was written or replaced\nbatchwav: kept as they were: "
           "V00s01\n" +
           keep_going_summary(table_names()) + hint;
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(new_files_left(dir), std::vector<std::string>{});
    if (c.target == back_target_case::unknown) {
        EXPECT_EQ(read_file(sap), old_sample);
        EXPECT_EQ(fs::status(sap).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    } else {
        ASSERT_TRUE(fs::is_symlink(sap));
        EXPECT_EQ(fs::read_symlink(sap),
                  c.target == back_target_case::dangling ? "nowhere.sap" : "loop.sap");
        EXPECT_FALSE(fs::exists(dir / "nowhere.sap"));
    }
}

const std::string dangling_reason = "a symbolic link that leads to nothing, and is left as it is";
const std::string loop_reason =
    "a symbolic link that cannot be followed (" + reason_for(ELOOP) + "), and is left as it is";

INSTANTIATE_TEST_SUITE_P(
    Targets, BackTarget,
    ::testing::Values(
        back_target_case{{"StatFailsWithForce"},
                         {"-b", "-f"},
                         back_target_case::unknown,
                         "cannot be looked at (" + reason_for(EIO) + "), and is left as it is"},
        back_target_case{
            {"DanglingLinkWithForce"}, {"-b", "-f"}, back_target_case::dangling, dangling_reason},
        back_target_case{
            {"DanglingLinkWithoutForce"}, {"-b"}, back_target_case::dangling, dangling_reason},
        back_target_case{{"LinkLoopWithForce"}, {"-b", "-f"}, back_target_case::loop, loop_reason},
        back_target_case{{"LinkLoopWithoutForce"}, {"-b"}, back_target_case::loop, loop_reason}),
    case_name<back_target_case>);

// A link that leads nowhere, or a folder, at V00s01.sap, the rest of the table new: the entry
// fails with its reason and the rest are put in place; the run's summary names V00s01 as kept
// and failed, and the dry run's names it as one that cannot be converted, needing no room.
struct obstacle_case : labelled {
    bool folder; // else a link to nowhere
    std::vector<std::string> args;
};

class BackObstacleInSummary : public ScratchDir,
                              public ::testing::WithParamInterface<obstacle_case> {};

TEST_P(BackObstacleInSummary, IsNamedAsFailed) {
    const obstacle_case &c = GetParam();
    SKIP_ON_WINDOWS("Wine shows a Unix link as the file it leads to");
    const bool dry_run = std::find(c.args.begin(), c.args.end(), "-n") != c.args.end();
    write_wav8(dir / "V00s01.wav", wav_samples);
    const back_run_report rest = write_empty_wavs_after_first(dir, "", "");
    if (c.folder) {
        fs::create_directory(dir / "V00s01.sap");
    } else {
        fs::create_symlink("nowhere.sap", dir / "V00s01.sap");
    }
    // A folder is said as one, with or without -f, which cannot replace it either.
    const std::string reason = c.folder ? reason_for(EISDIR) : dangling_reason;
    const std::string hint = c.folder ? ""
                                      : "batchwav: V00s01.sap is a link to nowhere.sap, where the "
                                        "sample file could not be written: remove the link, or "
                                        "give -o DIR\n";
    const std::vector<std::string> made(table_names().begin() + 1, table_names().end());

    const batchwav_result result = run_batchwav(dir, c.args);

    EXPECT_EQ(result.exit_status, 1);
    // A dry run writes no "writing" line.
    const std::string failed =
        dry_run ? "checking V00s01.wav \nsize = 4\nfile write  errror V00s01.sap\n"
                : write_error_report("V00s01.wav", "V00s01.sap", wav_samples.size());
    EXPECT_EQ(result.out, failed + (dry_run ? rest.walk : whole_report(rest)));
    const std::string err = reason_line("V00s01.sap", reason) + hint;
    if (dry_run) {
        EXPECT_EQ(masked_room_line(result.err),
                  err + would_write_summary(made, {}, 0, {}) +
                      room_line(std::vector<std::size_t>(table_files - 1, 0),
                                room_block_size(dir, result.err), ".", dir) +
                      dry_run_summary({"V00s01"}));
    } else {
        EXPECT_EQ(result.err, err + bank_written_line(table_size - 1, 0, 0) +
                                  "batchwav: kept as they were: V00s01\n" +
                                  keep_going_summary({"V00s01"}));
    }
    EXPECT_EQ(c.folder, fs::is_directory(fs::symlink_status(dir / "V00s01.sap")));
    EXPECT_EQ(!c.folder, fs::is_symlink(dir / "V00s01.sap"));
    EXPECT_EQ(files_ending_in(dir, ".sap").size(), dry_run ? 1U : table_files);
    EXPECT_EQ(new_files_left(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, BackObstacleInSummary,
    ::testing::Values(obstacle_case{{"LinkToNowhere"}, false, {"-b", "-k"}},
                      obstacle_case{{"LinkToNowhereWithForce"}, false, {"-b", "-k", "-f"}},
                      obstacle_case{{"LinkToNowhereDryRun"}, false, {"-b", "-n"}},
                      obstacle_case{{"LinkToNowhereDryRunWithForce"}, false, {"-b", "-n", "-f"}},
                      obstacle_case{{"Folder"}, true, {"-b", "-k"}},
                      obstacle_case{{"FolderWithForce"}, true, {"-b", "-k", "-f"}},
                      obstacle_case{{"FolderDryRun"}, true, {"-b", "-n"}},
                      obstacle_case{{"FolderDryRunWithForce"}, true, {"-b", "-n", "-f"}}),
    case_name<obstacle_case>);

// The WAV file the converter makes of `sample`, as forward_test.cpp builds it: the 44-byte
// header, then each sample's top bit flipped.
bytes wav_of(const bytes &sample) {
    bytes wav = {'R', 'I', 'F', 'F', 0, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                 ' ', 16,  0,   0,   0, 1, 0,   1,   0,   0x22, 0x56, 0,   0,   0x22, 0x56,
                 0,   0,   1,   0,   8, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0};
    const auto put32 = [&](std::size_t at, std::size_t value) {
        for (unsigned i = 0; i < 4; ++i) {
            wav[at + i] = static_cast<std::uint8_t>(value >> (8U * i));
        }
    };
    put32(4, sample.size() + 36);
    put32(40, sample.size());
    for (const std::uint8_t byte : sample) {
        wav.push_back(static_cast<std::uint8_t>(byte ^ 0x80U));
    }
    return wav;
}

struct file_facts {
    ino_t inode = 0;
    long long modified_ns = 0;
    long long changed_ns = 0;
    bool operator==(const file_facts &other) const {
        return inode == other.inode && modified_ns == other.modified_ns &&
               changed_ns == other.changed_ns;
    }
};

file_facts facts_of(const fs::path &path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        ADD_FAILURE() << path << ": " << std::strerror(errno);
        return {};
    }
    return {status.st_ino, modified_ns(status), changed_ns(status)};
}

// An older WAV file in batchwav's own form whose last byte differs: brought up to date in
// place, from that byte. A fault of one call on it (strace -P, on its absolute path), or on
// its sample file.
struct in_place_fault_case : labelled {
    const char *injected;
    std::string reason;
    bool rewritten;         // the fault came after the file was written whole
    bool on_sample = false; // the fault is the sample file's, and the entry fails at it
};

class InPlaceFault : public ScratchDir,
                     public ::testing::WithParamInterface<in_place_fault_case> {};

// Before its first byte is written the file is as it was, and said to be; written whole, a
// close that fails, or a last look at the sample file that fails, does not cost it.
TEST_P(InPlaceFault, KeepsTheFile) {
    const in_place_fault_case &c = GetParam();
    SKIP_UNLESS_STRACE();
    if (c.on_sample && std::getenv("FAKEROOTKEY") != nullptr) {
        GTEST_SKIP() << "under fakeroot the stat calls are its library's as much as the "
                        "converter's: the one to fail cannot be counted from one run to the next";
    }
    if (c.on_sample && std::getenv("BATCHWAV_TEST_REASONS") != nullptr) {
        GTEST_SKIP() << "the converter is built with another C library than the suite's, whose "
                        "stat calls are counted otherwise";
    }
    const std::string folder = fs::canonical(dir).string() + "/";
    const std::string input = folder + "V00s01.sap";
    const std::string wav = folder + "V00s01.wav";
    const bytes sample = counting_bytes(1000);
    write_file(input, sample);
    bytes existing = wav_of(sample);
    existing.back() ^= 1U;
    write_file(wav, existing);
    make_earlier(wav);
    const file_facts before = facts_of(wav);
    run_options options;
    options.command = under_strace({"-P", c.on_sample ? input : wav, "-e", c.injected});

    const batchwav_result result = run_batchwav(dir, {"-i", folder, "-o", folder}, options);

    const std::string failed = c.on_sample ? input : wav;
    const std::string reason = c.on_sample
                                   ? "could not be looked at once it was read (" + c.reason +
                                         "), so whether it changed meanwhile is not known; " + wav +
                                         ", written whole from what was read, is kept"
                                   : c.reason;
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "checking " + input + " \nsize = 1000\nwriting " + wav + " ...file " +
                              (c.on_sample ? "read errror " : "write  errror ") + failed + "\n");
    EXPECT_EQ(result.err,
              stop_explained(failed, reason, 0, c.rewritten ? "" : left_as_it_was_line(wav)));
    EXPECT_EQ(read_file(wav), c.rewritten ? wav_of(sample) : existing);
    if (c.rewritten) {
        EXPECT_EQ(facts_of(wav).inode, before.inode);
    } else {
        EXPECT_TRUE(facts_of(wav) == before) << "the file's inode or times changed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, InPlaceFault,
    ::testing::Values(
        in_place_fault_case{
            {"ReadFails"}, "inject=pread64:error=EIO:when=1", reason_for(EIO), false},
        in_place_fault_case{{"SeekFails"}, "inject=lseek:error=EIO", reason_for(EIO), false},
        // A write that says -1 wrote nothing.
        in_place_fault_case{
            {"FirstWriteFails"}, "inject=write:error=ENOSPC:when=1", reason_for(ENOSPC), false},
        in_place_fault_case{{"CloseFails"},
                            "inject=close:error=EIO:when=1",
                            "could not be closed (" + reason_for(EIO) +
                                "); it was written whole before that, and is kept as it is",
                            true},
        // The sample file's last look, which tells whether it changed while it was read: its
        // open's look, the count's and the copy's come before it.
        in_place_fault_case{{"LastLookAtSampleFails"},
                            "inject=%fstat:error=EIO:when=4",
                            reason_for(EIO),
                            true,
                            true}),
    case_name<in_place_fault_case>);

// A WAV file with another name (a hard link, as cp -al makes) is brought up to date in place,
// as any is; the other name shows the new sound too, and a warning says so, as the way back
// says of the sample files it replaces that their other names keep the old one.
using HardLinkedWav = ScratchDir;

TEST_F(HardLinkedWav, IsWarnedOf) {
    SKIP_ON_WINDOWS("Wine's hard links are its Unix side's, and its link count is not told");
    const bytes sample = counting_bytes(1000);
    write_file(dir / "V00s01.sap", sample);
    bytes existing = wav_of(sample);
    existing.back() ^= 1U;
    write_file(dir / "V00s01.wav", existing);
    make_earlier(dir / "V00s01.wav");
    fs::create_hard_link(dir / "V00s01.wav", dir / "snapshot.wav");

    wav_fates replaced_v00s01;
    replaced_v00s01.replaced = {"V00s01"};

    const batchwav_result result = run_batchwav(dir, {});

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, first_converted(sample.size()));
    EXPECT_EQ(result.err, "batchwav: warning: V00s01.wav: brought up to date in place; its other "
                          "names (hard links) change with it\n" +
                              second_missing + wav_files_summary(replaced_v00s01));
    EXPECT_EQ(read_file(dir / "V00s01.wav"), wav_of(sample));
    EXPECT_EQ(read_file(dir / "snapshot.wav"), wav_of(sample));
    EXPECT_EQ(fs::hard_link_count(dir / "V00s01.wav"), 2U);
}

// The dry run counts the room its new files need in the folder's blocks, each file's last one
// whole: on a tmpfs of 1 MiB (in a mount namespace of the run's own), 140 files of 5000 bytes
// fit its bytes but not its blocks, and the dry run says so, and fails. On a tmpfs of just the
// blocks they take they fit, and one block fewer is too few.
struct room_case : labelled {
    bool mebibyte; // a tmpfs of 1 MiB; else of the pages the files take and `over` more
    long long over;
};

class RoomInBlocks : public ScratchDir, public ::testing::WithParamInterface<room_case> {};

TEST_P(RoomInBlocks, CountsEachFilesBlocks) {
    SKIP_ON_WINDOWS("a tmpfs of its own needs a Linux mount namespace");
    SKIP_UNLESS_LINUX("unshare and a tmpfs");
    if (std::system("unshare -rm true 2>/dev/null") != 0) {
        GTEST_SKIP() << "no mount namespace of its own here (unshare -rm)";
    }
    const room_case &c = GetParam();
    fs::create_directories(dir / "wav");
    fs::create_directories(dir / "bank");
    const bytes samples(5000, 0x90);
    for (const std::string &name : table_names()) {
        write_wav8(dir / "wav" / (name + ".wav"), samples);
    }
    // tmpfs counts in pages.
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t needed = table_names().size() * ((samples.size() + page - 1) / page);
    const std::size_t free_blocks =
        c.mebibyte ? (std::size_t{1} << 20U) / page
                   : static_cast<std::size_t>(static_cast<long long>(needed) + c.over);
    const bool enough = free_blocks >= needed;
    std::vector<std::string> command = converter_command();
    command.insert(command.begin(),
                   {"unshare", "-rm", "sh", "-c",
                    "mount -t tmpfs -o size=" + std::to_string(free_blocks * page) +
                        " tmpfs \"$PWD\" && cd \"$PWD\" && exec \"$@\"",
                    "sh"});
    run_options options;
    options.command = command;
    std::string out;
    for (const std::string &name : table_names()) {
        out += "checking ../wav/" + name + ".wav \nsize = 5000\n";
    }

    const batchwav_result result = run_batchwav(dir / "bank", {"-b", "-n", "../wav/"}, options);

    EXPECT_EQ(result.exit_status, enough ? 0 : 1);
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, would_write_line(static_cast<int>(table_names().size()), 0, 0) +
                              "batchwav: the new sample files need " + std::to_string(needed) +
                              " blocks of " + std::to_string(page) +
                              " bytes beside the old ones; . has " + std::to_string(free_blocks) +
                              " blocks free" + (enough ? "" : ", too few") + "\n" +
                              all_can_be_converted());
    EXPECT_EQ(files_ending_in(dir / "bank", ".sap"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Sizes, RoomInBlocks,
                         ::testing::Values(room_case{{"BytesFitButNotBlocks"}, true, 0},
                                           room_case{{"JustTheBlocks"}, false, 0},
                                           room_case{{"OneBlockTooFew"}, false, -1}),
                         case_name<room_case>);

} // namespace

namespace {

// The output folder is opened once, before the walk: moved while the run is held (its report
// pipe full once the second input has been read), it takes every output with it, and a folder made
// at its old name meanwhile gets nothing. Both ways; with -b -f the bank that was there is replaced
// whole, and nothing is left beside it. The report names the outputs as they were given.
struct moved_folder_case : labelled {
    bool back;
};

class MovedOutputFolder : public ScratchDir,
                          public ::testing::WithParamInterface<moved_folder_case> {};

[[maybe_unused]] std::vector<std::string> names_in(const fs::path &folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Waits until the inotify `watch` sees its file read, for at most 10 s: false when it never is.
[[maybe_unused]] bool wait_until_read(int watch) {
    pollfd read_seen = {watch, POLLIN, 0};
    return poll(&read_seen, 1, 10000) == 1;
}

TEST_P(MovedOutputFolder, TakesEveryOutputWithIt) {
    SKIP_UNLESS_LINUX("inotify tells when the first input has been read, and F_SETPIPE_SZ "
                      "holds the converter after it");
    SKIP_ON_WINDOWS("the run holds its output folder there, so that it cannot be moved");
#if BATCHWAV_TEST_LINUX
    const moved_folder_case &c = GetParam();
    const std::string from = c.back ? ".wav" : ".sap";
    const std::string to = c.back ? ".sap" : ".wav";
    fs::create_directory(dir / "out");
    std::vector<std::string> expected_names;
    std::string report;
    std::string put_in_place;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        if (c.back) {
            // The bank there before: every file differs but the first, whose sound is empty.
            bytes old = table_sample(i);
            if (i > 0) {
                old.push_back(0x11);
            }
            write_file(dir / "out" / (name + to), old);
        }
        expected_names.push_back(name + to);
        const std::string writing = "writing out/" + name + to + " ...done.\n";
        report += "checking " + name + from +
                  " \nsize = " + std::to_string(table_sample(i).size()) + "\n" +
                  (c.back && i > 0 ? "" : writing);
        // The bank's new files are said once they are in place, at the end.
        put_in_place += c.back && i > 0 ? writing : "";
    }
    report += put_in_place;
    if (c.back) {
        write_table_wavs(dir);
    } else {
        write_table_samples(dir);
    }
    std::sort(expected_names.begin(), expected_names.end());
    // The first entry's sound is empty, and never read: the second's read is watched for. The
    // room takes at most the report until then, so that the converter waits soon after.
    run_options options;
    options.report_room = report.find("checking " + table_names()[1]) +
                          ("checking " + table_names()[1] + from + " \n").size();
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0) << std::strerror(errno);
    ASSERT_GE(inotify_add_watch(watch, (dir / (table_names()[1] + from)).c_str(), IN_ACCESS), 0)
        << std::strerror(errno);
    const std::vector<std::string> args = c.back ? std::vector<std::string>{"-b", "-f", "-o", "out"}
                                                 : std::vector<std::string>{"-o", "out"};
    running_batchwav run = start_batchwav(dir, args, options);
    const bool read = wait_until_read(watch);
    close(watch);
    EXPECT_TRUE(read) << "the converter never read its first input";
    fs::rename(dir / "out", dir / "moved");
    fs::create_directory(dir / "out");

    const batchwav_result result = finish_batchwav(run);

    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, report);
    EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{});
    EXPECT_EQ(names_in(dir / "moved"), expected_names);
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const bytes written = read_file(dir / "moved" / (table_names()[i] + to));
        EXPECT_EQ(written, c.back ? table_sample(i) : wav_of(table_sample(i))) << table_names()[i];
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Directions, MovedOutputFolder,
                         ::testing::Values(moved_folder_case{{"Forwards"}, false},
                                           moved_folder_case{{"BackWithForce"}, true}),
                         case_name<moved_folder_case>);

} // namespace
