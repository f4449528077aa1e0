/*
 * Supplies cases and inputs for tests that hold the matcher functions against a general regex
 * engine. Each case pairs a name, a pattern and flags with a matcher wrapped by collect and a list
 * of strings used as keywords. oracle gives the regex's matches as the reference, randomText and
 * craftedTexts give inputs, and describe and printable turn matches and texts into readable
 * strings for failure messages.
 */
#include "support/MatcherOracle.h"

#include <cstdio>

#include "detectors/xcodespy/ScriptMatchers.h"
#include "detectors/xcodespy/ShellScriptBlockMatcher.h"
#include "detectors/xcsset/PayloadMatchers.h"

namespace quillon::detectors::testing {

using platform::Regex;

namespace {

// Adapts a finder that reports matches one by one through a callback into a function returning
// them all in order, the same shape as oracle's findAll result, so the two vectors compare
// directly. The callback returns true on every match.
template <typename Finder>
std::function<std::vector<Regex::Match>(std::string_view)> collect(Finder finder) {
    // The finder is captured by value, so the returned function stays usable after collect
    // returns.
    return [finder](std::string_view text) {
        std::vector<Regex::Match> matches;
        finder(text, [&](const Regex::Match& match) {
            matches.push_back(match);
            return true;
        });
        return matches;
    };
}

}  // namespace

// The compiled regex is cached per thread, keyed by the pattern followed by the flags as a decimal
// number, so repeated calls for one case compile once; switching case recompiles, and each thread
// keeps its own copy.
std::vector<Regex::Match> MatcherCase::oracle(std::string_view text) const {
    static thread_local std::string compiledFor;
    static thread_local std::optional<Regex> regex;
    if (compiledFor != pattern + std::to_string(flags)) {
        regex = Regex::compile(pattern, flags);
        compiledFor = pattern + std::to_string(flags);
    }
    return regex->findAll(text);
}

const std::vector<MatcherCase>& matcherCases() {
    // Built on first call and kept, so the returned reference stays valid. The keyword lists mix
    // in case-folding look-alikes such as U+017F (long s), Unicode spaces, combining marks and
    // non-ASCII letters and digits, so random texts reach the places where case folding and
    // identifier characters decide a match.
    static const std::vector<MatcherCase> cases = {
        {"standaloneRuns",
         "[A-Za-z0-9+/=]{40,}",
         Regex::none,
         collect(xcsset::findStandaloneRuns),
         {"QUJDQUJDQUJDQUJDQUJD", "QUJD", "a+/=", "=="}},
        {"echoArguments",
         R"(echo\s+["']([A-Za-z0-9+/=\n\r ]{20,})["'])",
         Regex::caseInsensitive,
         collect(xcsset::findEchoArguments),
         {"echo", "ECHO", "eCHo", "ech", "QUJDQUJDQUJDQUJDQUJD", "QUJD", "echo \"", "echo '"}},
        {"printfArguments",
         R"(printf\s+.*["']([A-Za-z0-9+/=\n\r ]{20,})["'])",
         Regex::caseInsensitive,
         collect(xcsset::findPrintfArguments),
         {"printf", "PRINTF", "pRiNtF", "print", "QUJDQUJDQUJDQUJDQUJD", "QUJD", "printf '", "%s"}},
        {"shellScriptBlocks",
         R"re(shellScript\s*=\s*"([\s\S]*?)";)re",
         Regex::caseInsensitive,
         collect(xcodespy::findShellScriptBlocks),
         {"shellScript", "SHELLSCRIPT", "\u017FhellScript", "shell\u017Fcript", "shellscrip", "\";",
          "= \"", "shellScript = \"", "\\\""}},
        {"assignments",
         R"re(\b([a-zA-Z_][a-zA-Z0-9_]*)\s*=\s*['"]([^'"]*)['"])re",
         Regex::none,
         collect(xcodespy::findAssignments),
         {"a", "_x1", "ab9", "=", " = ", "='", "=\"", "\u0301", "\u00AD", "\u200D", "\u203F",
          "\u0663", "\u00E9", "\u02B0", "\u2160"}},
        {"evalPrefixes",
         R"re(eval\s+["'])re",
         Regex::none,
         collect(xcodespy::findEvalPrefixes),
         {"eval", "EVAL", "eva", "eval ", "eval \"", "eval\u3000'"}},
        {"quotes", R"re(["'])re", Regex::none, collect(xcodespy::findQuotes), {"'", "\""}},
        {"shortAssignments",
         R"re([a-zA-Z]{1,4}\s*=\s*['"][^'"]{1,8}['"])re",
         Regex::none,
         collect(xcodespy::findShortAssignments),
         {"a", "abcd", "abcde", "ab", "=", " = ", "='", "=\"", "12345678", "\u00E9", "\U0001F600"}},
        {"expansions",
         R"(\$[a-zA-Z]{1,5})",
         Regex::none,
         collect(xcodespy::findExpansions),
         {"$", "$a", "$abcde", "$abcdef", "${", "$$"}},
    };
    return cases;
}

// Writes one line per match: the half-open range, then each capture group numbered from 1 as a
// range or "none" if it did not take part. A match over 0 to 5 whose first group covers 2 to 4
// gives "[0,5) g1=[2,4)".
std::string describe(const std::vector<Regex::Match>& matches, std::string_view) {
    std::string out;
    for (const auto& match : matches) {
        out += "[" + std::to_string(match.begin) + "," + std::to_string(match.end) + ")";
        for (std::size_t g = 0; g < match.groups.size(); ++g) {
            const auto& group = match.groups[g];
            out += " g" + std::to_string(g + 1) + "=";
            out += group.matched
                       ? "[" + std::to_string(group.begin) + "," + std::to_string(group.end) + ")"
                       : std::string("none");
        }
        out += "\n";
    }
    return out;
}

// Builds a text of 0 to 120 tokens, not bytes; each token is one of the case's keywords with
// probability 0.25, otherwise an alphabet entry. keywords must not be empty, since the keyword
// pick ranges over 0 to size minus 1. The result depends only on the generator's state and the
// keywords.
std::string randomText(std::mt19937& random, const std::vector<std::string>& keywords) {
    // Tokens are whitespace including Unicode line, paragraph and ideographic spaces, case-folding
    // look-alikes such as U+017F and U+212A, a combining accent and multibyte characters, the
    // quote, equals, dollar, backslash and base64 characters the patterns key on, and runs of four
    // and twenty A's.
    static const std::vector<std::string> alphabet = {" ",
                                                      "  ",
                                                      "\t",
                                                      "\n",
                                                      "\r",
                                                      "\r\n",
                                                      "\v",
                                                      "\f",
                                                      "\u0085",
                                                      "\u00A0",
                                                      "\u2028",
                                                      "\u2029",
                                                      "\u3000",
                                                      "\u1680",
                                                      "\u017F",
                                                      "\u212A",
                                                      "\u0301",
                                                      "\u00E9",
                                                      "\U0001F600",
                                                      "a",
                                                      "Z",
                                                      "s",
                                                      "S",
                                                      "k",
                                                      "K",
                                                      "e",
                                                      "p",
                                                      "0",
                                                      "9",
                                                      "'",
                                                      "\"",
                                                      "=",
                                                      "$",
                                                      "\\",
                                                      ";",
                                                      "+",
                                                      "/",
                                                      ".",
                                                      "x",
                                                      "AAAA",
                                                      "AAAAAAAAAAAAAAAAAAAA"};
    std::uniform_int_distribution<int> length(0, 120);
    std::uniform_int_distribution<std::size_t> pickAlphabet(0, alphabet.size() - 1);
    std::uniform_int_distribution<std::size_t> pickKeyword(0, keywords.size() - 1);
    std::bernoulli_distribution keyword(0.25);
    std::string text;
    // For example, a draw of 3 with keyword, alphabet, keyword picks for the shellScriptBlocks
    // case could give "shellScript" + "=" + "\";".
    const int tokens = length(random);
    for (int i = 0; i < tokens; ++i) {
        text += keyword(random) ? keywords[pickKeyword(random)] : alphabet[pickAlphabet(random)];
    }
    return text;
}

// Hand-picked inputs: the empty text, runs of 39 and 40 A's on either side of the forty-character
// threshold, unterminated quotes, Unicode spaces after keywords, repeated or glued keywords and
// mixed quote kinds; both vectors are built once on first call.
const std::vector<std::string>& craftedTexts() {
    static const std::vector<std::string> texts = {
        "",
        std::string(39, 'A'),
        std::string(40, 'A'),
        "x" + std::string(41, 'B') + "-" + std::string(40, '/'),
        "echo \"QUJDQUJDQUJDQUJDQUJD\"",
        "echo\n\t\"QUJDQUJD\nQUJD QUJD\r\nQUJD\"",
        "ECHO 'QUJDQUJDQUJDQUJDQUJD\"",
        "echo\u3000'QUJDQUJDQUJDQUJDQUJD'",
        "echo\u0085'QUJDQUJDQUJDQUJDQUJD'",
        "echo 'QUJDQUJDQUJDQUJDQUJ\u017F'",
        "echo 'QUJDQUJDQUJDQUJDQUJ\u212A' echo 'QUJDQUJDQUJDQUJDQUJD'",
        "echo 'QUJD' 'QUJDQUJDQUJDQUJDQUJD'",
        "echoecho 'QUJDQUJDQUJDQUJDQUJD'",
        "printf '%s' \"QUJDQUJDQUJDQUJDQUJD\" | base64 -d",
        "printf 'QUJDQUJDQUJDQUJDQUJD' 'QUJDQUJDQUJDQUJDQUJD' 'x'",
        "printf\n\n'QUJDQUJDQUJDQUJDQUJD'",
        "printf x\n'QUJDQUJDQUJDQUJDQUJD'",
        "printf x 'QUJDQUJD\nQUJDQUJDQUJD'",
        "printf x 'QUJDQUJDQUJDQUJDQUJD' printf y 'QUJDQUJDQUJDQUJDQUJD'",
        "printf printf printf 'QUJDQUJDQUJDQUJDQUJD'",
        "printf x\u2028'QUJDQUJDQUJDQUJDQUJD'",
        "printf x\u000B'QUJDQUJDQUJDQUJDQUJD'",
        "shellScript = \"echo hi\";",
        "shellScript = \"a\\\";b\";",
        "SHELLSCRIPT=\"\";",
        "\u017FhellScript\n=\n\"x\"; shell\u017Fcript = \"y\";",
        "shellScript = \"never closed",
        "shellScript = \"a\" ; shellScript = \"b\";",
        "shellScript=\"x\";shellScript=\"y\";",
        "shellScript = x\"; shellScript = \"y\";",
        "A=\"x\" b = 'y' _c='' d=\"e'",
        "\u00E9x='1' \u0663x='1' \u203Fx='1' .x='1' 9x='1'",
        "\u00E9\u0301x='1' .\u0301x='1' \u00E9\u00ADx='1' .\u200Dx='1' \u0301x='1'",
        "x = 'never closed",
        "abcd='12345678' abcde='1' ab = '123456789' a=\"\" a='\U0001F600\U0001F600'",
        "a\u3000=\u3000'1' a\n=\n\"2\"",
        "eval \"x\" eval'x' evaleval  'x' eval\u2028\"x\" eva l 'x'",
        "$a $abcde $abcdefgh $ $$b ${x} $\u00E9",
    };
    // Appends 7 run lengths times 48 offsets times 3 tails, 1008 texts, after the crafted ones.
    // With run 40, offset 2 and tail 0 the text is two dashes, 40 A's, a semicolon, 24 F's, a
    // space and 40 nines.
    static const std::vector<std::string> withRuns = [] {
        // Runs just under, at and over 40 and identifier-like runs of 24, at every offset
        // against the sixteen- and thirty-two-byte steps of the run search, in texts that end
        // on both sides of a step's lookahead.
        std::vector<std::string> out = texts;
        for (const std::size_t run : {12, 24, 28, 39, 40, 41, 56}) {
            for (std::size_t offset = 0; offset < 48; ++offset) {
                for (const std::size_t tail : {0, 5, 30}) {
                    std::string text(offset, '-');
                    text += std::string(run, 'A');
                    text += ";" + std::string(tail, '-') + std::string(24, 'F') + " " +
                            std::string(run, '9');
                    out.push_back(std::move(text));
                }
            }
        }
        return out;
    }();
    return withRuns;
}

// Keeps printable ASCII other than backslash and writes every other byte, backslash included, as
// \xHH in uppercase hex, so a literal backslash shows only as \x5C and UTF-8 shows byte by byte:
// "é" becomes "\xC3\xA9".
std::string printable(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            // Eight bytes hold the four characters of "\xHH" and the terminating null with room to
            // spare.
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        }
    }
    return out;
}

}  // namespace quillon::detectors::testing
