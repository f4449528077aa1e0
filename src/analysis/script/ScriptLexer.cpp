#include "analysis/script/ScriptLexer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <set>
#include <unordered_map>

#include "platform/NestingGuard.h"
#include "platform/TextEscapes.h"

namespace quillon::analysis::script {

namespace {

constexpr int kDeepestNesting = 64;
constexpr std::size_t npos = std::string_view::npos;

bool isNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool isNameChar(char c) {
    return isNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) != 0;
}

char closingOf(char open) {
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
std::string escapeAt(std::string_view text, std::size_t& at) {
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
constexpr std::array<std::string_view, 27> kOperandKeywords = {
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

    Lexed run() {
        Lexed out;
        std::vector<Token>& tokens = out.tokens;
        if (d_.inlineHtml && form_ == CodeForm::file) {
            skipHtml();
        }
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\n') {
                ++line_;
                ++at_;
                if (bodiesEnd_ > at_) {
                    // The here-documents opened on the line just ended: already read.
                    countLines(at_, bodiesEnd_);
                    at_ = bodiesEnd_;
                }
                bodiesEnd_ = 0;
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++at_;
                continue;
            }
            if (docBlock() || comment()) {
                continue;
            }
            if (d_.inlineHtml && text_.substr(at_, 2) == "?>") {
                at_ += 2;
                skipHtml();
                continue;
            }
            Token token;
            token.line = line_;
            if (c == '"' || c == '\'' || c == '`') {
                readQuoted(token);
            } else if (d_.rawStrings && c == '#' && rawString(token)) {
                // #"..."#: quotes and backslashes as written
            } else if (d_.regexLiterals && c == '/' && regexLiteral(token, tokens)) {
                // /.../: a pattern, whatever quotes it holds
            } else if (d_.characterLiterals && c == '?' && characterLiteral(token, tokens)) {
                // ?" is one character
            } else if (isNameStart(c) || ((c == '$' || c == '@') && d_.sigilNames)) {
                readName(token);
            } else if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
                token.kind = Token::Kind::number;
                while (at_ < text_.size() && isNameChar(text_[at_])) {
                    token.text.push_back(text_[at_++]);
                }
            } else if (d_.percentLiterals && c == '%' && percentLiteral(token)) {
                // %q() %Q() %w() %x() read as strings and commands
            } else if (c == '<' && hereDocument(token)) {
                // <<~EOS, <<-'EOS', <<<EOT: the text of the lines that follow
            } else {
                token.kind = Token::Kind::punct;
                static constexpr std::array<std::string_view, 8> kPairs = {
                    "->", "::", "=>", "==", "+=", ".=", "!=", "**"};
                token.text = std::string(1, c);
                for (const std::string_view pair : kPairs) {
                    if (text_.substr(at_, 2) == pair) {
                        token.text = std::string(pair);
                        break;
                    }
                }
                at_ += token.text.size();
            }
            tokens.push_back(std::move(token));
        }
        out.incomplete = incomplete_;
        return out;
    }

  private:
    // PHP prints the text outside <?php ... ?>: skips it, up to the next opening tag.
    void skipHtml() {
        const std::size_t open = text_.find("<?", at_);
        const std::size_t end = open == npos ? text_.size() : open;
        countLines(at_, end);
        at_ = end;
        if (open == npos) {
            return;
        }
        at_ += 2;
        const std::string_view rest = text_.substr(at_, 3);
        if (rest.size() == 3 && std::equal(rest.begin(), rest.end(), "php", [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            })) {
            at_ += 3;
        } else if (at_ < text_.size() && text_[at_] == '=') {
            ++at_;
        }
    }

    // Where the next "?>" is, at or after at_: looked for once per tag, not once per comment.
    std::size_t closingTag() {
        if (!closingTag_ || *closingTag_ < at_) {
            closingTag_ = text_.find("?>", at_);
        }
        return *closingTag_;
    }

    bool lineStart() const { return at_ == 0 || text_[at_ - 1] == '\n'; }

    // Perl's POD and ruby's =begin/=end: documentation from a line that opens it to the line
    // that closes it (or the end), whatever quotes it holds.
    bool docBlock() {
        if (d_.docOpen.empty() || !lineStart() || !text_.substr(at_).starts_with(d_.docOpen)) {
            return false;
        }
        const std::size_t after = at_ + d_.docOpen.size();
        const bool opens = d_.docOpen == "="
                               ? after < text_.size() &&
                                     std::isalpha(static_cast<unsigned char>(text_[after])) != 0
                               : after >= text_.size() || !isNameChar(text_[after]);
        if (!opens) {
            return false;
        }
        std::size_t end = text_.size();
        for (std::size_t from = after; from < text_.size();) {
            const std::size_t found = text_.find(d_.docClose, from);
            if (found == npos) {
                break;
            }
            const std::size_t next = found + d_.docClose.size();
            if (text_[found - 1] == '\n' && (next >= text_.size() || !isNameChar(text_[next]))) {
                const std::size_t newline = text_.find('\n', next);
                end = newline == npos ? text_.size() : newline;
                break;
            }
            from = found + 1;
        }
        countLines(at_, end);
        at_ = end;
        return true;
    }

    bool comment() {
        const std::string_view rest = text_.substr(at_);
        const bool hash = d_.hashComments && rest.starts_with("#") &&
                          !(d_.sigilNames && at_ > 0 && text_[at_ - 1] == '$');
        if (hash || (d_.slashComments && rest.starts_with("//"))) {
            const std::size_t newline = text_.find('\n', at_);
            std::size_t end = newline == npos ? text_.size() : newline;
            if (d_.inlineHtml) {
                end = std::min(end, closingTag());  // PHP: ?> ends a line comment
            }
            at_ = end;
            return true;
        }
        if (d_.slashComments && rest.starts_with("/*")) {
            const std::size_t end = text_.find("*/", at_ + 2);
            const std::size_t stop = end == npos ? text_.size() : end + 2;
            countLines(at_, stop);
            at_ = stop;
            return true;
        }
        return false;
    }

    // Whether the last token ends an operand, after which `/` divides and `?` asks, or leaves
    // room for one, where they start a literal. Ruby's and perl's barewords take an argument
    // when a space comes before the literal and none after it (split /,/).
    bool operandMayStart(const std::vector<Token>& tokens) const {
        if (tokens.empty()) {
            return true;
        }
        const Token& last = tokens.back();
        switch (last.kind) {
            case Token::Kind::punct:
                return last.text != ")" && last.text != "]" && last.text != "}";
            case Token::Kind::name: {
                if (std::find(kOperandKeywords.begin(), kOperandKeywords.end(), last.text) !=
                    kOperandKeywords.end()) {
                    return true;
                }
                const bool bareword = !last.text.starts_with("$") && !last.text.starts_with("@");
                const bool argument = at_ > 0 && text_[at_ - 1] == ' ' && at_ + 1 < text_.size() &&
                                      text_[at_ + 1] != ' ' && text_[at_ + 1] != '=';
                return bareword && argument && d_.barewordArguments;
            }
            default:
                return false;
        }
    }

    // A /.../ pattern on one line: up to the first / not escaped and not in a [class].
    bool regexLiteral(Token& token, const std::vector<Token>& tokens) {
        if (at_ < regexUnclosedUntil_ || !operandMayStart(tokens)) {
            return false;
        }
        bool inClass = false;
        std::size_t i = at_ + 1;
        for (; i < text_.size() && text_[i] != '\n'; ++i) {
            const char c = text_[i];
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
        if (i >= text_.size() || text_[i] != '/') {
            // No pattern closes on this line: none of the slashes before its end opens one.
            regexUnclosedUntil_ = i;
            return false;
        }
        token.kind = Token::Kind::string;
        token.regex = true;
        appendLiteral(token, std::string(text_.substr(at_ + 1, i - at_ - 1)));
        at_ = i + 1;
        while (at_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[at_])) != 0) {
            ++at_;  // flags
        }
        return true;
    }

    // Ruby's ?c: one character, where an operand may start (`x ? a : b` asks).
    bool characterLiteral(Token& token, const std::vector<Token>& tokens) {
        if (at_ + 1 >= text_.size() || !operandMayStart(tokens)) {
            return false;
        }
        const char c = text_[at_ + 1];
        if (std::isspace(static_cast<unsigned char>(c)) != 0 || isNameChar(c)) {
            return false;
        }
        std::size_t after = at_ + 2;
        std::string value(1, c);
        if (c == '\\' && at_ + 2 < text_.size()) {
            std::size_t escape = at_ + 1;
            value = escapeAt(text_, escape);
            after = escape;
        }
        if (after < text_.size() && isNameChar(text_[after])) {
            return false;
        }
        token.kind = Token::Kind::string;
        appendLiteral(token, value);
        at_ = after;
        return true;
    }

    // Swift's raw strings: #"..."#, ##"..."##, #"""..."""#. Quotes and backslashes inside are
    // text; \#( ) interpolates and \#n escapes, with as many #s as the string opened with.
    bool rawString(Token& token) {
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
            if (text_[at_] == '\\' && text_.compare(at_ + 1, hashes, marks) == 0 &&
                at_ + 1 + hashes < close) {
                if (text_[at_ + 1 + hashes] == '(' && block(token, literal, hashes + 2)) {
                    continue;
                }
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
        at_ = std::max(at_, close + closing.size());
        return true;
    }

    // Ruby's %q(...) %Q(...) %(...) %w(...) %i(...) strings and %x(...) commands.
    bool percentLiteral(Token& token) {
        if (at_ + 2 >= text_.size()) {
            return false;
        }
        char kind = text_[at_ + 1];
        std::size_t open = at_ + 2;
        if (kind == '(' || kind == '[' || kind == '{' || kind == '<' || kind == '|' ||
            kind == '!') {
            open = at_ + 1;
            kind = 'Q';
        } else if (std::string_view("qQwWiIx").find(kind) == npos) {
            return false;
        }
        const char delimiter = text_[open];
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

    // Ruby's and perl's <<ID, <<~ID, <<-ID, <<'ID', <<"ID" and PHP's <<<ID and <<<'ID': a
    // string made of the lines after the current one, up to the line that is ID. Its lines are
    // skipped when the lexer reaches them. A shift (a << b) has a space or a lower-case name
    // after it, and stays punctuation.
    bool hereDocument(Token& token) {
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
        if (id.empty() ||
            (quote == 0 && !d_.hereAnyCaseNames && std::any_of(id.begin(), id.end(), [](char c) {
                 return std::islower(static_cast<unsigned char>(c)) != 0;
             }))) {
            return false;
        }
        if (quote != 0) {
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
            auto candidate = std::lower_bound(
                lines.begin(), lines.end(), body,
                [](const ClosingLine& line, std::size_t from) { return line.start < from; });
            for (; candidate != lines.end(); ++candidate) {
                if (candidate->indent > 0 && !indented) {
                    continue;
                }
                if (d_.hereClosingGoesOn && !candidate->whole) {
                    // "EOT);": the code after the closing marker goes on.
                    end = candidate->start;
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
            unclosed_.insert(std::string(id));
            return false;
        }
        token.kind = Token::Kind::string;
        const bool interpolates = quote != '\'';
        // Read the body as a double-quoted string would be, then carry on after the marker.
        const std::size_t resume = at;
        const std::uint32_t line = line_;
        at_ = body;
        readSpan(token, end, interpolates);
        at_ = resume;
        line_ = line;
        bodiesEnd_ = next;
        return true;
    }

    // Reads text_ from at_ to `end` as a string's content, with escapes and interpolation when
    // `interpolates`.
    void readSpan(Token& token, std::size_t end, bool interpolates) {
        std::string literal;
        while (at_ < end) {
            const char c = text_[at_];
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

    void readName(Token& token) {
        token.kind = Token::Kind::name;
        if (text_[at_] == '$' || text_[at_] == '@') {
            token.text.push_back(text_[at_++]);
        }
        while (at_ < text_.size() && isNameChar(text_[at_])) {
            token.text.push_back(text_[at_++]);
        }
        // Python's string prefixes: b"...", r'...', f"...", rb'...'.
        if (d_.stringPrefixes && token.text.size() <= 2 && at_ < text_.size() &&
            (text_[at_] == '"' || text_[at_] == '\'') &&
            token.text.find_first_not_of("rRbBuUfF") == std::string::npos) {
            const bool raw = token.text.find_first_of("rR") != std::string::npos;
            token.text.clear();
            readQuoted(token, raw);
            return;
        }
        // Quote-like operators: perl's q qq qx qw m s tr y qr.
        if (!d_.quoteOperators || at_ >= text_.size()) {
            return;
        }
        const char open = text_[at_];
        const bool delimiter = open != '=' && open != ',' && open != ';' && open != ')' &&
                               std::ispunct(static_cast<unsigned char>(open)) != 0 && open != '_' &&
                               open != '-' && open != '>' && open != '.';
        static constexpr std::array<std::string_view, 9> kOperators = {"q",  "qq", "qx", "qw", "m",
                                                                       "qr", "s",  "tr", "y"};
        if (!delimiter ||
            std::find(kOperators.begin(), kOperators.end(), token.text) == kOperators.end()) {
            return;
        }
        const std::string op = token.text;
        ++at_;
        token.pieces.clear();
        readUntil(token, closingOf(open), open, op == "qq" || op == "qx", op != "q");
        if (op == "s" || op == "tr" || op == "y") {
            // The replacement part: its own delimiters when the first were brackets.
            Token replacement;
            if (closingOf(open) != open) {
                while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) {
                    ++at_;
                }
                if (at_ < text_.size()) {
                    const char second = text_[at_++];
                    readUntil(replacement, closingOf(second), second, false, false);
                }
            } else {
                readUntil(replacement, open, open, false, false);
            }
        }
        if (op == "m" || op == "s" || op == "tr" || op == "y" || op == "qr") {
            while (at_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[at_]))) {
                ++at_;  // flags
            }
            token.regex = true;
            token.kind = Token::Kind::string;
            return;
        }
        token.kind = op == "qx" ? Token::Kind::command : Token::Kind::string;
    }

    void readQuoted(Token& token, bool raw = false) {
        const char quote = text_[at_];
        token.kind =
            quote == '`' && d_.backtickRunsCommand ? Token::Kind::command : Token::Kind::string;
        if (d_.tripleQuotes && text_.substr(at_, 3) == std::string(3, quote)) {
            at_ += 3;
            const std::size_t end = text_.find(std::string(3, quote), at_);
            const std::size_t stop = end == npos ? text_.size() : end;
            const std::string_view body = text_.substr(at_, stop - at_);
            appendLiteral(token,
                          raw || d_.tripleQuotesRaw ? std::string(body) : decodeEscapes(body));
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

    // Reads to the closing delimiter (nested brackets counted), as literal pieces and the
    // variables interpolated.
    void readUntil(Token& token, char close, char open, bool interpolates, bool escapes) {
        std::string literal;
        int depth = 0;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\\' && interpolates && d_.blockInterpolation.starts_with("\\") &&
                text_.substr(at_, 2) == d_.blockInterpolation && block(token, literal, 2)) {
                continue;
            }
            if (c == '\\' && at_ + 1 < text_.size()) {
                const char next = text_[at_ + 1];
                if (!escapes) {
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
            if (interpolates && interpolation(token, literal)) {
                continue;
            }
            literal.push_back(c);
            ++at_;
        }
        appendLiteral(token, literal);
    }

    // "#{expr}", "${expr}", "$name", "@name": a variable piece, or an expression piece
    // (unknown). Swift's \( ) is read with escapes, in readUntil.
    bool interpolation(Token& token, std::string& literal) {
        const std::string_view rest = text_.substr(at_);
        const std::string_view open = d_.blockInterpolation;
        if (!open.empty() && !open.starts_with("\\") && rest.starts_with(open)) {
            return block(token, literal, open.size());
        }
        const bool sigil =
            (d_.sigilVariables && (rest.starts_with("$") || rest.starts_with("@"))) ||
            (d_.bareDollarVariables && rest.starts_with("$"));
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
        if (d_.quoteOperators && rest.substr(0, end) == "$ENV" &&
            rest.substr(end).starts_with("{")) {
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

    // The interpolated expression at at_, whose opening takes `skip` characters and ends with
    // its bracket: a variable piece when it is a bare name, an expression piece otherwise;
    // at_ moves past its closing bracket. False, with nothing read, when it never closes.
    bool block(Token& token, std::string& literal, std::size_t skip) {
        const char open = text_[at_ + skip - 1];
        const std::size_t end = expressionEnd(at_ + skip, open, closingOf(open));
        if (end == npos) {
            return false;
        }
        appendLiteral(token, literal);
        literal.clear();
        std::string inside(text_.substr(at_ + skip, end - at_ - skip));
        const bool simple =
            !inside.empty() && std::all_of(inside.begin(), inside.end(), isNameChar);
        if (simple && d_.sigilVariables) {
            inside.insert(inside.begin(), '$');
        }
        token.pieces.push_back({simple ? inside : std::string(), true});
        countLines(at_, end);
        at_ = end + 1;
        return true;
    }

    // Where the expression from `from` closes, past the strings, and the interpolations within
    // them, it holds; npos when it does not. Every search together is bounded by budget_ (so
    // that many openings that never close cost no more than a few passes over the text) and
    // by the nesting depth: past either, the lexer says it was not read whole.
    std::size_t expressionEnd(std::size_t from, char open, char close) {
        platform::NestingGuard guard(nesting_);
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

    // Where the string from `from`, opened by `quote`, closes; npos when it does not.
    std::size_t stringEnd(std::size_t from, char quote) {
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

    bool spend() {
        if (budget_ == 0) {
            incomplete_ = true;
            return false;
        }
        --budget_;
        return true;
    }

    void appendLiteral(Token& token, const std::string& literal) {
        if (literal.empty()) {
            return;
        }
        if (!token.pieces.empty() && !token.pieces.back().variable) {
            token.pieces.back().text += literal;
        } else {
            token.pieces.push_back({literal, false});
        }
    }

    void countLines(std::size_t from, std::size_t to) {
        line_ += static_cast<std::uint32_t>(
            std::count(text_.begin() + static_cast<std::ptrdiff_t>(from),
                       text_.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
    }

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
    const ClosingIndex& closingLines() {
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
            const std::size_t indent =
                std::min(candidate.find_first_not_of(" \t"), candidate.size());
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

}  // namespace

Lexed lex(std::string_view text, const Dialect& dialect, CodeForm form) {
    return Lexer(text, dialect, form).run();
}

std::string decodeEscapes(std::string_view body) {
    std::string out;
    for (std::size_t i = 0; i < body.size();) {
        if (body[i] == '\\' && i + 1 < body.size()) {
            std::size_t at = i;
            out += escapeAt(body, at);
            i = at;
        } else {
            out.push_back(body[i++]);
        }
    }
    return out;
}

}  // namespace quillon::analysis::script
