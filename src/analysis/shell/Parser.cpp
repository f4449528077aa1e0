/*
 * Reads shell text by recursive descent into a tree of scripts, statements, pipelines and
 * commands. Each statement holds pipelines joined by && or ||, and each pipeline holds commands. A
 * command is either a simple command or a compound one (subshell, group, if, loops, for/select,
 * case, function, [[ ]], (( ))), followed by redirections. A here-document operator queues its
 * HereDoc in pendingHereDocs_, and its body is read at the next newline passed through
 * consumeNewline, or at the end of parseAll. Nesting is bounded by enter/leave against kMaxDepth,
 * size by hold against kMaxPieces, and only the first error is kept in result_. At top level,
 * finished statements go to sink_ one at a time, and a sink returning false halts the parse.
 */
#include "analysis/shell/Parser.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/TextEscapes.h"

// Statements, lists, compound commands, redirections and here-documents.
namespace quillon::analysis::shell {

// After the top list stops at a closer it does not own, such as ')' or ';;', the error is noted,
// one character is skipped and the rest is parsed into the same script. Each pass consumes at
// least that character, so the loop ends.
std::shared_ptr<Script> Parser::parseAll() {
    // The count is taken as a difference so the script reports only the pieces added during this
    // call.
    const std::size_t piecesBefore = result_.pieces;
    auto script = parseList({}, true);
    while (!stopped() && !halted_ && at_ < text_.size()) {
        // A stray closer at the top: note it and go on after it.
        fail("unexpected '" + std::string(1, text_[at_]) + "'");
        advance();
        auto more = parseList({}, true);
        for (auto& statement : more->statements) {
            script->statements.push_back(std::move(statement));
        }
    }
    // Catches here-documents whose operator sat on the last line with no newline after it; their
    // bodies are not read once the text was found too large.
    if (!pendingHereDocs_.empty() && !result_.tooLarge) {
        readHereDocBodies();
    }
    deliver(*script);
    script->pieces = result_.pieces - piecesBefore;
    return script;
}

// Yields '\0' past the end, so callers that test for '\0' treat the end of text like a NUL
// character.
char Parser::peek(std::size_t ahead) const {
    return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0';
}

// Only the first message and its line are kept; later failures are dropped, so the error points at
// the earliest problem.
void Parser::fail(std::string message) {
    if (result_.error.empty()) {
        result_.error = std::move(message);
        result_.errorLine = line_;
    }
}

// Code that moves at_ directly must skip only non-newlines, or bump line_ itself as skipBlanks
// does for a backslash-newline.
void Parser::advance() {
    if (at_ >= text_.size()) {
        return;
    }
    if (text_[at_] == '\n') {
        ++line_;
    }
    ++at_;
}

// At the limit this records the error and the line of the first overflow, then jumps at_ to the
// end so every enclosing loop stops. On false the caller must not call leave; on true it must.
bool Parser::enter() {
    if (depth_ >= ShellParser::kMaxDepth) {
        fail("nesting too deep");
        if (!result_.tooDeep) {
            result_.tooDeepLine = line_;
        }
        result_.tooDeep = true;
        at_ = text_.size();
        return false;
    }
    ++depth_;
    return true;
}

// Pieces count both toward the total and toward those held since the last delivery, which deliver
// resets. The overflow is flagged once and keeps the line where it happened.
void Parser::hold(std::size_t pieces) {
    result_.pieces += pieces;
    result_.heldPieces += pieces;
    if (result_.heldPieces > ShellParser::kMaxPieces && !result_.tooLarge) {
        fail("a statement too large to read whole");
        result_.tooLarge = true;
        result_.tooLargeLine = line_;
    }
}

// A comment is skipped up to, but not including, its newline, so statement ends and pending
// here-document bodies still see that newline. Because at_ moves by 2 over a backslash-newline,
// line_ is bumped by hand.
void Parser::skipBlanks() {
    while (at_ < text_.size()) {
        const char c = text_[at_];
        if (isBlank(c)) {
            ++at_;
        } else if (c == '\\' && peek(1) == '\n') {
            at_ += 2;
            ++line_;
        } else if (c == '#') {
            while (at_ < text_.size() && text_[at_] != '\n') {
                ++at_;
            }
        } else {
            return;
        }
    }
}

// The newline ends the line that held any here-document operators, so their bodies start right
// after it.
void Parser::consumeNewline() {
    advance();
    if (!pendingHereDocs_.empty()) {
        readHereDocBodies();
    }
}

// Skips blanks, comments and newlines; used after &&, || and | and before expected keywords.
void Parser::skipLinebreaks() {
    while (!atEnd()) {
        skipBlanks();
        if (peek() == '\n') {
            consumeNewline();
        } else {
            return;
        }
    }
}

// Matches only when the word is followed by the end or a metacharacter: "fi;" matches "fi", but
// "file" does not. substr clamps at the end of the text.
bool Parser::atWord(const char* word) const {
    const std::size_t length = std::strlen(word);
    if (text_.substr(at_, length) != word) {
        return false;
    }
    const char after = at_ + length < text_.size() ? text_[at_ + length] : '\0';
    return after == '\0' || isMeta(after);
}

// A ')' closer ends at any ')', but a '}' closer only when '}' stands as a word. caseItem ends at
// ";;", and words is a nullptr-terminated list of keywords.
bool Parser::atTerminator(const Terminators& terminators) const {
    if (atEnd()) {
        return true;
    }
    const char c = peek();
    if (terminators.close == ')' && c == ')') {
        return true;
    }
    if (terminators.close == '}' && c == '}' && atWord("}")) {
        return true;
    }
    if (terminators.caseItem && c == ';' && peek(1) == ';') {
        return true;
    }
    if (terminators.words != nullptr) {
        for (const char* const* word = terminators.words; *word != nullptr; ++word) {
            if (atWord(*word)) {
                return true;
            }
        }
    }
    return false;
}

// heldPieces is reset before each hand-over, and the statements are cleared afterwards, so
// delivered statements are not kept in the script.
void Parser::deliver(Script& script) {
    if (sink_ == nullptr || halted_) {
        return;
    }
    for (auto& statement : script.statements) {
        result_.heldPieces = 0;  // the sink holds it now, at its own cost
        if (!(*sink_)(statement)) {
            halted_ = true;
            break;
        }
    }
    script.statements.clear();
}

// At top level, statements are delivered only when no here-document is pending, because a pending
// body still has to be attached to its redirect in a statement already parsed.
std::shared_ptr<Script> Parser::parseList(const Terminators& terminators, bool top) {
    auto script = std::make_shared<Script>();
    const std::size_t piecesBefore = result_.pieces;
    while (!halted_) {
        if (top && pendingHereDocs_.empty()) {
            deliver(*script);
            if (halted_) {
                break;
            }
        }
        skipBlanks();
        if (atEnd()) {
            break;
        }
        const char c = peek();
        if (c == '\n') {
            consumeNewline();
            continue;
        }
        // A single ';' is only a separator here; ";;" is left for case parsing.
        if (c == ';' && peek(1) != ';') {
            advance();
            continue;
        }
        if (atTerminator(terminators)) {
            break;
        }
        if (c == ')' || (c == ';' && peek(1) == ';')) {
            // A closer of an enclosing construct, or a stray one: the caller decides.
            break;
        }
        const std::size_t before = at_;
        Statement statement = parseStatement();
        // Only top-level statements keep their text, capped at 2000 characters, with trailing
        // newlines, blanks, ';' and tabs removed. For example, "echo hi;\n" becomes "echo hi".
        if (depth_ == 0 && at_ > before) {
            std::string_view source =
                text_.substr(before, std::min<std::size_t>(at_ - before, 2000));
            while (!source.empty() && (source.back() == '\n' || source.back() == ' ' ||
                                       source.back() == ';' || source.back() == '\t')) {
                source.remove_suffix(1);
            }
            statement.source.assign(source);
        }
        // Empty statements are dropped.
        if (!statement.pipelines.empty()) {
            script->statements.push_back(std::move(statement));
        }
        // This keeps the loop making progress: if nothing was consumed, the character is reported
        // and skipped.
        if (at_ == before && !atEnd()) {
            fail("unexpected '" + std::string(1, peek()) + "'");
            advance();
        }
    }
    script->pieces = result_.pieces - piecesBefore;
    return script;
}

// Pipelines are joined by && or ||, and a line break may follow an operator. If the pipeline after
// the last operator is empty, that operator is dropped. For "a &&" at the end, pipelines [a] and
// operators ["&&"] end with operators empty, keeping one operator fewer than pipelines.
Statement Parser::parseStatement() {
    Statement statement;
    statement.line = line_;
    while (!atEnd()) {
        Pipeline pipeline = parsePipeline();
        if (pipeline.commands.empty()) {
            break;
        }
        statement.pipelines.push_back(std::move(pipeline));
        skipBlanks();
        if ((peek() == '&' && peek(1) == '&') || (peek() == '|' && peek(1) == '|')) {
            statement.operators.emplace_back(text_.substr(at_, 2));
            at_ += 2;
            skipLinebreaks();
            continue;
        }
        break;
    }
    if (statement.operators.size() >= statement.pipelines.size() && !statement.operators.empty()) {
        statement.operators.pop_back();
    }
    skipBlanks();
    // A single '&' marks the statement as background: "&&" was taken above and "&>" is a redirect.
    // One ';' is consumed, while ";;" is left for case.
    if (peek() == '&' && peek(1) != '&' && peek(1) != '>') {
        statement.background = true;
        advance();
    } else if (peek() == ';' && peek(1) != ';') {
        advance();
    }
    return statement;
}

// '!' negates only when a metacharacter follows, so "!foo" stays a word. "|&" is consumed as a
// two-character pipe, and "||" is left for parseStatement.
Pipeline Parser::parsePipeline() {
    Pipeline pipeline;
    skipBlanks();
    if (peek() == '!' && isMeta(peek(1))) {
        pipeline.negated = true;
        advance();
    }
    while (!atEnd()) {
        skipBlanks();
        const std::size_t before = at_;
        Command command = parseCommand();
        // A command that consumed nothing ends the pipeline.
        if (at_ == before) {
            break;
        }
        pipeline.commands.push_back(std::move(command));
        skipBlanks();
        if (peek() == '|' && peek(1) != '|') {
            at_ += peek(1) == '&' ? 2 : 1;
            skipLinebreaks();
            continue;
        }
        break;
    }
    return pipeline;
}

// When the depth limit is hit, an empty body is returned; enter has already moved to the end of
// the text.
std::shared_ptr<Script> Parser::parseBody(const Terminators& terminators) {
    if (!enter()) {
        return std::make_shared<Script>();
    }
    auto body = parseList(terminators);
    leave();
    return body;
}

// Skips line breaks first. On a mismatch nothing is consumed, and the message tells apart other
// text from the end of input.
void Parser::expectWord(const char* word) {
    skipLinebreaks();
    if (atWord(word)) {
        at_ += std::strlen(word);
    } else if (!atEnd()) {
        fail(std::string("expected '") + word + "'");
    } else {
        fail(std::string("missing '") + word + "'");
    }
}

// Dispatches on the first characters. "((" is arithmetic only when opensArithmetic accepts it,
// otherwise a subshell. '{' opens a group only before a metacharacter. Simple commands return
// early because parseSimple reads their redirects itself, while compound commands take trailing
// redirects.
Command Parser::parseCommand() {
    Command command;
    command.line = line_;
    const char c = peek();
    if (c == '(' && peek(1) == '(' && opensArithmetic(at_ + 2)) {
        parseArithmetic(command);
    } else if (c == '(') {
        command.kind = Command::Kind::subshell;
        advance();
        command.bodies.push_back(parseBody({')', false, nullptr}));
        if (peek() == ')') {
            advance();
        } else {
            fail("missing ')'");
        }
    } else if (c == '{' && isMeta(peek(1))) {
        command.kind = Command::Kind::group;
        advance();
        command.bodies.push_back(parseBody({'}', false, nullptr}));
        if (peek() == '}') {
            advance();
        } else {
            fail("missing '}'");
        }
    } else if (atWord("if")) {
        command.kind = Command::Kind::ifClause;
        at_ += 2;
        command.bodies.push_back(parseBody({0, false, kThen}));
        expectWord("then");
        command.bodies.push_back(parseBody({0, false, kIfBody}));
        while (!atEnd() && atWord("elif")) {
            at_ += 4;
            command.bodies.push_back(parseBody({0, false, kThen}));
            expectWord("then");
            command.bodies.push_back(parseBody({0, false, kIfBody}));
        }
        if (!atEnd() && atWord("else")) {
            at_ += 4;
            command.bodies.push_back(parseBody({0, false, kFi}));
        }
        expectWord("fi");
    } else if (atWord("while") || atWord("until")) {
        command.kind = Command::Kind::loop;
        // "while" and "until" are both five letters, so one skip covers either. Both give the same
        // kind, and which keyword it was is not recorded.
        at_ += 5;
        command.bodies.push_back(parseBody({0, false, kDo}));
        expectWord("do");
        command.bodies.push_back(parseBody({0, false, kDone}));
        expectWord("done");
    } else if (atWord("for") || atWord("select")) {
        parseForLoop(command);
    } else if (atWord("case")) {
        parseCase(command);
    } else if (atWord("function")) {
        command.kind = Command::Kind::function;
        // The name runs to the next metacharacter, and an optional "()" after it is skipped.
        at_ += 8;
        skipBlanks();
        while (at_ < text_.size() && !isMeta(text_[at_])) {
            command.name.push_back(text_[at_]);
            advance();
        }
        skipBlanks();
        if (peek() == '(' && peek(1) == ')') {
            at_ += 2;
        }
        parseFunctionBody(command);
    } else if (peek() == '[' && peek(1) == '[' && isMeta(peek(2))) {
        parseTest(command);
    } else {
        parseSimple(command);
        return command;
    }
    parseRedirects(command);
    return command;
}

// (( expression )): its substitutions run before it is computed.
void Parser::parseArithmetic(Command& command) {
    // Scans for "))" at paren depth 0, counting nested parentheses. For "(( (a+1)*2 ))", the inner
    // '(' raises depth to 1, its ')' lowers it to 0, and the following "))" ends the expression.
    // Without a close, the rest of the text is the expression. The start line is saved because
    // advance moves line_.
    command.kind = Command::Kind::arithmetic;
    at_ += 2;
    const std::size_t start = at_;
    const std::uint32_t line = line_;
    std::size_t end = text_.size();
    int depth = 0;
    while (at_ < text_.size()) {
        if (text_[at_] == '(') {
            ++depth;
        } else if (text_[at_] == ')') {
            if (depth == 0 && peek(1) == ')') {
                end = at_;
                at_ += 2;
                break;
            }
            --depth;
        }
        advance();
    }
    // The expression's substitutions run before it is computed.
    Word expression;
    expression.line = line;
    readExpression(text_.substr(start, end - start), line, expression.parts);
    command.words.push_back(std::move(expression));
}

// for NAME in WORDS; do ...; done, select, and the arithmetic for (( ...; ...; ... )).
void Parser::parseForLoop(Command& command) {
    command.kind = Command::Kind::forLoop;
    // "for" is 3 letters and "select" 6.
    at_ += atWord("for") ? 3 : 6;
    skipBlanks();
    if (peek() == '(' && peek(1) == '(') {
        // The arithmetic header is parsed only to move past it; its words are not kept, so words
        // stays empty.
        Command arithmetic = parseCommand();
        (void)arithmetic;
    } else {
        while (at_ < text_.size() && isNameChar(text_[at_])) {
            command.name.push_back(text_[at_++]);
        }
        skipBlanks();
        skipNewlinesOnly();
        if (atWord("in")) {
            at_ += 2;
            while (!atEnd()) {
                skipBlanks();
                const char next = peek();
                // The word list ends at ';', a newline, the end of text or any metacharacter.
                if (next == ';' || next == '\n' || next == '\0' || isMeta(next)) {
                    break;
                }
                command.words.push_back(readWord(false));
            }
        }
    }
    skipBlanks();
    if (peek() == ';') {
        advance();
    }
    skipLinebreaks();
    // A brace body is accepted in place of do ... done.
    if (peek() == '{') {
        advance();
        command.bodies.push_back(parseBody({'}', false, nullptr}));
        if (peek() == '}') {
            advance();
        }
    } else {
        expectWord("do");
        command.bodies.push_back(parseBody({0, false, kDone}));
        expectWord("done");
    }
}

// [[ ... ]]: its words, up to the closing brackets.
void Parser::parseTest(Command& command) {
    // Newlines are allowed inside. Lone metacharacters such as '(' or '&' are skipped one at a
    // time, and a word that consumes nothing is skipped one character, so the loop always
    // advances.
    command.kind = Command::Kind::test;
    at_ += 2;
    while (!atEnd()) {
        skipBlanks();
        if (peek() == ']' && peek(1) == ']') {
            at_ += 2;
            break;
        }
        if (peek() == '\n') {
            consumeNewline();
            continue;
        }
        const std::size_t before = at_;
        if (isMeta(peek())) {
            advance();
            continue;
        }
        command.words.push_back(readWord(false));
        if (at_ == before) {
            advance();
        }
    }
}

// Unlike skipLinebreaks, this does nothing unless a newline is next; blanks are skipped only after
// each newline.
void Parser::skipNewlinesOnly() {
    while (peek() == '\n') {
        consumeNewline();
        skipBlanks();
    }
}

// The body is any single command, usually a group. It is wrapped as script, statement and pipeline
// so it has the same shape as other bodies.
void Parser::parseFunctionBody(Command& command) {
    skipLinebreaks();
    if (atEnd()) {
        fail("missing function body");
        return;
    }
    if (!enter()) {
        return;
    }
    Command body = parseCommand();
    leave();
    auto script = std::make_shared<Script>();
    Statement statement;
    statement.line = body.line;
    Pipeline pipeline;
    pipeline.commands.push_back(std::move(body));
    statement.pipelines.push_back(std::move(pipeline));
    script->statements.push_back(std::move(statement));
    command.bodies.push_back(std::move(script));
}

// The subject word goes to words[0], and each item adds one body. Patterns are read to move past
// them but are not stored. Item ends ";;", ";;&" and ";&" are consumed, and reaching the end
// without "esac" is an error.
void Parser::parseCase(Command& command) {
    command.kind = Command::Kind::caseClause;
    at_ += 4;
    skipBlanks();
    command.words.push_back(readWord(false));
    skipLinebreaks();
    if (atWord("in")) {
        at_ += 2;
    } else {
        fail("expected 'in'");
        return;
    }
    while (!atEnd()) {
        skipLinebreaks();
        if (atWord("esac")) {
            at_ += 4;
            return;
        }
        if (peek() == '(') {
            advance();
        }
        // Patterns up to ')'.
        while (!atEnd() && peek() != ')' && peek() != '\n') {
            skipBlanks();
            if (peek() == '|') {
                advance();
                continue;
            }
            if (peek() == ')' || atEnd()) {
                break;
            }
            const std::size_t before = at_;
            readWord(false);
            if (at_ == before) {
                advance();
            }
        }
        if (peek() != ')') {
            fail("expected ')' in case");
            return;
        }
        advance();
        // caseItem makes the body stop at ";;", and kEsac makes it stop at "esac".
        command.bodies.push_back(parseBody({0, true, kEsac}));
        if (peek() == ';' && peek(1) == ';') {
            at_ += 2;
            if (peek() == '&') {
                advance();
            }
        } else if (peek() == ';' && peek(1) == '&') {
            at_ += 2;
        }
    }
    fail("missing 'esac'");
}

// Optional digits, then '<' or '>', or "&>" with no digits. "2>file" and "&>log" match. "<(cmd)"
// does not, being a process substitution, but "2<(" still counts as a redirect because digits come
// first.
bool Parser::atRedirect() const {
    std::size_t ahead = 0;
    while (isDigit(peek(ahead))) {
        ++ahead;
    }
    const char c = peek(ahead);
    if (c == '<' || c == '>') {
        // <( and >( are process substitutions, words of their own.
        return !(ahead == 0 && peek(1) == '(');
    }
    return ahead == 0 && c == '&' && peek(1) == '>';
}

void Parser::parseRedirects(Command& command) {
    while (!atEnd()) {
        skipBlanks();
        if (!atRedirect()) {
            return;
        }
        command.redirects.push_back(readRedirect());
    }
}

// The fd is set only for 1 to 3 digits; longer runs are consumed and the default fd is kept.
// Operators are listed longest first, so "&>>" wins over "&>" and ">". For example, "2>>log" gives
// fd 2 and op ">>".
Redirect Parser::readRedirect() {
    Redirect redirect;
    std::string digits;
    while (isDigit(peek())) {
        digits.push_back(peek());
        advance();
    }
    if (!digits.empty() && digits.size() < 4) {
        redirect.fd = std::stoi(digits);
    }
    static const char* const kOps[] = {"&>>", "<<<", "<<-", "&>", ">>", ">|",
                                       "<>",  "<<",  ">&",  "<&", "<",  ">"};
    for (const char* op : kOps) {
        const std::size_t length = std::strlen(op);
        if (text_.substr(at_, length) == op) {
            redirect.op = op;
            at_ += length;
            break;
        }
    }
    skipBlanks();
    // The delimiter is the concatenated text of its parts. Any quoted or non-literal part, or a
    // backslash in its source, marks the document quoted, so its body is not expanded. The body
    // itself is read later, from the queue.
    if (redirect.op == "<<" || redirect.op == "<<-") {
        auto hereDoc = std::make_shared<HereDoc>();
        hereDoc->stripTabs = redirect.op == "<<-";
        const Word delimiter = readWord(false);
        for (const auto& part : delimiter.parts) {
            if (part.kind != WordPart::Kind::literal || part.quoted) {
                hereDoc->quoted = true;
            }
            hereDoc->delimiter += part.text;
        }
        if (delimiter.source.find('\\') != std::string::npos) {
            hereDoc->quoted = true;
        }
        redirect.target = delimiter;
        redirect.hereDoc = hereDoc;
        pendingHereDocs_.push_back(std::move(hereDoc));
        return redirect;
    }
    redirect.target = readWord(false);
    return redirect;
}

void Parser::readHereDocBodies() {
    // The queue is moved out and then cleared, since a moved-from vector's contents are
    // unspecified.
    auto pending = std::move(pendingHereDocs_);
    pendingHereDocs_.clear();
    for (auto& hereDoc : pending) {
        const std::uint32_t bodyLine = line_;
        std::string body;
        bool terminated = false;
        // A row ends the body when it equals the delimiter after stripping leading tabs (for <<-)
        // and ignoring one trailing '\r'. Stripped tabs are also absent from the stored body.
        while (at_ < text_.size()) {
            std::size_t end = text_.find('\n', at_);
            const bool last = end == std::string_view::npos;
            if (last) {
                end = text_.size();
            }
            std::string_view row = text_.substr(at_, end - at_);
            // A final row without a newline moves to the end without counting a line.
            at_ = last ? end : end + 1;
            if (!last) {
                ++line_;
            }
            if (hereDoc->stripTabs) {
                while (!row.empty() && row.front() == '\t') {
                    row.remove_prefix(1);
                }
            }
            std::string_view bare = row;
            if (!bare.empty() && bare.back() == '\r') {
                bare.remove_suffix(1);
            }
            if (bare == hereDoc->delimiter) {
                terminated = true;
                break;
            }
            body.append(row);
            body.push_back('\n');
        }
        hereDoc->terminated = terminated;
        if (!terminated) {
            fail("here-document '" + hereDoc->delimiter + "' is not terminated");
        }
        hereDoc->body.line = bodyLine;
        hereDoc->body.source = body;
        if (hereDoc->quoted) {
            WordPart part;
            part.kind = WordPart::Kind::singleQuoted;
            part.text = std::move(body);
            hereDoc->body.parts.push_back(std::move(part));
        } else if (enter()) {
            // The nested parser shares depth_ and result_, so limits, piece counts and the first
            // error carry across into the body.
            Parser inner(hereDoc->body.source, bodyLine, depth_, result_);
            inner.readExpandingText(hereDoc->body.parts);
            leave();
        }
    }
}

void Parser::readExpandingText(std::vector<WordPart>& parts) {
    while (!atEnd()) {
        const char c = peek();
        if (c == '\\' && (peek(1) == '$' || peek(1) == '`' || peek(1) == '\\')) {
            appendLiteral(parts, peek(1), true);
            at_ += 2;
        } else if (c == '\\' && peek(1) == '\n') {
            at_ += 2;
            ++line_;
        } else if (c == '$') {
            readDollar(parts, true);
        } else if (c == '`') {
            readBackquote(parts, true);
        } else {
            appendLiteral(parts, c, true);
            advance();
        }
    }
}

// The first part must be an unquoted literal starting with a name character, optionally followed
// by one [subscript], then '=' or "+=". The name excludes the subscript: "arr[2]+=x" gives name
// "arr" and append true, and "a=b" gives name "a".
bool Parser::isAssignment(const Word& word, std::string& name, bool& append) {
    if (word.parts.empty() || word.parts[0].kind != WordPart::Kind::literal ||
        word.parts[0].quoted) {
        return false;
    }
    const std::string& text = word.parts[0].text;
    if (text.empty() || !isNameStart(text[0])) {
        return false;
    }
    std::size_t i = 0;
    while (i < text.size() && isNameChar(text[i])) {
        ++i;
    }
    if (i < text.size() && text[i] == '[') {
        const std::size_t close = text.find(']', i);
        if (close == std::string::npos) {
            return false;
        }
        i = close + 1;
    }
    if (i < text.size() && text[i] == '=') {
        name = text.substr(0, text.find_first_of("[="));
        append = false;
        return true;
    }
    if (i + 1 < text.size() && text[i] == '+' && text[i + 1] == '=') {
        name = text.substr(0, text.find_first_of("[+"));
        append = true;
        return true;
    }
    return false;
}

void Parser::parseSimple(Command& command) {
    command.kind = Command::Kind::simple;
    while (!atEnd()) {
        skipBlanks();
        const char c = peek();
        // A '&' ends the command unless it starts "&>", which is read as a redirect.
        if (c == '\0' || c == '\n' || c == ';' || c == '|' || c == ')' ||
            (c == '&' && peek(1) != '>')) {
            return;
        }
        if (atRedirect()) {
            command.redirects.push_back(readRedirect());
            continue;
        }
        if (c == '(') {
            // Only "name()" with a single word and no assignments turns the command into a
            // function definition.
            if (command.words.size() == 1 && command.assignments.empty() && peek(1) == ')') {
                // name() body
                at_ += 2;
                command.kind = Command::Kind::function;
                command.name = command.words[0].source;
                command.words.clear();
                parseFunctionBody(command);
                return;
            }
            // A '(' before any word is left to the caller.
            if (command.words.empty() && command.assignments.empty()) {
                return;
            }
            fail("unexpected '('");
            advance();
            continue;
        }
        // A lone '}' before any word closes the enclosing group.
        if (command.words.empty() && command.assignments.empty() && c == '}' && atWord("}")) {
            return;
        }
        const std::size_t before = at_;
        Word word = readWord(false);
        if (at_ == before) {
            advance();
            continue;
        }
        std::string name;
        bool append = false;
        // Assignments are recognised only before the first command word; later "a=b" is an
        // ordinary argument.
        if (command.words.empty() && isAssignment(word, name, append)) {
            Assignment assignment;
            assignment.name = name;
            assignment.append = append;
            // Strip "NAME=" (or "NAME+=") from the first part.
            WordPart& first = word.parts[0];
            // The first '=' is found, so "a+=x" and "a=x" both leave "x".
            const std::size_t equals = first.text.find('=');
            first.text.erase(0, equals + 1);
            if (first.text.empty()) {
                word.parts.erase(word.parts.begin());
            }
            // For "a=(1 2 3)", the first part empties and is removed; then '(' starts an array
            // whose items run to ')', newlines allowed, and the value stays an empty word.
            if (word.parts.empty() && peek() == '(') {
                assignment.isArray = true;
                advance();
                while (!atEnd() && peek() != ')') {
                    skipBlanks();
                    if (peek() == '\n') {
                        consumeNewline();
                        continue;
                    }
                    if (peek() == ')') {
                        break;
                    }
                    const std::size_t start = at_;
                    assignment.items.push_back(readWord(false));
                    if (at_ == start) {
                        advance();
                    }
                }
                if (peek() == ')') {
                    advance();
                }
            }
            assignment.value = std::move(word);
            command.assignments.push_back(std::move(assignment));
            continue;
        }
        command.words.push_back(std::move(word));
    }
}

}  // namespace quillon::analysis::shell
