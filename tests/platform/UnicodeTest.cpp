/*
 * Checks the UTF-8 helpers: validation and the ASCII test, full lowercasing under root-locale
 * rules, case folding for comparisons, cutting a prefix by grapheme clusters, trimming whitespace
 * and line breaks, and literal replacement. The validation and ASCII checks are run on each sample
 * both alone and embedded at every offset of a longer ASCII text.
 */
#include "platform/Unicode.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillon::platform {
namespace {

TEST(Unicode, Utf8Validation) {
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
    };
    // An embedded NUL is valid UTF-8. Each invalid row fails in one distinct way: a continuation
    // byte with no lead, an overlong two- or three-byte form, an encoded surrogate, a code point
    // above the maximum, and a sequence cut off at the end.
    const Case cases[] = {
        {"ascii", "plain text that is long enough for the word path", true},
        {"twoByte", "caf\xC3\xA9", true},
        {"fourByte", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", true},
        {"nul", std::string("a\0b", 3), true},
        {"loneContinuation", "\x80", false},
        {"overlong", "\xC0\xAF", false},
        {"overlongThree", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"aboveMax", "\xF4\x90\x80\x80", false},
        {"truncated", "abc\xE2\x82", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
        // The same bytes anywhere in a long ASCII text, across the 32- and 128-byte steps that
        // pass over ASCII.
        const bool ascii =
            std::all_of(c.bytes.begin(), c.bytes.end(), [](char b) { return (b & 0x80) == 0; });
        // Moving the sample through offsets 0 to 300 carries it across each step boundary; isAscii
        // must agree with the high-bit check above, so a valid multi-byte row is never ASCII.
        for (std::size_t at = 0; at <= 300; ++at) {
            std::string text(300, 'a');
            text.insert(at, c.bytes);
            ASSERT_EQ(isValidUtf8(text), c.valid) << at;
            ASSERT_EQ(isAscii(text), ascii) << at;
        }
    }
}

TEST(Unicode, LowercaseIsFullAndRootLocale) {
    EXPECT_EQ(lowercase("CHMOD +X"), "chmod +x");
    EXPECT_EQ(lowercase("\u00C9CHO"), "\u00E9cho");
    // Dotted capital I becomes i + combining dot in the root locale (not Turkish rules).
    EXPECT_EQ(lowercase("\u0130"), "i\u0307");
    // The three-byte Kelvin sign lowers to a one-byte k, so lowercasing can shorten a string.
    EXPECT_EQ(lowercase("\u212A"), "k");
}

TEST(Unicode, CaseFoldingForComparisons) {
    EXPECT_EQ(foldCase("CuRL"), "curl");
    // Long s is already lowercase, so only folding maps it to s; that is what lets containsFolded
    // find "bash" in the folded "BAſH".
    EXPECT_EQ(foldCase("\u017F"), "s");
    EXPECT_TRUE(containsFolded(foldCase("BA\u017FH"), "bash"));
}

TEST(Unicode, PrefixByGraphemeClusters) {
    const std::string thumb = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // thumbs up + skin tone
    struct Case {
        const char* name;
        std::string text;
        std::size_t count;
        std::string expected;
    };
    // count is in grapheme clusters, not bytes: CR LF is one cluster, a letter with a combining
    // acute is one, and the thumbs-up with its skin-tone modifier is one. A count past the end
    // returns the whole text.
    const Case cases[] = {
        {"shorter", "abc", 5, "abc"},
        {"ascii", "abcdef", 3, "abc"},
        {"crlfIsOneCluster", "a\r\nbc", 2, "a\r\n"},
        {"combiningMark", "e\u0301e\u0301e", 2, "e\u0301e\u0301"},
        {"emojiWithModifier", "ab" + thumb + "cd", 3, "ab" + thumb},
        {"asciiThenMark", "abe\u0301", 3, "abe\u0301"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(prefixGraphemes(c.text, c.count), c.expected);
    }
}

TEST(Unicode, TrimsWhitespaceAndNewlinesOnly) {
    // Trimmed at both ends are ASCII whitespace, NEL, no-break space, line and paragraph
    // separators, ideographic space and the em space; the space inside "x y" is kept.
    EXPECT_EQ(trimWhitespaceAndNewlines(" \t\n\v\f\r\u0085\u00A0\u2028\u2029\u3000x y\u2003 "),
              "x y");
    EXPECT_EQ(trimWhitespaceAndNewlines("\u200Bx"), "\u200Bx");  // zero width space is Cf
    EXPECT_EQ(trimWhitespaceAndNewlines("  "), "");
    EXPECT_EQ(trimWhitespaceAndNewlines(""), "");
}

TEST(Unicode, ReplaceAllLiteral) {
    // Replacement runs left to right without overlap, so "aaa" with "aa" becomes "ba", not "bb".
    EXPECT_EQ(replaceAllLiteral("aaa", "aa", "b"), "ba");
    EXPECT_EQ(replaceAllLiteral(R"(echo \"hi\")", R"(\")", "\""), R"(echo "hi")");
    EXPECT_EQ(replaceAllLiteral("none", "x", "y"), "none");
}

}  // namespace
}  // namespace quillon::platform
