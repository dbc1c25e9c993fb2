// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// --sheet and what became of the files: forwards, the WAV files kept as they are (an edit, the
// user's own) get cards that play them, with the figures of their sound as -b takes it; the way
// back's sheet, beside the WAV files, marks what became of each sample file; --sheet=FILE puts
// the page elsewhere, in either direction, its URLs relative to it; -b -n writes it, drawing the
// bank's sound above the new one where it would change. The page in a browser is checked by
// scripts/test's browser stage.

#include "back_support.h"
#include "expected_text.h"
#include "sheet_support.h"
#include "test_support.h"

#include <cstring>

namespace fs = std::filesystem;

namespace {

// Another sound than `samples`: each halved.
bytes halved(const bytes &samples) {
    bytes other;
    for (const std::uint8_t sample : samples) {
        other.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(sample) / 2));
    }
    return other;
}

// The size of the largest sample, as the sheet's data-peak holds it.
int peak_of(const bytes &samples) {
    int peak = 0;
    for (const std::uint8_t sample : samples) {
        const int value = static_cast<std::int8_t>(sample);
        peak = std::max(peak, value < 0 ? -value : value);
    }
    return peak;
}

// A mono WAV file of `samples` in format `tag` with `bits` a sample: 16-bit PCM (each sample
// times 256) or 64-bit float (each over 128), both of which -b takes back exactly.
void write_wide_wav(const fs::path &path, const bytes &samples, std::uint32_t tag, int bits) {
    bytes fmt;
    put_le16(fmt, tag);
    put_le16(fmt, 1);
    put_le32(fmt, 22050);
    put_le32(fmt, 22050U * static_cast<std::uint32_t>(bits / 8));
    put_le16(fmt, static_cast<std::uint32_t>(bits / 8));
    put_le16(fmt, static_cast<std::uint32_t>(bits));
    bytes data;
    for (const std::uint8_t sample : samples) {
        const int value = static_cast<std::int8_t>(sample);
        if (bits == 16) {
            put_le16(data, static_cast<std::uint32_t>(value * 256) & 0xFFFFU);
        } else {
            const double level = value / 128.0;
            std::uint64_t pattern = 0;
            std::memcpy(&pattern, &level, sizeof pattern);
            put_le32(data, static_cast<std::uint32_t>(pattern));
            put_le32(data, static_cast<std::uint32_t>(pattern >> 32U));
        }
    }
    bytes chunks;
    put_chunk(chunks, "fmt ", fmt);
    put_chunk(chunks, "data", data);
    bytes file;
    put_text(file, "RIFF");
    put_le32(file, static_cast<std::uint32_t>(4 + chunks.size()));
    put_text(file, "WAVE");
    file.insert(file.end(), chunks.begin(), chunks.end());
    write_file(path, file);
}

// An 8-bit PCM WAV file of `samples` in each of `channels`, whose mix -b takes back exactly.
void write_many_channels(const fs::path &path, const bytes &samples, std::uint32_t channels) {
    bytes data;
    for (const std::uint8_t sample : samples) {
        data.insert(data.end(), channels, static_cast<std::uint8_t>(sample ^ 0x80U));
    }
    bytes chunks;
    put_chunk(chunks, "fmt ", pcm_fmt(channels, 8));
    put_chunk(chunks, "data", data);
    bytes file;
    put_text(file, "RIFF");
    put_le32(file, static_cast<std::uint32_t>(4 + chunks.size()));
    put_text(file, "WAVE");
    file.insert(file.end(), chunks.begin(), chunks.end());
    write_file(path, file);
}

bool holds(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// The classes of a card that follow "card" and its marks of the sound: what became of it.
std::string fate_of(const std::string &page, const std::string &name) {
    const std::string classes = attribute_of(card_of(page, name), "class");
    return classes.substr(classes.rfind(' ') + 1);
}

const std::string foreign_warning_end = " was not written by batchwav: it is left as it is, and "
                                        "no sheet was written; give --sheet=FILE to write it "
                                        "elsewhere\n";

class SheetKept : public ScratchDir {};
class SheetBank : public ScratchDir {};

// A page of someone's that comes after the run looked and found none is never replaced:
// strace makes the look find nothing (ENOENT) while the file is there, as a file put there
// just after the look would be. The page goes in place only where nothing is (renameat2's
// RENAME_NOREPLACE, or, where that is refused, a link, which a file there refuses too); the
// new page is removed, and the file named as one of another program's. The page is in a
// folder other than the outputs', whose calls take its whole path, as -P gives it: in the
// outputs' folder every call is made on the folder's descriptor, by the page's name alone.
struct sheet_race_case : labelled {
    std::vector<std::string> faults;
};

class SheetRace : public ScratchDir, public ::testing::WithParamInterface<sheet_race_case> {};

TEST_P(SheetRace, LeavesAFileThatCameAfterTheLook) {
    const std::string unusable = strace_unusable();
    if (!unusable.empty()) {
        GTEST_SKIP() << unusable;
    }
    write_table_samples(dir / "in");
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "pages");
    const bytes notes = {'<', 'p', '>', 'm', 'i', 'n', 'e', '<', '/', 'p', '>', '\n'};
    write_file(dir / "pages" / "sheet.html", notes);
    const std::string page = fs::canonical(dir / "pages").string() + "/sheet.html";
    std::vector<std::string> settings = {"-P", page, "-e", "inject=openat:error=ENOENT:when=1"};
    settings.insert(settings.end(), GetParam().faults.begin(), GetParam().faults.end());
    run_options options;
    options.command = under_strace(settings);

    const batchwav_result result =
        run_batchwav(dir, {"--sheet=" + page, "-o", "out", "in/"}, options);

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "batchwav: warning: " + page + foreign_warning_end);
    EXPECT_EQ(read_file(dir / "pages" / "sheet.html"), notes);
    EXPECT_EQ(files_ending_in(dir / "out", ".wav").size(), table_files);
    for (const fs::directory_entry &entry : fs::directory_iterator(dir / "pages")) {
        EXPECT_EQ(entry.path().filename().string().find(".batchwav-"), std::string::npos)
            << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Races, SheetRace,
    ::testing::Values(sheet_race_case{{"RenameRefuses"}, {}},
                      sheet_race_case{{"LinkRefuses"}, {"-e", "inject=renameat2:error=EINVAL"}}),
    case_name<sheet_race_case>);

} // namespace

// Kept as it is: an edit (batchwav's own form, newer than its sample file, every sample
// halved), a 16-bit file and a 64-bit float one of the user's with another sound, and a file
// -b does not read. Each card says what it is and what to do; those -b reads show that sound's
// figures and play it, but the float one, which browsers refuse, says so instead.
TEST_F(SheetKept, CardsPlayTheKeptFiles) {
    write_table_samples(dir);
    ASSERT_EQ(run_batchwav(dir, {"-q"}).exit_status, 0);
    const std::vector<std::string> &names = table_names();
    const bytes edit = halved(table_sample(1));
    write_wav8(dir / (names[1] + ".wav"), edit);
    make_earlier(dir / (names[1] + ".sap"));
    const bytes wide = halved(table_sample(2));
    write_wide_wav(dir / (names[2] + ".wav"), wide, 1, 16);
    make_earlier(dir / (names[2] + ".wav"));
    const bytes floats = halved(table_sample(3));
    write_wide_wav(dir / (names[3] + ".wav"), floats, 3, 64);
    make_earlier(dir / (names[3] + ".wav"));
    write_file(dir / (names[4] + ".wav"), bytes(100, 'x'));
    make_earlier(dir / (names[4] + ".wav"));

    const batchwav_result result = run_batchwav(dir, {"--sheet"});
    ASSERT_EQ(result.exit_status, 1) << result.err;
    const std::string page = text_of(dir / "sheet.html");

    struct kept_card {
        std::size_t index;
        const char *mark;
        const bytes *sound; // null: -b does not read it
        bool plays;
    };
    const kept_card kept[] = {{1, "edit-kept", &edit, true},
                              {2, "yours-kept", &wide, true},
                              {3, "yours-kept", &floats, false},
                              {4, "yours-kept", nullptr, false}};
    for (const kept_card &k : kept) {
        const std::string &name = names[k.index];
        const std::string card = card_of(page, name);
        SCOPED_TRACE(card);
        EXPECT_EQ(attribute_of(card, "class"), std::string("card ") + k.mark);
        const bool edit_card = std::strcmp(k.mark, "edit-kept") == 0;
        EXPECT_TRUE(holds(card, edit_card ? ">edit kept</" : ">yours, kept</"));
        EXPECT_EQ(attribute_of(card, "src"), k.plays ? name + ".wav" : "");
        EXPECT_EQ(holds(card, "<p class=\"unplayable\">Browsers do not play this WAV file's "
                              "64-bit float samples; batchwav reads them.</p>"),
                  k.index == 3);
        const std::string what =
            edit_card ? " was changed after " + name + ".sap was (an edit?), and is left as it is"
                      : " is in another form than batchwav writes, with another sound than " +
                            name + ".sap's, and is left as it is";
        const std::string todo =
            k.sound != nullptr ? ". <code>batchwav -b</code> takes it back into its sample file;"
                               : ". <code>batchwav -b</code> does not read it as a WAV file;";
        EXPECT_TRUE(holds(card, "<p class=\"kept\">" + name + ".wav" + what + todo +
                                    " <code>-f</code> replaces it with the sample file's "
                                    "sound.</p>"));
        if (k.sound != nullptr) {
            EXPECT_EQ(attribute_of(card, "data-samples"), std::to_string(k.sound->size()));
            EXPECT_EQ(attribute_of(card, "data-peak"), std::to_string(peak_of(*k.sound)));
            EXPECT_TRUE(holds(card, "<path d=\"M0 "));
        } else {
            EXPECT_EQ(attribute_of(card, "data-samples"), "");
            EXPECT_FALSE(holds(card, "<path"));
            EXPECT_FALSE(holds(card, "<dl>"));
        }
    }
    EXPECT_TRUE(holds(page, "<a class=\"count\" href=\"#" + names[1] +
                                "\" data-mark=\"edit-kept\">1 kept as edits</a>, <a "
                                "class=\"count\" href=\"#" +
                                names[2] +
                                "\" data-mark=\"yours-kept\">3 kept as yours</a>, 0 failed, 0 "
                                "not converted.</p>"));
    // The files are left as they were: the sheet only read them.
    EXPECT_EQ(read_file(dir / (names[4] + ".wav")), bytes(100, 'x'));
}

// The way back's sheet, beside the WAV files it plays (not in -o's folder): a sample file
// replaced (its WAV file edited, -f), one made new (none was there) and the rest unchanged, each
// card marked so and counted; then without -f, a sample file that holds something else is
// refused, marked so and not as failed. A 64-bit float WAV file and one of 33 channels, which
// Chromium refuses, are said to be so in place of a player; one of 32 channels plays.
TEST_F(SheetBank, MarksWhatBecameOfEachSampleFile) {
    write_table_samples(dir / "bank");
    fs::create_directories(dir / "wav");
    ASSERT_EQ(run_batchwav(dir / "wav", {"-q", "-i", "../bank"}).exit_status, 0);
    const std::vector<std::string> &names = table_names();
    write_wav8(dir / "wav" / (names[1] + ".wav"), halved(table_sample(1)));
    fs::remove(dir / "bank" / (names[2] + ".sap"));
    write_wide_wav(dir / "wav" / (names[3] + ".wav"), table_sample(3), 3, 64);
    write_many_channels(dir / "wav" / (names[5] + ".wav"), table_sample(5), 33);
    write_many_channels(dir / "wav" / (names[6] + ".wav"), table_sample(6), 32);

    const batchwav_result result =
        run_batchwav(dir, {"-b", "-f", "--sheet", "-i", "wav", "-o", "bank"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_FALSE(fs::exists(dir / "bank" / "sheet.html"));
    std::string page = text_of(dir / "wav" / "sheet.html");
    EXPECT_EQ(fate_of(page, names[1]), "replaced");
    EXPECT_EQ(fate_of(page, names[2]), "new");
    for (std::size_t i = 3; i < names.size(); ++i) {
        EXPECT_EQ(fate_of(page, names[i]), "unchanged") << names[i];
    }
    EXPECT_TRUE(holds(card_of(page, names[1]), ">replaced</"));
    EXPECT_EQ(attribute_of(card_of(page, names[1]), "src"), names[1] + ".wav");
    const std::string floats = card_of(page, names[3]);
    EXPECT_EQ(attribute_of(floats, "src"), "");
    EXPECT_TRUE(holds(floats, "<p class=\"unplayable\">"));
    EXPECT_EQ(attribute_of(floats, "data-samples"), std::to_string(table_sample(3).size()));
    EXPECT_TRUE(holds(card_of(page, names[5]),
                      "<p class=\"unplayable\">Chromium does not play a WAV file of more than 32 "
                      "channels; batchwav reads it.</p>"));
    EXPECT_EQ(attribute_of(card_of(page, names[5]), "src"), "");
    EXPECT_EQ(attribute_of(card_of(page, names[6]), "src"), names[6] + ".wav");
    EXPECT_TRUE(holds(page, "; <a class=\"count\" href=\"#" + names[1] +
                                "\" data-mark=\"replaced\">1 replaced</a>, <a class=\"count\" "
                                "href=\"#" +
                                names[2] +
                                "\" data-mark=\"new\">1 new</a>, <a class=\"count\" "
                                "href=\"#" +
                                names[0] + "\" data-mark=\"unchanged\">" +
                                std::to_string(table_files - 2) +
                                " unchanged</a>, 0 refused, 0 failed, 0 not converted.</p>"));

    write_wav8(dir / "wav" / (names[4] + ".wav"), halved(table_sample(4)));
    const batchwav_result refused =
        run_batchwav(dir, {"-b", "-k", "--sheet", "-i", "wav", "-o", "bank"});
    EXPECT_EQ(refused.exit_status, 1);
    page = text_of(dir / "wav" / "sheet.html");
    const std::string card = card_of(page, names[4]);
    EXPECT_EQ(attribute_of(card, "class"), "card refused");
    EXPECT_TRUE(holds(card, "<p class=\"reason\">"));
    EXPECT_TRUE(holds(page, " unchanged</a>, <a class=\"count\" href=\"#" + names[4] +
                                "\" data-mark=\"refused\">1 refused</a>, 0 failed, 0 not "
                                "converted.</p>"));
}

// --sheet=FILE writes the page there in either direction, its URLs and paths relative to it;
// one of the user's own there is named, with the way round it. The value is only ever joined:
// the argument after --sheet is the prefix.
TEST_F(SheetBank, GoesWhereItsFileSays) {
    write_table_samples(dir / "in");
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "pages");
    fs::create_directories(dir / "back");
    const std::string sep = hint_separator();
    ASSERT_EQ(
        run_batchwav(dir, {"-q", "--sheet=pages/forwards.html", "-o", "out", "in/"}).exit_status,
        0);
    EXPECT_FALSE(fs::exists(dir / "out" / "sheet.html"));
    std::string card = card_of(text_of(dir / "pages" / "forwards.html"), "V00s02");
    EXPECT_EQ(attribute_of(card, "src"), "../out/V00s02.wav");
    EXPECT_TRUE(holds(card, "from .." + sep + "in" + sep + "V00s02.sap</p>")) << card;

    ASSERT_EQ(
        run_batchwav(dir, {"-b", "--sheet=pages/back.html", "-i", "out", "-o", "back"}).exit_status,
        0);
    EXPECT_FALSE(fs::exists(dir / "out" / "sheet.html"));
    card = card_of(text_of(dir / "pages" / "back.html"), "V00s02");
    EXPECT_EQ(attribute_of(card, "src"), "../out/V00s02.wav");
    EXPECT_TRUE(holds(card, "from .." + sep + "out" + sep + "V00s02.wav</p>")) << card;

    const bytes mine = {'<', 'p', '>', 'm', 'i', 'n', 'e', '<', '/', 'p', '>', '\n'};
    write_file(dir / "pages" / "mine.html", mine);
    const batchwav_result left = run_batchwav(dir, {"--sheet=pages/mine.html", "-o", "out", "in/"});
    EXPECT_EQ(left.exit_status, 0);
    // Named as it was given.
    EXPECT_EQ(left.err, "batchwav: warning: pages/mine.html" + foreign_warning_end);
    EXPECT_EQ(read_file(dir / "pages" / "mine.html"), mine);

    const batchwav_result apart = run_batchwav(dir / "out", {"--sheet", "../in/"});
    EXPECT_EQ(apart.exit_status, 0) << apart.err;
    EXPECT_EQ(attribute_of(card_of(text_of(dir / "out" / "sheet.html"), "V00s02"), "src"),
              "V00s02.wav");
    const batchwav_result empty = run_batchwav(dir, {"--sheet=", "in/"});
    EXPECT_EQ(empty.exit_status, 2);
    EXPECT_EQ(empty.err, "batchwav: option '--sheet' requires a file, not an empty argument\n"
                         "Try 'batchwav --help' for more.\n");
}

// -b -n writes the sheet and nothing else, and says so: a sample file that would be replaced
// (with -f) or refused (without) is drawn as the bank holds it now, above the new sound, each
// on the page's one scale of length, the new sound whole though it differs from its first block;
// one that would be unchanged only once.
TEST_F(SheetBank, DryRunDrawsWhatWouldChange) {
    write_table_samples(dir / "bank");
    fs::create_directories(dir / "wav");
    ASSERT_EQ(run_batchwav(dir / "wav", {"-q", "-i", "../bank"}).exit_status, 0);
    const std::vector<std::string> &names = table_names();
    const std::string &changed = names[1];
    // Longer than the copy's block of 1 MiB, so that the comparison ends before the sound does.
    bytes longer = halved(table_sample(1));
    while (longer.size() < 1200000) {
        longer.insert(longer.end(), longer.begin(), longer.end());
    }
    write_wav8(dir / "wav" / (changed + ".wav"), longer);
    const bytes present = read_file(dir / "bank" / (changed + ".sap"));
    const std::vector<std::string> bank_before = files_ending_in(dir / "bank", "");

    for (const bool force : {false, true}) {
        std::vector<std::string> args = {"-b", "-n", "--sheet", "-i", "wav", "-o", "bank"};
        if (force) {
            args.push_back("-f");
        }
        const batchwav_result result = run_batchwav(dir, args);
        SCOPED_TRACE(force ? "with -f" : "without -f");
        EXPECT_EQ(result.exit_status, force ? 0 : 1);
        const std::string said = "batchwav: the dry run wrote nothing but the sheet, wav" +
                                 hint_separator() + "sheet.html\n";
        EXPECT_EQ(result.err.substr(result.err.size() - std::min(result.err.size(), said.size())),
                  said);
        EXPECT_EQ(files_ending_in(dir / "bank", ""), bank_before);
        EXPECT_EQ(read_file(dir / "bank" / (changed + ".sap")), present);
        const std::string page = text_of(dir / "wav" / "sheet.html");
        const std::string card = card_of(page, changed);
        EXPECT_EQ(fate_of(page, changed), force ? "replaced" : "refused");
        const std::size_t now = card.find("<div class=\"now\"><p>now: ");
        ASSERT_NE(now, std::string::npos) << card;
        const std::string now_svg = card.substr(card.find("<svg class=\"wave-now\""));
        const std::string new_svg = card.substr(card.find("<svg class=\"wave\""));
        EXPECT_LT(std::stoi(attribute_of(now_svg, "width")),
                  std::stoi(attribute_of(new_svg, "width")));
        EXPECT_LT(card.find("wave-now"), card.find("<svg class=\"wave\""));
        EXPECT_EQ(attribute_of(card, "data-samples"), std::to_string(longer.size()));
        EXPECT_EQ(attribute_of(card, "src"), changed + ".wav");
        EXPECT_EQ(count_of(page, "<div class=\"now\">"), 1U);
        EXPECT_TRUE(holds(page, std::to_string(table_files - (force ? 0 : 1)) + " of " +
                                    std::to_string(table_files) +
                                    " sample files would be written (a dry run: none was), "));
    }
}
