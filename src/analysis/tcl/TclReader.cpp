#include "analysis/tcl/TclReader.h"

#include <cctype>

#include "platform/NestingGuard.h"

namespace quillon::analysis::tcl {

namespace {

bool isWordEnd(char c) {
    return c == ' ' || c == '\t' || c == ';' || c == ']' || c == '}';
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
            if (c == '}' || (c == ';' && !nested)) {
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
            if (line_[at] == ';' && !nested) {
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
    std::size_t start = 0;
    while (start < program.size()) {
        std::size_t end = program.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) {
            end = program.size();
        }
        std::string_view line = program.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        std::size_t at = 0;
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) {
            ++at;
        }
        if (at < line.size() && line[at] != '#') {
            Translator translator(line);
            std::string commands;
            while (at < line.size()) {
                // A command of a procedure's or a loop's body sits after its opening brace.
                while (at < line.size() &&
                       (line[at] == ' ' || line[at] == '\t' || line[at] == ';' || line[at] == '{' ||
                        line[at] == '}')) {
                    ++at;
                }
                if (at >= line.size()) {
                    break;
                }
                const std::size_t before = at;
                std::string command = translator.command(at, false);
                if (!command.empty()) {
                    commands += (commands.empty() ? "" : "; ") + command;
                }
                if (at == before) {
                    ++at;
                }
            }
            if (tooDeep != nullptr && translator.tooDeep()) {
                *tooDeep = true;
            }
            out += commands;
        }
        out.push_back('\n');
        start = end + 1;
        if (last) {
            break;
        }
    }
    return out;
}

bool isTclInterpreter(std::string_view name) {
    return name.starts_with("tclsh") || name == "wish" || name == "expect";
}

}  // namespace quillon::analysis::tcl
