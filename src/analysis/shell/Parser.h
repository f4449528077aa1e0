#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/shell/ShellParser.h"

// The shell reader's parser, shared by the files that define it: statements and commands
// (Parser.cpp) and words (ParserWords.cpp). Not part of the reader's interface; use
// ShellParser.
namespace quillon::analysis::shell {

inline bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

inline bool isMeta(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';' || c == '&' || c == '|' ||
           c == '<' || c == '>' || c == '(' || c == ')';
}

inline bool isNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

inline bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9');
}

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Literal text joins the word's last part when that is literal text quoted alike.
inline void appendRun(std::vector<WordPart>& parts, std::string_view run, bool quoted) {
    if (!parts.empty() && parts.back().kind == WordPart::Kind::literal &&
        parts.back().quoted == quoted) {
        parts.back().text.append(run);
        return;
    }
    WordPart part;
    part.kind = WordPart::Kind::literal;
    part.quoted = quoted;
    part.text.assign(run);
    parts.push_back(std::move(part));
}

inline void appendLiteral(std::vector<WordPart>& parts, char c, bool quoted) {
    appendRun(parts, std::string_view(&c, 1), quoted);
}

// What ends a list: a closing character, or one of a set of reserved words.
struct Terminators {
    char close = 0;         // ')' or '}' (the latter only as a word of its own)
    bool caseItem = false;  // ";;" ends the list
    const char* const* words = nullptr;
};

inline constexpr const char* kThen[] = {"then", nullptr};
inline constexpr const char* kIfBody[] = {"elif", "else", "fi", nullptr};
inline constexpr const char* kFi[] = {"fi", nullptr};
inline constexpr const char* kDo[] = {"do", nullptr};
inline constexpr const char* kDone[] = {"done", nullptr};
inline constexpr const char* kEsac[] = {"esac", nullptr};

class Parser {
  public:
    Parser(std::string_view text, std::uint32_t line, int depth, ParseResult& result)
        : text_(text), line_(line), depth_(depth), result_(result) {}

    std::shared_ptr<Script> parseAll();

    // Hands each complete top-level statement to `sink` as soon as it and its here-documents
    // are read, instead of keeping the whole tree; the sink returns false to stop the read.
    void streamTo(const std::function<bool(Statement&)>* sink) { sink_ = sink; }
    std::size_t position() const { return at_; }

  private:
    bool stopped() const { return result_.tooDeep || result_.tooLarge; }
    bool atEnd() const { return at_ >= text_.size() || stopped(); }
    char peek(std::size_t ahead = 0) const;

    void fail(std::string message);

    void advance();

    bool enter();
    void leave() { --depth_; }

    // Words and word parts as they are read. Past kMaxPieces in what the reader holds (the
    // statement being read, or the whole script when nothing is streamed), the read stops where
    // it stands: a tree costs a few hundred bytes a piece, against a byte or two of text.
    void hold(std::size_t pieces);

    void skipBlanks();

    // A line feed as a token: here-document bodies start after it.
    void consumeNewline();

    void skipLinebreaks();

    // The reserved word at the cursor, if the next characters are one standing alone.
    bool atWord(const char* word) const;

    bool atTerminator(const Terminators& terminators) const;

    // The statements handed on so far, when streaming: the top-level list keeps none.
    void deliver(Script& script);

    std::shared_ptr<Script> parseList(const Terminators& terminators, bool top = false);

    Statement parseStatement();

    Pipeline parsePipeline();

    std::shared_ptr<Script> parseBody(const Terminators& terminators);

    void expectWord(const char* word);

    Command parseCommand();
    void parseArithmetic(Command& command);
    void parseForLoop(Command& command);
    void parseTest(Command& command);

    void skipNewlinesOnly();

    void parseFunctionBody(Command& command);

    void parseCase(Command& command);

    bool atRedirect() const;

    void parseRedirects(Command& command);

    Redirect readRedirect();

    void readHereDocBodies();

    // Here-document text: like double quotes, but quotes are plain characters.
    void readExpandingText(std::vector<WordPart>& parts);

    static bool isAssignment(const Word& word, std::string& name, bool& append);

    void parseSimple(Command& command);

    Word readWord(bool inBraces);

    // Reads word parts until an unquoted metacharacter, or one of `stops` when given (then
    // blanks are part of the word, as inside ${...}).
    // The plain characters up to `end` as one piece of literal text.
    void takeRun(std::vector<WordPart>& parts, std::size_t end, bool quoted);

    void readWordParts(std::vector<WordPart>& parts, const char* stops, bool quoted);

    void readWordPartsUntil(std::vector<WordPart>& parts, const char* stops, bool quoted);

    void readProcessSubstitution(std::vector<WordPart>& parts);

    void readSingleQuoted(std::vector<WordPart>& parts);

    void readDoubleQuoted(std::vector<WordPart>& parts);

    void readAnsiC(std::vector<WordPart>& parts);

    void readDollar(std::vector<WordPart>& parts, bool quoted);

    // Whether "((" before `from` opens arithmetic rather than a subshell inside a subshell (or
    // a command substitution starting with one), as the shell decides: arithmetic when the
    // parenthesis that closes the inner "(" is followed at once by the outer one's ")". Quoted
    // text is passed over, so a quoted parenthesis of a command decides nothing. The length of
    // what lies inside does not matter; only the total work is bounded (many unclosed openers
    // must not make the read quadratic), and a look that runs out of it or of text reads
    // commands, where a payload would be.
    bool opensArithmetic(std::size_t from);

    // "$(" at the cursor: the list up to its ")".
    void readCommandSubstitution(std::vector<WordPart>& parts, bool quoted);

    // The substitutions of an arithmetic expression, as word parts of its text.
    void readExpression(std::string_view expression, std::uint32_t line,
                        std::vector<WordPart>& parts);

    void readArithmetic(std::vector<WordPart>& parts, bool quoted);

    void readBraceParameter(std::vector<WordPart>& parts, bool quoted);

    void readBackquote(std::vector<WordPart>& parts, bool quoted);

    std::string_view text_;
    std::size_t at_ = 0;
    // What the looks after "((" may still read in all: a few times the text.
    std::size_t scanBudget_ = 8 * text_.size() + (1u << 20);
    std::uint32_t line_;
    int depth_;
    ParseResult& result_;
    std::vector<std::shared_ptr<HereDoc>> pendingHereDocs_;
    const std::function<bool(Statement&)>* sink_ = nullptr;
    bool halted_ = false;  // the sink asked to stop
};

}  // namespace quillon::analysis::shell
