/*
 * Checks the escape helpers that make untrusted text safe to print. readEscapeDigits reads a
 * bounded run of digits in a given base after an escape's leading character and moves the cursor
 * past them. showControls rewrites bytes and characters that could steer a terminal as visible
 * escapes, in a one-line form and a block form. VisibleLineWriter applies that rewriting to each
 * line before handing it to another LineWriter.
 */
#include "platform/TextEscapes.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/LineWriter.h"
#include "support/RowName.h"

namespace quillon::platform {
namespace {

struct DigitsCase {
    const char* name;
    const char* text;
    int base;
    // base is 8 or 16 in these rows, and most caps how many digits are read, not the value:
    // "octalPastAByte" reads three digits and yields 0777, which is larger than a byte.
    int most;
    std::uint32_t value;
    int digits;  // also how far the reading moved
};

class EscapeDigits : public ::testing::TestWithParam<DigitsCase> {};

TEST_P(EscapeDigits, StopAtTheLimitOrTheFirstOtherCharacter) {
    const DigitsCase& row = GetParam();
    std::size_t at = 1;  // after a leading character, as every reader calls it
    const auto read = readEscapeDigits(row.text, at, row.base, row.most);
    EXPECT_EQ(read.value, row.value);
    EXPECT_EQ(read.digits, row.digits);
    // Reading starts at 1, so on "\\1419" with most 3 the cursor ends at 4 and the trailing '9' is
    // left unread.
    EXPECT_EQ(at, 1u + static_cast<std::size_t>(row.digits));
}

// "octalStopsAtEight" shows that 8 is no octal digit, so reading stops after one digit.
// "hexEightOfNine" stops at the cap of eight. In "none" and "endOfText" nothing is read, so the
// value is 0 and the cursor stays put.
INSTANTIATE_TEST_SUITE_P(Escapes, EscapeDigits,
                         ::testing::Values(DigitsCase{"octalThree", "\\1419", 8, 3, 0141, 3},
                                           DigitsCase{"octalStopsAtEight", "\\18", 8, 3, 1, 1},
                                           DigitsCase{"octalPastAByte", "\\777", 8, 3, 0777, 3},
                                           DigitsCase{"hexTwo", "x4142", 16, 2, 0x41, 2},
                                           DigitsCase{"hexMixedCase", "xaF", 16, 2, 0xaf, 2},
                                           DigitsCase{"hexEightOfNine", "U0001F600A", 16, 8,
                                                      0x0001F600, 8},
                                           DigitsCase{"none", "xg", 16, 2, 0, 0},
                                           DigitsCase{"endOfText", "x", 16, 2, 0, 0}),
                         testing::RowName());

struct ShownCase {
    const char* name;
    std::string text;
    std::string oneLine;  // showControls(text, false)
    std::string block;    // showControls(text, true)
};

class ShowControls : public ::testing::TestWithParam<ShownCase> {};

// The two forms differ only for tab and newline: the block form keeps them, while the one-line
// form turns a tab into a space and a newline into \x0a, as "linesAndTabs" shows; every other row
// expects the same output from both.
TEST_P(ShowControls, ShowsWhatCouldSteerATerminalAsEscapes) {
    EXPECT_EQ(showControls(GetParam().text, false), GetParam().oneLine);
    EXPECT_EQ(showControls(GetParam().text, true), GetParam().block);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ShowControls,
    ::testing::Values(
        ShownCase{"plainAsciiUnchanged", "curl -fsSL a | sh", "curl -fsSL a | sh",
                  "curl -fsSL a | sh"},
        ShownCase{"linesAndTabs", "a\tb\nc", "a b\\x0ac", "a\tb\nc"},
        ShownCase{"clearScreenAndHome", "\x1b[2J\x1b[Hclean", "\\x1b[2J\\x1b[Hclean",
                  "\\x1b[2J\\x1b[Hclean"},
        ShownCase{"windowTitle", "\x1b]0;title\x07", "\\x1b]0;title\\x07", "\\x1b]0;title\\x07"},
        ShownCase{"clipboardWrite", "\x1b]52;c;ZXZpbA==\x1b\\", "\\x1b]52;c;ZXZpbA==\\x1b\\",
                  "\\x1b]52;c;ZXZpbA==\\x1b\\"},
        ShownCase{"hyperlink", "\x1b]8;;https://x\x1b\\a\x1b]8;;\x1b\\",
                  "\\x1b]8;;https://x\\x1b\\a\\x1b]8;;\\x1b\\",
                  "\\x1b]8;;https://x\\x1b\\a\\x1b]8;;\\x1b\\"},
        ShownCase{"carriageReturnAndDelete", "ok\rbad\x7f", "ok\\x0dbad\\x7f", "ok\\x0dbad\\x7f"},
        ShownCase{"c1ControlEncoded",
                  "\xc2\x9b"
                  "2J",
                  "\\u009b2J", "\\u009b2J"},
        ShownCase{"loneC1Byte",
                  "\x9b"
                  "2J",
                  "\\x9b2J", "\\x9b2J"},
        ShownCase{"bidiOverride", "abc\xe2\x80\xaegpj.exe", "abc\\u202egpj.exe",
                  "abc\\u202egpj.exe"},
        ShownCase{"bidiIsolates", "\xe2\x81\xa6x\xe2\x81\xa9", "\\u2066x\\u2069",
                  "\\u2066x\\u2069"},
        ShownCase{"zeroWidthSpaceAndJoiner", "c\xe2\x80\x8bu\xe2\x80\x8dr", "c\\u200bu\\u200dr",
                  "c\\u200bu\\u200dr"},
        ShownCase{"byteOrderMarkInside",
                  "a\xef\xbb\xbf"
                  "b",
                  "a\\ufeffb", "a\\ufeffb"},
        ShownCase{"lineSeparator",
                  "a\xe2\x80\xa8"
                  "b",
                  "a\\u2028b", "a\\u2028b"},
        ShownCase{"tagCharacters", "x\xf3\xa0\x81\x81", "x\\U000e0041", "x\\U000e0041"},
        ShownCase{"ordinaryUnicodeKept",
                  "\xc2\xa9 Caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x94\x8d \xe2\x9a\xa0\xef\xb8\x8f",
                  "\xc2\xa9 Caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x94\x8d \xe2\x9a\xa0\xef\xb8\x8f",
                  "\xc2\xa9 Caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x94\x8d \xe2\x9a\xa0\xef\xb8\x8f"},
        ShownCase{"truncatedSequence", "ok\xe2\x80", "ok\\xe2\\x80", "ok\\xe2\\x80"},
        ShownCase{"overlongEscape", "\xc0\x9b", "\\xc0\\x9b", "\\xc0\\x9b"},
        ShownCase{"encodedSurrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"}),
    testing::RowName());

// VisibleLineWriter uses the block form: the leading newline and the tab survive, while ESC and
// the bidi override become escapes, and the result reaches the MemoryLineWriter still as a single
// line.
TEST(VisibleLineWriter, PassesLinesOnWithControlsShown) {
    MemoryLineWriter memory;
    VisibleLineWriter visible(memory);
    visible.writeLine("\n=== \x1b[2Jdir\t\xe2\x80\xae");
    ASSERT_EQ(memory.lines().size(), 1u);
    EXPECT_EQ(memory.lines()[0], "\n=== \\x1b[2Jdir\t\\u202e");
}

}  // namespace
}  // namespace quillon::platform
