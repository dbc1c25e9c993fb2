// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// A folder that refuses the WAV files, as people meet it: the current directory or the -o
// folder closed to the converter's user, or mounted read-only, with -k, with a dry run, and an
// -o folder that cannot be reached, and the way back's folder of sample files; said once, with
// what to do.

#include "back_support.h"
#include "expected_text.h"
#include "test_support.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The folder of the WAV files refuses them: where they go is said once, with what to do, and
// with -k not again for every file (only once more at the end of a run where all failed).
struct refused_case : labelled {
    std::vector<std::string> args; // ro/ is the closed folder, in/ holds the samples
    std::string run_in;
    std::string wav_folder; // as the writing lines name it
    bool keep_going;
    std::function<std::string(const fs::path &dir)> hint;
    int error = EACCES;
    // The current directory is a read-only bind mount of itself, in a mount namespace of the
    // run's own (unshare), where the folder's mode would not refuse: EROFS.
    bool read_only_mount = false;
    std::string input = "in/"; // the samples' folder as the report names it, from run_in
    std::string wav_link = ""; // V00s01.wav, in the scratch directory, is a link to this
};

class RefusedFolder : public ScratchDir, public ::testing::WithParamInterface<refused_case> {};

TEST_P(RefusedFolder, IsNamedOnce) {
    SKIP_ON_WINDOWS("a folder's mode cannot refuse Windows programs under Wine");
    SKIP_UNLESS_MODES_ENFORCED();
    const refused_case &c = GetParam();
    write_table_samples(dir, "in/");
    fs::create_directories(dir / c.run_in);
    fs::create_directories(dir / "ro");
    if (!c.wav_link.empty()) {
        fs::create_symlink(c.wav_link, dir / "V00s01.wav");
    }
    // Run as another user when root, who writes anywhere.
    std::vector<std::string> command = converter_command();
    if (geteuid() == 0) {
        fs::permissions(dir, fs::perms::all);
    }
    const fs::perms read_only = fs::perms::owner_read | fs::perms::owner_exec |
                                fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(dir / "ro", read_only);
    if (!c.run_in.empty()) {
        fs::permissions(dir / c.run_in, read_only);
    }
    if (c.read_only_mount) {
        if (std::system("unshare -rm true 2>/dev/null") != 0) {
            fs::permissions(dir / "ro", fs::perms::all);
            GTEST_SKIP() << "no mount namespace of its own here (unshare -rm)";
        }
        command.insert(command.begin(),
                       {"unshare", "-rm", "sh", "-c",
                        "mount --bind \"$PWD\" \"$PWD\" && mount -o remount,ro,bind \"$PWD\" && "
                        "cd \"$PWD\" && exec \"$@\"",
                        "sh"});
    }
    run_options options;
    options.command = command;
    options.unprivileged = true;
    options.run_dir_prepared = true;
    const fs::path run_dir = dir / c.run_in;
    const std::string hint = c.hint(run_dir);
    std::string out;
    std::string err;
    const std::size_t files = c.keep_going ? table_names().size() : 1;
    for (std::size_t i = 0; i < files; ++i) {
        const std::string &name = table_names()[i];
        const std::string wav = c.wav_folder + name + ".wav";
        out += "checking " + c.input + name +
               ".sap \nsize = " + std::to_string(table_sample(i).size()) + "\nwriting " + wav +
               " ...file write  errror " + wav + "\n";
        err += reason_line(wav, reason_for(c.error));
        if (i == 0) {
            err += (c.keep_going ? "" : stopped_at_line(0)) + hint;
        }
    }
    if (c.keep_going) {
        err += keep_going_summary(table_names()) + hint;
    }

    const batchwav_result result = run_batchwav(run_dir, c.args, options);

    fs::permissions(dir / c.run_in, fs::perms::all);
    fs::permissions(dir / "ro", fs::perms::all);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, err);
}

std::string current_folder_refused(const fs::path &run_dir) {
    return current_directory_refused(fs::canonical(run_dir).string());
}

std::string ro_refused(const fs::path & /*run_dir*/) {
    return output_folder_refused("ro");
}

INSTANTIATE_TEST_SUITE_P(
    Folders, RefusedFolder,
    ::testing::Values(
        refused_case{{"CurrentFolder"},
                     {"../in/"},
                     "ro",
                     "",
                     false,
                     current_folder_refused,
                     EACCES,
                     false,
                     "../in/"},
        refused_case{{"ReadOnlyMount"},
                     {"../in/"},
                     "ro",
                     "",
                     false,
                     current_folder_refused,
                     EROFS,
                     true,
                     "../in/"},
        // A path longer than a first guess at its size is named whole.
        refused_case{{"LongCurrentFolder"},
                     {"../../../../in/"},
                     "ro/" + std::string(100, 'a') + "/" + std::string(100, 'b') + "/" +
                         std::string(100, 'c'),
                     "",
                     false,
                     current_folder_refused,
                     EACCES,
                     false,
                     "../../../../in/"},
        // The WAV path is a link into the closed folder: the link is to blame, not the current
        // directory, which can be written.
        refused_case{{"WavPathLinksIntoIt"},
                     {"in/"},
                     "",
                     "",
                     false,
                     [](const fs::path &) {
                         return std::string("batchwav: V00s01.wav is a link to ro/V00s01.wav, "
                                            "where the WAV file could not be written: remove the "
                                            "link, or give -o DIR\n");
                     },
                     EACCES,
                     false,
                     "in/",
                     "ro/V00s01.wav"},
        // The same for a link into a folder that is not there.
        refused_case{{"WavPathLinksIntoMissingFolder"},
                     {"in/"},
                     "",
                     "",
                     false,
                     [](const fs::path &) {
                         return std::string("batchwav: V00s01.wav is a link to gone/V00s01.wav, "
                                            "where the WAV file could not be written: remove the "
                                            "link, or give -o DIR\n");
                     },
                     ENOENT,
                     false,
                     "in/",
                     "gone/V00s01.wav"},
        refused_case{{"CurrentFolderKeepGoing"},
                     {"-k", "../in/"},
                     "ro",
                     "",
                     true,
                     current_folder_refused,
                     EACCES,
                     false,
                     "../in/"},
        refused_case{{"OutputFolder"}, {"-o", "ro", "in/"}, "", "ro/", false, ro_refused},
        refused_case{{"OutputFolderKeepGoing"}, {"-ko", "ro", "in/"}, "", "ro/", true, ro_refused}),
    case_name<refused_case>);

// The way back writes each sample file new, beside the one there with -f: a folder that takes
// no new file refuses the bank's own files too, and is named once, as for a file not there.
struct refused_bank_case : labelled {
    std::vector<std::string> args; // ro/ is the closed bank, wav/ holds the WAV files
    std::string run_in;
    std::string wav_folder;    // as the report names it, from run_in
    std::string sample_folder; // as the writing lines name it
    bool keep_going;
};

class RefusedBank : public ScratchDir, public ::testing::WithParamInterface<refused_bank_case> {};

TEST_P(RefusedBank, IsNamedOnce) {
    SKIP_ON_WINDOWS("a folder's mode cannot refuse Windows programs under Wine");
    SKIP_UNLESS_MODES_ENFORCED();
    const refused_bank_case &c = GetParam();
    write_table_samples(dir / "ro");
    fs::create_directories(dir / "wav");
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        write_wav8(dir / "wav" / (table_names()[i] + ".wav"), table_sample(i));
    }
    if (geteuid() == 0) {
        fs::permissions(dir, fs::perms::all);
    }
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    run_options options;
    options.unprivileged = true;
    options.run_dir_prepared = true;
    const fs::path run_dir = dir / c.run_in;
    const std::string hint =
        c.sample_folder.empty()
            ? current_directory_refused(fs::canonical(run_dir).string(), "sample files")
            : output_folder_refused("ro", "sample files");
    running_batchwav run = start_batchwav(run_dir, c.args, options);
    std::string out;
    std::string err;
    std::string kept;
    const std::size_t files = c.keep_going ? table_names().size() : 1;
    for (std::size_t i = 0; i < files; ++i) {
        const std::string &name = table_names()[i];
        const std::string sample_file = c.sample_folder + name + ".sap";
        out +=
            write_error_report(c.wav_folder + name + ".wav", sample_file, table_sample(i).size());
        // The folder refuses the new file beside the sample file, which is named.
        err += reason_line(new_file_name(sample_file, run.pid), reason_for(EACCES));
        if (i == 0) {
            err += (c.keep_going ? "" : back_stopped_at_line(0)) + hint;
        }
        kept += " " + name;
    }
    if (c.keep_going) {
        err += "batchwav: no sample file was written or replaced\nbatchwav: kept as they were:" +
               kept + "\n" + keep_going_summary(table_names()) + hint;
    }

    const batchwav_result result = finish_batchwav(run);

    fs::permissions(dir / "ro", fs::perms::all);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(comparable_err(result.err), err);
    EXPECT_EQ(new_files_left(dir / "ro"), std::vector<std::string>{});
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        EXPECT_EQ(read_file(dir / "ro" / (table_names()[i] + ".sap")), table_sample(i));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Banks, RefusedBank,
    ::testing::Values(
        refused_bank_case{
            {"CurrentFolder"}, {"-b", "-f", "-i", "../wav"}, "ro", "../wav/", "", false},
        refused_bank_case{
            {"OutputFolder"}, {"-bf", "-i", "wav", "-o", "ro"}, "", "wav/", "ro/", false},
        refused_bank_case{
            {"CurrentFolderKeepGoing"}, {"-bkf", "-i", "../wav"}, "ro", "../wav/", "", true}),
    case_name<refused_bank_case>);

// A folder that took a WAV file of this batch is no folder that cannot be written: a later
// refusal there (EACCES, made by strace for the second WAV file) gets no hint that blames it.
using RefusedAfterAWrite = ScratchDir;

TEST_F(RefusedAfterAWrite, BlamesNoFolder) {
    const std::string unusable = strace_unusable();
    if (!unusable.empty()) {
        GTEST_SKIP() << unusable;
    }
    write_table_samples(dir);
    run_options options;
    options.command = under_strace({"-P", "V00s02.wav", "-e", "inject=?open,openat:error=EACCES"});

    const batchwav_result result = run_batchwav(dir, {}, options);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out,
              converted_report("V00s01.sap", "V00s01", 0) +
                  "checking V00s02.sap \nsize = " + std::to_string(table_sample(1).size()) +
                  "\nwriting V00s02.wav ...file write  errror V00s02.wav\n");
    EXPECT_EQ(result.err, stop_explained("V00s02.wav", reason_for(EACCES), 1));
}

// A dry run promises only what the real run can do: a folder of the WAV files that takes no
// new file fails it, said once at the end, and so does a WAV path that is a directory, for
// that file. The sample files are all there; the report is the counting pass's.
struct dry_run_refused_case : labelled {
    std::vector<std::string> args; // ro/ is a folder closed to the converter's user
    std::string run_in;
    std::string input;                        // the samples' folder as the report names it
    std::string err;                          // or, for a directory in the way, empty
    const char *directory_in_place = nullptr; // a WAV path that is a directory
};

class DryRunRefused : public ScratchDir,
                      public ::testing::WithParamInterface<dry_run_refused_case> {};

TEST_P(DryRunRefused, FailsOnceWithTheReason) {
    const dry_run_refused_case &c = GetParam();
    run_options options;
    if (c.directory_in_place == nullptr) {
        SKIP_ON_WINDOWS("a folder's mode cannot refuse Windows programs under Wine");
        SKIP_UNLESS_MODES_ENFORCED();
        options.unprivileged = true;
    }
    write_table_samples(dir, "in/");
    fs::create_directories(dir / "ro");
    if (c.directory_in_place != nullptr) {
        fs::create_directories(dir / c.run_in / c.directory_in_place);
    }
    std::string out;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        out += "checking " + c.input + name +
               ".sap \nsize = " + std::to_string(table_sample(i).size()) + "\n";
        if (c.directory_in_place != nullptr && name + ".wav" == c.directory_in_place) {
            out += "file write  errror " + name + ".wav\n";
        }
    }
    std::string err = c.err;
    if (c.directory_in_place != nullptr) {
        err = reason_line(c.directory_in_place, reason_for(EISDIR)) +
              dry_run_summary({std::string(c.directory_in_place).substr(0, 6)});
    }
    if (options.unprivileged) {
        options.run_dir_prepared = true;
        if (geteuid() == 0) {
            fs::permissions(dir, fs::perms::all);
        }
        fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                        fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    }
    const fs::path run_dir = dir / c.run_in;
    if (c.err.find("%s") != std::string::npos) {
        err.replace(err.find("%s"), 2, fs::canonical(run_dir).string());
    }

    const batchwav_result result = run_batchwav(run_dir, c.args, options);

    fs::permissions(dir / "ro", fs::perms::all);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(files_ending_in(dir / c.run_in, ".wav").size(),
              c.directory_in_place != nullptr ? 1U : 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DryRunRefused,
    ::testing::Values(
        dry_run_refused_case{{"CurrentFolder"},
                             {"-n", "../in/"},
                             "ro",
                             "../in/",
                             "batchwav: the WAV files would be written into the current "
                             "directory, %s, which cannot be written (" +
                                 reason_for(EACCES) +
                                 "): cd to a directory that can be, or give -o DIR\n"},
        dry_run_refused_case{{"OutputFolder"},
                             {"in/", "-no", "ro"},
                             "",
                             "in/",
                             "batchwav: the WAV files would be written into ro, the folder -o "
                             "names, which cannot be written (" +
                                 reason_for(EACCES) + "): give -o a folder that can be\n"},
        dry_run_refused_case{{"DirectoryInTheWay"}, {"-n", "in/"}, "", "in/", "", "V00s03.wav"}),
    case_name<dry_run_refused_case>);

// The way back into a folder that refuses the sample files: the hint speaks of sample files,
// with -f or without, and the reason names the new file that the folder refuses beside the
// sample file.
struct refused_back_case : labelled {
    std::vector<std::string> args; // ro/ is the closed folder, wav/ holds V00s01.wav
};

class RefusedSampleFolder : public ScratchDir,
                            public ::testing::WithParamInterface<refused_back_case> {};

TEST_P(RefusedSampleFolder, IsNamedForTheSampleFiles) {
    SKIP_ON_WINDOWS("a folder's mode cannot refuse Windows programs under Wine");
    SKIP_UNLESS_MODES_ENFORCED();
    const bytes samples = {0x00, 0x7F, 0x80, 0x01};
    fs::create_directories(dir / "wav");
    write_wav8(dir / "wav" / "V00s01.wav", samples);
    fs::create_directories(dir / "ro");
    // Run as another user when root, who writes anywhere.
    if (geteuid() == 0) {
        fs::permissions(dir, fs::perms::all);
    }
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    run_options options;
    options.unprivileged = true;
    options.run_dir_prepared = true;

    running_batchwav run = start_batchwav(dir, GetParam().args, options);
    const std::string new_file = new_file_name("ro/V00s01.sap", run.pid);
    const batchwav_result result = finish_batchwav(run);

    fs::permissions(dir / "ro", fs::perms::all);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, write_error_report("wav/V00s01.wav", "ro/V00s01.sap", samples.size()));
    EXPECT_EQ(comparable_err(result.err), reason_line(new_file, reason_for(EACCES)) +
                                              back_stopped_at_line(0) +
                                              output_folder_refused("ro", "sample files"));
    EXPECT_EQ(files_ending_in(dir / "ro", ""), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Folders, RefusedSampleFolder,
    ::testing::Values(refused_back_case{{"OutputFolder"}, {"-b", "-o", "ro", "wav/"}},
                      refused_back_case{{"OutputFolderWithForce"}, {"-bf", "-o", "ro", "wav/"}}),
    case_name<refused_back_case>);

// An -o folder that this user cannot reach is refused with the system's own reason.
using UnreachableOutputDir = ScratchDir;

TEST_F(UnreachableOutputDir, IsRefusedWithTheReason) {
    SKIP_ON_WINDOWS("Wine runs as root here, and a folder's mode refuses root nothing");
    SKIP_UNLESS_MODES_ENFORCED();
    fs::create_directories(dir / "closed" / "out");
    // Mode 000 refuses even its owner, an ordinary user running the suite; restored for the
    // clean-up.
    fs::permissions(dir / "closed", fs::perms::none);
    run_options options;
    options.unprivileged = true;

    const batchwav_result result = run_batchwav(dir, {"-o", "closed/out"}, options);

    fs::permissions(dir / "closed", fs::perms::owner_all);

    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "batchwav: -o closed/out: " + reason_for(EACCES) + "\n" + try_help);
}

} // namespace
