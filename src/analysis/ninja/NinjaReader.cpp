/*
 * Turns a build.ninja into a shell script line for line, so that the shell analysis reports
 * findings on the file's own lines. Each logical line, physical lines joined by a trailing `$`,
 * yields at most one shell line, followed by one line feed for each physical line it took.
 * Top-level `name = value` bindings become shell assignments, through shellName and shellText. An
 * indented `command = …` becomes the command itself. Every other line is left blank: rules,
 * builds, comments, other indented bindings.
 */
#include "analysis/ninja/NinjaReader.h"

#include <algorithm>
#include <cctype>

namespace quillon::analysis::ninja {

namespace {

bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.';
}

// A ninja variable's name as a shell one: the characters a shell name cannot hold become '_'.
std::string shellName(std::string_view name) {
    // Names read through isNameChar end up as letters, digits and '_'; a name from `${…}` keeps
    // whatever other characters it holds.
    std::string out(name);
    std::replace_if(
        out.begin(), out.end(), [](char c) { return c == '-' || c == '.'; }, '_');
    return out;
}

// A ninja value as shell text: references become shell ones, escapes their character. `quote`
// puts the result in single quotes, for an assignment's value, with references left outside.
std::string shellText(std::string_view value, bool quote) {
    std::string out;
    bool open = false;
    const auto literal = [&](char c) {
        if (quote && !open) {
            out += '\'';
            open = true;
        }
        // A quote inside single quotes is closed, escaped and reopened: `it's` becomes 'it'\''s'.
        if (quote && c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    };
    const auto reference = [&](std::string_view name) {
        if (open) {
            out += '\'';
            open = false;
        }
        // In quoted mode the reference sits in double quotes next to the single-quoted pieces:
        // `a$b` becomes 'a'"${b}".
        out += quote ? "\"${" + shellName(name) + "}\"" : "${" + shellName(name) + "}";
    };
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A lone `$` at the end of the value is kept as a literal.
        if (c != '$' || i + 1 >= value.size()) {
            literal(c);
            continue;
        }
        const char next = value[i + 1];
        // `$$`, `$ ` and `$:` are ninja's escapes for the second character.
        if (next == '$' || next == ' ' || next == ':') {
            literal(next);
            ++i;
        } else if (next == '{') {
            // The first '}' closes the reference; when there is none, the '$' stays literal and
            // the rest is read as plain text.
            const std::size_t close = value.find('}', i + 2);
            if (close == std::string_view::npos) {
                literal(c);
                continue;
            }
            reference(value.substr(i + 2, close - i - 2));
            i = close;
        } else if (isNameChar(next) && next != '.') {
            std::size_t end = i + 1;
            while (end < value.size() && isNameChar(value[end]) && value[end] != '.') {
                ++end;
            }
            reference(value.substr(i + 1, end - i - 1));
            i = end - 1;
        } else {
            // Any other character after '$' leaves the '$' literal; that character is read on the
            // next pass.
            literal(c);
        }
    }
    if (open) {
        out += '\'';
    }
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

std::string asShellScript(std::string_view buildFile) {
    std::string out;
    out.reserve(buildFile.size() / 2);
    std::size_t at = 0;
    while (at < buildFile.size()) {
        // One logical line: a `$` before the line feed joins the next one to it.
        std::string line;
        std::size_t lines = 0;
        while (at < buildFile.size()) {
            // find gives npos on the last piece when no line feed follows; min turns that into the
            // end of the text.
            const std::size_t end = std::min(buildFile.find('\n', at), buildFile.size());
            std::string_view piece = buildFile.substr(at, end - at);
            at = end + 1;
            ++lines;
            std::size_t dollars = 0;
            while (dollars < piece.size() && piece[piece.size() - 1 - dollars] == '$') {
                ++dollars;
            }
            // Only an odd run of dollars continues the line: `x$$` ends in an escaped '$', while
            // `x$$$` continues with "x$$".
            if (dollars % 2 == 1) {
                line += piece.substr(0, piece.size() - 1);
                continue;  // the next line's leading blanks are its own indentation
            }
            line += piece;
            break;
        }
        // The indentation is judged on the first physical line of the logical one.
        const bool indented = !line.empty() && (line[0] == ' ' || line[0] == '\t');
        const std::string_view text = trimmed(line);
        std::string shell;
        if (!text.empty() && text[0] != '#') {
            const std::size_t equals = text.find('=');
            std::string_view name = equals == std::string_view::npos
                                        ? std::string_view()
                                        : trimmed(text.substr(0, equals));
            bool plainName = !name.empty();
            for (const char c : name) {
                plainName = plainName && isNameChar(c);
            }
            if (plainName) {
                const std::string_view value = trimmed(text.substr(equals + 1));
                // Only the `command` binding of an indented block runs; it is left unquoted so
                // that it reads as a command.
                if (indented && name == "command") {
                    shell = shellText(value, false);
                } else if (!indented) {
                    // For example, `cflags = -O2 $extra` becomes cflags='-O2 '"${extra}".
                    shell = shellName(name) + "=" + shellText(value, true);
                }
            }
        }
        out += shell;
        // Each consumed line gets its line feed back, even a last line that had none, so the line
        // count matches requireSameLines.
        out.append(lines, '\n');
    }
    return out;
}

}  // namespace quillon::analysis::ninja
