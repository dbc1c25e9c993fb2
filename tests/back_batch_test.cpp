// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// The way back (-b) of the whole table through the built converter: there and back byte for
// byte, -k and -n over every WAV file, -l, and -f given without -b.

#include "back_support.h"
#include "expected_text.h"
#include "test_support.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>

namespace fs = std::filesystem;

namespace {

// The whole table there and back: its sample files, made into WAV files by the converter or
// exported again at 16 bits (as an editor saves them), come back byte for byte. The samples
// are in <dir>/samples, the WAV files in <dir>/wav.
struct round_trip_case : labelled {
    bool sixteen_bit_export;
    std::string run_in;            // under <dir>
    std::vector<std::string> args; // of the way back
    std::string input;             // the WAV paths' beginning, as the report shows it
    std::string output;            // the sample files' folder under run_in, as it shows it
    // A failure that strace makes in the way back's calls (-e inject=...), or null.
    const char *injected = nullptr;
};

class RoundTrip : public ScratchDir, public ::testing::WithParamInterface<round_trip_case> {};

TEST_P(RoundTrip, GivesBackEverySampleFileByteForByte) {
    const round_trip_case &c = GetParam();
    write_table_samples(dir / "samples");
    if (c.sixteen_bit_export) {
        write_table_wavs(dir / "wav", SF_FORMAT_PCM_16);
    } else {
        fs::create_directory(dir / "wav");
        const batchwav_result forward = run_batchwav(dir / "wav", {"../samples/"});
        ASSERT_EQ(forward.exit_status, 0) << forward.err;
    }
    const fs::path written = dir / c.run_in / (c.output.empty() ? "." : "out");
    fs::create_directories(written);
    back_run_report report;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        add_staged(&report, c.input + name + ".wav", c.output + name + ".sap",
                   table_sample(i).size());
    }

    run_options options;
    if (c.injected != nullptr) {
        const std::string unusable = strace_unusable();
        if (!unusable.empty()) {
            GTEST_SKIP() << unusable;
        }
        options.command = under_strace({"-e", c.injected});
    }

    const batchwav_result result = run_batchwav(dir / c.run_in, c.args, options);

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, whole_report(report));
    EXPECT_EQ(result.err, bank_written_line(table_size, 0, 0));
    EXPECT_EQ(files_ending_in(written, ".sap").size(), table_files);
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string file = table_names()[i] + ".sap";
        EXPECT_EQ(read_file(written / file), read_file(dir / "samples" / file)) << file;
    }
    EXPECT_EQ(new_files_left(written), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Tables, RoundTrip,
    ::testing::Values(
        round_trip_case{{"ConvertersOwnWavs"}, false, "back", {"-b", "../wav/"}, "../wav/", ""},
        round_trip_case{{"SixteenBitExport"}, true, "back", {"--back", "../wav/"}, "../wav/", ""},
        // A read interrupted by a signal is made again, as every read is.
        round_trip_case{{"ReadInterrupted"},
                        false,
                        "back",
                        {"-b", "../wav/"},
                        "../wav/",
                        "",
                        "inject=pread64:error=EINTR:when=3"},
        // The separator added to each folder is the system's.
        round_trip_case{{"InputAndOutputFolders"},
                        false,
                        "",
                        {"-b", "-i", "wav", "-o", "out"},
                        "wav" + hint_separator(),
                        "out" + hint_separator()}),
    case_name<round_trip_case>);

// -k and -n with -b: every WAV file is checked and the failures named at the end; -n writes
// nothing, and names at its end the sample files it would make, and the existing one, which
// holds something else, as the one that would need -f, as the run would refuse it; -k
// converts all the others. Among the table's WAV files V03s01.wav is missing and
// V10s01.wav is at 6000 Hz, a rate it does not take.
struct batch_case : labelled {
    std::vector<std::string> args; // run in <dir>/back
    std::string input;             // the WAV paths' beginning, as the report shows it
    bool dry_run;
    bool all_there = false; // no file missing nor refused
    bool force = false;     // -f: the existing sample file may be replaced
};

class BackBatch : public ScratchDir, public ::testing::WithParamInterface<batch_case> {};

TEST_P(BackBatch, ChecksEveryWavFile) {
    const batch_case &c = GetParam();
    write_table_wavs(dir / "wav");
    if (!c.all_there) {
        fs::remove(dir / "wav" / "V03s01.wav");
        fs::remove(dir / "wav" / "V10s01.wav");
        wav_at_6000(dir / "wav" / "V10s01.wav");
    }
    fs::create_directory(dir / "back");
    const bytes old_sample = {'o', 'l', 'd'};
    write_file(dir / "back" / "V00s02.sap", old_sample);
    back_run_report out;
    std::string err;
    std::vector<std::string> failed;
    std::vector<std::string> made;     // what the dry run would make new
    std::vector<std::string> replaced; // and replace, with -f
    std::vector<std::string> refused;  // and refuse to replace, without -f
    std::vector<std::size_t> room;     // the sizes of the dry run's new files
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        const std::string wav = c.input + name + ".wav";
        const std::string size = std::to_string(table_sample(i).size());
        const bool readable = c.all_there || (name != "V03s01" && name != "V10s01");
        if (readable) {
            room.push_back(table_sample(i).size());
        }
        if (!readable) {
            out.walk += read_error_report(wav);
            err += name == "V03s01"
                       ? "batchwav: " + wav + ": " + reason_for(ENOENT) + "\n"
                       : "batchwav: " + wav + ": " + rate_6000_refused + "\n" + resample_hint(wav);
            failed.push_back(name);
        } else if (c.dry_run && (c.force || name != "V00s02")) {
            out.walk += "checking " + wav + " \nsize = " + size + "\n";
            (name == "V00s02" ? replaced : made).push_back(name);
        } else if (c.dry_run) {
            // What the run would refuse, the dry run refuses too, and names at its end.
            out.walk +=
                "checking " + wav + " \nsize = " + size + "\nfile write  errror " + name + ".sap\n";
            refused.push_back(name);
        } else if (name == "V00s02") {
            out.walk += write_error_report(wav, name + ".sap", table_sample(i).size());
            err += "batchwav: " + name + ".sap: " + exists_already + "\n";
            failed.push_back(name);
        } else {
            add_staged(&out, wav, name + ".sap", table_sample(i).size());
        }
    }
    const batchwav_result result = run_batchwav(dir / "back", c.args);

    if (c.dry_run) {
        err += would_write_summary(made, replaced, 0, refused) +
               room_line(room, room_block_size(dir / "back", result.err), ".", dir / "back");
    } else {
        err += bank_written_line(static_cast<int>(table_files - failed.size()), 0, 0) +
               "batchwav: kept as they were: V00s02\n";
    }
    if (c.dry_run && !c.force) {
        err += dry_run_summary_with_force(failed);
    } else if (!failed.empty() || c.dry_run) {
        err += failed_summary(failed, c.dry_run);
    }

    EXPECT_EQ(result.exit_status, failed.empty() && (c.force || !c.dry_run) ? 0 : 1);
    EXPECT_EQ(result.out, whole_report(out));
    EXPECT_EQ(masked_room_line(result.err), err);
    EXPECT_EQ(read_file(dir / "back" / "V00s02.sap"), old_sample);
    if (c.dry_run) {
        EXPECT_EQ(files_ending_in(dir / "back", ".sap"), std::vector<std::string>{"V00s02.sap"});
    } else {
        EXPECT_EQ(files_ending_in(dir / "back", ".sap").size(), table_files - failed.size() + 1);
        for (std::size_t i = 0; i < table_names().size(); ++i) {
            const std::string &name = table_names()[i];
            if (std::find(failed.begin(), failed.end(), name) == failed.end()) {
                EXPECT_EQ(read_file(dir / "back" / (name + ".sap")), table_sample(i)) << name;
            }
        }
    }
    EXPECT_EQ(new_files_left(dir / "back"), std::vector<std::string>{});
    EXPECT_EQ(files_ending_in(dir / "wav", ".sap"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Runs, BackBatch,
    ::testing::Values(
        batch_case{{"KeepGoing"}, {"-b", "-k", "../wav/"}, "../wav/", false},
        // The separator added to the folder is the one it has already.
        batch_case{
            {"KeepGoingInputDir"}, {"--back", "--keep-going", "-i", "../wav"}, "../wav/", false},
        batch_case{{"DryRun"}, {"-b", "-n", "../wav/"}, "../wav/", true},
        batch_case{{"DryRunBundledWithKeepGoing"}, {"-bkn", "../wav/"}, "../wav/", true},
        batch_case{{"DryRunAllThere"},
                   {"--back", "--dry-run", "--force", "../wav/"},
                   "../wav/",
                   true,
                   true,
                   true}),
    case_name<batch_case>);

// -n with -b over a bank: of the sample files there already (all but the first), those that
// hold the sounds of their WAV files are counted as unchanged, and those that hold something
// else are named once at the end, with what -f would do, in place of a line each; the rest is
// checked as usual, the report is the same as for any refused write, the room that the new
// files need is said, and the end counts them as -f would convert them. The run as given would
// refuse them: it fails. With -f they are named as the files it would replace.
struct existing_bank_case : labelled {
    std::vector<std::string> args; // run in <dir>/bank, wav/ beside it holds the WAV files
    std::string run_in = "bank";
    std::string wav_folder = "../wav/"; // as the report names them
    std::string bank = "";              // the sample files' folder, as the report names it
    bool force = false;
    bool missing_v03s01 = false;   // one WAV file not there
    std::string room_folder = "."; // the sample files' folder, as the room line names it
};

class ExistingBank : public ScratchDir, public ::testing::WithParamInterface<existing_bank_case> {};

TEST_P(ExistingBank, IsCountedOnce) {
    const existing_bank_case &c = GetParam();
    fs::create_directories(dir / "wav");
    fs::create_directories(dir / "bank");
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        write_wav8(dir / "wav" / (table_names()[i] + ".wav"), table_sample(i));
    }
    if (c.missing_v03s01) {
        fs::remove(dir / "wav" / "V03s01.wav");
    }
    const bytes old_sample = {'o', 'l', 'd'};
    // V03s05.sap holds its sound and one sample more: what the run writes is all in it.
    const std::vector<std::string> changed = {"V00s02", "V03s05", "V94s03"};
    const auto bank_sample = [&](std::size_t i) {
        const std::string &name = table_names()[i];
        bytes longer = table_sample(i);
        longer.push_back(0x11);
        if (name == "V03s05") {
            return longer;
        }
        return std::find(changed.begin(), changed.end(), name) != changed.end() ? old_sample
                                                                                : table_sample(i);
    };
    for (std::size_t i = 1; i < table_names().size(); ++i) {
        write_file(dir / "bank" / (table_names()[i] + ".sap"), bank_sample(i));
    }
    std::string out;
    std::string err;
    std::vector<std::string> cannot;
    int unchanged = 0;
    std::vector<std::size_t> room; // the sizes of the new files (an unchanged one makes none)
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        const std::string wav = c.wav_folder + name + ".wav";
        if (c.missing_v03s01 && name == "V03s01") {
            out += read_error_report(wav);
            err += reason_line(wav, reason_for(ENOENT));
            cannot.push_back(name);
            continue;
        }
        out += "checking " + wav + " \nsize = " + std::to_string(table_sample(i).size()) + "\n";
        const bool differs = bank_sample(i) != table_sample(i);
        if (i == 0 || differs) {
            room.push_back(table_sample(i).size());
        }
        if (i > 0 && differs && !c.force) {
            out += "file write  errror " + c.bank + name + ".sap\n";
        }
        unchanged += i > 0 && !differs ? 1 : 0;
    }
    err += c.force ? would_write_summary({"V00s01"}, changed, unchanged, {})
                   : would_write_summary({"V00s01"}, {}, unchanged, changed);
    const batchwav_result result = run_batchwav(dir / c.run_in, c.args);

    err +=
        room_line(room, room_block_size(dir / "bank", result.err), c.room_folder, dir / c.run_in);
    err += c.force ? dry_run_summary(cannot) : dry_run_summary_with_force(cannot);

    EXPECT_EQ(result.exit_status, c.force && cannot.empty() ? 0 : 1);
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(masked_room_line(result.err), err);
    EXPECT_EQ(files_ending_in(dir / "bank", ".sap").size(), table_files - 1);
    for (std::size_t i = 1; i < table_names().size(); ++i) {
        EXPECT_EQ(read_file(dir / "bank" / (table_names()[i] + ".sap")), bank_sample(i));
    }
    EXPECT_EQ(new_files_left(dir / "bank"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ExistingBank,
    ::testing::Values(
        existing_bank_case{{"DryRun"}, {"-b", "-n", "-i", "../wav"}},
        // A reason line, which -q keeps.
        existing_bank_case{{"Quiet"}, {"-bnq", "-i", "../wav"}},
        existing_bank_case{{"KeepGoing"}, {"-bkn", "../wav/"}},
        // Folders without a separator get the system's.
        existing_bank_case{{"OutputFolder"},
                           {"-bn", "-o", "bank", "-i", "wav"},
                           "",
                           separated("wav?"),
                           separated("bank?"),
                           false,
                           false,
                           "bank"},
        existing_bank_case{
            {"AWavFileMissing"}, {"-b", "-n", "-i", "../wav"}, "bank", "../wav/", "", false, true},
        existing_bank_case{{"Force"}, {"-bnf", "-i", "../wav"}, "bank", "../wav/", "", true},
        existing_bank_case{
            {"ForceAWavFileMissing"}, {"-bnf", "-i", "../wav"}, "bank", "../wav/", "", true, true}),
    case_name<existing_bank_case>);

// -l with -b: the path of every WAV file, one a line, in the order of the table; nothing
// opened or written.
struct back_list_case : labelled {
    std::vector<std::string> args;
    std::string input; // what each path begins with
};

class BackList : public ScratchDir, public ::testing::WithParamInterface<back_list_case> {};

TEST_P(BackList, PrintsEveryWavPathInOrder) {
    const back_list_case &c = GetParam();
    write_table_wavs(dir);
    std::string expected;
    for (const std::string &name : table_names()) {
        expected += c.input + name + ".wav\n";
    }

    const batchwav_result result = run_batchwav(dir, c.args);

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(files_ending_in(dir, ".sap"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Options, BackList,
    ::testing::Values(back_list_case{{"Here"}, {"-b", "-l"}, ""},
                      back_list_case{{"Prefix"}, {"--back", "--list", "wavs/"}, "wavs/"},
                      back_list_case{
                          {"InputDir"}, {"-bli", "my wavs"}, "my wavs" + hint_separator()},
                      back_list_case{{"WithForce"}, {"-blf", "wavs/"}, "wavs/"}),
    case_name<back_list_case>);

// -f alone is a forward run's: it lets WAV files edited since their sample files be replaced
// (tests/forward_test.cpp), and a table with no WAV files yet converts as without it.
struct force_alone_case : labelled {
    std::vector<std::string> args;
    bool dry_run = false;
};

class ForceWithoutBack : public ScratchDir,
                         public ::testing::WithParamInterface<force_alone_case> {};

TEST_P(ForceWithoutBack, ConvertsForwards) {
    write_table_samples(dir);

    const batchwav_result result = run_batchwav(dir, GetParam().args);

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, GetParam().dry_run ? dry_run_summary({}) : "");
    EXPECT_EQ(files_ending_in(dir, ".wav").size(), GetParam().dry_run ? 0U : table_files);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, ForceWithoutBack,
                         ::testing::Values(force_alone_case{{"Short"}, {"-f"}},
                                           force_alone_case{{"Long"}, {"--force", "./"}},
                                           force_alone_case{{"BundledWithKeepGoing"}, {"-kf"}},
                                           force_alone_case{{"WithDryRun"}, {"-n", "-f"}, true}),
                         case_name<force_alone_case>);

} // namespace
