/*
 * Reads shell words into lists of word parts: plain runs, backslash escapes, single, double and
 * $'...' quoting, parameter expansions, command and process substitutions, arithmetic and
 * backquotes. readWord drives readWordParts, which looks at each leading character and hands off
 * to one of the read methods. Those methods call each other again through readDollar and
 * readDoubleQuoted, and nested command lists go back to parseBody or to a nested Parser over
 * extracted text. All of them move the shared cursor at_ and keep line_ in step with the newlines
 * they pass; enter and leave bracket the nested reads, hold counts pieces, and scanBudget_ limits
 * the lookahead after "$((". Errors are recorded with fail, and the part read so far is usually
 * still kept.
 */
#include "analysis/shell/Parser.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/TextEscapes.h"

// Words: quoting, expansions, substitutions and arithmetic, read into word parts.
namespace quillon::analysis::shell {

// With inBraces, only '}' ends the word, so blanks and metacharacters become part of it. The raw
// text goes into source, and hold(1) counts the word itself on top of the parts that readWordParts
// already counted.
Word Parser::readWord(bool inBraces) {
    Word word;
    word.line = line_;
    const std::size_t start = at_;
    readWordParts(word.parts, inBraces ? "}" : nullptr, false);
    word.source.assign(text_.substr(start, at_ - start));
    hold(1);
    return word;
}

// Newlines inside the run are counted so that line_ stays right when a run spans lines, as in
// double quotes or with stops given. The caller guarantees end >= at_.
void Parser::takeRun(std::vector<WordPart>& parts, std::size_t end, bool quoted) {
    const std::string_view run = text_.substr(at_, end - at_);
    line_ += static_cast<std::uint32_t>(std::count(run.begin(), run.end(), '\n'));
    appendRun(parts, run, quoted);
    at_ = end;
}

// Only parts added by this call are counted. Text merged into an existing literal part does not
// grow the vector, so it costs nothing: with 2 parts before and 5 after, hold(3).
void Parser::readWordParts(std::vector<WordPart>& parts, const char* stops, bool quoted) {
    const std::size_t before = parts.size();
    readWordPartsUntil(parts, stops, quoted);
    hold(parts.size() - before);
}

// A stops string of "" means that only the end of the text ends the read, which is how
// readExpression takes a whole expression.
void Parser::readWordPartsUntil(std::vector<WordPart>& parts, const char* stops, bool quoted) {
    while (!atEnd()) {
        const char c = peek();
        if (stops != nullptr) {
            if (std::strchr(stops, c) != nullptr) {
                return;
            }
        } else if (isMeta(c)) {
            // A "<(" or ">(" opens a process substitution only at the very start of a word; in
            // "a<(b)" the word ends at '<'.
            if ((c == '<' || c == '>') && peek(1) == '(' && parts.empty()) {
                readProcessSubstitution(parts);
                continue;
            }
            return;
        }
        // A backslash and newline join lines and leave nothing behind. Any other escaped character
        // becomes a quoted literal, and a backslash that is the last character of the text is
        // passed over and adds nothing.
        if (c == '\\') {
            if (peek(1) == '\n') {
                at_ += 2;
                ++line_;
                continue;
            }
            if (at_ + 1 < text_.size()) {
                appendLiteral(parts, peek(1), true);
                at_ += 2;
            } else {
                advance();
            }
        } else if (c == '\'') {
            readSingleQuoted(parts);
        } else if (c == '"') {
            readDoubleQuoted(parts);
        } else if (c == '$') {
            readDollar(parts, quoted);
        } else if (c == '`') {
            readBackquote(parts, quoted);
        } else {
            // The plain characters up to the next one that means something, in one piece.
            std::size_t end = at_ + 1;
            // The run stops at exactly the characters the branches above handle, so it never
            // swallows a quote, an escape or an expansion that needs its own reader.
            while (end < text_.size()) {
                const char d = text_[end];
                if (d == '\\' || d == '\'' || d == '"' || d == '$' || d == '`' ||
                    (stops != nullptr ? std::strchr(stops, d) != nullptr : isMeta(d))) {
                    break;
                }
                ++end;
            }
            takeRun(parts, end, quoted);
        }
    }
}

// part.text records the direction, "<" or ">". If the ')' is missing, the part is still kept with
// whatever list was read.
void Parser::readProcessSubstitution(std::vector<WordPart>& parts) {
    at_ += 2;
    WordPart part;
    part.kind = WordPart::Kind::processSubstitution;
    part.text = text_[at_ - 2] == '<' ? "<" : ">";
    part.script = parseBody({')', false, nullptr});
    if (peek() == ')') {
        advance();
    } else {
        fail("missing ')'");
    }
    parts.push_back(std::move(part));
}

// The text is taken verbatim up to the next quote, with no escapes. An unterminated quote takes
// the rest of the text and fails.
void Parser::readSingleQuoted(std::vector<WordPart>& parts) {
    advance();
    WordPart part;
    part.kind = WordPart::Kind::singleQuoted;
    part.quoted = true;
    const std::size_t close = text_.find('\'', at_);
    const std::size_t end = close == std::string_view::npos ? text_.size() : close;
    for (std::size_t i = at_; i < end; ++i) {
        if (text_[i] == '\n') {
            ++line_;
        }
    }
    part.text.assign(text_.substr(at_, end - at_));
    at_ = end;
    if (close == std::string_view::npos) {
        fail("unterminated single quote");
    } else {
        ++at_;
    }
    parts.push_back(std::move(part));
}

// enter guards the depth, since an expansion inside can lead back here through a nested list.
void Parser::readDoubleQuoted(std::vector<WordPart>& parts) {
    if (!enter()) {
        return;
    }
    advance();
    // An empty "" still makes a (quoted, empty) part.
    WordPart empty;
    empty.kind = WordPart::Kind::literal;
    empty.quoted = true;
    parts.push_back(std::move(empty));
    while (!atEnd() && peek() != '"') {
        const char c = peek();
        // A backslash is special only before a newline, '$', '`', '"' or '\\'. Elsewhere it stays,
        // so "a\\qb" keeps both the backslash and the q.
        if (c == '\\') {
            const char next = peek(1);
            if (next == '\n') {
                at_ += 2;
                ++line_;
            } else if (next == '$' || next == '`' || next == '"' || next == '\\') {
                appendLiteral(parts, next, true);
                at_ += 2;
            } else {
                appendLiteral(parts, '\\', true);
                advance();
            }
        } else if (c == '$') {
            readDollar(parts, true);
        } else if (c == '`') {
            readBackquote(parts, true);
        } else {
            // Newlines are plain characters here; takeRun counts them.
            std::size_t end = at_ + 1;
            while (end < text_.size()) {
                const char d = text_[end];
                if (d == '\\' || d == '"' || d == '$' || d == '`') {
                    break;
                }
                ++end;
            }
            takeRun(parts, end, true);
        }
    }
    if (peek() == '"') {
        advance();
    } else {
        fail("unterminated double quote");
    }
    // leave pairs with the enter above on every path that got past it, failure included.
    leave();
}

void Parser::readAnsiC(std::vector<WordPart>& parts) {
    at_ += 2;
    WordPart part;
    part.kind = WordPart::Kind::ansiC;
    part.quoted = true;
    std::string& out = part.text;
    while (at_ < text_.size() && text_[at_] != '\'') {
        const char c = text_[at_];
        if (c != '\\' || at_ + 1 >= text_.size()) {
            out.push_back(c);
            advance();
            continue;
        }
        const char e = text_[at_ + 1];
        at_ += 2;
        if (const auto control = platform::controlEscape(e)) {
            out.push_back(*control);
            continue;
        }
        switch (e) {
            case 'e':
            case 'E':
                out.push_back('\x1b');
                break;
            case 'c':
                if (at_ < text_.size()) {
                    out.push_back(static_cast<char>(text_[at_] & 0x1F));
                    ++at_;
                }
                break;
            case 'x': {
                const auto hex = platform::readEscapeDigits(text_, at_, 16, 2);
                if (hex.digits == 0) {
                    out.append("\\x");
                } else {
                    out.push_back(static_cast<char>(hex.value));
                }
                break;
            }
            case 'u':
            case 'U':
                platform::appendUtf8(
                    out, platform::readEscapeDigits(text_, at_, 16, e == 'u' ? 4 : 8).value);
                break;
            default:
                if (e >= '0' && e <= '7') {
                    --at_;  // the escape letter is the first digit
                    const auto octal = platform::readEscapeDigits(text_, at_, 8, 3);
                    out.push_back(static_cast<char>(octal.value & 0xFF));
                } else {
                    out.push_back(e);
                }
                break;
        }
    }
    if (at_ < text_.size()) {
        ++at_;
    } else {
        fail("unterminated $'...'");
    }
    parts.push_back(std::move(part));
}

// $' and $" are special only outside double quotes; inside them, "$'" falls through to a literal
// '$'. "$((" is tested before "$(" because it is the longer form.
void Parser::readDollar(std::vector<WordPart>& parts, bool quoted) {
    const char next = peek(1);
    if (next == '\'' && !quoted) {
        readAnsiC(parts);
        return;
    }
    if (next == '"' && !quoted) {
        advance();
        readDoubleQuoted(parts);
        return;
    }
    if (next == '(' && peek(2) == '(') {
        readArithmetic(parts, quoted);
        return;
    }
    if (next == '(') {
        readCommandSubstitution(parts, quoted);
        return;
    }
    if (next == '{') {
        readBraceParameter(parts, quoted);
        return;
    }
    WordPart part;
    part.kind = WordPart::Kind::parameter;
    part.quoted = quoted;
    // A name takes every name character that follows, so "$foo-bar" is parameter foo followed by
    // the text "-bar".
    if (isNameStart(next)) {
        ++at_;
        while (at_ < text_.size() && isNameChar(text_[at_])) {
            part.text.push_back(text_[at_++]);
        }
        parts.push_back(std::move(part));
        return;
    }
    // A positional parameter takes one digit only: "$12" is parameter 1 followed by the literal
    // "2".
    if (isDigit(next) || (next != '\0' && std::strchr("@*#?$!-", next) != nullptr)) {
        part.text.push_back(next);
        at_ += 2;
        parts.push_back(std::move(part));
        return;
    }
    // Anything else, such as "$ " or a '$' before a quote inside double quotes, is a plain '$'.
    appendLiteral(parts, '$', quoted);
    advance();
}

// from points just after "$((", inside the inner parenthesis. For "$((1+2))", the first ')' at
// depth 0 is followed by ')', so the answer is true; for "$((cmd) | sh)" it is followed by ' ', so
// false. The budget is shared by every call, and it is charged per character and for the length of
// each quoted span.
bool Parser::opensArithmetic(std::size_t from) {
    int depth = 0;
    std::size_t i = from;
    for (; i < text_.size() && scanBudget_ > 0; ++i, --scanBudget_) {
        const char c = text_[i];
        if (c == '\\') {
            ++i;
        } else if (c == '\'') {
            const std::size_t close = text_.find('\'', i + 1);
            if (close == std::string_view::npos) {
                // An unclosed single quote means a command reading.
                return false;
            }
            scanBudget_ -= std::min(scanBudget_, close - i);
            i = close;
        } else if (c == '"') {
            const std::size_t open = i;
            while (++i < text_.size() && text_[i] != '"') {
                if (text_[i] == '\\') {
                    ++i;
                }
            }
            scanBudget_ -= std::min(scanBudget_, i - open);
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth == 0) {
                return i + 1 < text_.size() && text_[i + 1] == ')';
            }
            --depth;
        }
    }
    return false;
}

void Parser::readCommandSubstitution(std::vector<WordPart>& parts, bool quoted) {
    at_ += 2;
    WordPart part;
    part.kind = WordPart::Kind::commandSubstitution;
    part.quoted = quoted;
    // The list is read up to the ')'. No failure is added once the read has stopped, since the
    // limit that stopped it is already recorded.
    part.script = parseBody({')', false, nullptr});
    if (peek() == ')') {
        advance();
    } else if (!stopped()) {
        fail("missing ')' of $(");
    }
    parts.push_back(std::move(part));
}

void Parser::readExpression(std::string_view expression, std::uint32_t line,
                            std::vector<WordPart>& parts) {
    // Only expressions that hold '$' or '`' need parts. The nested parser reads the whole
    // expression with quoted set, so $' and $" stay plain there, and the parts land in the
    // caller's vector.
    if (expression.find_first_of("$`") == std::string_view::npos || !enter()) {
        return;
    }
    Parser nested(expression, line, depth_, result_);
    nested.readWordParts(parts, "", true);
    leave();
}

void Parser::readArithmetic(std::vector<WordPart>& parts, bool quoted) {
    // "$((" may also open a command substitution whose first command is a subshell:
    // "$((cmd) | sh)". Its first closing parenthesis at depth 0 tells them apart.
    if (!opensArithmetic(at_ + 3)) {
        readCommandSubstitution(parts, quoted);
        return;
    }
    // Skip "$((". The raw text is gathered up to the ')' at depth 0, and both closing parentheses
    // are consumed, or one if the second is not there. line holds the starting line for the nested
    // read.
    at_ += 3;
    WordPart part;
    part.kind = WordPart::Kind::arithmetic;
    part.quoted = quoted;
    const std::uint32_t line = line_;
    int depth = 0;
    while (at_ < text_.size()) {
        const char c = text_[at_];
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth == 0) {
                at_ += peek(1) == ')' ? 2 : 1;
                readExpression(part.text, line, part.argument);
                parts.push_back(std::move(part));
                return;
            }
            --depth;
        }
        part.text.push_back(c);
        advance();
    }
    // An unterminated expression keeps everything up to the end of the text.
    fail("unterminated $((");
    readExpression(part.text, line, part.argument);
    parts.push_back(std::move(part));
}

// The form read is ${(flags)#name[subscript]op argument/replacement}, with '!' as another choice
// of prefix. If enter fails, the cursor stays past "${" and no part is pushed.
void Parser::readBraceParameter(std::vector<WordPart>& parts, bool quoted) {
    at_ += 2;
    if (!enter()) {
        return;
    }
    WordPart part;
    part.kind = WordPart::Kind::parameter;
    part.quoted = quoted;
    if (peek() == '(') {
        // zsh's flags, ${(j::)array}: a syntax error to bash, so only zsh's.
        advance();
        while (at_ < text_.size() && text_[at_] != ')' && text_[at_] != '}') {
            // Flags past 64 characters are still consumed but no longer kept.
            if (part.zshFlags.size() < 64) {
                part.zshFlags.push_back(text_[at_]);
            }
            advance();
        }
        if (peek() == ')') {
            advance();
        }
    }
    // A '#' or '!' directly before '}' is the special parameter itself, as in "${#}", not a
    // prefix.
    if (peek() == '#' && peek(1) != '}') {
        part.length = true;
        advance();
    } else if (peek() == '!' && peek(1) != '}') {
        part.indirect = true;
        advance();
    }
    if (isNameStart(peek())) {
        while (at_ < text_.size() && isNameChar(text_[at_])) {
            part.text.push_back(text_[at_++]);
        }
    } else if (isDigit(peek())) {
        while (at_ < text_.size() && isDigit(text_[at_])) {
            part.text.push_back(text_[at_++]);
        }
    } else if (peek() != '\0' && std::strchr("@*#?$!-", peek()) != nullptr) {
        part.text.push_back(peek());
        advance();
    }
    // Nested brackets are counted and the outer pair is dropped, so "[a[1]]" keeps "a[1]". An
    // empty "[]" becomes "0".
    if (peek() == '[') {
        // An array subscript: "@", "*", a number or a name.
        int depth = 0;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            advance();
            if (c == '[') {
                if (depth++ == 0) {
                    continue;
                }
            } else if (c == ']' && --depth == 0) {
                break;
            }
            if (part.subscript.size() < 64) {
                part.subscript.push_back(c);
            }
        }
        if (part.subscript.empty()) {
            part.subscript = "0";
        }
    }
    // Two-character operators come before their one-character prefixes and the first match wins:
    // "${a:-x}" takes ":-", while "${a:1:2}" takes ":" with the argument "1:2".
    static const char* const kOps[] = {":-", ":=", ":?", ":+", "##", "%%", "//", "/#",
                                       "/%", "^^", ",,", "-",  "=",  "?",  "+",  "#",
                                       "%",  "/",  "^",  ",",  ":",  "@"};
    for (const char* op : kOps) {
        const std::size_t length = std::strlen(op);
        if (text_.substr(at_, length) == op) {
            part.op = op;
            at_ += length;
            break;
        }
    }
    if (!part.op.empty()) {
        const bool replace =
            part.op == "/" || part.op == "//" || part.op == "/#" || part.op == "/%";
        // A replacement operator reads its pattern up to '/' or '}', then reads the replacement
        // after the '/'.
        readWordParts(part.argument, replace ? "}/" : "}", quoted);
        if (replace && peek() == '/') {
            advance();
            readWordParts(part.replacement, "}", quoted);
        }
    } else {
        // Anything else up to the brace is not understood; keep reading.
        readWordParts(part.argument, "}", quoted);
    }
    if (peek() == '}') {
        advance();
    } else if (!stopped()) {
        fail("missing '}' of ${");
    }
    parts.push_back(std::move(part));
    leave();
}

// Inside backquotes, the backslash is removed only before '`', '\\' or '$'; other escapes stay for
// the nested parse, which starts at the line of the opening backquote. An unterminated backquote
// is still parsed from the rest of the text, and when the depth limit is hit, the result is an
// empty script.
void Parser::readBackquote(std::vector<WordPart>& parts, bool quoted) {
    advance();
    std::string inner;
    const std::uint32_t line = line_;
    bool closed = false;
    while (at_ < text_.size()) {
        const char c = text_[at_];
        if (c == '`') {
            ++at_;
            closed = true;
            break;
        }
        if (c == '\\' && at_ + 1 < text_.size() &&
            (text_[at_ + 1] == '`' || text_[at_ + 1] == '\\' || text_[at_ + 1] == '$')) {
            inner.push_back(text_[at_ + 1]);
            at_ += 2;
            continue;
        }
        inner.push_back(c);
        advance();
    }
    if (!closed) {
        fail("unterminated backquote");
    }
    WordPart part;
    part.kind = WordPart::Kind::commandSubstitution;
    part.quoted = quoted;
    part.backquoted = true;
    if (enter()) {
        Parser nested(inner, line, depth_, result_);
        part.script = nested.parseAll();
        leave();
    } else {
        part.script = std::make_shared<Script>();
    }
    parts.push_back(std::move(part));
}

}  // namespace quillon::analysis::shell
