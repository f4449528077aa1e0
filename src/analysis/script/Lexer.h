#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/script/ScriptLexer.h"
#include "platform/TextEscapes.h"

// The script lexer, shared by the files that define it: code, comments and names (Lexer.cpp)
// and strings, here-documents and interpolation (LexerStrings.cpp). Not part of the lexer's
// interface; use lex().
namespace quillon::analysis::script {

inline constexpr int kDeepestNesting = 64;
inline constexpr std::size_t npos = std::string_view::npos;

inline bool isNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

inline bool isNameChar(char c) {
    return isNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) != 0;
}

inline char closingOf(char open) {
    switch (open) {
        case '(':
            return ')';
        case '[':
            return ']';
        case '{':
            return '}';
        case '<':
            return '>';
        default:
            return open;
    }
}

// The escape at `at` (a backslash, or the last character before the escaped one), decoded;
// `at` moves past it.
inline std::string escapeAt(std::string_view text, std::size_t& at) {
    const char e = text[at + 1];
    at += 2;
    if (const auto control = platform::controlEscape(e)) {
        return std::string(1, *control);
    }
    std::string out;
    if ((e == 'x' || e == 'u' || e == 'U') && at < text.size() && text[at] == '{') {
        // \x{263A}, \u{1F600}: a code point in braces.
        std::size_t inner = at + 1;
        const auto code = platform::readEscapeDigits(text, inner, 16, 8);
        at = inner < text.size() && text[inner] == '}' ? inner + 1 : inner;
        platform::appendUtf8(out, code.value);
        return out;
    }
    switch (e) {
        case 'e':
            return "\x1b";
        case 'x': {
            const auto code = platform::readEscapeDigits(text, at, 16, 2);
            return code.digits == 0 ? std::string("x")
                                    : std::string(1, static_cast<char>(code.value));
        }
        case 'u':
        case 'U':
            platform::appendUtf8(out,
                                 platform::readEscapeDigits(text, at, 16, e == 'u' ? 4 : 8).value);
            return out;
        default:
            if (e >= '0' && e <= '7') {
                --at;
                const auto code = platform::readEscapeDigits(text, at, 8, 3);
                return std::string(1, static_cast<char>(code.value & 0xFF));
            }
            return std::string(1, e);
    }
}

// The names after which a `/` or `?` starts a literal rather than dividing or asking.
inline constexpr std::array<std::string_view, 27> kOperandKeywords = {
    "return", "typeof", "instanceof", "in",    "of",    "new",  "delete", "void",   "throw",
    "case",   "do",     "else",       "yield", "await", "if",   "elsif",  "unless", "while",
    "until",  "when",   "and",        "or",    "not",   "then", "split",  "grep",   "puts"};

class Lexer {
  public:
    Lexer(std::string_view text, const Dialect& dialect, CodeForm form)
        : text_(text),
          d_(dialect),
          form_(form),
          budget_(4 * text.size() + (std::size_t{64} << 10)) {}

    Lexed run();

  private:
    // PHP prints the text outside <?php ... ?>: skips it, up to the next opening tag.
    void skipHtml();

    // Where the next "?>" is, at or after at_: looked for once per tag, not once per comment.
    std::size_t closingTag();

    bool lineStart() const { return at_ == 0 || text_[at_ - 1] == '\n'; }

    // Perl's POD and ruby's =begin/=end: documentation from a line that opens it to the line
    // that closes it (or the end), whatever quotes it holds.
    bool docBlock();

    bool comment();

    // Whether the last token ends an operand, after which `/` divides and `?` asks, or leaves
    // room for one, where they start a literal. Ruby's and perl's barewords take an argument
    // when a space comes before the literal and none after it (split /,/).
    bool operandMayStart(const std::vector<Token>& tokens) const;

    // A /.../ pattern on one line: up to the first / not escaped and not in a [class].
    bool regexLiteral(Token& token, const std::vector<Token>& tokens);

    // Ruby's ?c: one character, where an operand may start (`x ? a : b` asks).
    bool characterLiteral(Token& token, const std::vector<Token>& tokens);

    // Swift's raw strings: #"..."#, ##"..."##, #"""..."""#. Quotes and backslashes inside are
    // text; \#( ) interpolates and \#n escapes, with as many #s as the string opened with.
    bool rawString(Token& token);

    // Ruby's %q(...) %Q(...) %(...) %w(...) %i(...) strings and %x(...) commands.
    bool percentLiteral(Token& token);

    // Ruby's and perl's <<ID, <<~ID, <<-ID, <<'ID', <<"ID" and PHP's <<<ID and <<<'ID': a
    // string made of the lines after the current one, up to the line that is ID. Its lines are
    // skipped when the lexer reaches them. A shift (a << b) has a space or a lower-case name
    // after it, and stays punctuation.
    bool hereDocument(Token& token);

    // Reads text_ from at_ to `end` as a string's content, with escapes and interpolation when
    // `interpolates`.
    void readSpan(Token& token, std::size_t end, bool interpolates);

    void readName(Token& token);

    void readQuoted(Token& token, bool raw = false);

    // Reads to the closing delimiter (nested brackets counted), as literal pieces and the
    // variables interpolated.
    void readUntil(Token& token, char close, char open, bool interpolates, bool escapes);

    // "#{expr}", "${expr}", "$name", "@name": a variable piece, or an expression piece
    // (unknown). Swift's \( ) is read with escapes, in readUntil.
    bool interpolation(Token& token, std::string& literal);

    // The interpolated expression at at_, whose opening takes `skip` characters and ends with
    // its bracket: a variable piece when it is a bare name, an expression piece otherwise;
    // at_ moves past its closing bracket. False, with nothing read, when it never closes.
    bool block(Token& token, std::string& literal, std::size_t skip);

    // Where the expression from `from` closes, past the strings, and the interpolations within
    // them, it holds; npos when it does not. Every search together is bounded by budget_ (so
    // that many openings that never close cost no more than a few passes over the text) and
    // by the nesting depth: past either, the lexer says it was not read whole.
    std::size_t expressionEnd(std::size_t from, char open, char close);

    // Where the string from `from`, opened by `quote`, closes; npos when it does not.
    std::size_t stringEnd(std::size_t from, char quote);

    bool spend();

    void appendLiteral(Token& token, const std::string& literal);

    void countLines(std::size_t from, std::size_t to);

    // A line that may close a here-document: where it starts, its indent, whether it holds
    // nothing but its leading name, and where the line after it starts.
    struct ClosingLine {
        std::size_t start;
        std::size_t indent;
        bool whole;
        std::size_t next;
    };
    using ClosingIndex = std::unordered_map<std::string_view, std::vector<ClosingLine>>;

    // Every line of the text by the name it starts with (after its indent), in order.
    const ClosingIndex& closingLines();

    std::string_view text_;
    const Dialect& d_;
    CodeForm form_;
    std::optional<ClosingIndex> closing_;
    std::optional<std::size_t> closingTag_;
    std::size_t at_ = 0;
    std::uint32_t line_ = 1;
    // Where the here-document bodies opened on the current line end; 0 when none is open.
    std::size_t bodiesEnd_ = 0;
    std::set<std::string, std::less<>> unclosed_;
    std::set<std::pair<std::size_t, std::size_t>> rawUnclosed_;  // by #s and quotes
    std::size_t regexUnclosedUntil_ = 0;
    std::size_t budget_;
    int nesting_ = 0;
    bool incomplete_ = false;
};

}  // namespace quillon::analysis::script
