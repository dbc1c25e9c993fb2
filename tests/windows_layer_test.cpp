// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// The Windows system layer's checks that Wine, run as root, never meets by itself: a read-only
// file, a full disk, a name too long, a name taken, a delete refused. They run against the
// suite's own build of batchwav.exe with fault points (BATCHWAV_TEST_FAULTY names it;
// scripts/test's windows stage builds it with BATCHWAV_FAULT_POINTS), whose BATCHWAV_FAULT makes
// the nth call of a Win32 function fail with the error given, as the POSIX rows have strace
// inject errors. And Ctrl+C while a WAV file is brought up to date in place.

#include "bank_support.h"
#include "expected_text.h"
#include "forward_support.h"
#include "test_support.h"
#include "windows_support.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The faulty build under Wine, with BATCHWAV_FAULT set; empty when there is none.
std::string faulty_converter() {
    const char *faulty = std::getenv("BATCHWAV_TEST_FAULTY");
    return faulty != nullptr ? faulty : "";
}

#define SKIP_UNLESS_FAULT_POINTS()                                                                 \
    do {                                                                                           \
        SKIP_UNLESS_WINDOWS();                                                                     \
        if (faulty_converter().empty()) {                                                          \
            GTEST_SKIP() << "BATCHWAV_TEST_FAULTY names no batchwav.exe built with fault points "  \
                            "(scripts/test's windows stage builds one)";                           \
        }                                                                                          \
    } while (false)

run_options with_faults(const std::string &faults) {
    run_options options;
    options.command = wine_loader();
    options.command.push_back(faulty_converter());
    options.environment = {"BATCHWAV_FAULT=" + faults};
    options.deadline = std::chrono::seconds(60);
    return options;
}

// The open of the WAV file fails with a Windows error: its reason, and the hint where there is
// one. A read-only file is one whose mode Wine shows as read-only, which root would open all
// the same: the fault point refuses it as Windows does.
struct refused_open_case : labelled {
    const char *faults;
    bool wav_there;  // a WAV file of the user's, read-only, is at the path
    std::string err; // <dir> for the scratch directory's Windows path
};

class RefusedOpen : public ScratchDir, public ::testing::WithParamInterface<refused_open_case> {};

TEST_P(RefusedOpen, SaysWhy) {
    SKIP_UNLESS_FAULT_POINTS();
    const refused_open_case &c = GetParam();
    write_table_samples(dir, "samples/");
    fs::create_directories(dir / "wav");
    const bytes old_wav = {'o', 'l', 'd'};
    if (c.wav_there) {
        write_file(dir / "wav" / "V00s01.wav", old_wav);
        fs::permissions(dir / "wav" / "V00s01.wav",
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }

    const batchwav_result result =
        run_batchwav(dir / "wav", {"..\\samples\\"}, with_faults(c.faults));

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "checking ..\\samples\\V00s01.sap \nsize = 0\n"
                          "writing V00s01.wav ...file write  errror V00s01.wav\n");
    EXPECT_EQ(result.err, with_dir(c.err, windows_path(dir)));
    if (c.wav_there) {
        EXPECT_EQ(read_file(dir / "wav" / "V00s01.wav"), old_wav);
    } else {
        EXPECT_EQ(files_ending_in(dir / "wav", ".wav"), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, RefusedOpen,
    ::testing::Values(
        refused_open_case{{"ReadOnly"},
                          "CreateFileW@V00s01.wav:1:5", // ERROR_ACCESS_DENIED
                          true,
                          stop_explained("V00s01.wav", reason_for(EACCES), 0) +
                              read_only_file("V00s01.wav")},
        refused_open_case{{"Locked"},
                          "CreateFileW@V00s01.wav:1:33", // ERROR_LOCK_VIOLATION
                          false,
                          stop_explained("V00s01.wav", reason_for(EACCES), 0) +
                              held_by_another_program("V00s01.wav")},
        refused_open_case{{"WriteProtected"},
                          "CreateFileW@V00s01.wav:1:19", // ERROR_WRITE_PROTECT
                          false,
                          stop_explained("V00s01.wav", reason_for(EROFS), 0) +
                              current_directory_refused("<dir>\\wav", "WAV files")},
        // A share or a drive that is gone is a path that names nothing.
        refused_open_case{{"NetworkPathGone"},
                          "CreateFileW@V00s01.wav:1:53", // ERROR_BAD_NETPATH
                          false,
                          stop_explained("V00s01.wav", reason_for(ENOENT), 0)},
        refused_open_case{{"DriveGone"},
                          "CreateFileW@V00s01.wav:1:15", // ERROR_INVALID_DRIVE
                          false,
                          stop_explained("V00s01.wav", reason_for(ENOENT), 0)},
        refused_open_case{{"NotAFolder"},
                          "CreateFileW@V00s01.wav:1:267", // ERROR_DIRECTORY
                          false,
                          stop_explained("V00s01.wav", reason_for(ENOTDIR), 0)},
        // An error that no errno says rightly is said in the system's words.
        refused_open_case{
            {"NotReady"},
            "CreateFileW@V00s01.wav:1:21", // ERROR_NOT_READY
            false,
            stop_explained("V00s01.wav", windows_system_reason("ERROR_NOT_READY"), 0)},
        refused_open_case{{"DiskFull"},
                          "CreateFileW@V00s01.wav:1:112", // ERROR_DISK_FULL
                          false,
                          stop_explained("V00s01.wav", reason_for(ENOSPC), 0)},
        refused_open_case{{"HandleDiskFull"},
                          "CreateFileW@V00s01.wav:1:39", // ERROR_HANDLE_DISK_FULL
                          false,
                          stop_explained("V00s01.wav", reason_for(ENOSPC), 0)},
        refused_open_case{{"NameTooLong"},
                          "CreateFileW@V00s01.wav:1:206", // ERROR_FILENAME_EXCED_RANGE
                          false,
                          stop_explained("V00s01.wav", reason_for(ENAMETOOLONG), 0)}),
    case_name<refused_open_case>);

// A new file's name is taken, by a file of the user's or one another run made meanwhile: it is
// made under another name, never over the one that is there. The fault point either says the
// name is taken (ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS), or fixes the process number and the
// first random part so that the name is one the test has taken with a file of its own. A file
// at a staged name is held as a run still going holds its own, so that the sweep for leftovers
// leaves it: the sweep's open of it is refused with a sharing violation (ERROR_SHARING_VIOLATION).
struct taken_name_case : labelled {
    std::vector<std::string> args;
    const char *faults;
    const char *taken; // the file the test puts there first, or null
};

class TakenName : public ScratchDir, public ::testing::WithParamInterface<taken_name_case> {};

TEST_P(TakenName, IsTriedAgainUnderAnother) {
    SKIP_UNLESS_FAULT_POINTS();
    const taken_name_case &c = GetParam();
    make_bank(dir);
    for (const std::string &name : table_names()) {
        fs::remove(dir / "back" / (name + ".sap"));
    }
    const bool dry_run = c.args.front() == "-n";
    const bytes users = {'m', 'i', 'n', 'e'};
    if (c.taken != nullptr) {
        write_file(dir / "back" / c.taken, users);
    }

    const batchwav_result result = run_batchwav(dir / "back", c.args, with_faults(c.faults));

    EXPECT_EQ(result.exit_status, 0) << result.err;
    if (dry_run) {
        // The room line between them names the folder and its free room.
        EXPECT_EQ(result.err.rfind(would_write_line(table_size, 0, 0), 0), 0U) << result.err;
        const std::string all = all_can_be_converted();
        EXPECT_GE(result.err.size(), all.size());
        EXPECT_EQ(result.err.substr(result.err.size() - std::min(all.size(), result.err.size())),
                  all);
    } else {
        EXPECT_EQ(result.err, bank_written_line(table_size, 0, 0));
        for (std::size_t i = 0; i < table_names().size(); ++i) {
            EXPECT_EQ(read_file(dir / "back" / (table_names()[i] + ".sap")), table_sample(i));
        }
    }
    if (c.taken != nullptr) {
        EXPECT_EQ(read_file(dir / "back" / c.taken), users) << "a file of the user's was touched";
    }
    EXPECT_EQ(new_files_in(dir / "back"),
              c.taken != nullptr ? std::vector<std::string>{c.taken} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Names, TakenName,
    ::testing::Values(
        taken_name_case{
            {"StagedFileExists"}, {"-b", "../wav/"}, "CreateFileW@V00s02.sap.:1:80", nullptr},
        taken_name_case{
            {"StagedAlreadyExists"}, {"-b", "../wav/"}, "CreateFileW@V00s02.sap.:1:183", nullptr},
        // The look at the path says that its folder is not found: nothing is there either.
        taken_name_case{{"TargetPathNotFound"},
                        {"-b", "../wav/"},
                        "GetFileAttributesExW@V00s02.sap:1:3",
                        nullptr},
        taken_name_case{{"StagedNameOfTheUsers"},
                        {"-b", "../wav/"},
                        "GetCurrentProcessId:*:4242,rand_s:2:0x5eed,"
                        "CreateFileW@V00s02.sap.batchwav-4242-00005eed:1:32",
                        "V00s02.sap.batchwav-4242-00005eed"},
        taken_name_case{{"ProbeNameOfTheUsers"},
                        {"-n", "-b", "../wav/"},
                        "GetCurrentProcessId:*:4242,rand_s:1:0x5eed",
                        ".batchwav-check-4242-00005eed.tmp"}),
    case_name<taken_name_case>);

// Ctrl+C while the WAV file is written: the incomplete file is removed, or said to be left and
// why. A WAV file of an earlier run, in batchwav's own form and older than its sample file,
// is brought up to date in place, and from the first byte changed it is as incomplete as a
// new one: removed. The fault points refuse the handler's open for delete (the file is then
// opened to be checked, and the refusal said; when that open fails too, it is left, unchecked),
// or the look at the path's attributes that tells a file of its own from a link (the output is
// then unchecked, and left).
struct interrupted_write_case : labelled {
    const char *faults; // null: the zip's build, no fault
    bool in_place;      // V00s01.wav of an earlier run is there
    std::string err;
    bool wav_left;
};

class InterruptedWrite : public ScratchDir,
                         public ::testing::WithParamInterface<interrupted_write_case> {};

// The bytes of the file that are on the disk (a sparse file's holes are not), by its blocks.
std::uintmax_t bytes_allocated(const fs::path &path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? static_cast<std::uintmax_t>(status.st_blocks) * 512U
                                            : 0;
}

TEST_P(InterruptedWrite, SaysWhatBecameOfTheWav) {
    const interrupted_write_case &c = GetParam();
    if (c.faults != nullptr) {
        SKIP_UNLESS_FAULT_POINTS();
    } else {
        SKIP_UNLESS_WINDOWS();
    }
    const std::uintmax_t size = std::uintmax_t{1} << 30U;
    write_sparse_sample(dir / "V00s01.sap", size);
    const fs::path wav = dir / "V00s01.wav";
    if (c.in_place) {
        // Silence of the other sign: a byte 0 of the WAV file is sample byte 0x80. Its holes
        // cost no disk, and the rewrite from the first sample fills them.
        bytes header = wav_of({});
        for (unsigned i = 0; i < 4; ++i) {
            header[4 + i] = static_cast<std::uint8_t>(((size + 36) >> (8U * i)) & 0xFFU);
            header[40 + i] = static_cast<std::uint8_t>((size >> (8U * i)) & 0xFFU);
        }
        write_file(wav, header);
        fs::resize_file(wav, header.size() + size);
        make_earlier(wav);
    }
    const std::uintmax_t before = bytes_allocated(wav);
    run_options options = c.faults != nullptr ? with_faults(c.faults) : run_options{};
    options.deadline = std::chrono::seconds(60);
    running_batchwav run = start_batchwav(dir, {}, options);

    // As long as the run may take, its start-up under a loaded Wine or qemu included.
    const auto give_up = run.deadline;
    const auto under_way = [&] { return bytes_allocated(wav) >= before + (1U << 20U); };
    while (!under_way() && std::chrono::steady_clock::now() < give_up) {
        usleep(1000);
    }
    EXPECT_TRUE(under_way()) << "the writing of V00s01.wav never got under way";
    kill(run.pid, SIGINT); // Wine makes it Ctrl+C
    const batchwav_result result = finish_batchwav(run);

    EXPECT_EQ(result.exit_status, interrupted_status(SIGINT));
    EXPECT_EQ(result.out, report_until_writing(size));
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(fs::exists(wav), c.wav_left);
}

INSTANTIATE_TEST_SUITE_P(
    Interrupts, InterruptedWrite,
    ::testing::Values(
        interrupted_write_case{
            {"RewriteInPlace"}, nullptr, true, removed_line("V00s01.wav"), false},
        interrupted_write_case{{"DeleteRefused"},
                               "CreateFileW@V00s01.wav:2:5", // ERROR_ACCESS_DENIED
                               false,
                               "batchwav: V00s01.wav: incomplete, and it could not be removed: " +
                                   reason_for(EACCES) + "\n",
                               true},
        // A name that another program took between the look at the path and the new file's
        // open, and then removed: the file made at the name is this run's, watched from its
        // open, and removed.
        interrupted_write_case{{"NameTakenThenFreed"},
                               "CreateFileW@V00s01.wav:1:80", // ERROR_FILE_EXISTS
                               false,
                               removed_line("V00s01.wav"),
                               false},
        // Nor can it be opened to be checked: it is left, unchecked.
        interrupted_write_case{{"NotOpenedAtAll"},
                               "CreateFileW@V00s01.wav:2:5,CreateFileW@V00s01.wav:3:5",
                               false,
                               unchecked_line("V00s01.wav"),
                               true},
        // Nor is what the output is known, when its handle says nothing of it.
        interrupted_write_case{{"OutputUnknown"},
                               "GetFileInformationByHandle@V00s01.wav:1:5",
                               false,
                               unchecked_line("V00s01.wav"),
                               true},
        interrupted_write_case{{"Unchecked"},
                               "GetFileAttributesW@V00s01.wav:2:5",
                               false,
                               unchecked_line("V00s01.wav"),
                               true}),
    case_name<interrupted_write_case>);

// The first write of a WAV file brought up to date in place fails: nothing of it changed, and
// it is kept as it was, unwatched, so that the failure's discard leaves it.
using InPlaceWriteFails = ScratchDir;

TEST_F(InPlaceWriteFails, KeepsTheFileAsItWas) {
    SKIP_UNLESS_FAULT_POINTS();
    const bytes sample = counting_bytes(1000);
    write_file(dir / "V00s01.sap", sample);
    bytes existing = wav_of(sample);
    existing.back() ^= 1U;
    write_file(dir / "V00s01.wav", existing);
    make_earlier(dir / "V00s01.wav");

    const batchwav_result result =
        run_batchwav(dir, {}, with_faults("_write@V00s01.wav:1:" + std::to_string(ENOSPC)));

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "checking V00s01.sap \nsize = 1000\nwriting V00s01.wav ...file write  "
                          "errror V00s01.wav\n");
    EXPECT_EQ(result.err, stop_explained("V00s01.wav", reason_for(ENOSPC), 0,
                                         left_as_it_was_line("V00s01.wav")));
    EXPECT_EQ(read_file(dir / "V00s01.wav"), existing);
}

// With -f, the old sample file is moved aside under a name of its own, and removed once the
// new one is in its place. When that name is taken, again and again, the move is tried under
// others until one is free; when the old file is gone by the time it is removed (another
// program's doing), it is as removed. Either way the file is replaced, and nothing else said.
struct old_file_aside_case : labelled {
    const char *faults;
    bool old_left; // the fault point said it was gone, and left it there
};

class OldFileAside : public ScratchDir,
                     public ::testing::WithParamInterface<old_file_aside_case> {};

TEST_P(OldFileAside, IsReplacedAndNothingSaid) {
    SKIP_UNLESS_FAULT_POINTS();
    make_bank(dir);
    write_file(dir / "back" / "V00s02.sap", edited_sample(1));

    const batchwav_result result =
        run_batchwav(dir / "back", {"-bf", "../wav/"}, with_faults(GetParam().faults));

    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err.find("V00s02.sap"), std::string::npos) << result.err;
    EXPECT_EQ(read_file(dir / "back" / "V00s02.sap"), table_sample(1));
    const std::vector<std::string> left = new_files_in(dir / "back");
    EXPECT_EQ(left.size(), GetParam().old_left ? 1U : 0U);
    for (const std::string &name : left) {
        EXPECT_EQ(name.rfind("V00s02.sap.batchwav-", 0), 0U) << name;
        EXPECT_EQ(name.substr(name.size() - 4), "-old") << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, OldFileAside,
    ::testing::Values(
        // ERROR_ALREADY_EXISTS, ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS.
        old_file_aside_case{{"NameTaken"},
                            "MoveFileExW@V00s02.sap:1:183,MoveFileExW@V00s02.sap:2:80,"
                            "MoveFileExW@V00s02.sap:3:183",
                            false},
        // ERROR_FILE_NOT_FOUND.
        old_file_aside_case{{"GoneWhenRemoved"}, "DeleteFileW@V00s02.sap.batchwav:1:2", true}),
    case_name<old_file_aside_case>);

// With -f, a read-only sample file is refused, as Windows' replacing move refuses one, even
// where Wine, run as root, would move it: its new file is removed, nothing is put there, and
// the bank is left as it was.
using ReadOnlySampleFile = ScratchDir;

TEST_F(ReadOnlySampleFile, IsRefusedWithForce) {
    SKIP_UNLESS_WINDOWS();
    make_bank(dir);
    for (std::size_t i = 1; i < table_names().size(); ++i) {
        write_file(dir / "back" / (table_names()[i] + ".sap"), edited_sample(i));
    }
    const fs::path read_only = dir / "back" / "V00s02.sap";
    fs::permissions(read_only,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const std::vector<identity> before = bank_identities(dir / "back");

    const batchwav_result result = run_batchwav(dir / "back", {"-bf", "../wav/"});

    EXPECT_EQ(result.exit_status, 1);
    const std::string refused = "batchwav: V00s02.sap: " + reason_for(EACCES) +
                                "; its new file was removed, and nothing put there\n";
    EXPECT_NE(result.err.find(refused), std::string::npos) << result.err;
    EXPECT_EQ(read_file(read_only), edited_sample(1));
    expect_bank_as_it_was(before, dir / "back");
    EXPECT_EQ(new_files_in(dir / "back"), std::vector<std::string>{});
    fs::permissions(read_only, fs::perms::owner_write, fs::perm_options::add);
}

} // namespace
