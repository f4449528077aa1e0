/*
 * Turns script text into tokens in one left-to-right pass in run(), each stamped with the line it
 * starts on. Each step of the loop skips whitespace, documentation blocks and comments, then tries
 * the literal readers in a fixed order and falls back to one- or two-character punctuation. The
 * position at_, the line count line_ and bodiesEnd_ are shared with the string readers in
 * LexerStrings.cpp, which move them forward as they consume text. Here-document bodies are read as
 * soon as their marker is seen and then skipped at the next newline. A search that runs out of
 * budget or nesting sets incomplete_, which run() copies into its result.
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

// Code, comments, documentation blocks and names.
namespace quillon::analysis::script {

Lexed Lexer::run() {
    Lexed out;
    std::vector<Token>& tokens = out.tokens;
    // Only a whole file starts outside code; every other form starts in PHP code.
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
            // Any bodies still pending belong to the line that has just ended, so the mark is
            // cleared before the next line opens new ones.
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
        // A line comment stops just before "?>", so the tag is always seen here and leaves code.
        if (d_.inlineHtml && text_.substr(at_, 2) == "?>") {
            at_ += 2;
            skipHtml();
            continue;
        }
        Token token;
        token.line = line_;
        // Quotes are tried first, so in every dialect a quote character opens a string or a
        // command.
        if (c == '"' || c == '\'' || c == '`') {
            readQuoted(token);
        } else if (d_.rawStrings && c == '#' && rawString(token)) {
            // #"..."#: quotes and backslashes as written
        } else if (d_.regexLiterals && c == '/' && regexLiteral(token, tokens)) {
            // /.../: a pattern, whatever quotes it holds
        } else if (d_.characterLiterals && c == '?' && characterLiteral(token, tokens)) {
            // ?" is one character
        } else if (isNameStart(c) || ((c == '$' || c == '@') && d_.sigilNames)) {
            // readName may turn the name into a string: python's prefixes and perl's quote
            // operators both read the literal that follows.
            readName(token);
        } else if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
            // Digits followed by name characters form one token, so "0x1F" is one number, while
            // "1.5" becomes "1", ".", "5".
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
            // The two-character operators are kept whole. Any other character is a one-character
            // token, for example "=<" yields "=" and then "<".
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

// Skips everything up to the next "<?" and counts its lines, then steps past "<?" and either "php"
// or "=" (the short echo tag). With no opening tag left, the rest of the text is skipped.
void Lexer::skipHtml() {
    const std::size_t open = text_.find("<?", at_);
    const std::size_t end = open == npos ? text_.size() : open;
    countLines(at_, end);
    at_ = end;
    if (open == npos) {
        return;
    }
    at_ += 2;
    const std::string_view rest = text_.substr(at_, 3);
    // Each character is lowered before it is compared, so "<?PHP" and "<?Php" open code just as
    // "<?php" does.
    if (rest.size() == 3 && std::equal(rest.begin(), rest.end(), "php", [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
        at_ += 3;
    } else if (at_ < text_.size() && text_[at_] == '=') {
        ++at_;
    }
}

// When no "?>" remains, npos is cached; it is never less than at_, so the search is not repeated.
std::size_t Lexer::closingTag() {
    if (!closingTag_ || *closingTag_ < at_) {
        closingTag_ = text_.find("?>", at_);
    }
    return *closingTag_;
}

bool Lexer::docBlock() {
    if (d_.docOpen.empty() || !lineStart() || !text_.substr(at_).starts_with(d_.docOpen)) {
        return false;
    }
    const std::size_t after = at_ + d_.docOpen.size();
    // Perl's "=" opens only when a letter follows, so "=head1" opens but "==" and "= 1" do not. A
    // word opener such as "=begin" must end there, so "=beginning" does not open.
    const bool opens =
        d_.docOpen == "="
            ? after < text_.size() && std::isalpha(static_cast<unsigned char>(text_[after])) != 0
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
        // found is at least after, which is past the opener, so found - 1 is always inside the
        // text. The closer counts only at a line start and when it is not the front of a longer
        // name.
        if (text_[found - 1] == '\n' && (next >= text_.size() || !isNameChar(text_[next]))) {
            const std::size_t newline = text_.find('\n', next);
            // The block ends at the newline, not past it, so run() still reads that newline and
            // advances line_ for it.
            end = newline == npos ? text_.size() : newline;
            break;
        }
        from = found + 1;
    }
    countLines(at_, end);
    at_ = end;
    return true;
}

bool Lexer::comment() {
    const std::string_view rest = text_.substr(at_);
    // A # right after $ (as in perl's $#array) is code, not a comment.
    const bool hash = d_.hashComments && rest.starts_with("#") &&
                      !(d_.sigilNames && at_ > 0 && text_[at_ - 1] == '$');
    if (hash || (d_.slashComments && rest.starts_with("//"))) {
        const std::size_t newline = text_.find('\n', at_);
        // The newline is left for run() to count.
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

bool Lexer::operandMayStart(const std::vector<Token>& tokens) const {
    if (tokens.empty()) {
        return true;
    }
    const Token& last = tokens.back();
    switch (last.kind) {
        case Token::Kind::punct:
            // After a closing bracket an operand has just ended, so "a) / b" divides.
            return last.text != ")" && last.text != "]" && last.text != "}";
        case Token::Kind::name: {
            if (std::find(kOperandKeywords.begin(), kOperandKeywords.end(), last.text) !=
                kOperandKeywords.end()) {
                return true;
            }
            const bool bareword = !last.text.starts_with("$") && !last.text.starts_with("@");
            // A space must come before the / or ?, and neither a space nor "=" after it. So "split
            // /,/" qualifies, but "x / 2" and "x /= 2" do not.
            const bool argument = at_ > 0 && text_[at_ - 1] == ' ' && at_ + 1 < text_.size() &&
                                  text_[at_ + 1] != ' ' && text_[at_ + 1] != '=';
            return bareword && argument && d_.barewordArguments;
        }
        default:
            // A string, number or command has just ended an operand.
            return false;
    }
}

void Lexer::readName(Token& token) {
    token.kind = Token::Kind::name;
    // The sigil stays in the token's text, so $name, @name and name are different tokens.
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
    // Only punctuation that cannot follow a plain name counts as a delimiter, so "s = 1", "y =>
    // 2", "q->x" and "m, n" stay names.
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
    // qq and qx interpolate, and every operator but q decodes escapes. at_ was moved past the
    // opening delimiter first.
    readUntil(token, closingOf(open), open, op == "qq" || op == "qx", op != "q");
    if (op == "s" || op == "tr" || op == "y") {
        // The replacement part: its own delimiters when the first were brackets.
        Token replacement;
        // Bracketed forms such as s{a}{b} read a second delimited part after optional whitespace.
        // In s/a/b/ the replacement runs to the same delimiter again. This part is read only to
        // move past it: its pieces go to the local token, not to the result.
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
        // Trailing letters are the operator's flags and are skipped.
        while (at_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[at_]))) {
            ++at_;  // flags
        }
        token.regex = true;
        token.kind = Token::Kind::string;
        return;
    }
    token.kind = op == "qx" ? Token::Kind::command : Token::Kind::string;
}

// Each character that expressionEnd or stringEnd examines costs one unit. The budget is set in the
// constructor to 4 × the text size + 64K. Once it reaches zero, this and every later call fails
// and the result is marked incomplete.
bool Lexer::spend() {
    if (budget_ == 0) {
        incomplete_ = true;
        return false;
    }
    --budget_;
    return true;
}

// Counts the newlines in [from, to); callers pass only ranges inside the text.
void Lexer::countLines(std::size_t from, std::size_t to) {
    line_ += static_cast<std::uint32_t>(
        std::count(text_.begin() + static_cast<std::ptrdiff_t>(from),
                   text_.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
}

}  // namespace quillon::analysis::script
