#include "analysis/shell/Evaluator.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <unordered_set>

// The shell commands AppleScript code runs through `do shell script`.
namespace quillon::analysis::shell {

namespace {

// One AppleScript expression as far as the analysis follows it: string literals, variables set
// earlier with `set NAME to …`, `quoted form of`, joined with `&`. Stops at the end of the line
// or at anything else; `known` turns false where a part cannot be known.
std::string appleScriptExpression(std::string_view text, std::size_t& at,
                                  const std::map<std::string, std::string, std::less<>>& variables,
                                  bool& known) {
    std::string out;
    const auto skipBlanks = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
            ++at;
        }
    };
    while (true) {
        skipBlanks();
        for (const std::string_view prefix : {"quoted form of ", "(", "the "}) {
            if (text.substr(at).starts_with(prefix)) {
                at += prefix.size();
                skipBlanks();
            }
        }
        if (at >= text.size() || text[at] == '\n' || text[at] == '\r') {
            break;
        }
        if (text[at] == '"') {
            ++at;
            while (at < text.size() && text[at] != '"') {
                if (text[at] == '\\' && at + 1 < text.size()) {
                    ++at;
                }
                out.push_back(text[at++]);
            }
            ++at;
        } else if (std::isalpha(static_cast<unsigned char>(text[at])) != 0 || text[at] == '_') {
            const std::size_t start = at;
            while (at < text.size() &&
                   (std::isalnum(static_cast<unsigned char>(text[at])) != 0 || text[at] == '_')) {
                ++at;
            }
            const auto found = variables.find(text.substr(start, at - start));
            if (found != variables.end()) {
                out += found->second;
            } else {
                known = false;
            }
        } else {
            break;
        }
        skipBlanks();
        while (at < text.size() && text[at] == ')') {
            ++at;
            skipBlanks();
        }
        if (at < text.size() && text[at] == '&') {
            ++at;
            continue;
        }
        break;
    }
    return out;
}

}  // namespace

void Evaluator::runAppleScriptShells(const Value& code, Frame& frame, std::uint32_t line,
                                     const std::string& source) {
    // Variables first, in order: set NAME to EXPRESSION.
    std::map<std::string, std::string, std::less<>> variables;
    const std::string_view text = code.text;
    int count = 0;
    for (std::size_t at = 0; at < text.size() && count < 256;) {
        const std::size_t set = text.find("set ", at);
        // The verbs that hand text to a shell: do shell script; Terminal's do script and
        // iTerm's write text, which type it into a terminal's shell.
        std::size_t run = std::string_view::npos;
        std::size_t verb = 0;
        for (const std::string_view name : {"do shell script", "do script", "write text"}) {
            if (const std::size_t found = text.find(name, at); found < run) {
                run = found;
                verb = name.size();
            }
        }
        if (set == std::string_view::npos && run == std::string_view::npos) {
            break;
        }
        ++count;
        if (set < run) {
            std::size_t name = set + 4;
            std::size_t end = name;
            while (end < text.size() &&
                   (std::isalnum(static_cast<unsigned char>(text[end])) != 0 || text[end] == '_')) {
                ++end;
            }
            at = end;
            if (end > name && text.substr(end).starts_with(" to ")) {
                at = end + 4;
                bool known = true;
                std::string value = appleScriptExpression(text, at, variables, known);
                if (known && variables.size() < 256) {
                    variables[std::string(text.substr(name, end - name))] = std::move(value);
                }
            }
            continue;
        }
        at = run + verb;
        bool known = true;
        std::string script = appleScriptExpression(text, at, variables, known);
        Value inner = code;
        inner.text = std::move(script);
        if (!known) {
            inner.taint |= kUnknown;
        }
        if (!inner.text.empty() || !known) {
            execute(ExecEvent::Sink::shellCode, source, inner, "", frame, line);
        }
    }
}

}  // namespace quillon::analysis::shell
