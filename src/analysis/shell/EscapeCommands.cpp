// Programs whose own small language has a shell escape: sed's `e` command and `e` flag, ed's
// and ex's `!`, m4's syscmd and esyscmd, dtrace's and lua's calls that run a command. The
// script such a program is given, as an option's value, an operand or its input, is read for
// the commands it runs, and each is judged as shell code with the script's origin.
#include <algorithm>
#include <array>
#include <optional>

#include "analysis/shell/Evaluator.h"

namespace quillon::analysis::shell {

namespace {

// What a script holds, handed on to a shell.
struct Escapes {
    std::vector<std::string_view> commands;  // views into the script's text
    std::vector<std::string> made;           // commands joined from pieces of it
    bool inputRuns = false;                  // the program runs the text it reads as commands
};

using Reader = void (*)(std::string_view script, std::string_view calls, Escapes& out);

constexpr std::string_view kBlank = " \t";

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") + 1 - first);
}

// One line at a time, the last without its newline.
template <typename Visit>
void eachLine(std::string_view text, Visit visit) {
    while (!text.empty()) {
        const std::size_t newline = std::min(text.find('\n'), text.size());
        visit(text.substr(0, newline));
        text.remove_prefix(std::min(newline + 1, text.size()));
    }
}

// The index past a bracket expression of a regular expression, from its `[`: a `]` first (or
// after `^`) is literal, and [:class:], [=c=] and [.c.] hold their own `]`. npos when it does
// not close on its line.
std::size_t pastBrackets(std::string_view script, std::size_t at) {
    std::size_t next = at + 1;
    if (next < script.size() && script[next] == '^') {
        ++next;
    }
    if (next < script.size() && script[next] == ']') {
        ++next;
    }
    while (next < script.size() && script[next] != '\n') {
        if (script[next] == ']') {
            return next + 1;
        }
        if (script[next] == '[' && next + 1 < script.size() &&
            std::string_view(":=.").find(script[next + 1]) != std::string_view::npos) {
            const char kind = script[next + 1];
            const std::size_t close = script.find(std::string{kind, ']'}, next + 2);
            if (close == std::string_view::npos) {
                return std::string_view::npos;
            }
            next = close + 2;
            continue;
        }
        ++next;
    }
    return std::string_view::npos;
}

// The index past a delimited part of a sed command (s/RE/, /RE/), from just after its opening
// delimiter; a backslash keeps the next character, and in a regular expression the delimiter
// inside a bracket expression is part of it, as sed reads `s:[[:space:]]*::`.
std::size_t pastDelimited(std::string_view script, std::size_t at, char delimiter,
                          bool regex = true) {
    while (at < script.size() && script[at] != delimiter && script[at] != '\n') {
        if (regex && script[at] == '[') {
            const std::size_t past = pastBrackets(script, at);
            if (past != std::string_view::npos) {
                at = past;
                continue;
            }
        }
        at += script[at] == '\\' ? 2 : 1;
    }
    return std::min(at + 1, script.size());
}

// Whether the flags of an `s` command run its result: an `e` among flags sed accepts. Flags sed
// would refuse make no command at all.
bool runsSubstitution(std::string_view flags) {
    bool runs = false;
    for (const char c : flags.substr(0, flags.find('w'))) {
        if (c == 'e') {
            runs = true;
        } else if (std::string_view("gpiImM0123456789 \t\r").find(c) == std::string_view::npos) {
            return false;
        }
    }
    return runs;
}

// sed: `e COMMAND` runs the command, a bare `e` and the `e` flag of `s` run the pattern space,
// that is the lines it reads. Commands are split at `;`, newlines and braces after their
// addresses; the text commands (a, i, c, r, w, labels) take the rest of their line, and `#` a
// comment. A script sed could not compile (an unknown command, text after one that takes none)
// runs nothing at all.
void readSed(std::string_view script, std::string_view, Escapes& out) {
    std::size_t at = 0;
    while (at < script.size()) {
        at = script.find_first_not_of(" \t\r\n;{}", at);
        if (at == std::string_view::npos) {
            return;
        }
        // The address: numbers, $, steps, ranges, regular expressions and negation.
        while (at < script.size()) {
            const char c = script[at];
            if (c == '/') {
                at = pastDelimited(script, at + 1, '/');
            } else if (c == '\\' && at + 1 < script.size()) {
                at = pastDelimited(script, at + 2, script[at + 1]);
            } else if ((c >= '0' && c <= '9') || c == '$' || c == ',' || c == '~' || c == '+' ||
                       c == '!' || c == ' ' || c == '\t' || c == 'I' || c == 'M') {
                ++at;
            } else {
                break;
            }
        }
        if (at >= script.size()) {
            return;
        }
        const char command = script[at++];
        const std::size_t lineEnd = std::min(script.find('\n', at), script.size());
        if (command == '#') {
            at = lineEnd;  // a comment
            continue;
        }
        if (std::string_view("=dDgGhHlLnNpPqQxzFv").find(command) != std::string_view::npos) {
            // No argument but a number (q, Q, l, L) or a version (v); anything else after it is
            // an error, and sed runs nothing of a script it cannot compile.
            at = std::min(script.find_first_not_of(" \t\r0123456789.", at), script.size());
            if (at < script.size() &&
                std::string_view(";\n}#").find(script[at]) == std::string_view::npos) {
                out = Escapes{};
                return;
            }
            continue;
        }
        if (std::string_view("esyaicrRwWbtT:").find(command) == std::string_view::npos) {
            out = Escapes{};  // no sed command
            return;
        }
        if (command == 'e') {
            const std::string_view rest = trimmed(script.substr(at, lineEnd - at));
            if (rest.empty()) {
                out.inputRuns = true;
            } else {
                out.commands.push_back(rest);
            }
            at = lineEnd;
        } else if (command == 's' || command == 'y') {
            if (at >= script.size()) {
                return;
            }
            const char delimiter = script[at];
            const bool regex = command == 's';
            at = pastDelimited(script, pastDelimited(script, at + 1, delimiter, regex), delimiter,
                               false);
            const std::size_t flagsEnd = std::min(script.find_first_of(";\n}", at), script.size());
            const std::string_view flags = script.substr(at, flagsEnd - at);
            // The w flag's file name runs to the end of the line; e before it still counts.
            if (command == 's' && runsSubstitution(flags)) {
                out.inputRuns = true;
            }
            at = flags.find('w') != std::string_view::npos ? lineEnd : flagsEnd;
        } else if (std::string_view("aic").find(command) != std::string_view::npos) {
            // Text, going on past every line that ends with a backslash.
            std::size_t end = lineEnd;
            while (end < script.size() && end > 0 && script[end - 1] == '\\') {
                end = std::min(script.find('\n', end + 1), script.size());
            }
            at = end;
        } else if (std::string_view("rRwWbtT:").find(command) != std::string_view::npos) {
            at = lineEnd;  // a file name or a label
        }
    }
}

// ed, ex and vim reading commands: `!CMD`, and the read, write and edit commands given `!CMD`
// (`r !CMD`, `1,$w !CMD`, `e !CMD`), after an address.
void readEdLines(std::string_view script, std::string_view, Escapes& out) {
    eachLine(script, [&](std::string_view line) {
        line = trimmed(line);
        line.remove_prefix(std::min(line.find_first_not_of(":"), line.size()));
        line.remove_prefix(std::min(line.find_first_not_of("0123456789,;.$%+-' "), line.size()));
        if (line.starts_with("silent")) {
            line = trimmed(line.substr(6));
        }
        if (!line.starts_with("!")) {
            const std::size_t word = std::min(line.find_first_of(" !"), line.size());
            const std::string_view name = line.substr(0, word);
            static constexpr std::array<std::string_view, 8> kTakesCommand = {
                "r", "read", "w", "write", "e", "edit", "E", "W"};
            if (std::find(kTakesCommand.begin(), kTakesCommand.end(), name) ==
                kTakesCommand.end()) {
                return;
            }
            line = trimmed(line.substr(word));
            if (!line.starts_with("!")) {
                return;
            }
        }
        line = trimmed(line.substr(1));
        if (!line.empty()) {
            out.commands.push_back(line);
        }
    });
}

// The argument of m4's syscmd(...) and esyscmd(...): up to its matching parenthesis, with one
// level of m4's quotes (`...') taken off.
void readM4(std::string_view script, std::string_view, Escapes& out) {
    // The search goes on after each argument, so nested or unclosed calls are read once.
    for (std::size_t at = script.find("syscmd("); at != std::string_view::npos;
         at = script.find("syscmd(", at)) {
        std::size_t end = at + 7;
        int depth = 1;
        int quotes = 0;
        for (; end < script.size() && depth > 0; ++end) {
            const char c = script[end];
            if (c == '`') {
                ++quotes;
            } else if (c == '\'' && quotes > 0) {
                --quotes;
            } else if (quotes == 0 && c == '(') {
                ++depth;
            } else if (quotes == 0 && c == ')') {
                --depth;
            }
        }
        if (depth > 0) {
            return;  // unclosed: m4 would run nothing
        }
        std::string_view argument = trimmed(script.substr(at + 7, end - 1 - (at + 7)));
        at = end;
        if (argument.size() >= 2 && argument.front() == '`' && argument.back() == '\'') {
            argument = argument.substr(1, argument.size() - 2);
        }
        if (!argument.empty()) {
            out.commands.push_back(argument);
        }
    }
}

// One string literal at `at`: "..." or '...' with backslash escapes, or lua's long brackets
// [[...]] and [==[...]==]. Its text, with `at` moved past it; none when no literal starts there.
std::optional<std::string> stringLiteral(std::string_view code, std::size_t& at) {
    if (at >= code.size()) {
        return std::nullopt;
    }
    const char open = code[at];
    if (open == '[') {
        const std::size_t level = code.find_first_not_of('=', at + 1);
        if (level == std::string_view::npos || code[level] != '[') {
            return std::nullopt;
        }
        const std::string close = "]" + std::string(level - at - 1, '=') + "]";
        const std::size_t end = code.find(close, level + 1);
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        std::string text(code.substr(level + 1, end - level - 1));
        at = end + close.size();
        return text;
    }
    if (open != '"' && open != '\'') {
        return std::nullopt;
    }
    std::string text;
    for (std::size_t i = at + 1; i < code.size(); ++i) {
        if (code[i] == open) {
            at = i + 1;
            return text;
        }
        if (code[i] == '\\' && i + 1 < code.size()) {
            const char next = code[++i];
            text.push_back(next == 'n' ? '\n' : next == 't' ? '\t' : next);
        } else {
            text.push_back(code[i]);
        }
    }
    return std::nullopt;
}

// The commands named calls run: the string given first to each of `calls` (space-separated,
// each name as written, dotted or not), with literals joined by `..` (lua) taken together. A
// call given anything else runs what the analysis cannot see, and is left to the reader of that
// language, if there is one.
void readCallStrings(std::string_view code, std::string_view calls, Escapes& out) {
    for (std::size_t from = 0; from < calls.size();) {
        const std::size_t end = std::min(calls.find(' ', from), calls.size());
        const std::string_view name = calls.substr(from, end - from);
        from = end + 1;
        // The search goes on after each call's literals; an unterminated literal runs to the
        // end, and ends the search, so hostile text is read once.
        for (std::size_t at = code.find(name); at != std::string_view::npos;
             at = code.find(name, at)) {
            const bool partOfName =
                at > 0 && (std::isalnum(static_cast<unsigned char>(code[at - 1])) != 0 ||
                           code[at - 1] == '_' || code[at - 1] == '.');
            if (partOfName) {
                ++at;
                continue;
            }
            std::size_t i = code.find_first_not_of(kBlank, at + name.size());
            if (i != std::string_view::npos && code[i] == '(') {
                i = code.find_first_not_of(kBlank, i + 1);
            }
            std::string command;
            at += name.size();
            bool unterminated = false;
            while (i != std::string_view::npos) {
                const std::size_t start = i;
                std::optional<std::string> piece = stringLiteral(code, i);
                if (!piece) {
                    // A quote, or a long bracket's opening ([[, [=[), that never closes.
                    const std::size_t level = start + 1 < code.size()
                                                  ? code.find_first_not_of('=', start + 1)
                                                  : std::string_view::npos;
                    unterminated = start < code.size() &&
                                   (code[start] == '"' || code[start] == '\'' ||
                                    (code[start] == '[' && level != std::string_view::npos &&
                                     code[level] == '['));
                    break;
                }
                at = i;
                command += *piece;
                i = code.find_first_not_of(kBlank, i);
                if (i == std::string_view::npos || code.substr(i, 2) != "..") {
                    break;
                }
                i = code.find_first_not_of(kBlank, i + 2);
            }
            if (!trimmed(command).empty()) {
                out.made.push_back(std::move(command));
            }
            if (unterminated) {
                break;
            }
        }
    }
}

// A program with a scripting language of its own. Its script is the value of one of
// `codeOptions`, else its first operand when `operandIsScript`, else its input when
// `readsInput` and no operand names a file (whatever the operands, for an editor: they are the
// files it edits). A script file the option or operand names is read
// by whoever analyses the files scripts run.
struct EscapeProgram {
    std::string_view program;
    Reader reader;
    std::string_view calls = {};         // for readCallStrings
    std::string_view codeOptions = {};   // space-separated; also joined (-eSCRIPT)
    std::string_view valueOptions = {};  // other options that take a value
    bool operandIsScript = false;        // sed's first operand
    bool readsInput = true;              // with no operand, the script is its input
    bool operandsAreEdited = false;      // an operand is the file edited, not a script (ed)
};

constexpr std::array<EscapeProgram, 10> kEscapePrograms = {{
    {"sed", readSed, {}, "-e --expression", "-f --file -l", true, false},
    {"gsed", readSed, {}, "-e --expression", "-f --file -l", true, false},
    {"ed", readEdLines, {}, {}, "-p --prompt", false, true, true},
    {"red", readEdLines, {}, {}, "-p --prompt", false, true, true},
    {"ex", readEdLines, {}, {}, "-c --cmd -u -i -S -s", false, true, true},
    {"m4", readM4, {}, {}, "-D -U -I -o -d -l -s"},
    {"gm4", readM4, {}, {}, "-D -U -I -o -d -l -s"},
    {"dtrace", readCallStrings, "system", "-n", "-s -P -m -f -i -p -c -o -x -b -D -U -I", false,
     false},
    {"lua", readCallStrings, "os.execute io.popen", "-e", "-l"},
    {"luajit", readCallStrings, "os.execute io.popen", "-e", "-l -j -O -b"},
}};

// The script's value, or none: what the row's options, operands and input make of this call.
const Value* scriptOf(Invocation& call, const EscapeProgram& row, std::optional<Value>& joined) {
    const Value* script = nullptr;
    bool operand = false;
    for (std::size_t i = call.at + 1; i < call.fields.size(); ++i) {
        const std::string& word = call.fields[i].text;
        if (word == "--") {
            operand = i + 1 < call.fields.size();
            if (operand && !script && row.operandIsScript) {
                script = &call.fields[i + 1];
            }
            break;
        }
        if (amongWords(word, row.codeOptions) && i + 1 < call.fields.size()) {
            script = &call.fields[++i];
            continue;
        }
        if (amongWords(word, row.valueOptions)) {
            ++i;
            continue;
        }
        if (word.size() > 2 && word[0] == '-' && word[1] != '-') {
            // Short options together, as getopt reads them: the first that takes a value takes
            // the rest of the word, or the next word (-wqn PROGRAM, -eSCRIPT).
            for (std::size_t letter = 1; letter < word.size(); ++letter) {
                const std::string option{'-', word[letter]};
                const bool code = amongWords(option, row.codeOptions);
                if (!code && !amongWords(option, row.valueOptions)) {
                    continue;
                }
                const Value* value = nullptr;
                if (letter + 1 < word.size()) {
                    joined = call.fields[i];
                    joined->text.erase(0, letter + 1);
                    value = &*joined;
                } else if (i + 1 < call.fields.size()) {
                    value = &call.fields[++i];
                }
                if (code && value) {
                    script = value;
                }
                break;
            }
            continue;
        }
        if (word.starts_with("-") && word != "-") {
            continue;
        }
        operand = word != "-";
        if (!script && row.operandIsScript) {
            script = &call.fields[i];
            operand = false;
            continue;
        }
        if (operand) {
            break;
        }
    }
    if (!script && (!operand || row.operandsAreEdited) && row.readsInput && call.hasInput) {
        script = &call.input;
    }
    return script;
}

}  // namespace

void runEscapedCommands(Evaluator& e, Invocation& call) {
    for (const EscapeProgram& row : kEscapePrograms) {
        if (row.program != call.name) {
            continue;
        }
        std::optional<Value> joined;
        const Value* script = scriptOf(call, row, joined);
        if (!script || script->text.empty()) {
            return;
        }
        Escapes found;
        row.reader(script->text, row.calls, found);
        const std::string way = call.name + " shell escape";
        for (const std::string_view command : found.commands) {
            e.construct(way, call, command);
        }
        for (const std::string& command : found.made) {
            e.construct(way, call, command);
        }
        if (found.inputRuns) {
            e.construct(way, call, {});  // the lines it reads
        }
        for (const std::string_view command : found.commands) {
            runShellPiece(e, call, *script, command);
        }
        for (const std::string& command : found.made) {
            runShellPiece(e, call, *script, command);
        }
        if (found.inputRuns && call.hasInput && script != &call.input &&
            (!call.input.text.empty() || call.input.taint != 0)) {
            e.execute(ExecEvent::Sink::shellCode, call.source, call.input, "", call.frame,
                      call.line);
        }
        return;
    }
}

}  // namespace quillon::analysis::shell
