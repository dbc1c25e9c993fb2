// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// The help, the manual and the bash completion name exactly the options of the program's
// table, each with the kind of value it takes: an option added to the table and not to one of
// them fails, and so does one that they name and the table lacks, or give another kind. Then
// the table's own pieces, on tables of their own: the matching of long names, and the reading
// of each kind of value.

#include "option_table.h"
#include "test_support.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// An option as the help and the manual give it, with its kind's metavariable:
// "-i, --input-dir=DIR", "--version".
// An optional value in brackets, as getopt_long takes it only joined: "--sheet[=FILE]".
std::string spelled(char short_name, const std::string &long_name, const std::string &metavariable,
                    bool optional = false) {
    const std::string value = metavariable.empty() ? "" : "=" + metavariable;
    return (short_name != '\0' ? std::string("-") + short_name + ", " : std::string()) + "--" +
           long_name + (optional ? "[" + value + "]" : value);
}

std::vector<std::string> help_spelling(const option_name &option) {
    return {spelled(option.short_name, option.long_name, kind_of(option.value).metavariable,
                    option.optional)};
}

// The manual writes the metavariable in lower case (and italics): --input-dir=dir.
std::vector<std::string> manual_spelling(const option_name &option) {
    std::string metavariable = kind_of(option.value).metavariable;
    std::transform(metavariable.begin(), metavariable.end(), metavariable.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return {spelled(option.short_name, option.long_name, metavariable, option.optional)};
}

// What the completion knows of an option: the long name it offers, with the '=' after which
// its value is completed, and the kind of that value after each of its spellings.
std::vector<std::string> completion_spelling(const option_name &option) {
    const std::string long_name = std::string("--") + option.long_name;
    if (option.value == option_value::none) {
        return {long_name};
    }
    const std::string takes = std::string(" takes a ") + kind_of(option.value).name;
    std::vector<std::string> known = {long_name + "=", long_name + takes};
    if (option.optional) {
        known.push_back(long_name); // offered alone too, as it may stand without its value
    }
    if (option.short_name != '\0') {
        known.push_back(std::string("-") + option.short_name + takes);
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
        R"(^  (?:-([A-Za-z]), |    )--([a-z][a-z-]*)(\[?)(?:=([A-Z]+))?\]?(?:, /\?)?(?:  .*)?$)");
    std::vector<std::string> named;
    for (const std::string &line : lines_of(result.out)) {
        std::smatch parts;
        if (std::regex_match(line, parts, option_line)) {
            named.push_back(spelled(parts[1].length() > 0 ? parts[1].str()[0] : '\0', parts[2],
                                    parts[4], parts[3].length() > 0));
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
    const std::regex option_tag(R"(^(?:-([A-Za-z]), )?--([a-z][a-z-]*)(\[?)(?:=([a-z]+))?\]?$)");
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
                                        parts[4], parts[3].length() > 0));
            } else {
                named.push_back(tag);
            }
        }
    }
    return named;
}

// The words the completion offers after a -, and the kind that _batchwav_kind gives each
// spelling of an option that takes a value ("-i | --input-dir) kind=folder ;;").
std::vector<std::string> completion_names(const fs::path & /*dir*/) {
    const std::string script = text_of(BATCHWAV_COMPLETION);
    std::vector<std::string> named;
    std::smatch offered;
    EXPECT_TRUE(std::regex_search(script, offered, std::regex("options='([^']*)'")))
        << "no options='...' in " << BATCHWAV_COMPLETION;
    std::istringstream words(offered[1].str());
    named.insert(named.end(), std::istream_iterator<std::string>(words),
                 std::istream_iterator<std::string>());
    const std::regex kind_case(R"(^\s*(-[^)]*)\)\s*kind=([a-z]+)\s*;;\s*$)");
    for (const std::string &line : lines_of(script)) {
        std::smatch kind;
        if (!std::regex_match(line, kind, kind_case)) {
            continue;
        }
        std::istringstream spellings(kind[1].str());
        for (std::string spelling; std::getline(spellings >> std::ws, spelling, '|');) {
            spelling.erase(spelling.find_last_not_of(' ') + 1);
            named.push_back(spelling + " takes a " + kind[2].str());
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
    ::testing::Values(option_source_case{{"Help"}, help_names, help_spelling},
                      option_source_case{{"Manual"}, manual_names, manual_spelling},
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
        {"dry-run", 'n', option_value::none, option_key::dry_run},
        {"dry", 'd', option_value::none, option_key::back},
        {"drive", '\0', option_value::none, option_key::force},
        {"list", 'l', option_value::none, option_key::list},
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

// How an option's value is read, on a table of its own with an option of each kind: any text
// but the empty one for a folder, a word or a file; for a number, plain decimal digits in the
// option's range, the greatest an int can be included.
struct value_case : labelled {
    const char *option; // the long name of the table's option
    const char *text;
    value_fault fault;
    int number; // what a number reads as; 0 when refused, and for the other kinds
};

class OptionValue : public ::testing::TestWithParam<value_case> {};

TEST_P(OptionValue, IsReadAsItsKindSays) {
    constexpr option_name table[] = {
        {"input-dir", 'i', option_value::folder, option_key::input_dir},
        {"name", '\0', option_value::word, option_key::back},
        {"group", 'g', option_value::number, option_key::force, "", 1, 94},
        {"count", '\0', option_value::number, option_key::keep_going, "", 0, INT_MAX},
        {"notes", '\0', option_value::file, option_key::list},
    };
    const value_case &c = GetParam();
    const option_name *option =
        std::find_if(std::begin(table), std::end(table), [&c](const option_name &row) {
            return std::strcmp(row.long_name, c.option) == 0;
        });
    ASSERT_NE(option, std::end(table)) << c.option;
    int number = -1;
    EXPECT_EQ(read_option_value(*option, c.text, &number), c.fault);
    EXPECT_EQ(number, c.number);
}

INSTANTIATE_TEST_SUITE_P(
    Values, OptionValue,
    ::testing::Values(
        value_case{{"EmptyFolder"}, "input-dir", "", value_fault::empty, 0},
        value_case{{"Folder"}, "input-dir", "my samples/", value_fault::none, 0},
        value_case{{"EmptyWord"}, "name", "", value_fault::empty, 0},
        value_case{{"WordLikeAnOption"}, "name", "-k", value_fault::none, 0},
        value_case{{"EmptyFile"}, "notes", "", value_fault::empty, 0},
        value_case{{"File"}, "notes", "notes.txt", value_fault::none, 0},
        value_case{{"EmptyNumber"}, "group", "", value_fault::empty, 0},
        value_case{{"Least"}, "group", "1", value_fault::none, 1},
        value_case{{"Most"}, "group", "94", value_fault::none, 94},
        value_case{{"LeadingZeros"}, "group", "007", value_fault::none, 7},
        value_case{{"BelowTheLeast"}, "group", "0", value_fault::bad_number, 0},
        value_case{{"AboveTheMost"}, "group", "95", value_fault::bad_number, 0},
        value_case{{"Negative"}, "group", "-5", value_fault::bad_number, 0},
        value_case{{"Plus"}, "group", "+5", value_fault::bad_number, 0},
        value_case{{"SpaceBefore"}, "group", " 5", value_fault::bad_number, 0},
        value_case{{"SpaceAfter"}, "group", "5 ", value_fault::bad_number, 0},
        value_case{{"TrailingLetter"}, "group", "5x", value_fault::bad_number, 0},
        value_case{{"Hexadecimal"}, "group", "0x10", value_fault::bad_number, 0},
        value_case{{"Exponent"}, "group", "1e2", value_fault::bad_number, 0},
        value_case{{"Fraction"}, "group", "5.0", value_fault::bad_number, 0},
        value_case{{"Zero"}, "count", "0", value_fault::none, 0},
        value_case{{"GreatestInt"}, "count", "2147483647", value_fault::none, INT_MAX},
        value_case{{"PastTheGreatestInt"}, "count", "2147483648", value_fault::bad_number, 0},
        value_case{{"PastEveryInteger"},
                   "count",
                   "99999999999999999999999999",
                   value_fault::bad_number,
                   0}),
    case_name<value_case>);
