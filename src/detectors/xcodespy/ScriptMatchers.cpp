#include "detectors/xcodespy/ScriptMatchers.h"

#include "platform/TextScanning.h"
#include "platform/Unicode.h"

namespace quillon::detectors::xcodespy {

using platform::Regex;

namespace {

bool isLetter(char c) {
    return platform::isAsciiLetter(static_cast<unsigned char>(c));
}

bool isIdentifierByte(char c) {
    return isLetter(c) || (c >= '0' && c <= '9') || c == '_';
}

bool isQuote(char c) {
    return c == '\'' || c == '"';
}

// Hands a match without groups to the visitor; false when it wants no more.
bool visitSpan(const MatchVisitor& visit, std::size_t begin, std::size_t end) {
    Regex::Match match;
    match.begin = begin;
    match.end = end;
    return visit(match);
}

// The start of the code point that ends just before `at` (a code-point boundary, not 0).
std::size_t previousCodePoint(std::string_view text, std::size_t at) {
    std::size_t start = at - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    return start;
}

// ICU's \b before a word character at `at`: the character before it, looking through
// combining and format characters, is no word character.
bool wordStartsAt(std::string_view text, std::size_t at) {
    while (at > 0) {
        at = previousCodePoint(text, at);
        const char32_t c = platform::decodeAt(text, at).value;
        if (!platform::isRegexBoundaryTransparent(c)) {
            return !platform::isRegexWordCharacter(c);
        }
    }
    return true;
}

// `\s*=\s*['"]` at `at`: the end of the opening quote, or npos. White space, "=" and the
// quotes are disjoint, so only the longest white space runs can be followed by what comes next.
std::size_t assignmentOpening(std::string_view text, std::size_t at) {
    at = platform::skipRegexWhitespace(text, at);
    if (at >= text.size() || text[at] != '=') {
        return std::string_view::npos;
    }
    at = platform::skipRegexWhitespace(text, at + 1);
    if (at >= text.size() || !isQuote(text[at])) {
        return std::string_view::npos;
    }
    return at + 1;
}

}  // namespace

void findAssignments(std::string_view text, const MatchVisitor& visit) {
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (!(isLetter(c) || c == '_') || !wordStartsAt(text, at)) {
            ++at;
            continue;
        }
        // The identifier is the longest run: a shorter one is followed by an identifier byte,
        // which neither white space nor "=" can match.
        std::size_t name = at + 1;
        while (name < text.size() && isIdentifierByte(text[name])) {
            ++name;
        }
        const std::size_t open = assignmentOpening(text, name);
        // The value runs to the next quote of either kind, which must be there.
        const std::size_t close =
            open == std::string_view::npos ? open : text.find_first_of("'\"", open);
        if (close == std::string_view::npos) {
            ++at;
            continue;
        }
        Regex::Match match;
        match.begin = at;
        match.end = close + 1;
        match.groups = {Regex::Group{at, name, true}, Regex::Group{open, close, true}};
        if (!visit(match)) {
            return;
        }
        at = match.end;
    }
}

void findEvalPrefixes(std::string_view text, const MatchVisitor& visit) {
    for (std::size_t at = text.find("eval"); at != std::string_view::npos;
         at = text.find("eval", at)) {
        const std::size_t space = at + 4;
        const std::size_t quote = platform::skipRegexWhitespace(text, space);
        if (quote == space || quote >= text.size() || !isQuote(text[quote])) {
            ++at;
            continue;
        }
        if (!visitSpan(visit, at, quote + 1)) {
            return;
        }
        at = quote + 1;
    }
}

void findQuotes(std::string_view text, const MatchVisitor& visit) {
    for (std::size_t at = text.find_first_of("'\""); at != std::string_view::npos;
         at = text.find_first_of("'\"", at + 1)) {
        if (!visitSpan(visit, at, at + 1)) {
            return;
        }
    }
}

void findShortAssignments(std::string_view text, const MatchVisitor& visit) {
    std::size_t at = 0;
    while (at < text.size()) {
        if (!isLetter(text[at])) {
            ++at;
            continue;
        }
        // {1,4} takes the whole run of letters, or fails where the run is longer: a shorter
        // take is followed by a letter, which neither white space nor "=" can match.
        std::size_t letters = at + 1;
        while (letters < text.size() && letters - at <= 4 && isLetter(text[letters])) {
            ++letters;
        }
        std::size_t open = std::string_view::npos;
        if (letters - at <= 4) {
            open = assignmentOpening(text, letters);
        }
        // One to eight characters other than quotes, then a quote.
        std::size_t close = open;
        for (std::size_t characters = 0; close != std::string_view::npos; ++characters) {
            if (close >= text.size() || characters > 8) {
                close = std::string_view::npos;
            } else if (isQuote(text[close])) {
                if (characters == 0) {
                    close = std::string_view::npos;
                }
                break;
            } else {
                close += platform::decodeAt(text, close).length;
            }
        }
        if (close == std::string_view::npos) {
            ++at;
            continue;
        }
        if (!visitSpan(visit, at, close + 1)) {
            return;
        }
        at = close + 1;
    }
}

void findExpansions(std::string_view text, const MatchVisitor& visit) {
    for (std::size_t at = text.find('$'); at != std::string_view::npos; at = text.find('$', at)) {
        std::size_t end = at + 1;
        while (end < text.size() && end - at <= 5 && isLetter(text[end])) {
            ++end;
        }
        if (end == at + 1) {
            ++at;
            continue;
        }
        if (!visitSpan(visit, at, end)) {
            return;
        }
        at = end;
    }
}

std::string removeMatches(std::string_view text,
                          void (*find)(std::string_view, const MatchVisitor&)) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    find(text, [&](const Regex::Match& match) {
        out.append(text.substr(copied, match.begin - copied));
        copied = match.end;
        return true;
    });
    out.append(text.substr(copied));
    return out;
}

std::size_t countMatches(std::string_view text,
                         void (*find)(std::string_view, const MatchVisitor&)) {
    std::size_t count = 0;
    find(text, [&](const Regex::Match&) {
        ++count;
        return true;
    });
    return count;
}

}  // namespace quillon::detectors::xcodespy
