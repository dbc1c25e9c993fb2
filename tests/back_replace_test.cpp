// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// The way back over a sample file there already: the new file takes the old one's mode, its
// set-group-ID and sticky bits with it, or the entry fails; an old file that holds the new
// bytes and more is no unchanged one; where the file system makes no hard links (vfat says
// EPERM), the files are put in place by renames that never replace a file.

#include "back_support.h"
#include "expected_text.h"
#include "test_support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const bytes new_samples = {0x01, 0x02, 0x03, 0x04};

// Standard error with the random part and the process number of each new file's name masked:
// under strace the converter is strace's child, whose number the test does not have.
std::string masked_names(const std::string &err) {
    std::string masked = masked_random_names(err);
    const std::string mark = ".batchwav-";
    for (std::size_t at = masked.find(mark); at != std::string::npos; at = masked.find(mark, at)) {
        at += mark.size();
        std::size_t end = at;
        while (end < masked.size() && masked[end] >= '0' && masked[end] <= '9') {
            ++end;
        }
        masked.replace(at, end - at, "N");
    }
    return masked;
}

mode_t mode_of(const fs::path &path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        ADD_FAILURE() << path << ": " << std::strerror(errno);
        return 0;
    }
    return status.st_mode & 07777;
}

// V00s01.sap there already, of the mode `mode`, replaced with -f: the new file has that mode,
// whatever bits beyond the permissions it holds; one whose mode or owner cannot be given fails
// the entry, and the old file stays (strace makes fchmod or fchown fail). An owner that the
// user may not give (EPERM) leaves the new file the user's own, and is no failure.
struct kept_mode_case : labelled {
    mode_t mode;
    const char *fault = nullptr; // strace's -e inject=... setting
    int error = 0;               // the entry fails with this; 0: it is replaced
};

class ReplacedMode : public ScratchDir, public ::testing::WithParamInterface<kept_mode_case> {};

TEST_P(ReplacedMode, IsTheOldFilesOrTheEntryFails) {
    SKIP_ON_WINDOWS("file modes are POSIX's");
    const kept_mode_case &c = GetParam();
    if (c.fault != nullptr) {
        const std::string unusable = strace_unusable();
        if (!unusable.empty()) {
            GTEST_SKIP() << unusable;
        }
    }
    write_wav8(dir / "V00s01.wav", new_samples);
    const back_run_report rest = write_empty_wavs_after_first(dir, "", "");
    const bytes old_sample(10, 0x55);
    write_file(dir / "V00s01.sap", old_sample);
    ASSERT_EQ(chmod((dir / "V00s01.sap").c_str(), c.mode), 0) << std::strerror(errno);
    if (mode_of(dir / "V00s01.sap") != c.mode) {
        GTEST_SKIP() << "this file system or user cannot give a file the mode 0" << std::oct
                     << c.mode;
    }
    run_options options;
    if (c.fault != nullptr) {
        options.command = under_strace({"-e", c.fault});
    }

    const batchwav_result result = run_batchwav(dir, {"-b", "-f"}, options);

    if (c.error == 0) {
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.out, with_first_staged("V00s01.wav", "V00s01.sap", 4, rest));
        EXPECT_EQ(result.err,
                  bank_written_line(table_size - 1, 1, 0) + named_files("replaced", {"V00s01"}));
        EXPECT_EQ(read_file(dir / "V00s01.sap"), new_samples);
        EXPECT_EQ(mode_of(dir / "V00s01.sap"), c.mode);
    } else {
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.out, write_error_report("V00s01.wav", "V00s01.sap", 4));
        const std::string staged = "V00s01.sap.batchwav-N-R";
        EXPECT_EQ(masked_names(result.err), reason_line(staged, reason_for(c.error)) +
                                                removed_temporary_line(staged, "V00s01.sap") +
                                                back_stopped_at_line(0));
        EXPECT_EQ(read_file(dir / "V00s01.sap"), old_sample);
        EXPECT_EQ(mode_of(dir / "V00s01.sap"), c.mode);
    }
    EXPECT_EQ(new_files_left(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ReplacedMode,
    ::testing::Values(kept_mode_case{{"SetGroupId"}, 02640}, kept_mode_case{{"Sticky"}, 01600},
                      kept_mode_case{{"ModeCannotBeGiven"}, 0640, "inject=fchmod:error=EIO", EIO},
                      kept_mode_case{{"OwnerCannotBeGiven"}, 0640, "inject=fchown:error=EIO", EIO},
                      kept_mode_case{
                          {"OwnerNotTheUsersToGive"}, 0640, "inject=fchown:error=EPERM"}),
    case_name<kept_mode_case>);

// An old V00s01.sap that holds the new file's bytes and more after them is no unchanged file:
// with -f it is replaced, without it refused, in the run as in the dry run.
struct longer_old_case : labelled {
    std::vector<std::string> args;
};

class LongerOldSampleFile : public ScratchDir,
                            public ::testing::WithParamInterface<longer_old_case> {};

TEST_P(LongerOldSampleFile, IsNotUnchanged) {
    const longer_old_case &c = GetParam();
    const bool force = std::find(c.args.begin(), c.args.end(), "-f") != c.args.end();
    const bool dry_run = std::find(c.args.begin(), c.args.end(), "-n") != c.args.end();
    write_wav8(dir / "V00s01.wav", new_samples);
    const back_run_report rest = write_empty_wavs_after_first(dir, "", "");
    bytes old_sample = new_samples;
    old_sample.insert(old_sample.end(), {0x05, 0x06});
    write_file(dir / "V00s01.sap", old_sample);

    const batchwav_result result = run_batchwav(dir, c.args);

    if (force && !dry_run) {
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.out, with_first_staged("V00s01.wav", "V00s01.sap", 4, rest));
        EXPECT_EQ(result.err,
                  bank_written_line(table_size - 1, 1, 0) + named_files("replaced", {"V00s01"}));
        EXPECT_EQ(read_file(dir / "V00s01.sap"), new_samples);
    } else if (force) {
        std::vector<std::size_t> room(table_files, 0);
        room[0] = new_samples.size();
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.out, "checking V00s01.wav \nsize = 4\n" + rest.walk);
        EXPECT_EQ(masked_room_line(result.err),
                  would_write_summary(
                      std::vector<std::string>(table_names().begin() + 1, table_names().end()),
                      {"V00s01"}, 0, {}) +
                      room_line(room, room_block_size(dir, result.err), ".", dir) +
                      all_can_be_converted());
        EXPECT_EQ(read_file(dir / "V00s01.sap"), old_sample);
    } else {
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.out, write_error_report("V00s01.wav", "V00s01.sap", 4));
        EXPECT_EQ(result.err, back_stop("V00s01.sap", exists_already, 0));
        EXPECT_EQ(read_file(dir / "V00s01.sap"), old_sample);
    }
    EXPECT_EQ(new_files_left(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Runs, LongerOldSampleFile,
                         ::testing::Values(longer_old_case{{"ReplacedWithForce"}, {"-b", "-f"}},
                                           longer_old_case{{"RefusedWithoutForce"}, {"-b"}},
                                           longer_old_case{{"DryRunWithForce"},
                                                           {"-b", "-n", "-f"}}),
                         case_name<longer_old_case>);

// Where the file system makes no hard links (vfat: link fails with EPERM, as strace makes it
// here), a new file takes its name by a rename that replaces nothing, and with -f, where no two
// files can swap names either, the old file is moved aside under a name of its own, then
// removed once the bank is in place. Every file is put in place, and nothing is left beside.
struct no_links_case : labelled {
    std::vector<std::string> faults; // strace's -e settings
    bool old_there;                  // -f over an older V00s01.sap
};

class NoHardLinks : public ScratchDir, public ::testing::WithParamInterface<no_links_case> {};

TEST_P(NoHardLinks, PutsEveryFileInPlace) {
    SKIP_ON_WINDOWS("strace runs only native programs");
    const std::string unusable = strace_unusable();
    if (!unusable.empty()) {
        GTEST_SKIP() << unusable;
    }
    const no_links_case &c = GetParam();
    write_wav8(dir / "V00s01.wav", new_samples);
    const back_run_report rest = write_empty_wavs_after_first(dir, "", "");
    if (c.old_there) {
        write_file(dir / "V00s01.sap", bytes(10, 0x55));
    }
    run_options options;
    options.command = under_strace(c.faults);

    const batchwav_result result = run_batchwav(
        dir, c.old_there ? std::vector<std::string>{"-b", "-f"} : std::vector<std::string>{"-b"},
        options);

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, with_first_staged("V00s01.wav", "V00s01.sap", 4, rest));
    EXPECT_EQ(result.err, c.old_there ? bank_written_line(table_size - 1, 1, 0) +
                                            named_files("replaced", {"V00s01"})
                                      : bank_written_line(table_size, 0, 0));
    EXPECT_EQ(read_file(dir / "V00s01.sap"), new_samples);
    EXPECT_EQ(files_ending_in(dir, ".sap").size(), table_files);
    EXPECT_EQ(new_files_left(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, NoHardLinks,
    ::testing::Values(no_links_case{{"NewFiles"}, {"-e", "inject=?link,linkat:error=EPERM"}, false},
                      no_links_case{
                          {"NewFilesWithForce"}, {"-e", "inject=?link,linkat:error=EPERM"}, true},
                      // Where no two files can swap names either (vfat before Linux 6.0), and the
                      // files that are new are found missing by the move aside.
                      no_links_case{{"OldFileMovedAside"},
                                    {"-e", "inject=?link,linkat:error=EPERM", "-e",
                                     "inject=renameat2:error=EINVAL"},
                                    true}),
    case_name<no_links_case>);

} // namespace
