#include "analysis/script/ScriptReader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "analysis/script/SecretPlaces.h"
#include "platform/NestingGuard.h"
#include "platform/TextEscapes.h"

namespace quillon::analysis::script {

std::optional<Language> languageOf(std::string_view interpreter) {
    const auto named = [&](std::string_view name) {
        if (!interpreter.starts_with(name)) {
            return false;
        }
        const std::string_view rest = interpreter.substr(name.size());
        return rest.find_first_not_of("0123456789.") == std::string_view::npos;
    };
    if (named("python")) {
        return Language::python;
    }
    if (named("perl")) {
        return Language::perl;
    }
    if (named("ruby") || named("jruby")) {
        return Language::ruby;
    }
    if (named("node") || named("nodejs") || named("deno") || named("bun")) {
        return Language::javascript;
    }
    if (named("php")) {
        return Language::php;
    }
    if (named("kotlin") || named("kotlinc")) {
        return Language::kotlin;
    }
    if (named("groovy")) {
        return Language::groovy;
    }
    if (named("swift")) {
        return Language::swift;
    }
    return std::nullopt;
}

namespace {

// A string as written: literal pieces and the variables it interpolates.
struct Piece {
    std::string text;
    bool variable = false;  // `text` names a variable; an empty name is an expression
};

struct Token {
    enum class Kind { name, string, command, number, punct, end } kind = Kind::end;
    std::string text;           // name, punctuation
    std::vector<Piece> pieces;  // strings and commands
    std::uint32_t line = 1;
    bool regex = false;  // a pattern (perl's m// s///, ruby's and JavaScript's /.../), not text
};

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

class Lexer {
  public:
    Lexer(std::string_view text, Language language)
        : text_(text), language_(language), lastBrace_(text.rfind('}')) {}

    std::vector<Token> run() {
        std::vector<Token> tokens;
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
            if (comment()) {
                continue;
            }
            Token token;
            token.line = line_;
            if (c == '"' || c == '\'' || c == '`') {
                readQuoted(token);
            } else if (isNameStart(c) || ((c == '$' || c == '@') && sigils())) {
                readName(token);
            } else if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
                token.kind = Token::Kind::number;
                while (at_ < text_.size() && isNameChar(text_[at_])) {
                    token.text.push_back(text_[at_++]);
                }
            } else if (language_ == Language::ruby && c == '%' && rubyPercent(token)) {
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
        return tokens;
    }

  private:
    // Ruby's %q(...) %Q(...) %(...) %w(...) %i(...) strings and %x(...) commands.
    bool rubyPercent(Token& token) {
        if (at_ + 2 >= text_.size()) {
            return false;
        }
        char kind = text_[at_ + 1];
        std::size_t open = at_ + 2;
        if (kind == '(' || kind == '[' || kind == '{' || kind == '<' || kind == '|' ||
            kind == '!') {
            open = at_ + 1;
            kind = 'Q';
        } else if (std::string_view("qQwWiIx").find(kind) == std::string_view::npos) {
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
        if (language_ != Language::ruby && language_ != Language::perl &&
            language_ != Language::php) {
            return false;
        }
        std::size_t at = at_;
        const std::string_view marker = language_ == Language::php ? "<<<" : "<<";
        if (text_.substr(at, marker.size()) != marker) {
            return false;
        }
        at += marker.size();
        bool indented = false;
        if (language_ != Language::php && at < text_.size() &&
            (text_[at] == '~' || text_[at] == '-')) {
            indented = true;
            ++at;
        }
        if (language_ == Language::php) {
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
        if (id.empty() || (quote == 0 && language_ != Language::php &&
                           std::any_of(id.begin(), id.end(), [](char c) {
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
            body = newline == std::string_view::npos ? text_.size() : newline + 1;
        }
        // The closing line, looked up among the lines that start with the marker's name: an
        // index of the text's lines made once, so that many distinct markers cost no more.
        std::size_t end = body;
        std::size_t next = std::string_view::npos;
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
                if (language_ == Language::php && !candidate->whole) {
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
        if (next == std::string_view::npos) {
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
                literal += escapeAt(after);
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

    bool sigils() const { return language_ == Language::perl || language_ == Language::php; }
    // Languages with // and /* */ comments; `orHash`: PHP, which has # comments too.
    bool slashComments(bool orHash) const {
        return language_ == Language::javascript || language_ == Language::kotlin ||
               language_ == Language::groovy || language_ == Language::swift ||
               (orHash && language_ == Language::php);
    }
    // Kotlin and Groovy: "...$name..." and "${expr}", """raw""" strings.
    bool jvm() const { return language_ == Language::kotlin || language_ == Language::groovy; }

    bool comment() {
        const std::string_view rest = text_.substr(at_);
        const bool hash = !slashComments(false) && rest.starts_with("#") &&
                          !(language_ == Language::perl && at_ > 0 && text_[at_ - 1] == '$');
        if (hash || (slashComments(true) && rest.starts_with("//"))) {
            const std::size_t end = text_.find('\n', at_);
            at_ = end == std::string_view::npos ? text_.size() : end;
            return true;
        }
        if (slashComments(true) && rest.starts_with("/*")) {
            const std::size_t end = text_.find("*/", at_ + 2);
            const std::size_t stop = end == std::string_view::npos ? text_.size() : end + 2;
            line_ += static_cast<std::uint32_t>(
                std::count(text_.begin() + static_cast<std::ptrdiff_t>(at_),
                           text_.begin() + static_cast<std::ptrdiff_t>(stop), '\n'));
            at_ = stop;
            return true;
        }
        return false;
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
        if (language_ == Language::python && token.text.size() <= 2 && at_ < text_.size() &&
            (text_[at_] == '"' || text_[at_] == '\'') &&
            token.text.find_first_not_of("rRbBuUfF") == std::string::npos) {
            const bool raw = token.text.find_first_of("rR") != std::string::npos;
            token.text.clear();
            readQuoted(token, raw);
            return;
        }
        // Quote-like operators: perl's q qq qx qw m s tr y qr, ruby's %q %Q %x %w (below).
        if (at_ >= text_.size()) {
            return;
        }
        const char open = text_[at_];
        const bool delimiter = open != '=' && open != ',' && open != ';' && open != ')' &&
                               std::ispunct(static_cast<unsigned char>(open)) != 0 && open != '_' &&
                               open != '-' && open != '>' && open != '.';
        if (language_ == Language::perl && delimiter &&
            (token.text == "q" || token.text == "qq" || token.text == "qx" || token.text == "qw" ||
             token.text == "m" || token.text == "qr" || token.text == "s" || token.text == "tr" ||
             token.text == "y")) {
            const std::string op = token.text;
            ++at_;
            token.pieces.clear();
            readUntil(token, closingOf(open), open, op == "qq" || op == "qx", op != "q");
            if (op == "s" || op == "tr" || op == "y") {
                // The replacement part: its own delimiters when the first were brackets.
                Token replacement;
                if (closingOf(open) != open) {
                    while (at_ < text_.size() &&
                           std::isspace(static_cast<unsigned char>(text_[at_]))) {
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
            if (op == "qw") {
                token.kind = Token::Kind::string;
            }
        }
    }

    void readQuoted(Token& token, bool raw = false) {
        const char quote = text_[at_];
        token.kind = quote == '`' && language_ != Language::javascript ? Token::Kind::command
                                                                       : Token::Kind::string;
        if ((language_ == Language::python || jvm() || language_ == Language::swift) &&
            text_.substr(at_, 3) == std::string(3, quote)) {
            at_ += 3;
            const std::size_t end = text_.find(std::string(3, quote), at_);
            const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
            const std::string_view body = text_.substr(at_, stop - at_);
            appendLiteral(token, raw || jvm() ? std::string(body) : decodeEscapes(body));
            countLines(at_, stop);
            at_ = stop == text_.size() ? stop : stop + 3;
            return;
        }
        ++at_;
        const bool interpolates = quote == '"' || quote == '`';
        // Single quotes keep escapes as written in perl, ruby and php, but for \\ and \'.
        const bool escapes = !raw && (quote != '\'' || language_ == Language::python ||
                                      language_ == Language::javascript || jvm());
        readUntil(token, quote, quote, interpolates, escapes);
    }

    // Reads to the closing delimiter (nested brackets counted), as literal pieces and the
    // variables interpolated.
    void readUntil(Token& token, char close, char open, bool interpolates, bool escapes) {
        std::string literal;
        int depth = 0;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\\' && interpolates && language_ == Language::swift &&
                interpolation(token, literal)) {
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
                literal += escapeAt(end);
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

    // $name, ${name}, #{name}, ${expr}, {expr} of an f-string: a variable piece, or an
    // expression piece (unknown).
    bool interpolation(Token& token, std::string& literal) {
        const std::string_view rest = text_.substr(at_);
        if (language_ == Language::swift && rest.starts_with("\\(")) {
            // Swift's \(expr): a part the reader cannot know, up to the matching parenthesis.
            std::size_t depth = 0;
            std::size_t end = 1;
            for (; end < rest.size(); ++end) {
                if (rest[end] == '(') {
                    ++depth;
                } else if (rest[end] == ')' && --depth == 0) {
                    break;
                } else if (rest[end] == '\n') {
                    return false;
                }
            }
            if (end >= rest.size()) {
                return false;
            }
            appendLiteral(token, literal);
            literal.clear();
            token.pieces.push_back({std::string(), true});
            at_ += end + 1;
            return true;
        }
        std::size_t skip = 0;
        std::size_t close = std::string_view::npos;
        if ((language_ == Language::ruby && rest.starts_with("#{")) ||
            ((language_ == Language::javascript || jvm()) && rest.starts_with("${")) ||
            ((language_ == Language::perl || language_ == Language::php) &&
             rest.starts_with("${"))) {
            skip = 2;
            // No '}' after here: none of the openings that follow can close (a text of
            // unclosed "#{" must not look to its end from each of them).
            if (lastBrace_ == std::string_view::npos || lastBrace_ < at_) {
                return false;
            }
            close = rest.find('}');
        } else if ((language_ == Language::perl || language_ == Language::php || jvm()) &&
                   (rest.starts_with("$") || (rest.starts_with("@") && !jvm())) &&
                   rest.size() > 1 && isNameStart(rest[1])) {
            std::size_t end = 1;
            while (end < rest.size() && isNameChar(rest[end])) {
                ++end;
            }
            appendLiteral(token, literal);
            literal.clear();
            // Perl's $ENV{NAME}: the environment variable, as the shell names it.
            if (language_ == Language::perl && rest.substr(0, end) == "$ENV" &&
                rest.substr(end).starts_with("{")) {
                const std::size_t brace = rest.find('}', end);
                const std::string_view key = brace == std::string_view::npos
                                                 ? std::string_view()
                                                 : rest.substr(end + 1, brace - end - 1);
                if (!key.empty() && std::all_of(key.begin(), key.end(), isNameChar)) {
                    token.pieces.push_back({std::string(key), true});
                    at_ += brace + 1;
                    return true;
                }
            }
            // Kotlin's and Groovy's variables have no sigil.
            token.pieces.push_back(
                {std::string(rest.substr(jvm() ? 1 : 0, jvm() ? end - 1 : end)), true});
            at_ += end;
            return true;
        } else {
            return false;
        }
        if (close == std::string_view::npos) {
            return false;
        }
        appendLiteral(token, literal);
        literal.clear();
        std::string inside(rest.substr(skip, close - skip));
        const bool simple =
            !inside.empty() && std::all_of(inside.begin(), inside.end(), isNameChar);
        if (simple && (language_ == Language::perl || language_ == Language::php)) {
            inside.insert(inside.begin(), '$');
        }
        token.pieces.push_back({simple ? inside : std::string(), true});
        at_ += close + 1;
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

    // The escape at `at` (a backslash), decoded; `at` moves past it.
    std::string escapeAt(std::size_t& at) const {
        const char e = text_[at + 1];
        at += 2;
        if (const auto control = platform::controlEscape(e)) {
            return std::string(1, *control);
        }
        std::string out;
        if ((e == 'x' || e == 'u' || e == 'U') && at < text_.size() && text_[at] == '{') {
            // \x{263A}, \u{1F600}: a code point in braces.
            std::size_t inner = at + 1;
            const auto code = platform::readEscapeDigits(text_, inner, 16, 8);
            at = inner < text_.size() && text_[inner] == '}' ? inner + 1 : inner;
            platform::appendUtf8(out, code.value);
            return out;
        }
        switch (e) {
            case 'e':
                return "\x1b";
            case 'x': {
                const auto code = platform::readEscapeDigits(text_, at, 16, 2);
                return code.digits == 0 ? std::string("x")
                                        : std::string(1, static_cast<char>(code.value));
            }
            case 'u':
            case 'U':
                platform::appendUtf8(
                    out, platform::readEscapeDigits(text_, at, 16, e == 'u' ? 4 : 8).value);
                return out;
            default:
                if (e >= '0' && e <= '7') {
                    --at;
                    const auto code = platform::readEscapeDigits(text_, at, 8, 3);
                    return std::string(1, static_cast<char>(code.value & 0xFF));
                }
                return std::string(1, e);
        }
    }

    std::string decodeEscapes(std::string_view body) const {
        std::string out;
        // One lexer for the whole body: making one looks over all of its text.
        const Lexer inner(body, language_);
        for (std::size_t i = 0; i < body.size();) {
            if (body[i] == '\\' && i + 1 < body.size()) {
                std::size_t at = i;
                out += inner.escapeAt(at);
                i = at;
            } else {
                out.push_back(body[i++]);
            }
        }
        return out;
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
            const std::size_t stop = newline == std::string_view::npos ? text_.size() : newline;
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
                     newline == std::string_view::npos ? text_.size() : newline + 1});
            }
            line = newline == std::string_view::npos ? text_.size() : newline + 1;
        }
        return *closing_;
    }

    std::string_view text_;
    Language language_;
    std::size_t lastBrace_;
    std::optional<ClosingIndex> closing_;
    std::size_t at_ = 0;
    std::uint32_t line_ = 1;
    // Where the here-document bodies opened on the current line end; 0 when none is open.
    std::size_t bodiesEnd_ = 0;
    std::set<std::string, std::less<>> unclosed_;
};

// A value as the reader knows it: a text, or a list of them.
struct Value {
    Text text;
    std::vector<Text> items;
    bool list = false;
    // An object whose decode() decodes: java.util.Base64.getDecoder() and the like.
    const char* decoder = nullptr;
    // The label a Swift argument was given: Data(base64Encoded: ...), write(toFile: ...).
    std::string label;
};

bool isShellName(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    return base == "sh" || base == "bash" || base == "zsh" || base == "dash" || base == "ksh" ||
           base == "fish" || base == "csh" || base == "tcsh";
}

template <std::size_t N>
bool among(std::string_view name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The calls that decode literal data, by their last name, in every language.
constexpr std::array<std::string_view, 13> kBase64Calls = {
    "b64decode",     "standard_b64decode", "urlsafe_b64decode", "decodebytes",      "decodestring",
    "decode_base64", "decode64",           "strict_decode64",   "urlsafe_decode64", "base64_decode",
    "atob",          "a2b_base64",         "b64_decode"};
constexpr std::array<std::string_view, 4> kHexCalls = {"unhexlify", "a2b_hex", "fromhex",
                                                       "hex2bin"};
constexpr std::array<std::string_view, 9> kInflateCalls = {
    "decompress",  "inflate",    "gzinflate", "gzuncompress",  "gzdecode",
    "inflateSync", "gunzipSync", "unzipSync", "inflateRawSync"};
// Every other name a call is followed for: network reads, what runs a command or evaluates
// code, and the conversions and list makers that keep their argument's text.
// Calls that write files, or name the paths they write.
constexpr std::array<std::string_view, 25> kWriteCalls = {"write",      "writeFileSync",
                                                          "writeFile",  "appendFileSync",
                                                          "appendFile", "copyFileSync",
                                                          "copyFile",   "file_put_contents",
                                                          "fopen",      "copy",
                                                          "copyfile",   "copy2",
                                                          "move",       "cp",
                                                          "mv",         "symlink",
                                                          "rename",     "Path",
                                                          "File",       "PosixPath",
                                                          "expanduser", "expand_path",
                                                          "expandvars", "join",
                                                          "resolve"};

// Swift's Foundation calls, the commands packages' plug-ins run, and JavaScript for Automation's
// doShellScript.
constexpr std::array<std::string_view, 16> kSwiftCalls = {
    "doShellScript", "unsafeFlags",     "URL",      "NSURL",        "Data",
    "NSData",        "String",          "NSString", "createFile",   "dataTask",
    "downloadTask",  "launchedProcess", "run",      "buildCommand", "prebuildCommand",
    "system"};

constexpr std::array<std::string_view, 76> kOtherCalls = {"str_rot13",
                                                          "decode",
                                                          "from",
                                                          "pack",
                                                          "reverse",
                                                          "strrev",
                                                          "urlopen",
                                                          "urlretrieve",
                                                          "fetch",
                                                          "curl_exec",
                                                          "getstore",
                                                          "get_response",
                                                          "getprint",
                                                          "request",
                                                          "get",
                                                          "post",
                                                          "open",
                                                          "file_get_contents",
                                                          "get_content",
                                                          "getcontent",
                                                          "system",
                                                          "popen",
                                                          "getoutput",
                                                          "getstatusoutput",
                                                          "check_output",
                                                          "check_call",
                                                          "call",
                                                          "run",
                                                          "Popen",
                                                          "spawnl",
                                                          "execl",
                                                          "exec",
                                                          "readpipe",
                                                          "spawn",
                                                          "capture2",
                                                          "capture2e",
                                                          "capture3",
                                                          "popen3",
                                                          "execSync",
                                                          "spawnSync",
                                                          "execFile",
                                                          "execFileSync",
                                                          "shell_exec",
                                                          "passthru",
                                                          "proc_open",
                                                          "pcntl_exec",
                                                          "eval",
                                                          "instance_eval",
                                                          "class_eval",
                                                          "module_eval",
                                                          "Function",
                                                          "runInThisContext",
                                                          "runInNewContext",
                                                          "runInContext",
                                                          "assert",
                                                          "create_function",
                                                          "getDecoder",
                                                          "getMimeDecoder",
                                                          "getUrlDecoder",
                                                          "listOf",
                                                          "arrayOf",
                                                          "mutableListOf",
                                                          "asList",
                                                          "of",
                                                          "ProcessBuilder",
                                                          "commandLine",
                                                          "execute",
                                                          "evaluate",
                                                          "str",
                                                          "bytes",
                                                          "String",
                                                          "bytearray",
                                                          "chomp",
                                                          "trim",
                                                          "strval",
                                                          "join"};

class Reader {
  public:
    Reader(Language language, const Decoder& decode, const Limits& limits, Reading& out,
           std::size_t& spent)
        : language_(language), decode_(decode), limits_(limits), out_(out), spent_(spent) {}

    void run(std::string_view code, int depth, const Text& origin, std::uint32_t originLine) {
        depth_ = depth;
        origin_ = origin;
        originLine_ = originLine;
        tokens_ = Lexer(code, language_).run();
        Token end;
        end.kind = Token::Kind::end;
        tokens_.push_back(end);
        if (language_ == Language::ruby || language_ == Language::javascript) {
            podScripts();
        }
        std::size_t i = 0;
        while (i + 1 < tokens_.size()) {
            const std::size_t before = i;
            statement(i);
            if (i == before) {
                ++i;
            }
        }
    }

  private:
    bool jvm() const { return language_ == Language::kotlin || language_ == Language::groovy; }
    const Token& at(std::size_t i) const { return tokens_[std::min(i, tokens_.size() - 1)]; }

    // CocoaPods' script phases and prepare command, in a Podfile, a podspec or its JSON form:
    // `:script => '…'`, `script: '…'`, `prepare_command = <<-CMD`, `"script": "…"`. The build
    // runs the first with a shell, pod install the second.
    void podScripts() {
        for (std::size_t i = 0; i + 2 < tokens_.size(); ++i) {
            const Token& key = at(i);
            const bool named = key.kind == Token::Kind::name;
            const bool quoted = key.kind == Token::Kind::string && key.pieces.size() == 1 &&
                                !key.pieces[0].variable;
            const std::string_view text = named    ? std::string_view(key.text)
                                          : quoted ? std::string_view(key.pieces[0].text)
                                                   : std::string_view();
            if (text != "script" && text != "prepare_command") {
                continue;
            }
            // `key:` opens a hash entry after a comma or an opening bracket, not a ternary's
            // second branch (ok ? script : other).
            const bool entryStart =
                i == 0 || punct(i - 1, ",") || punct(i - 1, "{") || punct(i - 1, "(") ||
                (at(i - 1).kind == Token::Kind::name && at(i - 1).text == "script_phase");
            const bool hashKey = (named && i > 0 && punct(i - 1, ":") && punct(i + 1, "=>")) ||
                                 (entryStart && punct(i + 1, ":"));
            const bool assigned = named && text == "prepare_command" && punct(i + 1, "=");
            if ((!hashKey && !assigned) || at(i + 2).kind != Token::Kind::string ||
                at(i + 2).regex) {
                continue;
            }
            report(Run::Kind::shell, text == "script" ? "script_phase" : "prepare_command",
                   resolve(at(i + 2).pieces), at(i + 2).line);
        }
    }
    bool punct(std::size_t i, std::string_view text) const {
        return at(i).kind == Token::Kind::punct && at(i).text == text;
    }

    void statement(std::size_t& i) {
        std::size_t start = i;
        if (at(i).kind == Token::Kind::name &&
            (at(i).text == "my" || at(i).text == "our" || at(i).text == "local" ||
             at(i).text == "let" || at(i).text == "const" || at(i).text == "var" ||
             at(i).text == "val" || at(i).text == "def" || at(i).text == "return")) {
            ++start;
        }
        // A process's arguments set as a property: process.arguments = ["-c", code].
        if (language_ == Language::swift && at(start).kind == Token::Kind::name &&
            punct(start + 1, ".") && at(start + 2).kind == Token::Kind::name &&
            at(start + 2).text == "arguments" && punct(start + 3, "=")) {
            const std::uint32_t line = at(start).line;
            i = start + 4;
            Value list = expression(i);
            if (list.list && std::any_of(list.items.begin(), list.items.end(),
                                         [](const Text& item) { return item.text == "-c"; })) {
                std::vector<Value> words(1, list);
                report(Run::Kind::shell, "Process.arguments", commandOf(words), line);
            }
            return;
        }
        // Kotlin's and Swift's declared types: val command: String = ...
        if ((jvm() || language_ == Language::swift) && at(start).kind == Token::Kind::name &&
            punct(start + 1, ":") && at(start + 2).kind == Token::Kind::name &&
            punct(start + 3, "=")) {
            const std::string name = at(start).text;
            i = start + 4;
            variables_[name] = expression(i);
            return;
        }
        if (at(start).kind == Token::Kind::name && punct(start + 1, "=")) {
            const std::string name = at(start).text;
            i = start + 2;
            variables_[name] = expression(i);
            return;
        }
        if (at(start).kind == Token::Kind::name &&
            (punct(start + 1, "+=") || punct(start + 1, ".="))) {
            const std::string name = at(start).text;
            i = start + 2;
            Value added = expression(i);
            Value& target = variables_[name];
            target.text = concat(target.text, added.text);
            return;
        }
        i = start;  // past a declaring or returning keyword
        expression(i);
    }

    Value expression(std::size_t& i) {
        // Nesting past any real program's (a hostile "((((...") is read as unknown.
        const platform::NestingGuard depth(nesting_);
        if (nesting_ > 200) {
            Value unknown;
            unknown.text.unknown = true;
            ++i;
            return unknown;
        }
        Value value = postfix(i);
        while (true) {
            const bool concatenates =
                punct(i, "+") ||
                ((language_ == Language::perl || language_ == Language::php) && punct(i, "."));
            if (!concatenates) {
                break;
            }
            ++i;
            Value next = postfix(i);
            value.text = concat(value.text, next.text);
            value.list = false;
        }
        return value;
    }

    Value postfix(std::size_t& i) {
        Value value = primary(i);
        while (true) {
            const bool member =
                (punct(i, ".") && language_ != Language::perl && language_ != Language::php) ||
                punct(i, "->") || punct(i, "::");
            if (member && at(i + 1).kind == Token::Kind::name) {
                const std::string method = at(i + 1).text;
                const std::uint32_t line = at(i + 1).line;
                i += 2;
                std::vector<Value> arguments;
                if (punct(i, "(")) {
                    arguments = argumentList(i);
                }
                value = applyMethod(std::move(value), method, arguments, line);
                continue;
            }
            if (punct(i, "[")) {
                // text[::-1] reverses; any other index or slice is a part not followed.
                // ("::" is one token, or two when spaced.)
                const std::size_t step = punct(i + 1, "::")                       ? i + 2
                                         : punct(i + 1, ":") && punct(i + 2, ":") ? i + 3
                                                                                  : 0;
                const bool reverse = step != 0 && punct(step, "-") && at(step + 1).text == "1" &&
                                     punct(step + 2, "]");
                skipBalanced(i);
                if (reverse) {
                    value.text = transformed(value.text, "reverse");
                } else if (value.list && !value.items.empty()) {
                    Value first;
                    first.text = value.items.front();
                    value = first;
                } else {
                    value.text.unknown = true;
                }
                continue;
            }
            break;
        }
        return value;
    }

    Value primary(std::size_t& i) {
        const Token& token = at(i);
        Value value;
        switch (token.kind) {
            case Token::Kind::string:
                ++i;
                if (token.regex) {
                    value.text.unknown = true;
                    return value;
                }
                value.text = resolve(token.pieces);
                return value;
            case Token::Kind::command:
                ++i;
                value.text = resolve(token.pieces);
                report(Run::Kind::shell, "`...`", value.text, token.line);
                value.text = Text{};
                value.text.unknown = true;
                return value;
            case Token::Kind::number:
                ++i;
                value.text.text = token.text;
                return value;
            case Token::Kind::name:
                if (language_ == Language::swift &&
                    (token.text == "try" || token.text == "await")) {
                    // try, try?, try! and await mark a call; the call is what counts. Taken
                    // all at once: "try try try ..." nests nothing.
                    while (at(i).kind == Token::Kind::name &&
                           (at(i).text == "try" || at(i).text == "await")) {
                        ++i;
                        if (punct(i, "?") || punct(i, "!")) {
                            ++i;
                        }
                    }
                    return postfix(i);
                }
                return named(i);
            case Token::Kind::punct:
                if (language_ == Language::swift && token.text == "." &&
                    at(i + 1).kind == Token::Kind::name) {
                    // Swift's implicit member: .prebuildCommand(...), .utf8
                    ++i;
                    return named(i);
                }
                if (token.text == "(") {
                    ++i;
                    value = expression(i);
                    while (!punct(i, ")") && at(i).kind != Token::Kind::end) {
                        if (punct(i, ",")) {
                            ++i;
                            continue;
                        }
                        const std::size_t before = i;
                        expression(i);
                        if (i == before) {
                            ++i;
                        }
                    }
                    if (punct(i, ")")) {
                        ++i;
                    }
                    return value;
                }
                if (token.text == "[") {
                    value.list = true;
                    for (Value& item : argumentList(i, "[", "]")) {
                        value.items.push_back(std::move(item.text));
                    }
                    return value;
                }
                [[fallthrough]];
            case Token::Kind::end:
                value.text.unknown = true;
                return value;
        }
        return value;
    }

    // A name: a variable, or a call with its arguments (in parentheses, or for perl and ruby a
    // single argument after the name).
    Value named(std::size_t& i) {
        if (at(i).text == "Xcodeproj") {
            xcodeproj_ = true;  // the gem that reads and writes project files
        }
        std::string name = at(i).text;
        std::uint32_t line = at(i).line;
        ++i;
        if (name == "new" && at(i).kind == Token::Kind::name) {
            name = at(i).text;  // new Function(...)
            ++i;
        }
        // Dotted and scoped names: os.system, child_process.execSync, IO.popen, Net::HTTP.get.
        while ((punct(i, ".") && language_ != Language::perl && language_ != Language::php) ||
               punct(i, "::") || (punct(i, "->") && language_ == Language::perl)) {
            if (at(i + 1).kind != Token::Kind::name || !knownModule(name)) {
                break;
            }
            name += "." + at(i + 1).text;
            i += 2;
        }
        std::vector<Value> arguments;
        if (punct(i, "(")) {
            arguments = argumentList(i);
        } else if ((language_ == Language::perl || language_ == Language::ruby ||
                    language_ == Language::groovy) &&
                   bareCall(name) &&
                   (at(i).kind == Token::Kind::string || at(i).kind == Token::Kind::name ||
                    at(i).kind == Token::Kind::command)) {
            arguments.push_back(expression(i));
            while (punct(i, ",")) {
                ++i;
                arguments.push_back(expression(i));
            }
        } else {
            const auto found = variables_.find(name);
            Value value;
            if (found != variables_.end()) {
                value = found->second;
            } else {
                value.text.unknown = true;
            }
            return value;
        }
        return call(name, arguments, line);
    }

    static bool knownModule(const std::string& name) {
        static constexpr std::array<std::string_view, 22> kModules = {
            "os",  "subprocess", "base64",   "binascii", "codecs",        "zlib",
            "bz2", "urllib",     "request",  "requests", "child_process", "Buffer",
            "IO",  "Kernel",     "Open3",    "Base64",   "Net",           "HTTP",
            "URI", "Zlib",       "commands", "vm"};
        const std::size_t dot = name.rfind('.');
        const std::string_view last = dot == std::string::npos
                                          ? std::string_view(name)
                                          : std::string_view(name).substr(dot + 1);
        return among(last, kModules) || among(std::string_view(name), kModules) ||
               name.starts_with("require");
    }

    bool bareCall(const std::string& name) const {
        return name == "system" || name == "exec" || name == "eval" || name == "spawn" ||
               name == "decode_base64" || name == "readpipe" || name == "commandLine";
    }

    std::vector<Value> argumentList(std::size_t& i, std::string_view open = "(",
                                    std::string_view close = ")") {
        std::vector<Value> arguments;
        if (!punct(i, open)) {
            return arguments;
        }
        ++i;
        while (!punct(i, close) && at(i).kind != Token::Kind::end) {
            if (punct(i, ",")) {
                ++i;
                continue;
            }
            // Keyword arguments (shell=True, cwd=...) are read for what they run, not kept.
            const bool keyword = at(i).kind == Token::Kind::name && punct(i + 1, "=") &&
                                 language_ == Language::python;
            if (keyword) {
                i += 2;
            }
            // Swift's labels name positional arguments: kept, with the label.
            std::string label;
            if (language_ == Language::swift && at(i).kind == Token::Kind::name &&
                punct(i + 1, ":")) {
                label = at(i).text;
                i += 2;
            }
            const std::size_t before = i;
            Value argument = expression(i);
            argument.label = std::move(label);
            if (!keyword) {
                arguments.push_back(std::move(argument));
            }
            if (i == before) {
                ++i;
            }
        }
        if (punct(i, close)) {
            ++i;
        }
        return arguments;
    }

    void skipBalanced(std::size_t& i) {
        const std::string open = at(i).text;
        const std::string close = open == "[" ? "]" : open == "(" ? ")" : "}";
        int depth = 0;
        while (at(i).kind != Token::Kind::end) {
            if (punct(i, open)) {
                ++depth;
            } else if (punct(i, close) && --depth == 0) {
                ++i;
                return;
            }
            ++i;
        }
    }

    Value call(const std::string& name, std::vector<Value>& arguments, std::uint32_t line) {
        const std::size_t dot = name.rfind('.');
        const std::string_view last = dot == std::string::npos
                                          ? std::string_view(name)
                                          : std::string_view(name).substr(dot + 1);
        Value out;
        if (!out_.readsSecrets) {
            out_.readsSecrets = std::any_of(
                arguments.begin(), arguments.end(),
                [](const Value& argument) { return namesSecretPlace(argument.text.text); });
        }
        if (!out_.searchesProjects) {
            out_.searchesProjects =
                std::any_of(arguments.begin(), arguments.end(), [](const Value& argument) {
                    const std::string& text = argument.text.text;
                    const bool projects = text.find(".xcodeproj") != std::string::npos ||
                                          text.find("project.pbxproj") != std::string::npos ||
                                          text.find(".xcworkspace") != std::string::npos;
                    const bool beyond = text.starts_with("~") || text.starts_with("/Users") ||
                                        text.starts_with("${HOME}") ||
                                        (argument.text.unknown && text.starts_with("/"));
                    return projects && beyond && text.find('*') != std::string::npos;
                });
        }
        if (name.find("Xcodeproj") != std::string::npos || last == "new_shell_script_build_phase") {
            out_.editsProjects = true;
        }
        if (!interesting(last)) {
            out.text.unknown = true;  // most calls: nothing this reader follows
            return out;
        }
        const Text first = arguments.empty() ? Text{} : arguments.front().text;
        // Decoders of literal data.
        if (among(last, kBase64Calls)) {
            out.text = transformed(first, "base64");
            return out;
        }
        if (last == "getDecoder" || last == "getMimeDecoder" || last == "getUrlDecoder") {
            out.decoder = "base64";
            out.text.unknown = true;
            return out;
        }
        if (last == "listOf" || last == "arrayOf" || last == "mutableListOf" || last == "asList" ||
            last == "of") {
            out.list = true;
            for (Value& argument : arguments) {
                out.items.push_back(std::move(argument.text));
            }
            return out;
        }
        if (among(last, kHexCalls)) {
            out.text = transformed(first, "hex");
            return out;
        }
        if (among(last, kInflateCalls)) {
            out.text = transformed(first, "gzip");
            return out;
        }
        if (last == "str_rot13" ||
            (last == "decode" && arguments.size() > 1 &&
             (arguments[1].text.text == "rot13" || arguments[1].text.text == "rot_13"))) {
            out.text = transformed(first, "rot13");
            return out;
        }
        if (last == "from" && name.starts_with("Buffer") && arguments.size() > 1) {
            const std::string& encoding = arguments[1].text.text;
            out.text = encoding == "base64" || encoding == "base64url"
                           ? transformed(first, "base64")
                       : encoding == "hex" ? transformed(first, "hex")
                                           : first;
            return out;
        }
        if (last == "pack" && !arguments.empty() && arguments.size() > 1) {
            const std::string& format = arguments[0].text.text;
            if (format.starts_with("H")) {
                out.text = transformed(arguments[1].text, "hex");
                return out;
            }
            if (format.starts_with("m")) {
                out.text = transformed(arguments[1].text, "base64");
                return out;
            }
        }
        if (last == "reverse" || last == "strrev") {
            out.text = transformed(first, "reverse");
            return out;
        }
        if (language_ == Language::swift) {
            if (auto swift = swiftCall(last, arguments, line)) {
                return *swift;
            }
        }
        if (auto written = writeCall(name, last, arguments, line)) {
            return *written;
        }
        // Network reads.
        if (fetchCall(name, last, first)) {
            out_.fetches = true;
            out.text.unknown = true;
            out.text.fetched = true;
            return out;
        }
        // Calls that hand a command line to a shell, or a program and its arguments.
        if (shellCall(name, last)) {
            // A Swift process or plug-in command runs a tool of its own unless a shell is
            // handed code (-c): only then is there a command line to follow.
            const bool handsCode =
                language_ != Language::swift || last == "system" ||
                std::any_of(arguments.begin(), arguments.end(), [](const Value& argument) {
                    return std::any_of(argument.items.begin(), argument.items.end(),
                                       [](const Text& item) { return item.text == "-c"; });
                });
            if (handsCode) {
                report(Run::Kind::shell, name, commandOf(arguments), line);
            }
            out.text.unknown = true;
            return out;
        }
        if (sameCodeCall(name, last)) {
            const Text code =
                arguments.empty() ? Text{} : arguments.back().text;  // new Function(a, b, body)
            report(Run::Kind::sameCode, name, code, line);
            if (!code.unknown && !code.text.empty() && depth_ < limits_.depth) {
                Reader inner(language_, decode_, limits_, out_, spent_);
                inner.run(code.text, depth_ + 1, code, depth_ > 0 ? originLine_ : line);
            }
            out.text.unknown = true;
            return out;
        }
        // Conversions that keep their argument's text.
        static constexpr std::array<std::string_view, 9> kKeeps = {
            "str", "bytes", "String", "bytearray", "chomp", "trim", "strval", "decode", "join"};
        if (among(last, kKeeps) && !arguments.empty()) {
            if (last == "join" && arguments.size() > 1 && arguments[1].list) {
                out.text = joined(arguments[1].items, arguments[0].text.text);
                return out;
            }
            out.text = first;
            return out;
        }
        out.text.unknown = true;
        return out;
    }

    // Every name `call` does something with, across the languages: one look-up rejects the rest.
    static bool interesting(std::string_view last) {
        static const std::unordered_set<std::string_view> kNames = [] {
            std::unordered_set<std::string_view> names(kOtherCalls.begin(), kOtherCalls.end());
            names.insert(kBase64Calls.begin(), kBase64Calls.end());
            names.insert(kHexCalls.begin(), kHexCalls.end());
            names.insert(kInflateCalls.begin(), kInflateCalls.end());
            names.insert(kWriteCalls.begin(), kWriteCalls.end());
            names.insert(kSwiftCalls.begin(), kSwiftCalls.end());
            return names;
        }();
        return kNames.contains(last);
    }

    Value applyMethod(Value value, const std::string& method, std::vector<Value>& arguments,
                      std::uint32_t line) {
        const auto argument = [&](std::size_t n) {
            return n < arguments.size() ? arguments[n].text.text : std::string();
        };
        Value out;
        if (method == "decode" && argument(0).starts_with("rot")) {
            out.text = transformed(value.text, "rot13");
            return out;
        }
        if (method == "getDecoder" || method == "getMimeDecoder" || method == "getUrlDecoder") {
            out.decoder = "base64";  // java.util.Base64.getDecoder(), reached through its package
            out.text.unknown = true;
            return out;
        }
        if (method == "decode" && value.decoder != nullptr && !arguments.empty()) {
            out.text = transformed(arguments[0].text, value.decoder);
            return out;
        }
        if (method == "decodeBase64" || method == "decodeHex") {
            out.text = transformed(value.text, method == "decodeHex" ? "hex" : "base64");
            return out;
        }
        if (method == "unpack" || method == "unpack1") {
            out.text = argument(0).starts_with("m")   ? transformed(value.text, "base64")
                       : argument(0).starts_with("H") ? value.text
                                                      : Text{};
            out.text.unknown = out.text.unknown || !argument(0).starts_with("m");
            return out;
        }
        if (method == "pack" && value.list && !value.items.empty()) {
            out.text = argument(0).starts_with("H")   ? transformed(value.items.front(), "hex")
                       : argument(0).starts_with("m") ? transformed(value.items.front(), "base64")
                                                      : Text{};
            out.text.unknown = out.text.unknown || out.text.layers.empty();
            return out;
        }
        if (method == "reverse") {
            out.text = transformed(value.text, "reverse");
            return out;
        }
        if ((method == "replace" || method == "replaceAll" || method == "gsub" ||
             method == "delete") &&
            !arguments.empty() && !arguments[0].text.unknown && !arguments[0].text.text.empty()) {
            // Junk removed from literal data: the same text, with it taken out.
            const std::string from = argument(0);
            const std::string to = method == "delete" ? std::string() : argument(1);
            out = value;
            std::string& text = out.text.text;
            for (std::size_t at = text.find(from); at != std::string::npos;
                 at = text.find(from, at + to.size())) {
                text.replace(at, from.size(), to);
            }
            return out;
        }
        if (language_ == Language::swift && method == "write" && !arguments.empty() &&
            (arguments[0].label == "toFile" || arguments[0].label == "to")) {
            // "text".write(toFile: path, ...), data.write(to: url)
            record("write", arguments[0].text, value.text, false, line);
            out.text.unknown = true;
            return out;
        }
        if (method == "save" && xcodeproj_) {
            out_.editsProjects = true;
        }
        if ((method == "writeText" || method == "appendText" || method == "write_text" ||
             method == "write_bytes" || method == "writeBytes") &&
            !value.text.text.empty()) {
            // File(path).writeText(text), Path(path).write_text(text)
            Text content = arguments.empty() ? Text{} : arguments[0].text;
            record(method, value.text, std::move(content), method == "appendText", line);
            out.text.unknown = true;
            return out;
        }
        if (method == "join" && value.list) {
            out.text = joined(value.items, argument(0));
            return out;
        }
        if (method == "join" && !arguments.empty() && arguments[0].list) {
            out.text = joined(arguments[0].items, value.text.text);  // python's "".join(parts)
            return out;
        }
        if (method == "toString" && !arguments.empty()) {
            // buffer.toString('utf8') keeps the text; toString('base64') encodes.
            if (argument(0) != "utf8" && argument(0) != "utf-8" && argument(0) != "binary" &&
                argument(0) != "latin1" && argument(0) != "ascii") {
                out.text.unknown = true;
                return out;
            }
        }
        static constexpr std::array<std::string_view, 14> kKeeps = {
            "decode", "encode", "toString", "to_s", "strip", "chomp",     "trim",
            "read",   "text",   "content",  "body", "split", "readlines", "chars"};
        if (among(std::string_view(method), kKeeps)) {
            return value;
        }
        if (fetchCall(method, method, value.text)) {
            out_.fetches = true;
            out.text.unknown = true;
            out.text.fetched = true;
            return out;
        }
        if (shellCall(method, method) || sameCodeCall(method, method)) {
            std::vector<Value> all = arguments;
            if (all.empty()) {
                all.push_back(value);
            }
            return call(method, all, line);
        }
        if (!arguments.empty()) {
            // bytes.fromhex(...), zlib.decompress(...) reached through a value: the call decides.
            return call(method, arguments, line);
        }
        out.text.unknown = true;
        return out;
    }

    // Swift's initialisers and Foundation calls: URL(string:), Data(base64Encoded:),
    // Data(contentsOf: url) and String(contentsOf:) of a web address, createFile(atPath:).
    std::optional<Value> swiftCall(std::string_view last, const std::vector<Value>& arguments,
                                   std::uint32_t line) {
        if (arguments.empty()) {
            return std::nullopt;
        }
        const Value& first = arguments.front();
        Value out;
        if (last == "URL" || last == "NSURL") {
            out.text = first.text;
            return out;
        }
        if ((last == "Data" || last == "NSData") && first.label == "base64Encoded") {
            out.text = transformed(first.text, "base64");
            return out;
        }
        if ((last == "Data" || last == "NSData" || last == "String" || last == "NSString") &&
            first.label == "contentsOf") {
            const std::string& address = first.text.text;
            if (address.starts_with("http://") || address.starts_with("https://") ||
                address.starts_with("ftp://")) {
                out_.fetches = true;
                out.text.unknown = true;
                out.text.fetched = true;
                return out;
            }
            out.text.unknown = true;
            return out;
        }
        if (last == "createFile" && arguments.size() >= 2) {
            record("FileManager.createFile", first.text, arguments[1].text, false, line);
            out.text.unknown = true;
            return out;
        }
        if (last == "unsafeFlags" && first.list) {
            // .unsafeFlags(["-Xfrontend", "-load-plugin-executable", "-Xfrontend", "PATH#M"]):
            // the compiler runs that executable on every compile of the target.
            for (std::size_t n = 0; n < first.items.size(); ++n) {
                if (first.items[n].text != "-load-plugin-executable") {
                    continue;
                }
                std::size_t path = n + 1;
                if (path < first.items.size() && first.items[path].text == "-Xfrontend") {
                    ++path;
                }
                if (path < first.items.size()) {
                    Text program = first.items[path];
                    program.text = "\"" + program.text.substr(0, program.text.find('#')) + "\"";
                    report(Run::Kind::shell, "unsafeFlags", std::move(program), line);
                }
            }
            out.text.unknown = true;
            return out;
        }
        if (last == "dataTask" || last == "downloadTask") {
            out_.fetches = true;
            out.text.unknown = true;
            out.text.fetched = true;
            return out;
        }
        return std::nullopt;
    }

    // Writes to files, and the calls that make the paths they write: the path keeps its known
    // parts ("~/Library/LaunchAgents/x.plist" through expanduser, os.path.join, Path and File).
    std::optional<Value> writeCall(const std::string& name, std::string_view last,
                                   const std::vector<Value>& arguments, std::uint32_t line) {
        const auto text = [&](std::size_t n) {
            if (n < arguments.size()) {
                return arguments[n].text;
            }
            Text unknown;
            unknown.unknown = true;
            return unknown;
        };
        Value out;
        out.text.unknown = true;
        if (last == "Path" || last == "File" || last == "PosixPath" || last == "expanduser" ||
            last == "expand_path" || last == "expandvars" || last == "resolve") {
            if (arguments.empty()) {
                return std::nullopt;
            }
            // Path(a, b) and File(dir, name) join their parts.
            std::vector<Text> parts;
            for (const Value& argument : arguments) {
                parts.push_back(argument.text);
            }
            out.text = joined(parts, "/");
            return out;
        }
        // Ruby's File.join reaches here as a method of File: "join".
        if (last == "join" &&
            (name == "os.path.join" || name == "path.join" || name == "File.join" ||
             name == "posixpath.join" ||
             (language_ == Language::ruby && name == "join" && arguments.size() >= 2))) {
            std::vector<Text> parts;
            for (const Value& argument : arguments) {
                parts.push_back(argument.text);
            }
            out.text = joined(parts, "/");
            return out;
        }
        const auto mode = [&](std::size_t n) {
            return n < arguments.size() ? arguments[n].text.text : std::string();
        };
        if (last == "open" || last == "fopen") {
            if (language_ == Language::perl) {
                // open(FH, '>', path), open(my $fh, '>>', path), open(FH, ">>path")
                for (std::size_t n = 1; n < arguments.size() && n < 4; ++n) {
                    const std::string how = mode(n);
                    if (how == ">" || how == ">>" || how == "+>" || how == "+>>") {
                        record(name, text(n + 1), Text{}, how.ends_with(">>"), line);
                        return out;
                    }
                    if (how.starts_with(">") || how.starts_with("+>")) {
                        Text path = arguments[n].text;
                        const std::size_t skip = how.find_first_not_of("+> ");
                        path.text = skip == std::string::npos ? std::string() : how.substr(skip);
                        record(name, path, Text{}, how.find(">>") != std::string::npos, line);
                        return out;
                    }
                }
                return std::nullopt;
            }
            const std::string how = mode(1);
            if (how.find_first_of("wa") != std::string::npos && how.size() <= 4) {
                record(name, text(0), Text{}, how.find('a') != std::string::npos, line);
                return out;
            }
            return std::nullopt;
        }
        if (last == "writeFileSync" || last == "writeFile" || last == "file_put_contents" ||
            (last == "write" && arguments.size() >= 2 &&
             (name == "File.write" || name == "IO.write" ||
              (language_ == Language::ruby && name == "write")))) {
            record(name, text(0), text(1), false, line);
            return out;
        }
        if (last == "appendFileSync" || last == "appendFile") {
            record(name, text(0), text(1), true, line);
            return out;
        }
        if ((last == "copy" || last == "copyfile" || last == "copy2" || last == "move" ||
             last == "cp" || last == "mv" || last == "copyFileSync" || last == "copyFile" ||
             last == "symlink" || last == "rename") &&
            arguments.size() >= 2) {
            Text unknown;
            unknown.unknown = true;
            record(name, text(1), unknown, false, line);
            return out;
        }
        return std::nullopt;
    }

    void record(const std::string& name, Text path, Text content, bool append, std::uint32_t line) {
        if (out_.writes.size() >= limits_.runs) {
            out_.cut = true;
            return;
        }
        if (content.text.empty() && !content.unknown && content.layers.empty()) {
            content.unknown = true;  // written later, through the handle
        }
        if (path.text.find("pbxproj") != std::string::npos) {
            out_.editsProjects = true;
        }
        out_.writes.push_back(
            {name, std::move(path), std::move(content), append, depth_ > 0 ? originLine_ : line});
    }

    bool fetchCall(const std::string& name, std::string_view last, const Text& first) const {
        static constexpr std::array<std::string_view, 8> kFetchers = {
            "urlopen",  "urlretrieve",  "fetch",    "curl_exec",
            "getstore", "get_response", "getprint", "request"};
        if (among(last, kFetchers)) {
            return true;
        }
        const bool url = first.text.starts_with("http://") || first.text.starts_with("https://") ||
                         first.text.starts_with("ftp://");
        if ((last == "get" || last == "post" || last == "open" || last == "file_get_contents" ||
             last == "get_content" || last == "getcontent") &&
            (url || name.starts_with("requests") || name.starts_with("http") ||
             name.starts_with("https") || name.starts_with("Net") || name.starts_with("URI") ||
             name.starts_with("LWP") || name.starts_with("HTTP"))) {
            return true;
        }
        return false;
    }

    bool shellCall(const std::string& name, std::string_view last) const {
        switch (language_) {
            case Language::python: {
                static constexpr std::array<std::string_view, 11> kCalls = {
                    "system", "popen", "getoutput", "getstatusoutput", "check_output", "check_call",
                    "call",   "run",   "Popen",     "spawnl",          "execl"};
                return among(last, kCalls) &&
                       (name.starts_with("os.") || name.starts_with("subprocess.") ||
                        name.starts_with("commands.") || name == "system" || name == "popen" ||
                        name == "check_output" || name == "Popen");
            }
            case Language::perl:
                return last == "system" || last == "exec" || last == "readpipe";
            case Language::ruby: {
                static constexpr std::array<std::string_view, 8> kCalls = {
                    "system",   "exec",      "spawn",    "popen",
                    "capture2", "capture2e", "capture3", "popen3"};
                return among(last, kCalls);
            }
            case Language::javascript: {
                // child_process's, and JavaScript for Automation's doShellScript.
                static constexpr std::array<std::string_view, 7> kCalls = {
                    "exec",     "execSync",     "spawn",        "spawnSync",
                    "execFile", "execFileSync", "doShellScript"};
                return among(last, kCalls);
            }
            case Language::php: {
                static constexpr std::array<std::string_view, 7> kCalls = {
                    "system", "exec", "shell_exec", "passthru", "popen", "proc_open", "pcntl_exec"};
                return among(last, kCalls);
            }
            case Language::kotlin:
            case Language::groovy:
                // ProcessBuilder(...), Runtime.getRuntime().exec(...), Gradle's
                // exec { commandLine(...) }, Groovy's "...".execute().
                return last == "ProcessBuilder" || last == "exec" || last == "commandLine" ||
                       last == "execute";
            case Language::swift:
                // Process.launchedProcess(launchPath:arguments:), Process.run(_:arguments:), a
                // package plug-in's .buildCommand and .prebuildCommand, system().
                return last == "launchedProcess" || last == "buildCommand" ||
                       last == "prebuildCommand" || last == "system" ||
                       (last == "run" && name.find("Process") != std::string::npos);
        }
        return false;
    }

    bool sameCodeCall(const std::string& name, std::string_view last) const {
        switch (language_) {
            case Language::python:
                return (last == "exec" || last == "eval") && name.find('.') == std::string::npos;
            case Language::perl:
                return last == "eval";
            case Language::ruby:
                return last == "eval" || last == "instance_eval" || last == "class_eval" ||
                       last == "module_eval";
            case Language::javascript:
                return (last == "eval" && name.find('.') == std::string::npos) ||
                       last == "Function" || last == "runInThisContext" ||
                       last == "runInNewContext" || last == "runInContext";
            case Language::php:
                return last == "eval" || last == "assert" || last == "create_function";
            case Language::kotlin:
            case Language::groovy:
                return last == "evaluate";
            case Language::swift:
                return false;
        }
        return false;
    }

    // What a call that runs a command is given, as one command line: a string as it stands; a
    // list whose head is a shell with -c, the code after it; any other list, its words joined.
    Text commandOf(const std::vector<Value>& arguments) const {
        if (arguments.empty()) {
            Text unknown;
            unknown.unknown = true;
            return unknown;
        }
        // Every argument a word, a list's items too: ["sh", "-c", code], spawn("sh", ["-c",
        // code]), ProcessBuilder("sh", "-c", code).
        std::vector<Text> words;
        for (const Value& argument : arguments) {
            if (argument.list) {
                words.insert(words.end(), argument.items.begin(), argument.items.end());
            } else {
                words.push_back(argument.text);
            }
        }
        if (words.size() >= 3 && isShellName(words[0].text) && words[1].text == "-c") {
            return words[2];
        }
        // Swift names the executable apart from its arguments: ["-c", code], or a plug-in's
        // displayName and executable before them.
        if (language_ == Language::swift) {
            for (std::size_t n = 0; n + 1 < words.size(); ++n) {
                if (words[n].text == "-c") {
                    return words[n + 1];
                }
            }
        }
        return joined(words, " ");
    }

    Text joined(const std::vector<Text>& items, const std::string& separator) const {
        Text out;
        for (std::size_t n = 0; n < items.size(); ++n) {
            if (n > 0) {
                Text gap;
                gap.text = separator;
                out = concat(out, gap);
            }
            out = concat(out, items[n]);
        }
        return out;
    }

    Text concat(const Text& left, const Text& right) const {
        Text out = left;
        if (out.text.size() + right.text.size() <= limits_.valueBytes) {
            out.text += right.text;
        } else {
            out.unknown = true;
        }
        out.unknown = out.unknown || right.unknown;
        out.fetched = out.fetched || right.fetched;
        if (out.layers.empty()) {
            out.layers = right.layers;
        }
        return out;
    }

    Text transformed(const Text& input, const char* method) {
        Text out = input;
        if (input.unknown || input.text.empty() || spent_ > limits_.totalBytes) {
            out.unknown = true;
            return out;
        }
        std::optional<std::string> result;
        if (std::string_view(method) == "reverse") {
            result = std::string(input.text.rbegin(), input.text.rend());
        } else if (std::string_view(method) == "rot13") {
            std::string text = input.text;
            for (char& c : text) {
                if (std::isalpha(static_cast<unsigned char>(c)) != 0) {
                    const char base = std::islower(static_cast<unsigned char>(c)) != 0 ? 'a' : 'A';
                    c = static_cast<char>(base + (c - base + 13) % 26);
                }
            }
            result = std::move(text);
        } else if (decode_) {
            result = decode_(method, input.text);
        }
        if (!result) {
            out.unknown = true;
            return out;
        }
        if (result->size() > limits_.valueBytes) {
            result->resize(limits_.valueBytes);
            out.unknown = true;
        }
        spent_ += result->size();
        out.text = std::move(*result);
        out.layers.push_back({method, out.text.substr(0, 4096)});
        return out;
    }

    Text resolve(const std::vector<Piece>& pieces) const {
        Text out;
        for (const Piece& piece : pieces) {
            Text part;
            if (!piece.variable) {
                part.text = piece.text;
            } else if (const auto found = variables_.find(piece.text);
                       !piece.text.empty() && found != variables_.end()) {
                part = found->second.text;
            } else {
                part.text = piece.text.empty() ? "${...}" : "${" + piece.text + "}";
                part.unknown = true;
            }
            out = concat(out, part);
        }
        return out;
    }

    void report(Run::Kind kind, const std::string& name, Text code, std::uint32_t line) {
        if (out_.runs.size() >= limits_.runs) {
            out_.cut = true;
            return;
        }
        // Code this program evaluates carries where that code came from.
        if (depth_ > 0) {
            code.unknown = code.unknown || origin_.unknown;
            code.fetched = code.fetched || origin_.fetched;
            if (!origin_.layers.empty()) {
                std::vector<platform::DecodedLayer> layers = origin_.layers;
                layers.insert(layers.end(), code.layers.begin(), code.layers.end());
                code.layers = std::move(layers);
            }
        }
        Run run;
        run.kind = kind;
        run.call = name;
        run.code = std::move(code);
        run.line = depth_ > 0 ? originLine_ : line;
        run.depth = depth_;
        out_.runs.push_back(std::move(run));
    }

    Language language_;
    const Decoder& decode_;
    const Limits& limits_;
    Reading& out_;
    std::size_t& spent_;
    std::vector<Token> tokens_;
    std::map<std::string, Value> variables_;
    int depth_ = 0;
    bool xcodeproj_ = false;
    Text origin_;
    std::uint32_t originLine_ = 1;
    int nesting_ = 0;
};

}  // namespace

Reading read(std::string_view code, Language language, const Decoder& decode,
             const Limits& limits) {
    Reading reading;
    std::size_t spent = 0;
    Reader reader(language, decode, limits, reading, spent);
    reader.run(code, 0, Text{}, 1);
    return reading;
}

}  // namespace quillon::analysis::script
