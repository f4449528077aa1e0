/*
 * Reads every string-like literal into a Token made of pieces. Runs of literal text are merged by
 * appendLiteral, and each interpolated name becomes a variable piece; an interpolated expression
 * that is not a bare name becomes a variable piece with empty text. run() and readName call these
 * readers with at_ on the literal's opening, and each reader moves at_ past the literal and
 * advances line_ for the newlines it passes. Interpolation goes from readUntil or readSpan through
 * interpolation and block to expressionEnd, which recurses with stringEnd through nested strings,
 * bounded by spend() and nesting_. Failed searches are remembered in regexUnclosedUntil_,
 * rawUnclosed_ and unclosed_, so that repeated unclosed openings do not rescan the text.
 * closingLines indexes the text's lines once for every here-document.
 */
#include "analysis/script/Lexer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <set>
#include <unordered_map>

#include "platform/NestingGuard.h"
#include "platform/TextEscapes.h"

// Strings in every form the dialects write them: quoted, raw, percent, regular expressions,
// here-documents, and the code interpolated in them.
namespace quillon::analysis::script {

bool Lexer::regexLiteral(Token& token, const std::vector<Token>& tokens) {
    // A slash on a stretch already scanned without finding a close is not tried again, so a line
    // full of slashes is scanned once.
    if (at_ < regexUnclosedUntil_ || !operandMayStart(tokens)) {
        return false;
    }
    bool inClass = false;
    std::size_t i = at_ + 1;
    for (; i < text_.size() && text_[i] != '\n'; ++i) {
        const char c = text_[i];
        // A backslash skips the next character unless it is the newline, so "\/" does not close
        // the pattern.
        if (c == '\\' && i + 1 < text_.size() && text_[i + 1] != '\n') {
            ++i;
        } else if (c == '[') {
            inClass = true;
        } else if (c == ']') {
            inClass = false;
        } else if (c == '/' && !inClass) {
            break;
        }
    }
    // i stopped at a newline or at the end of the text.
    if (i >= text_.size() || text_[i] != '/') {
        // No pattern closes on this line: none of the slashes before its end opens one.
        regexUnclosedUntil_ = i;
        return false;
    }
    token.kind = Token::Kind::string;
    token.regex = true;
    // The pattern body is kept exactly as written; its escapes are not decoded.
    appendLiteral(token, std::string(text_.substr(at_ + 1, i - at_ - 1)));
    at_ = i + 1;
    while (at_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[at_])) != 0) {
        ++at_;  // flags
    }
    return true;
}

bool Lexer::characterLiteral(Token& token, const std::vector<Token>& tokens) {
    if (at_ + 1 >= text_.size() || !operandMayStart(tokens)) {
        return false;
    }
    const char c = text_[at_ + 1];
    // A space or name character after ? means a conditional, so only punctuation-like characters
    // and escapes are read here.
    if (std::isspace(static_cast<unsigned char>(c)) != 0 || isNameChar(c)) {
        return false;
    }
    std::size_t after = at_ + 2;
    std::string value(1, c);
    // escapeAt expects the index of the backslash, at_ + 1. For example, ?\t yields a tab, while
    // ?" yields a one-character string holding a quote.
    if (c == '\\' && at_ + 2 < text_.size()) {
        std::size_t escape = at_ + 1;
        value = escapeAt(text_, escape);
        after = escape;
    }
    // A name character right after the literal means this was not a literal, as in "?ab".
    if (after < text_.size() && isNameChar(text_[after])) {
        return false;
    }
    token.kind = Token::Kind::string;
    appendLiteral(token, value);
    at_ = after;
    return true;
}

bool Lexer::rawString(Token& token) {
    if (at_ > 0 && text_[at_ - 1] == '#') {
        return false;  // within a run of #s already looked at from its start
    }
    std::size_t at = at_;
    while (at < text_.size() && text_[at] == '#') {
        ++at;
    }
    const std::size_t hashes = at - at_;
    if (at >= text_.size() || text_[at] != '"') {
        return false;
    }
    // A raw string may be triple-quoted. Its closing is the same quotes followed by the same
    // number of #s.
    const std::size_t quotes = text_.substr(at, 3) == "\"\"\"" ? 3 : 1;
    std::string closing(quotes, '"');
    closing.append(hashes, '#');
    const std::size_t body = at + quotes;
    // A closing that was looked for to the end once is not there for a later opening either.
    if (rawUnclosed_.contains({hashes, quotes})) {
        return false;
    }
    const std::size_t close = text_.find(closing, body);
    if (close == npos) {
        rawUnclosed_.insert({hashes, quotes});
        return false;
    }
    const std::string marks(hashes, '#');
    token.kind = Token::Kind::string;
    std::string literal;
    at_ = body;
    while (at_ < close) {
        // An escape needs the same #s as the opening. With one #, "\#(x)" gives skip 3 (backslash,
        // #, paren) to block, and becomes a variable piece "x".
        if (text_[at_] == '\\' && text_.compare(at_ + 1, hashes, marks) == 0 &&
            at_ + 1 + hashes < close) {
            if (text_[at_ + 1 + hashes] == '(' && block(token, literal, hashes + 2)) {
                continue;
            }
            // at_ + hashes is the last #, the character escapeAt treats as the backslash, so "\#n"
            // decodes n. Here hashes is at least 1, because run() calls this only on '#'.
            std::size_t escape = at_ + hashes;
            literal += escapeAt(text_, escape);
            at_ = escape;
            continue;
        }
        if (text_[at_] == '\n') {
            ++line_;
        }
        literal.push_back(text_[at_++]);
    }
    appendLiteral(token, literal);
    // An interpolation read by block can end past close; at_ then stays where it is rather than
    // moving back.
    at_ = std::max(at_, close + closing.size());
    return true;
}

bool Lexer::percentLiteral(Token& token) {
    if (at_ + 2 >= text_.size()) {
        return false;
    }
    char kind = text_[at_ + 1];
    std::size_t open = at_ + 2;
    // A bare % before a bracket, | or ! is treated like %Q, interpolating. For example, %(a #{b})
    // yields "a " and a variable piece "b".
    if (kind == '(' || kind == '[' || kind == '{' || kind == '<' || kind == '|' || kind == '!') {
        open = at_ + 1;
        kind = 'Q';
    } else if (std::string_view("qQwWiIx").find(kind) == npos) {
        return false;
    }
    const char delimiter = text_[open];
    // An alphanumeric or space delimiter rejects the literal, so "x % y" and "n %2" stay as modulo
    // punctuation.
    if (std::isalnum(static_cast<unsigned char>(delimiter)) != 0 ||
        std::isspace(static_cast<unsigned char>(delimiter)) != 0) {
        return false;
    }
    token.kind = kind == 'x' ? Token::Kind::command : Token::Kind::string;
    at_ = open + 1;
    readUntil(token, closingOf(delimiter), delimiter, kind != 'q' && kind != 'w' && kind != 'i',
              kind != 'q');
    return true;
}

bool Lexer::hereDocument(Token& token) {
    const std::string_view marker = d_.hereMarker;
    if (marker.empty() || text_.substr(at_, marker.size()) != marker) {
        return false;
    }
    std::size_t at = at_ + marker.size();
    bool indented = false;
    if (d_.hereIndentMarks && at < text_.size() && (text_[at] == '~' || text_[at] == '-')) {
        indented = true;
        ++at;
    }
    if (d_.hereClosingGoesOn) {
        // Spaces between <<< and the name are skipped, and the closing line may always be
        // indented.
        indented = true;  // PHP 7.3 allows the closing line to be indented
        while (at < text_.size() && text_[at] == ' ') {
            ++at;
        }
    }
    char quote = 0;
    if (at < text_.size() && (text_[at] == '\'' || text_[at] == '"')) {
        quote = text_[at++];
    }
    const std::size_t start = at;
    while (at < text_.size() && isNameChar(text_[at])) {
        ++at;
    }
    const std::string_view id = text_.substr(start, at - start);
    // Unless the dialect allows any case, an unquoted name holding a lower-case letter is a shift:
    // "a <<b" stays punctuation.
    if (id.empty() ||
        (quote == 0 && !d_.hereAnyCaseNames && std::any_of(id.begin(), id.end(), [](char c) {
             return std::islower(static_cast<unsigned char>(c)) != 0;
         }))) {
        return false;
    }
    if (quote != 0) {
        // A quoted name must close with the same quote, as in <<'EOS'.
        if (at >= text_.size() || text_[at] != quote) {
            return false;
        }
        ++at;
    }
    // A marker whose closing line was looked for to the end once has none later either: a
    // text of unclosed markers must not be searched to its end from each of them.
    if (unclosed_.contains(id)) {
        return false;
    }
    // The body starts on the line after this one, or after the bodies already opened on it.
    std::size_t body = bodiesEnd_;
    // For example, in "f(<<A, <<B)" A's body starts on the next line, and B's starts after A's
    // closing line, which bodiesEnd_ already marks.
    if (body == 0) {
        const std::size_t newline = text_.find('\n', at);
        body = newline == npos ? text_.size() : newline + 1;
    }
    // The closing line, looked up among the lines that start with the marker's name: an
    // index of the text's lines made once, so that many distinct markers cost no more.
    std::size_t end = body;
    std::size_t next = npos;
    const auto& index = closingLines();
    if (const auto found = index.find(id); found != index.end()) {
        const auto& lines = found->second;
        // Lines for a name are stored in text order, so this finds the first candidate at or after
        // the body's start.
        auto candidate = std::lower_bound(
            lines.begin(), lines.end(), body,
            [](const ClosingLine& line, std::size_t from) { return line.start < from; });
        for (; candidate != lines.end(); ++candidate) {
            // An indented candidate can close only a marker that allows indentation.
            if (candidate->indent > 0 && !indented) {
                continue;
            }
            if (d_.hereClosingGoesOn && !candidate->whole) {
                // "EOT);": the code after the closing marker goes on.
                end = candidate->start;
                // For "EOT);", next points just past the name, so after the newline run() lexes
                // the "); " that follows on that line.
                next = candidate->start + candidate->indent + id.size();
                break;
            }
            if (candidate->whole) {
                end = candidate->start;
                next = candidate->next;
                break;
            }
        }
    }
    if (next == npos) {
        // Returning false leaves "<" to be read as punctuation. The name is remembered so later
        // markers with it fail without a search.
        unclosed_.insert(std::string(id));
        return false;
    }
    token.kind = Token::Kind::string;
    // Only a single-quoted name ('EOS', or PHP's nowdoc) keeps the body literal; a double quote or
    // no quote interpolates.
    const bool interpolates = quote != '\'';
    // Read the body as a double-quoted string would be, then carry on after the marker.
    const std::size_t resume = at;
    const std::uint32_t line = line_;
    at_ = body;
    readSpan(token, end, interpolates);
    at_ = resume;
    // line_ is restored because run() counts the body's lines again when it skips them after the
    // newline.
    line_ = line;
    bodiesEnd_ = next;
    return true;
}

void Lexer::readSpan(Token& token, std::size_t end, bool interpolates) {
    std::string literal;
    while (at_ < end) {
        const char c = text_[at_];
        // A backslash right at end is kept as text, since its escaped character lies outside the
        // span.
        if (interpolates && c == '\\' && at_ + 1 < end) {
            std::size_t after = at_;
            literal += escapeAt(text_, after);
            at_ = after;
            continue;
        }
        if (interpolates && interpolation(token, literal)) {
            continue;
        }
        literal.push_back(c);
        ++at_;
    }
    appendLiteral(token, literal);
}

void Lexer::readQuoted(Token& token, bool raw) {
    const char quote = text_[at_];
    token.kind =
        quote == '`' && d_.backtickRunsCommand ? Token::Kind::command : Token::Kind::string;
    // A triple-quoted string is read without interpolation. When unclosed, it runs to the end of
    // the text.
    if (d_.tripleQuotes && text_.substr(at_, 3) == std::string(3, quote)) {
        at_ += 3;
        const std::size_t end = text_.find(std::string(3, quote), at_);
        const std::size_t stop = end == npos ? text_.size() : end;
        const std::string_view body = text_.substr(at_, stop - at_);
        // Escapes are decoded unless the string was raw or the dialect keeps triple-quoted text as
        // written.
        appendLiteral(token, raw || d_.tripleQuotesRaw ? std::string(body) : decodeEscapes(body));
        countLines(at_, stop);
        at_ = stop == text_.size() ? stop : stop + 3;
        return;
    }
    ++at_;
    const bool interpolates = d_.interpolatingQuotes.find(quote) != npos;
    // Single quotes keep escapes as written in perl, ruby and PHP, but for \\ and \'.
    const bool escapes = !raw && (quote != '\'' || d_.singleQuoteEscapes);
    readUntil(token, quote, quote, interpolates, escapes);
}

void Lexer::readUntil(Token& token, char close, char open, bool interpolates, bool escapes) {
    std::string literal;
    int depth = 0;
    while (at_ < text_.size()) {
        const char c = text_[at_];
        // Swift's "\(" starts with a backslash, so it must be tried before the general escape
        // handling below.
        if (c == '\\' && interpolates && d_.blockInterpolation.starts_with("\\") &&
            text_.substr(at_, 2) == d_.blockInterpolation && block(token, literal, 2)) {
            continue;
        }
        if (c == '\\' && at_ + 1 < text_.size()) {
            const char next = text_[at_ + 1];
            if (!escapes) {
                // Without escape decoding, only the closing quote and the backslash itself are
                // unescaped: 'a\'b' yields a'b and '\n' yields two characters.
                literal.push_back(next == close || next == '\\' ? next : '\\');
                if (next != close && next != '\\') {
                    literal.push_back(next);
                }
                at_ += 2;
                continue;
            }
            std::size_t end = at_;
            literal += escapeAt(text_, end);
            at_ = end;
            continue;
        }
        // Depth is counted only for bracket pairs, so %q(a(b)c) reads "a(b)c". An unclosed literal
        // runs to the end of the text, and its text is kept.
        if (c == open && close != open) {
            ++depth;
        } else if (c == close) {
            if (depth == 0) {
                ++at_;
                break;
            }
            --depth;
        }
        if (c == '\n') {
            ++line_;
        }
        // Interpolation is tried only after the closing check, so a closing delimiter always ends
        // the string first.
        if (interpolates && interpolation(token, literal)) {
            continue;
        }
        literal.push_back(c);
        ++at_;
    }
    appendLiteral(token, literal);
}

bool Lexer::interpolation(Token& token, std::string& literal) {
    const std::string_view rest = text_.substr(at_);
    const std::string_view open = d_.blockInterpolation;
    // Swift's "\(" is left to readUntil, which checks it before escapes.
    if (!open.empty() && !open.starts_with("\\") && rest.starts_with(open)) {
        return block(token, literal, open.size());
    }
    const bool sigil = (d_.sigilVariables && (rest.starts_with("$") || rest.starts_with("@"))) ||
                       (d_.bareDollarVariables && rest.starts_with("$"));
    // $ must be followed by a name start; "$1" or "$ " stays literal text.
    if (!sigil || rest.size() < 2 || !isNameStart(rest[1])) {
        return false;
    }
    std::size_t end = 1;
    while (end < rest.size() && isNameChar(rest[end])) {
        ++end;
    }
    appendLiteral(token, literal);
    literal.clear();
    // Perl's $ENV{NAME}: the environment variable, as the shell names it.
    if (d_.quoteOperators && rest.substr(0, end) == "$ENV" && rest.substr(end).starts_with("{")) {
        const std::size_t brace = rest.find('}', end);
        const std::string_view key =
            brace == npos ? std::string_view() : rest.substr(end + 1, brace - end - 1);
        if (!key.empty() && std::all_of(key.begin(), key.end(), isNameChar)) {
            token.pieces.push_back({std::string(key), true});
            at_ += brace + 1;
            return true;
        }
    }
    // Kotlin's and Groovy's variables have no sigil.
    const std::size_t from = d_.bareDollarVariables ? 1 : 0;
    token.pieces.push_back({std::string(rest.substr(from, end - from)), true});
    at_ += end;
    return true;
}

bool Lexer::block(Token& token, std::string& literal, std::size_t skip) {
    // The opening's last character is its bracket: '{' for "${" and "#{", and '(' for "\(" and
    // "\#(".
    const char open = text_[at_ + skip - 1];
    const std::size_t end = expressionEnd(at_ + skip, open, closingOf(open));
    if (end == npos) {
        return false;
    }
    appendLiteral(token, literal);
    literal.clear();
    std::string inside(text_.substr(at_ + skip, end - at_ - skip));
    // "${name}" gives a variable piece "name", which gets a $ in perl and PHP. "#{a + b}" gives a
    // variable piece with empty text, an unknown value.
    const bool simple = !inside.empty() && std::all_of(inside.begin(), inside.end(), isNameChar);
    if (simple && d_.sigilVariables) {
        inside.insert(inside.begin(), '$');
    }
    token.pieces.push_back({simple ? inside : std::string(), true});
    countLines(at_, end);
    at_ = end + 1;
    return true;
}

std::size_t Lexer::expressionEnd(std::size_t from, char open, char close) {
    platform::NestingGuard guard(nesting_);
    // Beyond kDeepestNesting levels of nested expressions, the search gives up and marks the
    // result incomplete.
    if (nesting_ > kDeepestNesting) {
        incomplete_ = true;
        return npos;
    }
    int depth = 0;
    for (std::size_t i = from; i < text_.size(); ++i) {
        if (!spend()) {
            return npos;
        }
        const char c = text_[i];
        if (c == open && open != close) {
            ++depth;
        } else if (c == close) {
            if (depth == 0) {
                return i;
            }
            --depth;
        } else if (c == '"' || c == '\'' || c == '`') {
            const std::size_t end = stringEnd(i + 1, c);
            if (end == npos) {
                return npos;
            }
            i = end;
        }
    }
    return npos;
}

std::size_t Lexer::stringEnd(std::size_t from, char quote) {
    const bool interpolates = d_.interpolatingQuotes.find(quote) != npos;
    const std::string_view open = d_.blockInterpolation;
    for (std::size_t i = from; i < text_.size(); ++i) {
        if (!spend()) {
            return npos;
        }
        const char c = text_[i];
        if (c == quote) {
            return i;
        }
        // Interpolation in a nested string recurses back into expressionEnd. This check comes
        // before the backslash case, so Swift's "\(" is followed rather than skipped as an escape.
        if (interpolates && !open.empty() && text_.compare(i, open.size(), open) == 0) {
            const std::size_t end =
                expressionEnd(i + open.size(), open.back(), closingOf(open.back()));
            if (end == npos) {
                return npos;
            }
            i = end;
        } else if (c == '\\') {
            ++i;
        }
    }
    return npos;
}

// Adjacent literal text is merged into one piece, so literal and variable pieces alternate. An
// empty literal adds nothing.
void Lexer::appendLiteral(Token& token, const std::string& literal) {
    if (literal.empty()) {
        return;
    }
    if (!token.pieces.empty() && !token.pieces.back().variable) {
        token.pieces.back().text += literal;
    } else {
        token.pieces.push_back({literal, false});
    }
}

// Built on first use and kept for the lexer's life. Its keys view text_ directly. Example: "
// EOS\r\n" is stored under EOS with indent 2 and whole true; the \r is dropped so that CRLF text
// still closes.
const Lexer::ClosingIndex& Lexer::closingLines() {
    if (closing_) {
        return *closing_;
    }
    closing_.emplace();
    for (std::size_t line = 0; line < text_.size();) {
        const std::size_t newline = text_.find('\n', line);
        const std::size_t stop = newline == npos ? text_.size() : newline;
        std::string_view candidate = text_.substr(line, stop - line);
        if (!candidate.empty() && candidate.back() == '\r') {
            candidate.remove_suffix(1);
        }
        // On a blank or all-space line, find_first_not_of returns npos; the min caps it at the
        // line's length, so no name is found and the line is not indexed.
        const std::size_t indent = std::min(candidate.find_first_not_of(" \t"), candidate.size());
        std::size_t name = indent;
        while (name < candidate.size() && isNameChar(candidate[name])) {
            ++name;
        }
        if (name > indent) {
            (*closing_)[candidate.substr(indent, name - indent)].push_back(
                {line, indent, name == candidate.size(),
                 newline == npos ? text_.size() : newline + 1});
        }
        line = newline == npos ? text_.size() : newline + 1;
    }
    return *closing_;
}

}  // namespace quillon::analysis::script
