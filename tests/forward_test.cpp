// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// Forwards over WAV files that are there already: one that holds what the run writes is left
// as it was, one that differs is brought up to date in place, and one newer than its sample
// file that differs is an edit, left as it is unless -f is given; a WAV path that leads to
// another entry's sample file is refused; an input rewritten in place while it is converted,
// in either direction, fails its entry and leaves no output.

#include "expected_text.h"
#include "test_support.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#if BATCHWAV_TEST_LINUX
#include <sys/inotify.h>
#endif

namespace fs = std::filesystem;

namespace {

// The WAV file the converter makes of `sample`: the canonical 44-byte header, then each
// sample's top bit flipped.
bytes wav_of(const bytes &sample) {
    const auto size = static_cast<std::uint32_t>(sample.size());
    bytes wav;
    const auto put32 = [&](std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) {
            wav.push_back(static_cast<std::uint8_t>(value >> static_cast<unsigned>(shift)));
        }
    };
    const auto put_tag = [&](const char *tag) { wav.insert(wav.end(), tag, tag + 4); };
    put_tag("RIFF");
    put32(size + 36);
    put_tag("WAVE");
    put_tag("fmt ");
    put32(16);
    put32(0x00010001U); // integer PCM, mono
    put32(22050);
    put32(22050);
    put32(0x00080001U); // block align 1, 8 bits
    put_tag("data");
    put32(size);
    for (const std::uint8_t byte : sample) {
        wav.push_back(static_cast<std::uint8_t>(byte ^ 0x80U));
    }
    return wav;
}

bytes sample_bytes(std::size_t size) {
    bytes content(size);
    for (std::size_t i = 0; i < size; ++i) {
        content[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    return content;
}

struct file_state {
    ino_t inode = 0;
    mode_t mode = 0;
    timespec modified{};
    timespec changed{};
};

file_state state_of(const fs::path &path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        ADD_FAILURE() << path << ": " << std::strerror(errno);
        return {};
    }
    return {status.st_ino, status.st_mode, status.st_mtim, status.st_ctim};
}

bool same_time(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

const std::string edit_reason = "changed after V00s01.sap was (an edit?), and left as it is: take "
                                "it back with -b, or give -f to replace it";

// What the existing WAV file of the run is, made from the one the run would write.
struct in_place_case : labelled {
    std::function<bytes(const bytes &)> existing;
    bool newer; // than its sample file
    std::vector<std::string> args;
    enum outcome { untouched, rewritten, refused } expected;
};

class ExistingWav : public ScratchDir, public ::testing::WithParamInterface<in_place_case> {};

constexpr std::size_t sample_size = (3U << 20U) + 17; // more than one block

TEST_P(ExistingWav, IsKeptUpdatedOrRefused) {
    const in_place_case &c = GetParam();
    const bytes sample = sample_bytes(sample_size);
    const bytes wav = wav_of(sample);
    const bytes existing = c.existing(wav);
    write_file(dir / "V00s01.sap", sample);
    write_file(dir / "V00s01.wav", existing);
    fs::permissions(dir / "V00s01.wav", fs::perms(0640));
    make_earlier(dir / (c.newer ? "V00s01.sap" : "V00s01.wav"));
    const file_state before = state_of(dir / "V00s01.wav");

    const batchwav_result result = run_batchwav(dir, c.args);

    const file_state after = state_of(dir / "V00s01.wav");
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.mode, before.mode);
    const std::string report_until_writing =
        "checking V00s01.sap \nsize = " + std::to_string(sample_size) + "\nwriting V00s01.wav ...";
    EXPECT_EQ(result.exit_status, 1);
    if (c.expected == in_place_case::refused) {
        EXPECT_EQ(result.out, report_until_writing + "file write  errror V00s01.wav\n");
        EXPECT_EQ(result.err, stop_explained("V00s01.wav", edit_reason, 0));
        EXPECT_EQ(read_file(dir / "V00s01.wav"), existing);
    } else {
        EXPECT_EQ(result.out, report_until_writing + "done.\n" + read_error_report("V00s02.sap"));
        EXPECT_EQ(result.err, missing_explained("V00s02.sap", 1));
        EXPECT_EQ(read_file(dir / "V00s01.wav"), wav);
        EXPECT_TRUE(wav_holds(dir / "V00s01.wav", sample));
    }
    if (c.expected != in_place_case::rewritten) {
        EXPECT_TRUE(same_time(after.modified, before.modified));
        EXPECT_TRUE(same_time(after.changed, before.changed));
    }
}

bytes same(const bytes &wav) {
    return wav;
}

bytes last_byte_changed(const bytes &wav) {
    bytes changed = wav;
    changed.back() ^= 1U;
    return changed;
}

bytes longer(const bytes &wav) {
    bytes longer_wav = wav;
    longer_wav.resize(wav.size() + 1000, 0x55);
    return longer_wav;
}

bytes shorter(const bytes &wav) {
    return bytes(wav.begin(), wav.end() - 1000);
}

bytes nothing(const bytes & /*wav*/) {
    return {};
}

INSTANTIATE_TEST_SUITE_P(
    Files, ExistingWav,
    ::testing::Values(
        // Nothing is written: inode, times and mode stay as they were, and it is "done.".
        in_place_case{{"SameBytesNewerIsLeftAsItWas"}, same, true, {}, in_place_case::untouched},
        in_place_case{{"SameBytesOlderIsLeftAsItWas"}, same, false, {}, in_place_case::untouched},
        in_place_case{
            {"SameBytesWithForceIsLeftAsItWas"}, same, true, {"-f"}, in_place_case::untouched},
        // An earlier run's file is brought up to date in place, from its first difference.
        in_place_case{
            {"OlderLastByteDiffers"}, last_byte_changed, false, {}, in_place_case::rewritten},
        in_place_case{{"OlderLongerIsCut"}, longer, false, {}, in_place_case::rewritten},
        in_place_case{{"OlderShorterGrows"}, shorter, false, {}, in_place_case::rewritten},
        // Newer than its sample file and different: an edit, left as it is.
        in_place_case{
            {"NewerDifferingIsAnEdit"}, last_byte_changed, true, {}, in_place_case::refused},
        in_place_case{{"NewerLongerIsAnEdit"}, longer, true, {}, in_place_case::refused},
        in_place_case{{"NewerShorterIsAnEdit"}, shorter, true, {}, in_place_case::refused},
        // -f replaces an edit; an empty file holds nothing to lose.
        in_place_case{
            {"EditWithForceIsReplaced"}, last_byte_changed, true, {"-f"}, in_place_case::rewritten},
        in_place_case{{"NewerEmptyIsNoEdit"}, nothing, true, {}, in_place_case::rewritten}),
    case_name<in_place_case>);

// A dry run says of an edit what the run would, and writes nothing; the rest of the table is
// there and can be converted.
struct dry_edit_case : labelled {
    std::function<bytes(const bytes &)> existing;
    bool newer;
    std::vector<std::string> args;
    bool refused;
};

class DryRunOverExistingWav : public ScratchDir,
                              public ::testing::WithParamInterface<dry_edit_case> {};

TEST_P(DryRunOverExistingWav, SaysWhatTheRunWould) {
    const dry_edit_case &c = GetParam();
    write_table_samples(dir);
    const bytes sample = sample_bytes(sample_size);
    write_file(dir / "V00s01.sap", sample);
    const bytes existing = c.existing(wav_of(sample));
    write_file(dir / "V00s01.wav", existing);
    make_earlier(dir / (c.newer ? "V00s01.sap" : "V00s01.wav"));
    const file_state before = state_of(dir / "V00s01.wav");
    std::vector<std::string> args = c.args;
    args.emplace_back("-n");

    const batchwav_result result = run_batchwav(dir, args);

    std::string out = "checking V00s01.sap \nsize = " + std::to_string(sample_size) + "\n" +
                      (c.refused ? "file write  errror V00s01.wav\n" : "");
    for (std::size_t i = 1; i < table_names().size(); ++i) {
        out += "checking " + table_names()[i] +
               ".sap \nsize = " + std::to_string(table_sample(i).size()) + "\n";
    }
    EXPECT_EQ(result.out, out);
    if (c.refused) {
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.err, reason_line("V00s01.wav", edit_reason) + dry_run_summary({"V00s01"}));
    } else {
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.err, dry_run_summary({}));
    }
    EXPECT_EQ(read_file(dir / "V00s01.wav"), existing);
    EXPECT_TRUE(same_time(state_of(dir / "V00s01.wav").modified, before.modified));
    EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{"V00s01.wav"});
}

INSTANTIATE_TEST_SUITE_P(
    Files, DryRunOverExistingWav,
    ::testing::Values(dry_edit_case{{"EditIsRefused"}, last_byte_changed, true, {}, true},
                      dry_edit_case{{"LongerEditIsRefused"}, longer, true, {}, true},
                      dry_edit_case{{"SameBytesNewer"}, same, true, {}, false},
                      dry_edit_case{{"OlderDiffering"}, last_byte_changed, false, {}, false},
                      dry_edit_case{{"EditWithForce"}, last_byte_changed, true, {"-f"}, false}),
    case_name<dry_edit_case>);

// A WAV path that leads to another entry's sample file, by a second name or a link: nothing
// is written to it, in the run or the dry run.
struct table_link_case : labelled {
    std::function<void(const fs::path &, const fs::path &)> link; // (target, link)
    bool dry_run;
};

class WavLeadsToSampleFile : public ScratchDir,
                             public ::testing::WithParamInterface<table_link_case> {};

TEST_P(WavLeadsToSampleFile, IsRefused) {
    const table_link_case &c = GetParam();
    write_table_samples(dir);
    const bytes third = read_file(dir / "V00s03.sap");
    c.link(dir / "V00s03.sap", dir / "V00s02.wav");
    const std::string reason = "it is V00s03.sap, the sample file of another entry, by another "
                               "name (a link leads there); nothing was written to it";
    const std::vector<std::string> args =
        c.dry_run ? std::vector<std::string>{"-n"} : std::vector<std::string>{};

    const batchwav_result result = run_batchwav(dir, args);

    EXPECT_EQ(result.exit_status, 1);
    if (c.dry_run) {
        EXPECT_EQ(result.err, reason_line("V00s02.wav", reason) + dry_run_summary({"V00s02"}));
    } else {
        EXPECT_EQ(result.out,
                  converted_report("V00s01.sap", "V00s01", table_sample(0).size()) +
                      "checking V00s02.sap \nsize = " + std::to_string(table_sample(1).size()) +
                      "\nwriting V00s02.wav ...file write  errror V00s02.wav\n");
        EXPECT_EQ(result.err, stop_explained("V00s02.wav", reason, 1));
    }
    EXPECT_EQ(read_file(dir / "V00s03.sap"), third);
}

INSTANTIATE_TEST_SUITE_P(
    Links, WavLeadsToSampleFile,
    ::testing::Values(
        table_link_case{{"HardLink"},
                        [](const fs::path &t, const fs::path &l) { fs::create_hard_link(t, l); },
                        false},
        table_link_case{{"SymbolicLink"},
                        [](const fs::path &t, const fs::path &l) { fs::create_symlink(t, l); },
                        false},
        table_link_case{{"HardLinkDryRun"},
                        [](const fs::path &t, const fs::path &l) { fs::create_hard_link(t, l); },
                        true}),
    case_name<table_link_case>);

// An input rewritten in place (as dd conv=notrunc does: same size, new bytes) once the
// converter has begun reading it. The converter is held before its copy: the report pipe has
// room for the "checking" line only, and the test reads it only once the input is rewritten.
struct rewrite_case : labelled {
    bool back;
};

class InputRewrittenInPlace : public ScratchDir,
                              public ::testing::WithParamInterface<rewrite_case> {};

#if BATCHWAV_TEST_LINUX
void rewrite_in_place(const fs::path &path) {
    const bytes content = read_file(path);
    bytes changed = content;
    for (std::size_t i = changed.size() / 2; i < changed.size(); ++i) {
        changed[i] ^= 0x11U;
    }
    const int descriptor = open(path.c_str(), O_WRONLY);
    ASSERT_GE(descriptor, 0) << std::strerror(errno);
    const ssize_t written = pwrite(descriptor, changed.data(), changed.size(), 0);
    EXPECT_EQ(written, static_cast<ssize_t>(changed.size())) << std::strerror(errno);
    close(descriptor);
}
#endif

TEST_P(InputRewrittenInPlace, FailsAndLeavesNoOutput) {
    SKIP_UNLESS_LINUX("inotify, to learn that the input is being read");
    SKIP_ON_WINDOWS("the test holds the converter through its report pipe and inotify");
    const rewrite_case &c = GetParam();
    const bytes sample = sample_bytes(100000);
    const std::string input = c.back ? "V00s01.wav" : "V00s01.sap";
    const std::string output = c.back ? "V00s01.sap" : "V00s01.wav";
    write_file(dir / input, c.back ? wav_of(sample) : sample);
    make_earlier(dir / input); // so that the rewrite changes its time whatever the clock's tick
    run_options options;
    options.report_room = std::string("checking " + input + " \n").size();
    pid_t pid = 0;
#if BATCHWAV_TEST_LINUX
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0) << std::strerror(errno);
    ASSERT_GE(inotify_add_watch(watch, (dir / input).c_str(), IN_ACCESS), 0)
        << std::strerror(errno);
    running_batchwav run = start_batchwav(
        dir, c.back ? std::vector<std::string>{"-b"} : std::vector<std::string>{}, options);
    pollfd read_event = {watch, POLLIN, 0};
    const bool seen = poll(&read_event, 1, 10000) == 1;
    close(watch);
    EXPECT_TRUE(seen) << "the converter never read its input";
    rewrite_in_place(dir / input);
    pid = run.pid;
    const batchwav_result result = finish_batchwav(run);
#else
    const batchwav_result result;
#endif

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "checking " + input + " \nsize = " + std::to_string(sample.size()) +
                              "\nwriting " + output + " ...file read errror " + input + "\n");
    // The way back's new file is made beside the sample file under a name of its own, and a
    // stop there puts nothing in place.
    const std::string removed =
        c.back ? output + ".batchwav-" + std::to_string(pid) + "-R" : output;
    const std::string expected =
        reason_line(input, "changed while being converted") +
        (c.back ? removed_temporary_line(removed, output) : removed_line(removed)) +
        (c.back ? back_stopped_at_line(0) : stopped_at_line(0));
    EXPECT_EQ(c.back ? masked_random_names(result.err) : result.err, expected);
    EXPECT_FALSE(fs::exists(dir / output));
    EXPECT_EQ(files_ending_in(dir, ""), (std::vector<std::string>{input}));
}

INSTANTIATE_TEST_SUITE_P(Directions, InputRewrittenInPlace,
                         ::testing::Values(rewrite_case{{"Forwards"}, false},
                                           rewrite_case{{"Back"}, true}),
                         case_name<rewrite_case>);

} // namespace
