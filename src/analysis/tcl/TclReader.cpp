#include "analysis/tcl/TclReader.h"

#include <algorithm>
#include <cctype>

#include "platform/NestingGuard.h"

namespace quillon::analysis::tcl {

namespace {

bool isWordEnd(char c) {
    return c == ' ' || c == '\t' || c == ';' || c == ']' || c == '}' || c == '\n';
}

// Whether the newline at `at` is escaped: an odd run of backslashes before it.
bool continued(std::string_view text, std::size_t at) {
    std::size_t slashes = 0;
    while (slashes < at && text[at - 1 - slashes] == '\\') {
        ++slashes;
    }
    return slashes % 2 == 1;
}

// Where the command that starts at `start` ends, as Tcl reads it: at a newline outside braces,
// brackets and a quoted word, and not escaped. A comment at command level runs to its line's end,
// braces and all. An unclosed brace, bracket or quote runs to the end: Tcl runs nothing after it.
std::size_t commandEnd(std::string_view text, std::size_t start) {
    int braces = 0;
    int brackets = 0;
    bool quoted = false;
    bool wordStart = true;
    bool commandStart = true;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            ++i;
            wordStart = commandStart = false;
            continue;
        }
        if (braces > 0) {
            braces += c == '{' ? 1 : c == '}' ? -1 : 0;
            wordStart = braces == 0;
            continue;
        }
        if (quoted) {
            quoted = c != '"';
            continue;
        }
        if (c == '\n' && brackets == 0) {
            return i;
        }
        if (commandStart && c == '#') {
            // A comment: to the end of its line, through escaped newlines.
            std::size_t end = text.find('\n', i);
            while (end != std::string_view::npos && continued(text, end)) {
                end = text.find('\n', end + 1);
            }
            if (end == std::string_view::npos || brackets == 0) {
                return end == std::string_view::npos ? text.size() : end;
            }
            i = end;
            continue;
        }
        if (c == '{' && wordStart) {
            ++braces;
        } else if (c == '"' && wordStart) {
            quoted = true;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']' && brackets > 0) {
            --brackets;
        }
        const bool blank = c == ' ' || c == '\t' || c == '\r';
        commandStart = c == ';' || c == '[' || c == '\n' || (blank && commandStart);
        wordStart = blank || commandStart;
    }
    return text.size();
}

// The command's text with each escaped newline, and the blanks after it, made one space, as
// Tcl reads it before anything else; and carriage returns before newlines dropped.
std::string joined(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        if (text[i] == '\n' && continued(text, i)) {
            out.back() = ' ';
            while (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t')) {
                ++i;
            }
            continue;
        }
        out.push_back(text[i]);
    }
    if (!out.empty() && out.back() == '\r') {
        out.pop_back();
    }
    return out;
}

// The text of one Tcl word or more from `at` as shell text, up to the end of the line or an
// unmatched `]` (the end of a command substitution): braces become single quotes, `[…]` a
// command substitution of its translated command, `;` a command separator.
class Translator {
  public:
    explicit Translator(std::string_view line) : line_(line) {}

    std::string words(std::size_t& at, bool nested) {
        std::string out;
        while (at < line_.size()) {
            const char c = line_[at];
            if (c == ']' && nested) {
                ++at;
                return out;
            }
            if (c == '}' || ((c == ';' || c == '\n') && !nested)) {
                return out;  // the end of the body (or command) this command sits in
            }
            if (c == '{') {
                out += braced(at);
                continue;
            }
            if (c == '[') {
                ++at;
                out += "$(" + command(at, true) + ")";
                continue;
            }
            if (c == '\\' && at + 1 < line_.size()) {
                out.push_back(c);
                out.push_back(line_[at + 1]);
                at += 2;
                continue;
            }
            if (c == '"') {
                out.push_back(c);
                ++at;
                while (at < line_.size() && line_[at] != '"') {
                    if (line_[at] == '[') {
                        ++at;
                        out += "$(" + command(at, true) + ")";
                        continue;
                    }
                    if (line_[at] == '\\' && at + 1 < line_.size()) {
                        out.push_back(line_[at++]);
                    }
                    out.push_back(line_[at++]);
                }
                if (at < line_.size()) {
                    out.push_back(line_[at++]);
                }
                continue;
            }
            out.push_back(c);
            ++at;
        }
        return out;
    }

    // One command from `at`: exec and spawn become the program they run; set an assignment;
    // open "|cmd" the command; eval and catch what they hold. Anything else, nothing but the
    // command substitutions in its words.
    std::string command(std::size_t& at, bool nested) {
        // Command substitutions nest one call deeper each: past any real program's nesting, the
        // rest of the substitution is skipped in one loop, and the caller told.
        const platform::NestingGuard depth(depth_);
        if (depth_ > kDeepest) {
            tooDeep_ = true;
            for (int open = nested ? 1 : 0; at < line_.size();) {
                const char c = line_[at++];
                if (c == '[') {
                    ++open;
                } else if (c == ']' && --open <= 0) {
                    break;
                }
            }
            return "";
        }
        while (at < line_.size() && (line_[at] == ' ' || line_[at] == '\t')) {
            ++at;
        }
        const std::size_t start = at;
        while (at < line_.size() && !isWordEnd(line_[at]) && line_[at] != '[' && line_[at] != '{' &&
               line_[at] != '"') {
            ++at;
        }
        const std::string_view name = line_.substr(start, at - start);
        if (name == "exec" || name == "spawn") {
            std::string rest = words(at, nested);
            // exec's own options: -ignorestderr, -keepnewline, --.
            for (const std::string_view option : {" -ignorestderr", " -keepnewline", " --"}) {
                if (rest.starts_with(option)) {
                    rest.erase(0, option.size());
                }
            }
            return rest;
        }
        if (name == "eval" || name == "catch" || name == "uplevel") {
            while (at < line_.size() && (line_[at] == ' ' || line_[at] == '\t')) {
                ++at;
            }
            if (at < line_.size() && line_[at] == '{') {
                ++at;  // the braced script: its commands, read as commands
                std::string inner = command(at, nested);
                while (at < line_.size() && line_[at] != '}') {
                    ++at;
                }
                if (at < line_.size()) {
                    ++at;
                }
                return inner;
            }
            return command(at, nested);
        }
        if (name == "set" && !nested) {
            while (at < line_.size() && (line_[at] == ' ' || line_[at] == '\t')) {
                ++at;
            }
            const std::size_t nameStart = at;
            while (at < line_.size() &&
                   (std::isalnum(static_cast<unsigned char>(line_[at])) != 0 || line_[at] == '_')) {
                ++at;
            }
            const std::string_view variable = line_.substr(nameStart, at - nameStart);
            while (at < line_.size() && (line_[at] == ' ' || line_[at] == '\t')) {
                ++at;
            }
            if (variable.empty() || at >= line_.size()) {
                return "";
            }
            std::string value = words(at, nested);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
                value.pop_back();
            }
            const bool single =
                value.starts_with("'") || value.starts_with("\"") || value.starts_with("$(");
            return std::string(variable) + "=" + (single ? value : "'" + value + "'");
        }
        if (name == "open") {
            while (at < line_.size() && (line_[at] == ' ' || line_[at] == '\t')) {
                ++at;
            }
            if (line_.substr(at).starts_with("\"|") || line_.substr(at).starts_with("{|") ||
                line_.substr(at).starts_with("|")) {
                const char close = line_[at] == '"' ? '"' : line_[at] == '{' ? '}' : ' ';
                at += close == ' ' ? 1 : 2;
                std::string piped;
                while (at < line_.size() && line_[at] != close) {
                    piped.push_back(line_[at++]);
                }
                if (at < line_.size()) {
                    ++at;
                }
                // The rest of the command (its access mode) runs nothing.
                while (at < line_.size() && line_[at] != ']' && line_[at] != ';') {
                    ++at;
                }
                if (nested && at < line_.size() && line_[at] == ']') {
                    ++at;
                }
                std::size_t from = 0;
                Translator inner(piped);
                return inner.words(from, false);
            }
        }
        // Only the command substitutions of other commands run anything.
        std::string calls;
        while (at < line_.size() && !(nested && line_[at] == ']')) {
            if (line_[at] == '{' && !nested) {
                break;  // a body (proc, if, foreach, while): its commands are read as commands
            }
            if (line_[at] == '[') {
                ++at;
                calls += (calls.empty() ? "" : "; ") + std::string(": ") + "$(" +
                         command(at, true) + ")";
                continue;
            }
            if ((line_[at] == ';' || line_[at] == '\n') && !nested) {
                break;
            }
            ++at;
        }
        if (nested && at < line_.size()) {
            ++at;
        }
        return calls;
    }

    bool tooDeep() const { return tooDeep_; }

  private:
    static constexpr int kDeepest = 64;

    // {…} with nested braces, as one single-quoted word.
    std::string braced(std::size_t& at) {
        int depth = 0;
        std::string inner;
        while (at < line_.size()) {
            const char c = line_[at++];
            if (c == '{') {
                if (depth++ == 0) {
                    continue;
                }
            } else if (c == '}' && --depth == 0) {
                break;
            }
            if (c == '\'') {
                inner += "'\\''";
                continue;
            }
            inner.push_back(c);
        }
        return "'" + inner + "'";
    }

    std::string_view line_;
    int depth_ = 0;
    bool tooDeep_ = false;
};

}  // namespace

std::string asShellScript(std::string_view program, bool* tooDeep) {
    std::string out;
    out.reserve(program.size());
    for (std::size_t start = 0; start < program.size();) {
        std::size_t end = commandEnd(program, start);
        if (end == program.size() && end > start && program[end - 1] == '\n') {
            --end;  // an unclosed command runs to the end: the last line feed still ends a line
        }
        const std::string_view raw = program.substr(start, end - start);
        const std::size_t lines =
            1 + static_cast<std::size_t>(std::count(raw.begin(), raw.end(), '\n'));
        const std::string text = joined(raw);
        const std::string_view line = text;
        Translator translator(line);
        // The commands, each on the line it starts on, so that findings keep their lines.
        std::string commands;
        std::size_t written = 0;
        std::size_t crossed = 0;
        std::size_t counted = 0;
        std::size_t at = 0;
        while (at < line.size()) {
            // A command of a procedure's or a loop's body sits after its opening brace.
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == ';' ||
                                        line[at] == '{' || line[at] == '}' || line[at] == '\n')) {
                ++at;
            }
            if (at >= line.size()) {
                break;
            }
            if (line[at] == '#') {
                const std::size_t newline = line.find('\n', at);
                at = newline == std::string_view::npos ? line.size() : newline;
                continue;
            }
            const std::size_t before = at;
            std::string command = translator.command(at, false);
            if (!command.empty()) {
                crossed += static_cast<std::size_t>(
                    std::count(line.begin() + static_cast<std::ptrdiff_t>(counted),
                               line.begin() + static_cast<std::ptrdiff_t>(before), '\n'));
                counted = before;
                const bool newLine = written < crossed;
                commands.append(crossed > written ? crossed - written : 0, '\n');
                written = std::max(written, crossed);
                commands += (commands.empty() || newLine ? "" : "; ") + command;
                written +=
                    static_cast<std::size_t>(std::count(command.begin(), command.end(), '\n'));
            }
            if (at == before) {
                ++at;
            }
        }
        if (tooDeep != nullptr && translator.tooDeep()) {
            *tooDeep = true;
        }
        out += commands;
        out.append(written + 1 < lines ? lines - written : 1, '\n');
        start = end + 1;
    }
    return out;
}

bool isTclInterpreter(std::string_view name) {
    return name.starts_with("tclsh") || name == "wish" || name == "expect";
}

}  // namespace quillon::analysis::tcl
