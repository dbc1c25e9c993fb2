// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// Names on standard error, one byte at a time: a control character (C0, DEL, and C1 in UTF-8)
// is shown as the shell writes it, $'\n' or $'\ooo' between quotes; every other byte as it is,
// the first and last bytes past each bound too. A command a hint suggests gives the name in
// the same form, which the shell takes back as the name. Many names in one message each keep
// their own text.

#include "shell_words.h"
#include "test_support.h"

#include <cerrno>
#include <cstddef>

namespace fs = std::filesystem;

namespace {

const std::string try_help = "Try 'batchwav --help' for more.\n";

// -i given a folder that is not there: the usage error names it.
struct shown_case : labelled {
    std::string folder;
    std::string shown;   // as standard error shows it
    bool control = true; // the name holds a control character, which no Windows name can
};

class ShownName : public ScratchDir, public ::testing::WithParamInterface<shown_case> {};

TEST_P(ShownName, EscapesControlsOnly) {
    const shown_case &c = GetParam();
    if (c.control) {
        SKIP_ON_WINDOWS("no Windows name holds a control character");
    }

    const batchwav_result result = run_batchwav(dir, {"-i", c.folder});

    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "batchwav: -i " + c.shown + ": " + reason_for(ENOENT) + "\n" + try_help);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, ShownName,
    ::testing::Values(
        shown_case{{"LastC0Control"}, "a\x1fz", "'a'$'\\037''z'"},
        shown_case{{"Space"}, "a z", "a z", false}, shown_case{{"Tilde"}, "a~z", "a~z", false},
        shown_case{{"Delete"}, "a\x7fz", "'a'$'\\177''z'"},
        shown_case{{"FirstC1Control"}, "a\xc2\x80z", "'a'$'\\302\\200''z'"},
        shown_case{{"LastC1Control"}, "a\xc2\x9fz", "'a'$'\\302\\237''z'"},
        shown_case{{"NoBreakSpace"}, "a\xc2\xa0z", "a\xc2\xa0z", false},
        // A lead byte before a DEL is no C1 control: it stays as it is, in the quotes.
        shown_case{{"LeadByteBeforeDelete"}, "a\xc2\x7fz", "'a\xc2'$'\\177''z'"},
        shown_case{{"LineFeed"}, "a\nz", "'a'$'\\n''z'"},
        shown_case{{"Tab"}, "a\tz", "'a'$'\\t''z'"},
        shown_case{{"CarriageReturn"}, "a\rz", "'a'$'\\r''z'"},
        // A quote inside the quotes closes them, stands escaped, and opens them again.
        shown_case{{"QuoteBeforeControl"}, "it's\x01", "'it'\\''s'$'\\001'"},
        shown_case{{"ControlBeforeQuote"}, "\x01it's", "$'\\001''it'\\''s'"}),
    case_name<shown_case>);

// -i given a sample file inside a folder: the usage error names the file, and the command it
// suggests gives the folder to the shell.
struct suggested_case : labelled {
    std::string folder;
    std::string shown;     // the sample file's path as standard error shows it
    std::string suggested; // the folder as the suggested command gives it
    bool control = false;  // the folder's name holds a control character
};

class SuggestedName : public ScratchDir, public ::testing::WithParamInterface<suggested_case> {};

TEST_P(SuggestedName, IsGivenAsTheShellTakesIt) {
    const suggested_case &c = GetParam();
    if (c.control) {
        SKIP_ON_WINDOWS("no Windows name holds a control character");
    }
    fs::create_directory(dir / c.folder);
    write_file(dir / c.folder / "V00s01.sap", {1, 2, 3});

    const batchwav_result result = run_batchwav(dir, {"-i", c.folder + "/V00s01.sap"});

    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "batchwav: -i " + c.shown +
                              " is a sample file: -i takes the folder that holds it: give -i " +
                              c.suggested + "\n" + try_help);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, SuggestedName,
    ::testing::Values(
        suggested_case{{"Quote"}, "it's", "it's/V00s01.sap", quoted_for_shell("it's")},
        suggested_case{{"LineFeed"}, "a\nb", "'a'$'\\n''b/V00s01.sap'", "'a'$'\\n''b'", true},
        suggested_case{{"QuoteAndControl"},
                       "it's\x01",
                       "'it'\\''s'$'\\001''/V00s01.sap'",
                       "'it'\\''s'$'\\001'",
                       true}),
    case_name<suggested_case>);

// A name that needs no escaping is shown as itself, not copied: every failure line shows one.
// Under AddressSanitizer the shell's words copy it into its slot, to catch a slot taken twice.
TEST(ShownNames, PlainNameIsItself) {
    bool copied = false;
#if defined(__SANITIZE_ADDRESS__)
    copied = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    copied = true;
#endif
#endif
    if (copied) {
        GTEST_SKIP() << "built with AddressSanitizer, under which every shown name is a copy";
    }
    const char *name = "dir/V00s01.sap";

    EXPECT_EQ(shown_name(name, shown_slot::first), name);
    EXPECT_STREQ(shown_name_part(name, 3, shown_slot::second), "dir");
    EXPECT_STREQ(quoted_name(name, shown_slot::third), "'dir/V00s01.sap'");
}

// Names that one message shows, each in the slot of its place, all made before the message is:
// each keeps its text, however many the message shows. The shell's words are called in-process
// here, through the program's own sources.
struct message_case : labelled {
    std::vector<std::string> names;
    bool quoted = false; // quoted_name's form, else shown_name's
    std::string message; // the texts, each followed by a space
};

class NamesInOneMessage : public ::testing::TestWithParam<message_case> {};

TEST_P(NamesInOneMessage, EachKeepsItsText) {
    const message_case &c = GetParam();
    std::vector<const char *> texts;
    for (std::size_t i = 0; i < c.names.size(); ++i) {
        const char *name = c.names[i].c_str();
        const shown_slot slot{static_cast<unsigned>(i)};
        texts.push_back(c.quoted ? quoted_name(name, slot) : shown_name(name, slot));
    }
    std::string message;
    for (const char *text : texts) {
        message += std::string(text) + " ";
    }

    EXPECT_EQ(message, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Names, NamesInOneMessage,
    ::testing::Values(message_case{{"One"}, {"a\nz"}, false, "'a'$'\\n''z' "},
                      // More names than a message has ever shown, every one escaped into a buffer.
                      message_case{
                          {"TwelveEscaped"},
                          {"0\n", "1\n", "2\n", "3\n", "4\n", "5\n", "6\n", "7\n", "8\n", "9\n",
                           "10\t", "11\x01"},
                          false,
                          "'0'$'\\n' '1'$'\\n' '2'$'\\n' '3'$'\\n' '4'$'\\n' '5'$'\\n' '6'$'\\n' "
                          "'7'$'\\n' '8'$'\\n' '9'$'\\n' '10'$'\\t' '11'$'\\001' "},
                      // Names shown as they are between the escaped ones.
                      message_case{{"TenMixed"},
                                   {"a", "b\n", "c", "d\n", "e", "f\n", "g", "h\n", "i", "j\n"},
                                   false,
                                   "a 'b'$'\\n' c 'd'$'\\n' e 'f'$'\\n' g 'h'$'\\n' i 'j'$'\\n' "},
                      message_case{{"TenQuoted"},
                                   {"a", "b", "c", "d", "e", "f", "g", "h", "it's", "j\n"},
                                   true,
                                   "'a' 'b' 'c' 'd' 'e' 'f' 'g' 'h' 'it's' 'j'$'\\n' "}),
    case_name<message_case>);

} // namespace
