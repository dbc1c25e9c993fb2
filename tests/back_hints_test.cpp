// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The hints of a first input not found that speak of the direction: the way back's (-b) name
// WAV files and suggest -i with their folder, and a forward run among the table's WAV files
// says to add -b.

#include "back_support.h"
#include "expected_text.h"

#include <cerrno>
#include <cstdlib>
#include <functional>

namespace fs = std::filesystem;

namespace {

using fixture = std::function<void(const fs::path &dir)>;

// The table's WAV files from position `first` up to `end` in `folder` (empty: the scratch
// directory), each named as `rename` makes the table's name.
fixture wavs_in(const std::string &folder, std::size_t first = 0, std::size_t end = table_files,
                std::string (*rename)(const std::string &) = nullptr) {
    return [=](const fs::path &dir) {
        fs::create_directories(dir / folder);
        for (std::size_t i = first; i < end && i < table_names().size(); ++i) {
            const std::string name = table_names()[i] + ".wav";
            write_wav8(dir / folder / (rename != nullptr ? rename(name) : name), table_sample(i));
        }
    };
}

fixture samples_in(const std::string &folder) {
    return [folder](const fs::path &dir) { write_table_samples(dir / folder); };
}

fixture all_of(std::vector<fixture> parts) {
    return [parts](const fs::path &dir) {
        for (const fixture &part : parts) {
            part(dir);
        }
    };
}

std::string upper(const std::string &name) {
    std::string text = name;
    for (char &ch : text) {
        ch = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
    }
    return text;
}

struct direction_hint_case : labelled {
    std::vector<std::string> args;
    fixture make;
    std::string hint; // the last lines, after the stop
    std::string input = "V00s01.wav";
    std::string run_in = "";
    bool case_sensitive = false; // the case of a name matters: not on Windows
};

class DirectionHint : public ScratchDir,
                      public ::testing::WithParamInterface<direction_hint_case> {};

TEST_P(DirectionHint, NamesTheInputsOfTheDirection) {
    const direction_hint_case &c = GetParam();
    if (c.case_sensitive) {
        SKIP_ON_WINDOWS("Windows names are not case-sensitive: the file opens");
    }
    c.make(dir);
    fs::create_directories(dir / c.run_in);

    const batchwav_result result = run_batchwav(dir / c.run_in, c.args);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, read_error_report(c.input));
    // The way back's stop says that it put nothing in place.
    const bool back = !c.args.empty() && c.args[0] == "-b";
    EXPECT_EQ(result.err, (back ? back_stop(c.input, reason_for(ENOENT), 0)
                                : stop_explained(c.input, reason_for(ENOENT), 0)) +
                              c.hint);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, DirectionHint,
    ::testing::Values(
        // Run in a folder of the scratch directory, so that nothing of other tests is beside it.
        direction_hint_case{{"NothingHere"},
                            {"-b"},
                            [](const fs::path &) {},
                            run_where_the_wav_files_are(),
                            "V00s01.wav",
                            "bank"},
        // A bank of sample files without its WAV files: -k would convert nothing here.
        direction_hint_case{{"SampleFilesOnly"},
                            {"-b"},
                            samples_in("bank"),
                            run_where_the_wav_files_are(),
                            "V00s01.wav",
                            "bank"},
        direction_hint_case{{"WavFilesBelow"},
                            {"-b"},
                            wavs_in("edits", 0, 16),
                            wav_files_below("", separated("edits?"), "edits")},
        // Beside the bank, whose sample files are no WAV files.
        direction_hint_case{{"WavFilesBelowTheBank"},
                            {"-b"},
                            all_of({samples_in(""), wavs_in("edits", 0, 3)}),
                            wav_files_below("", separated("edits?"), "edits")},
        direction_hint_case{{"WavFilesBelowThePrefix"},
                            {"-b", "in/"},
                            wavs_in("in/wav"),
                            wav_files_below("in/", "in/wav/", "in/wav"),
                            "in/V00s01.wav"},
        // A folder without the table's first WAV file is not suggested: it would stop there.
        direction_hint_case{{"FolderBelowWithoutTheFirst"},
                            {"-b"},
                            wavs_in("bank/edits", 1, 16),
                            run_where_the_wav_files_are(),
                            "V00s01.wav",
                            "bank"},
        // In the bank's folder, the WAV files beside it: the command given names them, with
        // the options of the run.
        direction_hint_case{
            {"WavFilesBesideTheBank"},
            {"-b", "-f"},
            all_of({samples_in("bank"), wavs_in("wav")}),
            wav_files_below("", separated("..?wav?"), separated("..?wav"), "batchwav -b -f"),
            "V00s01.wav",
            "bank"},
        direction_hint_case{{"WavFilesAboveTheBank"},
                            {"-b", "-f", "-o", "my bank"},
                            all_of({samples_in("bank/my bank"), wavs_in("")}),
                            wav_files_below("", separated("..?"), "..",
                                            "batchwav -b -f -o " + quoted_for_shell("my bank")),
                            "V00s01.wav",
                            "bank"},
        // The first folder by name that holds them, quoted for the shell.
        direction_hint_case{
            {"WavFilesBesideInAFolderWithASpace"},
            {"-b"},
            all_of({wavs_in("my wav"), wavs_in("wav", 1, 16)}),
            wav_files_below("", separated("..?my wav?"), quoted_for_shell(separated("..?my wav"))),
            "V00s01.wav",
            "bank"},
        // The table's other WAV files are here: -k and -n would go on.
        direction_hint_case{
            {"SomeWavFilesHere"}, {"-b"}, wavs_in("", 1, 16), rest_of_the_table_here},
        direction_hint_case{{"UpperCaseWavNames"},
                            {"-b"},
                            wavs_in("", 0, table_files, upper),
                            wav_names_in_another_case("", "V00S01.WAV"),
                            "V00s01.wav",
                            "",
                            true},
        direction_hint_case{{"UpperCaseWavNamesInAFolder"},
                            {"-b", "in/"},
                            wavs_in("in", 0, table_files, upper),
                            wav_names_in_another_case("in/", "V00S01.WAV", "in/"),
                            "in/V00s01.wav",
                            "",
                            true},
        // Forwards among the table's WAV files and no sample files: the way back was meant.
        direction_hint_case{{"ForwardAmongWavFiles"},
                            {},
                            wavs_in(""),
                            wav_files_to_take_back("", "V00s01.wav"),
                            "V00s01.sap"},
        direction_hint_case{{"ForwardAmongSomeWavFiles"},
                            {"wav/"},
                            wavs_in("wav", 5, 9),
                            wav_files_to_take_back("wav/", table_names()[5] + ".wav"),
                            "wav/V00s01.sap"},
        // Sample files beside them, all but the first: the forward run is in the right folder.
        direction_hint_case{{"ForwardAmongWavAndSampleFiles"},
                            {},
                            all_of({wavs_in(""), samples_in(""),
                                    [](const fs::path &dir) { fs::remove(dir / "V00s01.sap"); }}),
                            rest_of_the_table_here,
                            "V00s01.sap"}),
    case_name<direction_hint_case>);

// The rename the case hint suggests gives the WAV files the table's names, which the way back
// then reads.
using WavCaseRename = ScratchDir;

TEST_F(WavCaseRename, GivesTheTablesNames) {
    SKIP_ON_WINDOWS("Windows names are not case-sensitive, and it has no sh");
    wavs_in("", 0, table_files, upper)(dir);
    const batchwav_result hinted = run_batchwav(dir, {"-b", "-n"});
    const std::string &err = hinted.err;
    const std::string start = "rename them all: ";
    const std::size_t at = err.find(start);
    ASSERT_NE(at, std::string::npos) << err;
    const std::string command =
        err.substr(at + start.size(), err.find('\n', at) - at - start.size());
    const std::string shell = "cd " + quoted_for_shell(dir.string()) + " && " + command;

    ASSERT_EQ(std::system(shell.c_str()), 0);

    EXPECT_EQ(files_ending_in(dir, ".wav").size(), table_names().size());
    const batchwav_result checked = run_batchwav(dir, {"-b", "-n"});
    EXPECT_EQ(checked.exit_status, 0);
    std::vector<std::size_t> room;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        room.push_back(table_sample(i).size());
    }
    EXPECT_EQ(masked_room_line(checked.err),
              would_write_line(table_size, 0, 0) +
                  room_line(room, room_block_size(dir, checked.err), ".", dir) +
                  all_can_be_converted());
}

// The command that the hint gives, typed as it stands in the bank's folder with the WAV files
// in ../wav, takes them back: here they hold the bank's sounds, and every sample file is left
// unchanged.
using HintedCommand = ScratchDir;

TEST_F(HintedCommand, TakesTheWavFilesBeside) {
    SKIP_ON_WINDOWS("the command is run by a POSIX shell here");
    write_table_samples(dir / "bank");
    wavs_in("wav")(dir);

    const batchwav_result lost = run_batchwav(dir / "bank", {"-b", "-f"});

    EXPECT_EQ(lost.exit_status, 1);
    const std::string lead = ", as in batchwav ";
    const std::size_t start = lost.err.find(lead);
    ASSERT_NE(start, std::string::npos) << lost.err;
    const std::size_t end = lost.err.find('\n', start);
    const std::string options = lost.err.substr(start + lead.size(), end - start - lead.size());
    EXPECT_EQ(options, "-b -f -i ../wav");
    // The shell reads the words after "batchwav" as typed, and runs the converter with them.
    run_options shell;
    shell.command = {"sh", "-c", "\"$@\" " + options, "sh"};
    const std::vector<std::string> converter = converter_command();
    shell.command.insert(shell.command.end(), converter.begin(), converter.end());

    const batchwav_result taken = run_batchwav(dir / "bank", {}, shell);

    EXPECT_EQ(taken.exit_status, 0) << taken.err;
    EXPECT_EQ(taken.err, bank_written_line(0, 0, table_size));
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        EXPECT_EQ(read_file(dir / "bank" / (table_names()[i] + ".sap")), table_sample(i));
    }
    EXPECT_EQ(new_files_left(dir / "bank"), std::vector<std::string>{});
}

} // namespace
