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
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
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
    long long modified_ns = 0;
    long long changed_ns = 0;
};

file_state state_of(const fs::path &path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        ADD_FAILURE() << path << ": " << std::strerror(errno);
        return {};
    }
    return {status.st_ino, status.st_mode, modified_ns(status), changed_ns(status)};
}

const std::string edit_reason = kept_edit_reason("V00s01.sap");

// The end of a run that met V00s01.wav: replaced, or kept as an edit; with `others_new`, a dry
// run over the rest of the table, whose WAV files it would write new.
std::string v00s01_summary(bool kept, bool unchanged, bool others_new) {
    wav_fates fates;
    if (others_new) {
        fates.made.assign(table_names().begin() + 1, table_names().end());
    }
    if (kept) {
        fates.kept_edits = {"V00s01"};
    } else if (unchanged) {
        fates.unchanged = 1;
    } else {
        fates.replaced = {"V00s01"};
    }
    return wav_files_summary(fates, others_new);
}

// What the existing WAV file of the run is, made from the one the run would write.
struct in_place_case : labelled {
    std::function<bytes(const bytes &)> existing;
    bool newer; // than its sample file
    std::vector<std::string> args;
    enum outcome { untouched, rewritten, refused } expected;
    bool users = false; // refused as the user's (another form, another sound), not as an edit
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
        // An edit kept does not stop the walk: the batch stops at the missing V00s02.sap, and
        // names the kept file at the end.
        EXPECT_EQ(result.out, report_until_writing + "file write  errror V00s01.wav\n" +
                                  read_error_report("V00s02.sap"));
        wav_fates fates;
        (c.users ? fates.kept_users : fates.kept_edits).push_back("V00s01");
        EXPECT_EQ(result.err, reason_line("V00s01.wav",
                                          c.users ? kept_users_reason("V00s01.sap") : edit_reason) +
                                  reason_line("V00s02.sap", reason_for(ENOENT)) +
                                  stopped_at_line(1, 1) + keep_going_hint +
                                  wav_files_summary(fates));
        EXPECT_EQ(read_file(dir / "V00s01.wav"), existing);
    } else {
        EXPECT_EQ(result.out, report_until_writing + "done.\n" + read_error_report("V00s02.sap"));
        EXPECT_EQ(result.err,
                  missing_explained("V00s02.sap", 1) + (c.expected == in_place_case::rewritten
                                                            ? v00s01_summary(false, false, false)
                                                            : ""));
        // One left as it is keeps its bytes, in whatever form they hold the sound.
        const bool left = c.expected == in_place_case::untouched;
        EXPECT_EQ(read_file(dir / "V00s01.wav"), left ? existing : wav);
        EXPECT_TRUE(left || wav_holds(dir / "V00s01.wav", sample));
    }
    if (c.expected != in_place_case::rewritten) {
        EXPECT_EQ(after.modified_ns, before.modified_ns);
        EXPECT_EQ(after.changed_ns, before.changed_ns);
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

// The file's two sizes made those of its length, as in a file of batchwav's own form.
bytes sizes_fixed(bytes wav) {
    const auto size = static_cast<std::uint32_t>(wav.size());
    for (unsigned i = 0; i < 4; ++i) {
        wav[4 + i] = static_cast<std::uint8_t>(((size - 8) >> (8 * i)) & 0xFFU);
        wav[40 + i] = static_cast<std::uint8_t>(((size - 44) >> (8 * i)) & 0xFFU);
    }
    return wav;
}

// Bytes after the data chunk, which the way back passes over: the file holds the sound still.
bytes trailing_bytes(const bytes &wav) {
    bytes longer_wav = wav;
    longer_wav.resize(wav.size() + 1000, 0x55);
    return longer_wav;
}

// A file cut short of what its header says: not batchwav's form, and no sound the way back
// takes.
bytes cut_short(const bytes &wav) {
    return bytes(wav.begin(), wav.end() - 1000);
}

// In batchwav's own form, with more samples, or fewer.
bytes longer(const bytes &wav) {
    return sizes_fixed(trailing_bytes(wav));
}

bytes shorter(const bytes &wav) {
    return sizes_fixed(cut_short(wav));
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
        in_place_case{{"NewerEmptyIsNoEdit"}, nothing, true, {}, in_place_case::rewritten},
        // Not in batchwav's form: bytes after the data hold the sound still, and are left as
        // they are, even with -f; a file cut short is the user's, whatever its time.
        in_place_case{
            {"TrailingBytesHoldTheSound"}, trailing_bytes, false, {}, in_place_case::untouched},
        in_place_case{{"TrailingBytesWithForceHoldTheSound"},
                      trailing_bytes,
                      true,
                      {"-f"},
                      in_place_case::untouched},
        in_place_case{
            {"OlderCutShortIsTheUsers"}, cut_short, false, {}, in_place_case::refused, true},
        in_place_case{
            {"CutShortWithForceIsReplaced"}, cut_short, false, {"-f"}, in_place_case::rewritten}),
    case_name<in_place_case>);

// A dry run says of an edit what the run would, and writes nothing; the rest of the table is
// there and can be converted.
struct dry_edit_case : labelled {
    std::function<bytes(const bytes &)> existing;
    bool newer;
    std::vector<std::string> args;
    bool refused;
    bool unchanged = false; // else, when not refused, the run would replace it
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
    // The end names what the run would write new, replace or keep, and counts the unchanged.
    if (c.refused) {
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.err,
                  reason_line("V00s01.wav", edit_reason) + v00s01_summary(true, false, true));
    } else {
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.err, dry_run_summary({}) + v00s01_summary(false, c.unchanged, true));
    }
    EXPECT_EQ(read_file(dir / "V00s01.wav"), existing);
    EXPECT_EQ(state_of(dir / "V00s01.wav").modified_ns, before.modified_ns);
    EXPECT_EQ(files_ending_in(dir, ".wav"), std::vector<std::string>{"V00s01.wav"});
}

INSTANTIATE_TEST_SUITE_P(
    Files, DryRunOverExistingWav,
    ::testing::Values(dry_edit_case{{"EditIsRefused"}, last_byte_changed, true, {}, true},
                      dry_edit_case{{"LongerEditIsRefused"}, longer, true, {}, true},
                      dry_edit_case{
                          {"TrailingBytesUnchanged"}, trailing_bytes, true, {}, false, true},
                      dry_edit_case{{"SameBytesNewer"}, same, true, {}, false, true},
                      dry_edit_case{{"OlderDiffering"}, last_byte_changed, false, {}, false},
                      dry_edit_case{{"EditWithForce"}, last_byte_changed, true, {"-f"}, false}),
    case_name<dry_edit_case>);

// A WAV path that leads to another entry's sample file, by a second name or a link: nothing
// is written to it, in the run or the dry run.
struct table_link_case : labelled {
    std::function<void(const fs::path &, const fs::path &)> link; // (target, link)
    bool dry_run;
    // The sample file it leads to: the first of the table is taken as another's as much as a
    // later one.
    const char *target = "V00s03.sap";
};

class WavLeadsToSampleFile : public ScratchDir,
                             public ::testing::WithParamInterface<table_link_case> {};

TEST_P(WavLeadsToSampleFile, IsRefused) {
    const table_link_case &c = GetParam();
    write_table_samples(dir);
    const bytes target = read_file(dir / c.target);
    c.link(dir / c.target, dir / "V00s02.wav");
    const std::string reason = "it is " + std::string(c.target) +
                               ", the sample file of another entry, by another name (a link "
                               "leads there); nothing was written to it";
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
    EXPECT_EQ(read_file(dir / c.target), target);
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
                        true},
        table_link_case{{"SymbolicLinkToFirst"},
                        [](const fs::path &t, const fs::path &l) { fs::create_symlink(t, l); },
                        false,
                        "V00s01.sap"}),
    case_name<table_link_case>);

// An existing WAV file whose stat, open or fstat fails once, made to by strace: a call that a
// signal interrupted (EINTR) is made again, and the entry goes as it would have; any other
// error fails it. Either way the file keeps its bytes, inode and times: an edit, a second name
// of another entry's sample file, one that holds what the run writes. The paths are absolute
// (-i and -o), as strace's -P matches them; the output is named in the output folder that the
// run opened, which -P sees through the folder's descriptor.
struct faulted_wav_case : labelled {
    enum { edit, sample_link, same_bytes } wav;
    const char *calls; // strace's names of the calls, in -e inject=CALLS
    int when;          // the how-manieth of them on `file` fails
    int error;
    const char *file = "V00s01.wav";
    bool every_later = false; // that one and every one after it fail
};

class FaultAtExistingWav : public ScratchDir,
                           public ::testing::WithParamInterface<faulted_wav_case> {};

TEST_P(FaultAtExistingWav, KeepsItsChecks) {
    const std::string unusable = strace_unusable();
    if (!unusable.empty()) {
        GTEST_SKIP() << unusable;
    }
    const faulted_wav_case &c = GetParam();
    if (c.when > 1 && std::getenv("FAKEROOTKEY") != nullptr) {
        GTEST_SKIP() << "under fakeroot the stat calls are its library's as much as the "
                        "converter's: the one to fail cannot be counted from one run to the next";
    }
    if (c.when > 1 && std::getenv("BATCHWAV_TEST_REASONS") != nullptr) {
        GTEST_SKIP() << "the converter is built with another C library than the suite's, whose "
                        "stat calls on the path are not glibc's: the one to fail is counted for "
                        "glibc";
    }
    const std::string folder = fs::canonical(dir).string() + "/";
    const std::string input = folder + "V00s01.sap";
    const std::string wav = folder + "V00s01.wav";
    const std::string second = folder + "V00s02.sap";
    const bytes sample = sample_bytes(1000);
    write_file(input, sample);
    if (c.wav == faulted_wav_case::sample_link) {
        write_file(second, sample_bytes(900));
        fs::create_hard_link(second, wav);
    } else {
        write_file(wav, c.wav == faulted_wav_case::edit ? last_byte_changed(wav_of(sample))
                                                        : wav_of(sample));
    }
    // An edit is newer than its sample file; the others are older, so that a write shows.
    make_earlier(c.wav == faulted_wav_case::edit ? input : wav);
    const bytes existing = read_file(wav);
    const file_state before = state_of(wav);
    run_options options;
    // The folder's descriptor is traced too for the WAV file, and before the walk the sweep for
    // leftovers opens the folder once and stats what it opened once: those come first.
    const bool folder_traced = c.file == std::string("V00s01.wav");
    const int when = c.when + (folder_traced ? 1 : 0);
    std::vector<std::string> settings = {
        "-P", folder + c.file, "-e",
        "inject=" + std::string(c.calls) + ":error=" + std::to_string(c.error) +
            ":when=" + std::to_string(when) + (c.every_later ? "+" : "")};
    if (folder_traced) {
        settings.insert(settings.begin(), {"-P", fs::canonical(dir).string()});
    }
    options.command = under_strace(settings);

    const batchwav_result result = run_batchwav(dir, {"-i", folder, "-o", folder}, options);

    const std::string writing = "checking " + input + " \nsize = 1000\nwriting " + wav + " ...";
    const bool gathered = std::string(c.file) == "V00s02.sap";
    const std::string reason =
        gathered && c.every_later
            ? second + ", the sample file of another entry, cannot be looked at (" +
                  reason_for(c.error) +
                  "): this may be it by another name; nothing was written to it"
        : c.error != EINTR && !gathered
            ? reason_for(c.error)
            : "it is " + second +
                  ", the sample file of another entry, by another name (a link leads there); "
                  "nothing was written to it";
    EXPECT_EQ(result.exit_status, 1);
    if (c.error == EINTR && c.wav == faulted_wav_case::same_bytes) {
        EXPECT_EQ(result.out, writing + "done.\n" + read_error_report(second));
        EXPECT_EQ(result.err, missing_explained(second, 1));
    } else if (c.error == EINTR && c.wav == faulted_wav_case::edit) {
        // The edit is kept, and the walk goes on to the next file, which is missing.
        wav_fates fates;
        fates.kept_edits = {"V00s01"};
        EXPECT_EQ(result.out,
                  writing + "file write  errror " + wav + "\n" + read_error_report(second));
        EXPECT_EQ(result.err, "batchwav: " + wav + ": " + kept_edit_reason(input) +
                                  "\nbatchwav: " + second + ": " + reason_for(ENOENT) + "\n" +
                                  stopped_at_line(1, 1) +
                                  "batchwav: -k would convert the rest and name each file that "
                                  "fails\n" +
                                  wav_files_summary(fates));
    } else {
        EXPECT_EQ(result.out, writing + "file write  errror " + wav + "\n");
        EXPECT_EQ(result.err, stop_explained(wav, reason, 0));
    }
    const file_state after = state_of(wav);
    EXPECT_EQ(read_file(wav), existing);
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.modified_ns, before.modified_ns);
    EXPECT_EQ(after.changed_ns, before.changed_ns);
}

// The calls on the WAV file's path, in their order: its stat, its open, the stat of what was
// opened; and the stat of another entry's sample file when the table's are gathered.
INSTANTIATE_TEST_SUITE_P(
    Calls, FaultAtExistingWav,
    ::testing::Values(
        faulted_wav_case{{"EditStatInterrupted"}, faulted_wav_case::edit, "%%stat", 1, EINTR},
        faulted_wav_case{{"EditOpenInterrupted"}, faulted_wav_case::edit, "?open,openat", 1, EINTR},
        faulted_wav_case{{"EditFstatInterrupted"}, faulted_wav_case::edit, "%%stat", 2, EINTR},
        faulted_wav_case{{"EditStatFails"}, faulted_wav_case::edit, "%%stat", 1, EIO},
        faulted_wav_case{{"EditOpenFails"}, faulted_wav_case::edit, "?open,openat", 1, EIO},
        faulted_wav_case{
            {"EditOpenOutOfMemory"}, faulted_wav_case::edit, "?open,openat", 1, ENOMEM},
        faulted_wav_case{{"EditFstatFails"}, faulted_wav_case::edit, "%%stat", 2, EIO},
        faulted_wav_case{
            {"SampleLinkStatInterrupted"}, faulted_wav_case::sample_link, "%%stat", 1, EINTR},
        faulted_wav_case{
            {"SampleLinkOpenInterrupted"}, faulted_wav_case::sample_link, "?open,openat", 1, EINTR},
        faulted_wav_case{
            {"SampleLinkFstatInterrupted"}, faulted_wav_case::sample_link, "%%stat", 2, EINTR},
        faulted_wav_case{{"SampleLinkStatFails"}, faulted_wav_case::sample_link, "%%stat", 1, EIO},
        faulted_wav_case{
            {"SampleLinkOpenFails"}, faulted_wav_case::sample_link, "?open,openat", 1, EIO},
        faulted_wav_case{{"SampleLinkFstatFails"}, faulted_wav_case::sample_link, "%%stat", 2, EIO},
        faulted_wav_case{{"SampleFileGatheredInterrupted"},
                         faulted_wav_case::sample_link,
                         "%%stat",
                         1,
                         EINTR,
                         "V00s02.sap"},
        // A sample file whose stat failed as the table was gathered is looked at again when a
        // WAV path is checked; one that still cannot be is never written through.
        faulted_wav_case{{"SampleFileGatheredFails"},
                         faulted_wav_case::sample_link,
                         "%%stat",
                         1,
                         EIO,
                         "V00s02.sap"},
        faulted_wav_case{{"SampleFileNeverLookedAt"},
                         faulted_wav_case::sample_link,
                         "%%stat",
                         1,
                         EIO,
                         "V00s02.sap",
                         true},
        faulted_wav_case{
            {"SameBytesStatInterrupted"}, faulted_wav_case::same_bytes, "%%stat", 1, EINTR},
        faulted_wav_case{
            {"SameBytesOpenInterrupted"}, faulted_wav_case::same_bytes, "?open,openat", 1, EINTR},
        faulted_wav_case{
            {"SameBytesFstatInterrupted"}, faulted_wav_case::same_bytes, "%%stat", 2, EINTR},
        faulted_wav_case{{"SameBytesStatFails"}, faulted_wav_case::same_bytes, "%%stat", 1, EIO},
        faulted_wav_case{
            {"SameBytesOpenFails"}, faulted_wav_case::same_bytes, "?open,openat", 1, EIO},
        faulted_wav_case{{"SameBytesFstatFails"}, faulted_wav_case::same_bytes, "%%stat", 2, EIO}),
    case_name<faulted_wav_case>);

// An input rewritten in place (as dd conv=notrunc does: same size, new bytes) once the
// converter has begun reading it. The converter is held before its copy: the report pipe has
// room for the "checking" line only, and the test reads it only once the input is rewritten.
// The rewrite shows in its modification time, or, when that is put back as it was (touch -r),
// in the time its status changed; one within the same second shows in the nanoseconds.
struct rewrite_case : labelled {
    bool back;
    enum { hour_later, time_put_back, same_second } times = hour_later;
};

class InputRewrittenInPlace : public ScratchDir,
                              public ::testing::WithParamInterface<rewrite_case> {};

#if BATCHWAV_TEST_LINUX
// Waits, for at most 2 s, until a file written now gets a later time than `path` has, so that
// a change from now on shows in its times however coarse the file system's clock.
void wait_for_later_time(const fs::path &path) {
    struct stat input {};
    ASSERT_EQ(stat(path.c_str(), &input), 0) << std::strerror(errno);
    const fs::path probe = path.parent_path() / "probe";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        write_file(probe, {});
        struct stat now {};
        ASSERT_EQ(stat(probe.c_str(), &now), 0) << std::strerror(errno);
        if (changed_ns(now) > changed_ns(input)) {
            break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the file system's clock stands";
    }
    fs::remove(probe);
}

// Waits, for at most 1 s, until a second has just begun, so that what follows within a tenth
// of it falls in that second.
void wait_for_second_start() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    timespec now{};
    while (clock_gettime(CLOCK_REALTIME, &now) == 0 && now.tv_nsec > 100000000L &&
           std::chrono::steady_clock::now() < deadline) {
    }
}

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
#if BATCHWAV_TEST_LINUX
    if (c.times == rewrite_case::same_second) {
        wait_for_second_start();
    }
#endif
    write_file(dir / input, c.back ? wav_of(sample) : sample);
#if BATCHWAV_TEST_LINUX
    if (c.times == rewrite_case::same_second) {
        wait_for_later_time(dir / input);
    } else {
        make_earlier(dir / input); // so that the rewrite changes its time whatever the tick
    }
    struct stat written {};
    ASSERT_EQ(stat((dir / input).c_str(), &written), 0) << std::strerror(errno);
#endif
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
    if (c.times == rewrite_case::time_put_back) {
        const timespec times[2] = {written.st_atim, written.st_mtim};
        EXPECT_EQ(utimensat(AT_FDCWD, (dir / input).c_str(), times, 0), 0) << std::strerror(errno);
    }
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

INSTANTIATE_TEST_SUITE_P(
    Directions, InputRewrittenInPlace,
    ::testing::Values(rewrite_case{{"Forwards"}, false}, rewrite_case{{"Back"}, true},
                      rewrite_case{{"TimePutBack"}, false, rewrite_case::time_put_back},
                      rewrite_case{{"BackTimePutBack"}, true, rewrite_case::time_put_back},
                      rewrite_case{{"WithinTheSecond"}, false, rewrite_case::same_second}),
    case_name<rewrite_case>);

} // namespace
