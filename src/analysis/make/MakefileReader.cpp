#include "analysis/make/MakefileReader.h"

#include <cctype>
#include <vector>

#include "platform/NestingGuard.h"

namespace quillon::analysis::make {

namespace {

// The placeholders for what the reader cannot know. They are unknown to the shell analysis.
constexpr std::string_view kFunction = "${__make_function}";
constexpr std::string_view kAutomatic = "${__make_automatic}";

bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.' || c == '-';
}

// A make variable name as a shell one: characters the shell does not allow become '_'.
std::string shellName(std::string_view name) {
    std::string out;
    for (const char c : name) {
        out.push_back(std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' ? c : '_');
    }
    if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0])) != 0) {
        out.insert(out.begin(), '_');
    }
    return out;
}

// For every opening bracket of `text`, the index of its closing one, counting nested brackets
// of the same kind (npos when it does not close): one pass, where a search from each opening
// would go to the end of the text for every one that never closes.
std::vector<std::size_t> bracketMatches(std::string_view text) {
    std::vector<std::size_t> matches(text.size(), std::string_view::npos);
    std::vector<std::size_t> rounds;
    std::vector<std::size_t> curlies;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        std::vector<std::size_t>& open = c == '(' || c == ')' ? rounds : curlies;
        if (c == '(' || c == '{') {
            open.push_back(i);
        } else if ((c == ')' || c == '}') && !open.empty()) {
            matches[open.back()] = i;
            open.pop_back();
        }
    }
    return matches;
}

class Translator {
  public:
    // Appends `text` with make's references made shell ones. `shellOnly`: only the shell calls
    // it holds, each as a command substitution (the arguments of a function the reader does not
    // evaluate). `quoted`: the result stands inside double quotes.
    void translate(std::string_view text, std::string& out, bool shellOnly, bool quoted) {
        // References nest one call deeper each: past any real makefile's nesting, the text is
        // a part the reader cannot know.
        const platform::NestingGuard depth(depth_);
        if (depth_ > kDeepest) {
            tooDeep = true;
            if (!shellOnly) {
                out.append(kFunction);
            }
            return;
        }
        std::vector<std::size_t> matches;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c != '$' || i + 1 == text.size()) {
                if (!shellOnly) {
                    if (quoted && (c == '"' || c == '\\' || c == '`')) {
                        out.push_back('\\');
                    }
                    out.push_back(c);
                }
                continue;
            }
            const char next = text[i + 1];
            if (next == '$') {
                if (!shellOnly) {
                    out.append(quoted ? "\\$" : "$");
                }
                ++i;
                continue;
            }
            if (next != '(' && next != '{') {
                // $@, $<, $^ and the one-letter references.
                if (!shellOnly) {
                    out.append(std::isalpha(static_cast<unsigned char>(next)) != 0 || next == '_'
                                   ? "${" + shellName(std::string_view(&text[i + 1], 1)) + "}"
                                   : std::string(kAutomatic));
                }
                ++i;
                continue;
            }
            if (matches.empty()) {
                matches = bracketMatches(text);
            }
            const std::size_t end = matches[i + 1];
            if (end == std::string_view::npos) {
                if (!shellOnly) {
                    out.append("\\$");
                }
                continue;
            }
            reference(text.substr(i + 2, end - i - 2), out, shellOnly, quoted);
            i = end;
        }
    }

    bool tooDeep = false;  // some reference nested past kDeepest levels

  private:
    static constexpr int kDeepest = 64;
    int depth_ = 0;

    void reference(std::string_view inner, std::string& out, bool shellOnly, bool quoted) {
        std::size_t nameEnd = 0;
        while (nameEnd < inner.size() && isNameChar(inner[nameEnd])) {
            ++nameEnd;
        }
        const std::string_view name = inner.substr(0, nameEnd);
        if (nameEnd == inner.size() && !name.empty()) {
            if (!shellOnly) {
                out.append("${" + shellName(name) + "}");
            }
            return;
        }
        const bool function =
            nameEnd < inner.size() && (inner[nameEnd] == ' ' || inner[nameEnd] == '\t');
        if (function && name == "shell") {
            // The command runs where the reference is expanded: a command substitution.
            std::string command;
            translate(inner.substr(nameEnd + 1), command, false, false);
            out.append("$(");
            out.append(command);
            out.append(")");
            return;
        }
        if (!shellOnly) {
            out.append(function || name.empty() ? kFunction : "${" + shellName(name) + "}");
        }
        // Whatever else it is (a function, a substitution reference), the shell calls inside
        // it still run.
        translate(inner.substr(nameEnd), out, true, quoted);
    }
};

std::string_view trimLeft(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    return text;
}

bool startsWithWord(std::string_view text, std::string_view word) {
    return text.starts_with(word) && (text.size() == word.size() || text[word.size()] == ' ' ||
                                      text[word.size()] == '\t' || text[word.size()] == '(');
}

// Whether the line continues on the next: it ends in an odd number of backslashes.
bool continues(std::string_view line) {
    std::size_t slashes = 0;
    while (slashes < line.size() && line[line.size() - 1 - slashes] == '\\') {
        ++slashes;
    }
    return slashes % 2 == 1;
}

struct Assignment {
    std::string_view name;
    std::string_view op;
    std::string_view value;
};

// NAME op value, with `export` or `override` in front; the operators of GNU make.
bool readAssignment(std::string_view line, Assignment& assignment) {
    line = trimLeft(line);
    for (const std::string_view prefix : {"export", "override", "private"}) {
        if (startsWithWord(line, prefix)) {
            line = trimLeft(line.substr(prefix.size()));
        }
    }
    std::size_t end = 0;
    while (end < line.size() && isNameChar(line[end])) {
        ++end;
    }
    if (end == 0) {
        return false;
    }
    const std::string_view name = line.substr(0, end);
    std::string_view rest = trimLeft(line.substr(end));
    for (const std::string_view op : {"::=", ":::=", ":=", "?=", "+=", "!=", "="}) {
        if (rest.starts_with(op)) {
            assignment = {name, op, trimLeft(rest.substr(op.size()))};
            return true;
        }
    }
    return false;
}

// The index of the ':' that ends a rule's targets, outside references; npos when the line is
// no rule.
std::size_t ruleColon(std::string_view line) {
    int depth = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '(' || c == '{') {
            ++depth;
        } else if ((c == ')' || c == '}') && depth > 0) {
            --depth;
        } else if (c == ':' && depth == 0) {
            return i;
        } else if ((c == '=' || c == '#') && depth == 0) {
            return std::string_view::npos;
        }
    }
    return std::string_view::npos;
}

// A quoted value's line that continues on the next: the shell drops the backslash-newline
// inside double quotes as make joins the lines.
void quotedContinued(Translator& translator, std::string_view line, std::string& out) {
    translator.translate(line.substr(0, line.size() - 1), out, false, true);
    out.append("\\\n");
}

std::vector<std::string_view> splitLines(std::string_view makefile) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start <= makefile.size();) {
        std::size_t end = makefile.find('\n', start);
        if (end == std::string_view::npos) {
            if (start < makefile.size()) {
                lines.push_back(makefile.substr(start));
            }
            break;
        }
        lines.push_back(makefile.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// What the lines that continue the current one belong to.
enum class Context { none, recipe, quotedValue, define };

// A variable as a shell assignment of its value; what the lines after it continue.
Context translateAssignment(Translator& translator, const Assignment& assignment,
                            std::string& out) {
    const std::string name = shellName(assignment.name);
    out.append(name);
    out.append("=\"");
    if (assignment.op == "+=") {
        out.append("${" + name + "} ");
    }
    if (assignment.op == "!=") {
        // The value is a command whose output becomes the value.
        out.append("$(");
        translator.translate(assignment.value, out, false, false);
        out.append(")\"\n");
        return Context::none;
    }
    if (continues(assignment.value)) {
        quotedContinued(translator, assignment.value, out);
        return Context::quotedValue;
    }
    translator.translate(assignment.value, out, false, true);
    out.append("\"\n");
    return Context::none;
}

}  // namespace

std::string asShellScript(std::string_view makefile, bool* tooDeep) {
    const std::vector<std::string_view> lines = splitLines(makefile);

    Translator translator;
    std::string out;
    out.reserve(makefile.size() + makefile.size() / 4);
    Context context = Context::none;
    bool inRule = false;  // tab lines after a rule line are its recipe
    for (std::string_view line : lines) {
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        switch (context) {
            case Context::recipe: {
                // The shell reads the backslash-newline; make drops the next line's tab.
                if (line.starts_with('\t')) {
                    line.remove_prefix(1);
                }
                translator.translate(line, out, false, false);
                context = continues(line) ? Context::recipe : Context::none;
                out.push_back('\n');
                continue;
            }
            case Context::quotedValue: {
                if (continues(line)) {
                    quotedContinued(translator, line, out);
                    continue;
                }
                translator.translate(line, out, false, true);
                out.append("\"\n");
                context = Context::none;
                continue;
            }
            case Context::define: {
                if (trimLeft(line).starts_with("endef")) {
                    out.append("\"\n");
                    context = Context::none;
                } else {
                    translator.translate(line, out, false, true);
                    out.push_back('\n');
                }
                continue;
            }
            case Context::none:
                break;
        }
        if (line.starts_with('\t') && inRule) {
            std::string_view recipe = line.substr(1);
            while (!recipe.empty() &&
                   (recipe.front() == '@' || recipe.front() == '-' || recipe.front() == '+' ||
                    recipe.front() == ' ' || recipe.front() == '\t')) {
                recipe.remove_prefix(1);
            }
            translator.translate(recipe, out, false, false);
            context = continues(recipe) ? Context::recipe : Context::none;
            out.push_back('\n');
            continue;
        }
        const std::string_view trimmed = trimLeft(line);
        if (trimmed.empty() || trimmed.starts_with('#')) {
            out.push_back('\n');
            continue;
        }
        if (startsWithWord(trimmed, "define")) {
            std::string_view name = trimLeft(trimmed.substr(6));
            std::size_t end = 0;
            while (end < name.size() && isNameChar(name[end])) {
                ++end;
            }
            out.append(shellName(name.substr(0, end)) + "=\"\n");
            context = Context::define;
            inRule = false;
            continue;
        }
        bool directive = false;
        for (const std::string_view word :
             {"ifeq", "ifneq", "ifdef", "ifndef", "else", "endif", "include", "-include",
              "sinclude", "vpath", "unexport", "undefine"}) {
            directive = directive || startsWithWord(trimmed, word);
        }
        if (directive) {
            out.push_back('\n');
            continue;
        }
        Assignment assignment;
        if (readAssignment(trimmed, assignment)) {
            inRule = false;
            context = translateAssignment(translator, assignment, out);
            continue;
        }
        if (const std::size_t colon = ruleColon(trimmed); colon != std::string_view::npos) {
            inRule = true;
            // Expanding the targets and prerequisites runs their shell calls; a recipe after ';'
            // runs as any other.
            std::string_view rest = trimmed.substr(colon + 1);
            const std::size_t semicolon = rest.find(';');
            std::string calls;
            translator.translate(trimmed.substr(0, colon + 1 + std::min(semicolon, rest.size())),
                                 calls, true, false);
            if (!calls.empty()) {
                out.append(": " + calls + "; ");
            }
            if (semicolon != std::string_view::npos) {
                const std::string_view recipe = rest.substr(semicolon + 1);
                translator.translate(recipe, out, false, false);
                context = continues(recipe) ? Context::recipe : Context::none;
            }
            out.push_back('\n');
            continue;
        }
        // Any other line: a bare expansion such as $(eval …) or $(info $(shell …)). Only the
        // shell calls it holds run.
        std::string calls;
        translator.translate(trimmed, calls, true, false);
        if (!calls.empty()) {
            out.append(": " + calls);
        }
        out.push_back('\n');
    }
    if (tooDeep != nullptr) {
        *tooDeep = translator.tooDeep;
    }
    return out;
}

bool isMakefileName(std::string_view name) {
    return name == "Makefile" || name == "makefile" || name == "GNUmakefile" ||
           name.ends_with(".mk");
}

}  // namespace quillon::analysis::make
