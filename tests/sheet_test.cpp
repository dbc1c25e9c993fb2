// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// --sheet: sheet.html beside the outputs, through the built converter. Its cards are read back
// from the page's text: their order and groups, what became of each entry, the figures of
// sounds whose every figure is worked out here by hand, the URLs of the WAV files they play and
// the names they show. The page in a browser is checked by scripts/test's browser stage.

#include "expected_text.h"
#include "sheet_support.h"
#include "test_support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The width a card's waveform is drawn at, in pixels.
int wave_width_of(const std::string &card) {
    return std::stoi(attribute_of(card.substr(card.find("<svg")), "width"));
}

std::string path_of(const std::string &card) {
    return attribute_of(card.substr(card.find("<path")), "d");
}

// A figure as the card shows it: <dt>name</dt><dd>value</dd>.
std::string figure(const std::string &name, const std::string &value) {
    return "<dt>" + name + "</dt><dd>" + value + "</dd>";
}

std::string repeated(const std::string &text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) {
        all += text;
    }
    return all;
}

// The outline of a waveform of 200 columns whose every bar spans rows top to bottom.
std::string level_outline(int top, int bottom) {
    return "M0 " + std::to_string(top) + repeated("h1", 200) + "V" + std::to_string(bottom) +
           repeated("h-1", 200) + "z";
}

bytes signed_samples(const std::vector<int> &values) {
    bytes samples;
    for (const int value : values) {
        samples.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
    return samples;
}

// `count` samples that alternate between `high` and `low` every `run` samples.
std::vector<int> square(std::size_t count, int high, int low, std::size_t run) {
    std::vector<int> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = (i / run) % 2 == 0 ? high : low;
    }
    return values;
}

std::vector<int> joined(std::vector<int> first, const std::vector<int> &then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

const std::string foreign_warning_end = " was not written by batchwav: it is left as it is, and "
                                        "no sheet was written; give --sheet=FILE to write it "
                                        "elsewhere\n";

class Sheet : public ScratchDir {};

} // namespace

// Every entry of the table gets a card, in the table's order, under its group's heading; each
// plays its WAV file, written beside the page, but the empty one, which has nothing to play. The
// report is the same byte for byte as without --sheet.
TEST_F(Sheet, ForwardsHasACardForEachEntry) {
    write_table_samples(dir / "in");
    const batchwav_result plain = run_batchwav(dir, {"in/"});
    for (const std::string &wav : files_ending_in(dir, ".wav")) {
        fs::remove(dir / wav);
    }
    const batchwav_result result = run_batchwav(dir, {"--sheet", "in/"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, plain.out);
    const std::string page = text_of(dir / "sheet.html");
    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0U);
    EXPECT_NE(page.find("<meta name=\"generator\" content=\"batchwav " BATCHWAV_VERSION "\">"),
              std::string::npos);
    EXPECT_EQ(card_names(page), table_names());
    std::set<std::string> groups;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        const std::string card = card_of(page, name);
        EXPECT_EQ(attribute_of(card, "data-samples"), std::to_string(table_sample(i).size()))
            << name;
        EXPECT_EQ(attribute_of(card, "src"), i == 0 ? "" : name + ".wav") << name;
        EXPECT_NE(card.find("<p class=\"from\">from in" + hint_separator() + name + ".sap</p>"),
                  std::string::npos)
            << card;
        groups.insert(name.substr(0, 3));
    }
    for (const std::string &group : groups) {
        EXPECT_EQ(count_of(page, "<h2 id=\"group-" + group + "\">" + group + "</h2>"), 1U) << group;
    }
    EXPECT_EQ(count_of(page, "<section "), groups.size());
    EXPECT_EQ(count_of(page, "<svg class=\"wave\""), table_files);
    EXPECT_EQ(count_of(page, "<audio controls preload=\"none\" src=\""), table_files - 1);
    const std::string whole = std::to_string(table_files);
    EXPECT_NE(page.find("<p class=\"summary\">" + whole + " of " + whole + " WAV files written, "),
              std::string::npos);
    EXPECT_NE(page.find(" in all: <a class=\"count\" href=\"#V00s03\" data-mark=\"clipped\">125 "
                        "clipped</a>, <a class=\"count\" href=\"#V00s02\" data-mark=\"loud\">6 "
                        "loud</a>, 0 silent, <a class=\"count\" href=\"#V00s01\" "
                        "data-mark=\"empty\">1 empty</a>; 0 failed, 0 not converted.</p>"),
              std::string::npos);
    EXPECT_EQ(files_ending_in(dir, ".wav").size(), table_files);
    EXPECT_EQ(files_ending_in(dir, ".html"), std::vector<std::string>{"sheet.html"});
}

// The way back draws the sample files made, and plays the WAV files they came from, beside
// which the page is written, each card marked new: no sample file was there.
TEST_F(Sheet, BackDrawsTheSampleFilesAndPlaysTheirWavFiles) {
    write_table_samples(dir / "in");
    fs::create_directories(dir / "wav");
    fs::create_directories(dir / "back");
    ASSERT_EQ(run_batchwav(dir / "wav", {"../in/"}).exit_status, 0);
    const batchwav_result result = run_batchwav(dir, {"-b", "--sheet", "-i", "wav", "-o", "back"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, bank_written_line(table_size, 0, 0));
    EXPECT_FALSE(fs::exists(dir / "sheet.html"));
    EXPECT_FALSE(fs::exists(dir / "back" / "sheet.html"));
    const std::string page = text_of(dir / "wav" / "sheet.html");
    EXPECT_EQ(card_names(page), table_names());
    for (std::size_t i = 1; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        const std::string card = card_of(page, name);
        const std::string classes = attribute_of(card, "class");
        EXPECT_EQ(classes.substr(classes.size() - 4), " new") << name;
        EXPECT_EQ(attribute_of(card, "data-samples"), std::to_string(table_sample(i).size()));
        EXPECT_EQ(attribute_of(card, "src"), name + ".wav");
        EXPECT_NE(card.find("from " + name + ".wav</p>"), std::string::npos) << card;
    }
    const std::string whole = std::to_string(table_files);
    EXPECT_NE(page.find("<p class=\"summary\">" + whole + " of " + whole + " sample files made, "),
              std::string::npos);
    EXPECT_NE(page.find("; 0 replaced, <a class=\"count\" href=\"#V00s01\" data-mark=\"new\">" +
                        whole + " new</a>, 0 unchanged, 0 refused, 0 failed, 0 not converted."),
              std::string::npos);
}

// A batch that stops shows the entry that failed, with its reason, and those never reached;
// with -k only the failed one differs.
TEST_F(Sheet, ShowsFailedAndNotReachedEntries) {
    write_table_samples(dir / "in");
    fs::remove(dir / "in" / "V00s03.sap");
    const std::string reason = "in/V00s03.sap: " + reason_for(ENOENT);
    for (const bool keep_going : {false, true}) {
        SCOPED_TRACE(keep_going ? "-k" : "without -k");
        std::vector<std::string> args = {"--sheet", "in/"};
        if (keep_going) {
            args.insert(args.begin(), "-k");
        }
        const batchwav_result result = run_batchwav(dir, args);
        EXPECT_EQ(result.exit_status, 1);
        const std::string page = text_of(dir / "sheet.html");
        EXPECT_EQ(card_names(page), table_names());
        const std::string failed = card_of(page, "V00s03");
        EXPECT_EQ(attribute_of(failed, "class"), "card failed");
        EXPECT_NE(failed.find("<span class=\"mark failed\">failed</span>"), std::string::npos);
        EXPECT_NE(failed.find("<p class=\"reason\">" + reason + "</p>"), std::string::npos)
            << failed;
        EXPECT_EQ(attribute_of(failed, "src"), "");
        EXPECT_EQ(attribute_of(card_of(page, "V00s02"), "class"), "card loud");
        const std::string later = card_of(page, "V94s03");
        EXPECT_EQ(attribute_of(later, "class").find("not-reached") != std::string::npos,
                  !keep_going);
        EXPECT_EQ(attribute_of(later, "src"), keep_going ? "V94s03.wav" : "");
        // Each card never reached leads to the next, the last to the first.
        EXPECT_EQ(count_of(page, "<a class=\"mark not-reached\" href=\"#"),
                  keep_going ? 0U : table_files - 3);
        if (!keep_going) {
            EXPECT_NE(card_of(page, "V00s04")
                          .find("<h3>V00s04 <a class=\"mark not-reached\" href=\"#V00s06\" "
                                "title=\"the next card marked not converted\">not "
                                "converted</a></h3>"),
                      std::string::npos)
                << card_of(page, "V00s04");
            EXPECT_NE(later.find("href=\"#V00s04\""), std::string::npos) << later;
        }
        const std::string failed_count =
            "; <a class=\"count\" href=\"#V00s03\" data-mark=\"failed\">1 failed</a>, ";
        EXPECT_NE(page.find(keep_going
                                ? failed_count + "0 not converted."
                                : failed_count +
                                      "<a class=\"count\" href=\"#V00s04\" "
                                      "data-mark=\"not-reached\">" +
                                      std::to_string(table_files - 3) + " not converted</a>."),
                  std::string::npos);
    }
}

namespace {

// The classes of a card that say what became of its output, in their order.
std::string fate_classes(const std::string &card) {
    std::string fates;
    std::istringstream classes(attribute_of(card, "class"));
    for (std::string each; classes >> each;) {
        if (each == "replaced" || each == "new" || each == "unchanged" || each == "edit-kept" ||
            each == "yours-kept") {
            fates += (fates.empty() ? "" : " ") + each;
        }
    }
    return fates;
}

} // namespace

// A dry run forwards writes the sheet and nothing else, and says so: a WAV file that would be
// replaced, or is kept as an edit, is drawn as it is now above the sound the run would write,
// on the page's one scale of length, and plays; one that would be made new has no file to play.
TEST_F(Sheet, DryRunDrawsWhatWouldChange) {
    write_table_samples(dir / "in");
    ASSERT_EQ(run_batchwav(dir, {"-q", "in/"}).exit_status, 0);
    const std::vector<std::string> &names = table_names();
    const std::string &replaced = names[1];
    const std::string &made = names[2];
    const std::string &kept = names[3];
    bytes longer = table_sample(1);
    while (longer.size() < 5000) {
        longer.insert(longer.end(), longer.begin(), longer.end());
    }
    write_file(dir / "in" / (replaced + ".sap"), longer);
    make_earlier(dir / (replaced + ".wav"));
    fs::remove(dir / (made + ".wav"));
    bytes edit = read_file(dir / (kept + ".wav"));
    edit.back() ^= 1U;
    write_file(dir / (kept + ".wav"), edit);
    make_earlier(dir / "in" / (kept + ".sap"));
    std::vector<bytes> before;
    for (const std::string &name : files_ending_in(dir, ".wav")) {
        before.push_back(read_file(dir / name));
    }

    const batchwav_result plain = run_batchwav(dir, {"-n", "in/"});
    const batchwav_result result = run_batchwav(dir, {"-n", "--sheet", "in/"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, plain.out);
    EXPECT_EQ(result.err, plain.err + "batchwav: the dry run wrote nothing but the sheet, "
                                      "sheet.html\n");
    std::vector<bytes> after;
    for (const std::string &name : files_ending_in(dir, ".wav")) {
        after.push_back(read_file(dir / name));
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(files_ending_in(dir, ".html"), std::vector<std::string>{"sheet.html"});
    const std::string page = text_of(dir / "sheet.html");
    for (const std::string &name : {replaced, kept}) {
        SCOPED_TRACE(name);
        const std::string card = card_of(page, name);
        ASSERT_NE(card.find("<div class=\"now\"><p>now: "), std::string::npos) << card;
        EXPECT_LT(card.find("<svg class=\"wave-now played\""), card.find("<svg class=\"wave\""));
        EXPECT_EQ(attribute_of(card, "src"), name + ".wav");
    }
    const std::string changed = card_of(page, replaced);
    EXPECT_EQ(fate_classes(changed), "replaced");
    EXPECT_EQ(attribute_of(changed, "data-samples"), std::to_string(longer.size()));
    // It plays the file there now, whose length its audio element gives.
    EXPECT_EQ(attribute_of(changed.substr(changed.find("<audio")), "data-samples"),
              std::to_string(table_sample(1).size()));
    EXPECT_LT(std::stoi(attribute_of(changed.substr(changed.find("wave-now")), "width")),
              wave_width_of(changed.substr(changed.find("<svg class=\"wave\""))));
    EXPECT_EQ(fate_classes(card_of(page, kept)), "edit-kept");
    const std::string fresh = card_of(page, made);
    EXPECT_EQ(fate_classes(fresh), "new");
    EXPECT_EQ(count_of(fresh, "<audio"), 0U);
    EXPECT_NE(fresh.find("<p class=\"unheard\">No WAV file yet"), std::string::npos);
    EXPECT_EQ(count_of(page, "<div class=\"now\">"), 2U);
    EXPECT_EQ(count_of(page, "<audio"), table_files - 2);
    const std::string summary = std::to_string(table_files - 1) + " of " +
                                std::to_string(table_files) +
                                " WAV files would be written (a dry run: none was), ";
    EXPECT_NE(page.find(summary), std::string::npos);
    for (const std::string &count : std::vector<std::string>{
             "data-mark=\"replaced\">1 replaced</a>", "data-mark=\"new\">1 new</a>",
             "data-mark=\"edit-kept\">1 kept as edits</a>",
             "data-mark=\"unchanged\">" + std::to_string(table_files - 3) + " unchanged</a>"}) {
        EXPECT_NE(page.find(count), std::string::npos) << count;
    }
}

TEST_F(Sheet, WithListIsAUsageError) {
    const batchwav_result result = run_batchwav(dir, {"-l", "--sheet"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "batchwav: -l (--list) and --sheet cannot be given together\n"
                          "Try 'batchwav --help' for more.\n");
}

// A sheet.html that this program did not write is left as it is, and the run says so; one that
// it wrote is replaced.
TEST_F(Sheet, LeavesASheetOfAnotherProgram) {
    write_table_samples(dir / "in");
    fs::create_directories(dir / "out");
    const bytes notes = {'<', 'p', '>', 'm', 'i', 'n', 'e', '<', '/', 'p', '>', '\n'};
    write_file(dir / "out" / "sheet.html", notes);
    const batchwav_result result = run_batchwav(dir, {"--sheet", "-o", "out", "in/"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err,
              "batchwav: warning: out" + hint_separator() + "sheet.html" + foreign_warning_end);
    EXPECT_EQ(read_file(dir / "out" / "sheet.html"), notes);
    EXPECT_EQ(files_ending_in(dir / "out", ".wav").size(), table_files);

    fs::create_directories(dir / "sheet.html");
    const batchwav_result directory = run_batchwav(dir, {"--sheet", "in/"});
    EXPECT_EQ(directory.exit_status, 0);
    EXPECT_EQ(directory.err, "batchwav: warning: sheet.html" + foreign_warning_end);
    EXPECT_TRUE(fs::is_directory(dir / "sheet.html"));

    fs::create_directories(dir / "again");
    ASSERT_EQ(run_batchwav(dir / "again", {"--sheet", "../in/"}).exit_status, 0);
    write_file(dir / "in" / "V94s03.sap", bytes(2205, 0));
    const batchwav_result replaced = run_batchwav(dir / "again", {"--sheet", "../in/"});
    EXPECT_EQ(replaced.exit_status, 0);
    wav_fates fates;
    fates.replaced = {"V94s03"};
    fates.unchanged = table_size - 1;
    EXPECT_EQ(replaced.err, wav_files_summary(fates));
    EXPECT_EQ(
        attribute_of(card_of(text_of(dir / "again" / "sheet.html"), "V94s03"), "data-samples"),
        "2205");
    EXPECT_EQ(files_ending_in(dir / "again", ".html"), std::vector<std::string>{"sheet.html"});
}

// A sheet that cannot be written (here beyond the file-size limit, which the WAV files are
// not) fails the run, its new file is removed, and the page it would have replaced stays whole.
TEST_F(Sheet, ThatCannotBeWrittenFailsTheRun) {
    SKIP_ON_WINDOWS("no file-size limit to set");
    write_table_samples(dir / "in");
    ASSERT_EQ(run_batchwav(dir, {"--sheet", "in/"}).exit_status, 0);
    const bytes before = read_file(dir / "sheet.html");
    run_options limited;
    limited.file_size_limit = 64 * 1024;
    const batchwav_result result = run_batchwav(dir, {"--sheet", "in/"}, limited);
    EXPECT_EQ(result.exit_status, 1);
    const std::string failed = "batchwav: sheet.html: " + reason_for(EFBIG) +
                               "; no sheet was written\nbatchwav: sheet.html.batchwav-";
    EXPECT_EQ(result.err.substr(0, failed.size()), failed) << result.err;
    const std::string removed = ": removed, it was incomplete\n";
    ASSERT_GE(result.err.size(), removed.size());
    EXPECT_EQ(result.err.substr(result.err.size() - removed.size()), removed) << result.err;
    EXPECT_EQ(count_of(result.err, "\n"), 2U) << result.err;
    EXPECT_EQ(read_file(dir / "sheet.html"), before);
    EXPECT_EQ(files_ending_in(dir, ".html"), std::vector<std::string>{"sheet.html"});
    for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
        EXPECT_EQ(entry.path().filename().string().find(".batchwav-"), std::string::npos);
    }
}

// The page is made under a name of its own beside sheet.html, never one that a run killed
// before it could remove its page left: as process 1 of a PID namespace (a container, or Wine,
// whose process numbers are small and come again), the number alone would meet the leftover of
// an earlier process 1 every time.
TEST_F(Sheet, IsWrittenPastALeftoverOfAKilledRun) {
    SKIP_UNLESS_LINUX("PID namespaces (unshare --pid)");
    const std::vector<std::string> process_one = as_process_one();
    if (process_one.empty()) {
        GTEST_SKIP() << "no PID namespace of its own here (unshare --pid, or with --user)";
    }
    write_table_samples(dir / "in");
    const bytes leftover = {'l', 'e', 'f', 't'};
    write_file(dir / "sheet.html.batchwav-1", leftover);
    run_options options;
    options.command = process_one;
    const std::vector<std::string> converter = converter_command();
    options.command.insert(options.command.end(), converter.begin(), converter.end());
    const batchwav_result result = run_batchwav(dir, {"--sheet", "in/"}, options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(text_of(dir / "sheet.html").find("<meta name=\"generator\" content=\"batchwav "),
              std::string::npos);
    EXPECT_EQ(read_file(dir / "sheet.html.batchwav-1"), leftover);
}

// Names and paths as HTML text: the five characters HTML gives meaning escaped, a control
// character and a byte that is not UTF-8 shown as U+FFFD.
TEST_F(Sheet, EscapesNamesAndPaths) {
    SKIP_ON_WINDOWS("no Windows name holds < > \" or a control character");
    const std::string folder = "in <&\"'>\n\xff";
    write_table_samples(dir / folder);
    const batchwav_result result = run_batchwav(dir, {"-k", "--sheet", "-i", folder});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const std::string page = text_of(dir / "sheet.html");
    const std::string shown = "in &lt;&amp;&quot;&#39;&gt;\xEF\xBF\xBD\xEF\xBF\xBD/";
    EXPECT_NE(card_of(page, "V00s02").find("<p class=\"from\">from " + shown + "V00s02.sap</p>"),
              std::string::npos)
        << card_of(page, "V00s02");
    EXPECT_EQ(page.find(folder), std::string::npos);
}

namespace {

// The samples of the first entries, whose figures are worked out by hand.
void write_known_sounds(const fs::path &in) {
    write_table_samples(in);
    // A full-scale square wave of 1 s, at -128 and 127 by turns every 50 samples.
    write_file(in / "V00s01.sap", signed_samples(square(22050, 127, -128, 50)));
    // Half a second of silence.
    write_file(in / "V00s02.sap", bytes(11025, 0));
    // 20 ms of silence, 100 ms of a square wave at half scale, then 40 ms of samples of size
    // 2, which are silence too.
    write_file(in / "V00s03.sap",
               signed_samples(joined(joined(std::vector<int>(441, 0), square(2205, 64, -64, 1)),
                                     square(882, 2, -2, 1))));
    write_file(in / "V00s04.sap", {});
    // Loud, unclipped: a step from full scale each way.
    write_file(in / "V00s07.sap", signed_samples({0, 126, -127, 5}));
    // Fewer samples than columns: one column a sample.
    write_file(in / "V00s06.sap", signed_samples({1, 100, -100, 3, -3}));
    // Twelve samples, fewer than a step of the figures' sixteen, one of them clipped; their
    // outline climbs and falls by exactly 100 and 10.
    write_file(in / "V00s08.sap", signed_samples({0, 100, 90, 127, 27, 0, 0, 0, 0, 0, 0, -100}));
    // Two samples a column, 1 and -1: bars three units high, drawn four.
    write_file(in / "V01s01.sap", signed_samples(square(400, 1, -1, 1)));
}

struct figure_case : labelled {
    const char *name;
    const char *marks;    // the card's classes after "card"
    const char *length;   // as the length figure reads
    const char *peak;     // in dBFS
    const char *rms;      // in dBFS
    const char *clipped;  // samples
    const char *silence;  // at start and end
    const char *view_box; // of its waveform
    std::string outline;  // of its waveform; "" for none
    std::string clips;    // the red bars over its clipped columns; "" for none
};

// The second path of a card, the clipped columns'; "" when there is none.
std::string clips_of(const std::string &card) {
    const std::size_t first = card.find("<path");
    const std::size_t second = first == std::string::npos ? first : card.find("<path", first + 1);
    return second == std::string::npos ? "" : attribute_of(card.substr(second), "d");
}

class SheetFigures : public ScratchDir, public ::testing::WithParamInterface<figure_case> {};

} // namespace

TEST_P(SheetFigures, AreThoseOfTheSound) {
    const figure_case &c = GetParam();
    write_known_sounds(dir / "in");
    const batchwav_result result = run_batchwav(dir, {"--sheet", "in/"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const std::string card = card_of(text_of(dir / "sheet.html"), c.name);
    EXPECT_EQ(attribute_of(card, "class"), std::string("card") + c.marks);
    const std::string figures = figure("length", c.length) + "\n" + figure("peak", c.peak) + "\n" +
                                figure("RMS", c.rms) + "\n" + figure("clipped", c.clipped) + "\n" +
                                figure("silence", c.silence);
    EXPECT_NE(card.find(figures), std::string::npos) << card;
    EXPECT_EQ(attribute_of(card, "viewBox"), c.view_box);
    EXPECT_EQ(card.find("<path") != std::string::npos ? path_of(card) : "", c.outline);
    EXPECT_EQ(clips_of(card), c.clips);
    // The card's marks say what its classes say, each a mark of its own.
    for (const std::string mark : {"clipped", "loud", "silent", "empty"}) {
        EXPECT_EQ(card.find("class=\"mark " + mark + "\"") != std::string::npos,
                  (std::string(c.marks) + " ").find(" " + mark + " ") != std::string::npos)
            << mark;
    }
}

INSTANTIATE_TEST_SUITE_P(
    KnownSounds, SheetFigures,
    ::testing::Values(
        // RMS: the square root of (127 * 127 + 128 * 128) / 2, of 128, is -0.03 dB.
        figure_case{{"FullScaleSquare"},
                    "V00s01",
                    " clipped",
                    "22050 samples, 1.000 s",
                    "0.0 dBFS",
                    "0.0 dBFS",
                    "22050 samples",
                    "0 ms at start, 0 ms at end",
                    "0 0 200 256",
                    level_outline(0, 256),
                    "M0 0h200v12h-200zM0 244h200v12h-200z"},
        // Silence is a flat line, a pixel (four units) high, across the middle.
        figure_case{{"Silence"},
                    "V00s02",
                    " silent",
                    "11025 samples, 0.500 s",
                    "-inf dBFS",
                    "-inf dBFS",
                    "0 samples",
                    "silent throughout",
                    "0 0 200 256",
                    level_outline(125, 129),
                    ""},
        // Peak 64 of 128: -6.02 dB. RMS: the square root of (2205 * 64 * 64 + 882 * 2 * 2) /
        // 3528, of 128: -8.06 dB.
        figure_case{{"SilenceAroundASquare"},
                    "V00s03",
                    "",
                    "3528 samples, 0.160 s",
                    "-6.0 dBFS",
                    "-8.1 dBFS",
                    "0 samples",
                    "20 ms at start, 40 ms at end",
                    "0 0 200 256",
                    "M0 125" + repeated("h1", 25) + "v-62" + repeated("h1", 125) + "v62" +
                        repeated("h1", 50) + "V130" + repeated("h-1", 50) + "v62" +
                        repeated("h-1", 125) + "v-63" + repeated("h-1", 25) + "z",
                    ""},
        figure_case{{"Empty"},
                    "V00s04",
                    " empty",
                    "0 samples, 0.000 s",
                    "-inf dBFS",
                    "-inf dBFS",
                    "0 samples",
                    "0 ms at start, 0 ms at end",
                    "0 0 1 256",
                    "",
                    ""},
        // Peak 127: -0.07 dB; RMS: the square root of (126 * 126 + 127 * 127 + 5 * 5) / 4, of
        // 128: -3.11 dB. Not one sample at -128 or 127, so loud and not clipped.
        figure_case{{"LoudUnclipped"},
                    "V00s07",
                    " loud",
                    "4 samples, 0.000 s",
                    "-0.1 dBFS",
                    "-3.1 dBFS",
                    "0 samples",
                    "0 ms at start, 0 ms at end",
                    "0 0 4 256",
                    "M0 125h1v-125h1v252h1v-132h1V124h-1v132h-1v-252h-1v125h-1z",
                    ""},
        // Peak 100: -2.14 dB; RMS: the square root of 20019 / 5, of 128: -6.1 dB. The samples
        // of 1 and 3 are a pixel high, around their rows.
        figure_case{{"FewerSamplesThanColumns"},
                    "V00s06",
                    "",
                    "5 samples, 0.000 s",
                    "-2.1 dBFS",
                    "-6.1 dBFS",
                    "0 samples",
                    "0 ms at start, 0 ms at end",
                    "0 0 5 256",
                    "M0 124h1v-99h1v200h1v-103h1v6h1V132h-1v-6h-1v103h-1v-200h-1v99h-1z",
                    ""},
        // One sample at 127 is clipped, its column marked along the top edge. Peak 127:
        // -0.07 dB; RMS: the square root of 44958 / 12, of 128: -6.41 dB. Each bar is four
        // units high around its sample's row, the clipped one's against the top.
        figure_case{{"TwelveSamplesOneClipped"},
                    "V00s08",
                    " clipped",
                    "12 samples, 0.001 s",
                    "-0.1 dBFS",
                    "-6.4 dBFS",
                    "1 samples",
                    "0 ms at start, 0 ms at end",
                    "0 0 12 256",
                    "M0 125h1v-100h1v10h1v-35h1v98h1v27h1h1h1h1h1h1v100h1V229h-1v-100h-1h-1h-1h-"
                    "1h-1h-1v-27h-1v-98h-1v35h-1v-10h-1v100h-1z",
                    "M3 0h1v12h-1z"},
        figure_case{{"BarsThreeUnitsHigh"},
                    "V01s01",
                    " silent",
                    "400 samples, 0.018 s",
                    "-42.1 dBFS",
                    "-42.1 dBFS",
                    "0 samples",
                    "silent throughout",
                    "0 0 200 256",
                    level_outline(125, 129),
                    ""}),
    case_name<figure_case>);

// Each waveform is as wide as its sound is long, on the page's one logarithmic scale: 40 px at
// 0.1 s or less, 50 px more for each tenfold length, 240 px at most; so the widths' order is
// the lengths'.
TEST_F(Sheet, WidthsFollowTheLengths) {
    write_table_samples(dir / "in");
    const std::vector<std::pair<const char *, std::size_t>> lengths = {
        {"V00s02", 1000},   {"V00s03", 2205},    {"V00s04", 6615},    {"V00s06", 22050},
        {"V00s07", 220500}, {"V00s08", 5292000}, {"V01s01", 30000000}};
    const std::vector<int> widths = {40, 40, 64, 90, 140, 209, 240};
    for (const auto &[name, samples] : lengths) {
        write_file(dir / "in" / (std::string(name) + ".sap"), bytes(samples, 1));
    }
    ASSERT_EQ(run_batchwav(dir, {"--sheet", "in/"}).exit_status, 0);
    const std::string page = text_of(dir / "sheet.html");
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        EXPECT_EQ(wave_width_of(card_of(page, lengths[i].first)), widths[i]) << lengths[i].first;
    }
    EXPECT_EQ(wave_width_of(card_of(page, "V00s01")), 40); // empty
    std::vector<std::pair<std::uint64_t, int>> cards;
    for (const std::string &name : table_names()) {
        const std::string card = card_of(page, name);
        cards.emplace_back(std::stoull(attribute_of(card, "data-samples")), wave_width_of(card));
    }
    std::sort(cards.begin(), cards.end());
    for (std::size_t i = 1; i < cards.size(); ++i) {
        EXPECT_LE(cards[i - 1].second, cards[i].second) << cards[i].first << " samples";
    }
    EXPECT_NE(page.find("on one logarithmic scale for the page: 40 px for 0.1 s or less, 50 px "
                        "more for each tenfold length, up to 240 px."),
              std::string::npos);
}

// A mark leads to the next card that carries it, the last to the first; the summary's count to
// the first.
TEST_F(Sheet, MarksLeadToTheNextOfTheirKind) {
    fs::create_directories(dir / "in");
    for (const std::string &name : table_names()) {
        write_file(dir / "in" / (name + ".sap"), bytes(100, 10));
    }
    for (const char *name : {"V00s03", "V01s02", "V94s03"}) {
        write_file(dir / "in" / (std::string(name) + ".sap"), signed_samples({127, -128, 0}));
    }
    ASSERT_EQ(run_batchwav(dir, {"--sheet", "in/"}).exit_status, 0);
    const std::string page = text_of(dir / "sheet.html");
    const auto mark_to = [](const std::string &next) {
        return "<a class=\"mark clipped\" href=\"#" + next +
               "\" title=\"the next card marked clipped\">clipped</a></h3>";
    };
    EXPECT_NE(card_of(page, "V00s03").find(mark_to("V01s02")), std::string::npos);
    EXPECT_NE(card_of(page, "V01s02").find(mark_to("V94s03")), std::string::npos);
    EXPECT_NE(card_of(page, "V94s03").find(mark_to("V00s03")), std::string::npos);
    EXPECT_NE(page.find(" in all: <a class=\"count\" href=\"#V00s03\" data-mark=\"clipped\">3 "
                        "clipped</a>, 0 loud, 0 silent, 0 empty; 0 failed, 0 not converted.</p>"),
              std::string::npos);
}

// Without its script the page speaks only of what it does then: the words of clicks, keys and
// sorting, and the buttons, are hidden until the script shows them.
TEST_F(Sheet, WithoutItsScriptPromisesNothing) {
    write_table_samples(dir / "in");
    ASSERT_EQ(run_batchwav(dir, {"--sheet", "in/"}).exit_status, 0);
    std::string page = text_of(dir / "sheet.html");
    EXPECT_EQ(count_of(page, " data-script hidden>"), 2U);
    const char *const parts[][2] = {{"<p class=\"key\" data-script hidden>", "</p>"},
                                    {"<div class=\"tools\" data-script hidden>", "</div>"},
                                    {"<style>", "</style>"},
                                    {"<script>", "</script>"}};
    for (const auto &part : parts) {
        const std::size_t at = page.find(part[0]);
        ASSERT_NE(at, std::string::npos) << part[0];
        page.erase(at, page.find(part[1], at) + std::strlen(part[1]) - at);
    }
    for (const char *word : {"click", "Tab", "space", "arrow", "Sort", "button"}) {
        EXPECT_EQ(page.find(word), std::string::npos) << word;
    }
}

// The sheet of the table's sounds, all of noise, whose outlines are the longest, stays under 1.5
// MB.
TEST_F(Sheet, StaysSmall) {
    fs::create_directories(dir / "in");
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        bytes samples(2000 + i * 1000);
        for (std::size_t j = 0; j < samples.size(); ++j) {
            samples[j] = static_cast<std::uint8_t>((j * 2654435761U + i) >> 13U);
        }
        write_file(dir / "in" / (table_names()[i] + ".sap"), samples);
    }
    ASSERT_EQ(run_batchwav(dir, {"--sheet", "in/"}).exit_status, 0);
    EXPECT_LT(fs::file_size(dir / "sheet.html"), 1500000U);
}
