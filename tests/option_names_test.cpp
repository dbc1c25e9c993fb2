// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// The help, the manual and the bash completion name exactly the options of the program's
// table: an option added to the table and not to one of them fails, and so does one that they
// name and the table lacks.

#include "option_table.h"
#include "test_support.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// An option as the help and the manual give it: "-i, --input-dir=DIR", "--version".
std::string spelled(char short_name, const std::string &long_name, bool takes_folder) {
    return (short_name != '\0' ? std::string("-") + short_name + ", " : std::string()) + "--" +
           long_name + (takes_folder ? "=DIR" : "");
}

std::vector<std::string> full_spelling(const option_name &option) {
    return {spelled(option.short_name, option.long_name, option.takes_folder)};
}

// What the completion knows of an option: the long name it offers, with the '=' after which a
// folder is completed, and the short letter after which the next word is a folder.
std::vector<std::string> completion_spelling(const option_name &option) {
    std::vector<std::string> known = {"--" + std::string(option.long_name) +
                                      (option.takes_folder ? "=" : "")};
    if (option.takes_folder && option.short_name != '\0') {
        known.push_back(std::string("-") + option.short_name + " takes a folder");
    }
    return known;
}

std::string text_of(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The help's option lines, "  -k, --keep-going  ..." and "      --version  ...", and on
// Windows "  -h, --help, /?  ...". A line that
// begins with an option in another form is kept whole, so that it shows in the difference.
std::vector<std::string> help_names(const fs::path &dir) {
    const batchwav_result result = run_batchwav(dir, {"--help"});
    EXPECT_EQ(result.exit_status, 0);
    // Windows' help names /? beside --help, which answers it too.
    const std::regex option_line(
        R"(^  (?:-([A-Za-z]), |    )--([a-z][a-z-]*)(=DIR)?(?:, /\?)?(?:  .*)?$)");
    std::vector<std::string> named;
    for (const std::string &line : lines_of(result.out)) {
        std::smatch parts;
        if (std::regex_match(line, parts, option_line)) {
            named.push_back(spelled(parts[1].length() > 0 ? parts[1].str()[0] : '\0', parts[2],
                                    parts[3].matched));
        } else if (std::regex_search(line, std::regex("^ +-"))) {
            named.push_back(line);
        }
    }
    return named;
}

// A manual line as groff shows it: a font macro's arguments (in double quotes when they hold
// spaces) joined, by a space for .B and .I and by nothing for the alternating ones such as .BR;
// then \- as -, and font changes left out.
std::string shown_tag(const std::string &line) {
    std::istringstream in(line);
    std::string macro;
    in >> macro;
    const bool alternating = macro.size() == 3;
    std::string shown;
    std::string word;
    while ((in >> std::ws) && in.peek() != std::char_traits<char>::eof()) {
        if (in.peek() == '"') {
            in.get();
            std::getline(in, word, '"');
        } else {
            in >> word;
        }
        shown += (shown.empty() || alternating ? "" : " ") + word;
    }
    shown = std::regex_replace(shown, std::regex(R"(\\-)"), "-");
    return std::regex_replace(shown, std::regex(R"(\\f[BIPR])"), "");
}

// The tags of the manual's OPTIONS section: the line after each .TP.
std::vector<std::string> manual_names(const fs::path & /*dir*/) {
    const std::regex option_tag(R"(^(?:-([A-Za-z]), )?--([a-z][a-z-]*)(=dir)?$)");
    std::vector<std::string> named;
    bool in_options = false;
    bool tag_next = false;
    for (const std::string &line : lines_of(text_of(BATCHWAV_MANUAL))) {
        if (line.rfind(".SH", 0) == 0) {
            in_options = line == ".SH OPTIONS";
        } else if (in_options && line == ".TP") {
            tag_next = true;
        } else if (tag_next) {
            tag_next = false;
            const std::string tag = shown_tag(line);
            std::smatch parts;
            if (std::regex_match(tag, parts, option_tag)) {
                named.push_back(spelled(parts[1].length() > 0 ? parts[1].str()[0] : '\0', parts[2],
                                        parts[3].matched));
            } else {
                named.push_back(tag);
            }
        }
    }
    return named;
}

// The words the completion offers after a -, and the letters of the case that, in a bundle of
// short options, takes the next word as a folder ("i | o)").
std::vector<std::string> completion_names(const fs::path & /*dir*/) {
    const std::string script = text_of(BATCHWAV_COMPLETION);
    std::vector<std::string> named;
    std::smatch offered;
    EXPECT_TRUE(std::regex_search(script, offered, std::regex("options='([^']*)'")))
        << "no options='...' in " << BATCHWAV_COMPLETION;
    std::istringstream words(offered[1].str());
    named.insert(named.end(), std::istream_iterator<std::string>(words),
                 std::istream_iterator<std::string>());
    const std::regex letters_case(R"(^\s*([A-Za-z](?:\s*\|\s*[A-Za-z])*)\)\s*$)");
    for (const std::string &line : lines_of(script)) {
        std::smatch letters;
        if (std::regex_match(line, letters, letters_case)) {
            for (const char letter : letters[1].str()) {
                if (letter != '|' && letter != ' ') {
                    named.push_back(std::string("-") + letter + " takes a folder");
                }
            }
        }
    }
    return named;
}

struct option_source_case : labelled {
    std::function<std::vector<std::string>(const fs::path &dir)> named;
    std::function<std::vector<std::string>(const option_name &option)> spelling;
};

class OptionNames : public ScratchDir, public ::testing::WithParamInterface<option_source_case> {};

TEST_P(OptionNames, AreThoseOfTheTable) {
    const option_source_case &c = GetParam();
    std::vector<std::string> expected;
    for (const option_name &option : option_names) {
        const std::vector<std::string> spellings = c.spelling(option);
        expected.insert(expected.end(), spellings.begin(), spellings.end());
    }
    std::sort(expected.begin(), expected.end());

    std::vector<std::string> named = c.named(dir);
    std::sort(named.begin(), named.end());

    EXPECT_EQ(named, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, OptionNames,
    ::testing::Values(option_source_case{{"Help"}, help_names, full_spelling},
                      option_source_case{{"Manual"}, manual_names, full_spelling},
                      option_source_case{{"Completion"}, completion_names, completion_spelling}),
    case_name<option_source_case>);

} // namespace

// How a long option's spelling is matched, by getopt_long's rules, on a table of its own in
// which two names begin alike, as the program's may one day.
struct long_match_case : labelled {
    const char *spelled;
    const char *found; // the long name matched; null for none
    bool ambiguous;
};

class LongOptionMatch : public ::testing::TestWithParam<long_match_case> {};

TEST_P(LongOptionMatch, FollowsGetoptLong) {
    constexpr option_name table[] = {
        {"dry-run", 'n', false, option_key::dry_run},
        {"dry", 'd', false, option_key::back},
        {"drive", '\0', false, option_key::force},
        {"list", 'l', false, option_key::list},
    };
    const long_match_case &c = GetParam();
    bool ambiguous = false;
    const option_name *found =
        find_long_option(table, std::size(table), c.spelled, std::strlen(c.spelled), &ambiguous);
    EXPECT_EQ(ambiguous, c.ambiguous);
    EXPECT_EQ(found != nullptr ? found->long_name : "(none)",
              std::string(c.found != nullptr ? c.found : "(none)"));
}

INSTANTIATE_TEST_SUITE_P(Spellings, LongOptionMatch,
                         ::testing::Values(long_match_case{{"Whole"}, "list", "list", false},
                                           long_match_case{{"Abbreviated"}, "li", "list", false},
                                           long_match_case{
                                               {"ExactBeatsLonger"}, "dry", "dry", false},
                                           long_match_case{{"OneOfTwo"}, "dry-", "dry-run", false},
                                           long_match_case{{"FitsThree"}, "dr", nullptr, true},
                                           long_match_case{{"FitsNone"}, "lost", nullptr, false},
                                           long_match_case{{"Empty"}, "", nullptr, false}),
                         case_name<long_match_case>);
