#include "analysis/shell/Evaluator.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <unordered_set>

namespace quillon::analysis::shell {

bool isShell(std::string_view name) {
    static const std::unordered_set<std::string_view> kShells = {
        "sh", "bash", "zsh", "dash", "ksh", "mksh", "fish", "csh", "tcsh", "ash", "busybox"};
    return kShells.contains(name);
}

bool isTextFilter(std::string_view name) {
    static const std::unordered_set<std::string_view> kFilters = {
        "sed",    "awk",      "gawk",  "cut",  "head",    "tail",  "sort",
        "uniq",   "grep",     "egrep", "fold", "paste",   "iconv", "col",
        "expand", "unexpand", "fmt",   "cat",  "strings", "dd",    "tac"};
    return kFilters.contains(name);
}

// Tests and flow built-ins: their output is empty, whatever their arguments.
bool printsNothing(std::string_view name) {
    static const std::unordered_set<std::string_view> kSilent = {
        "[", "[[", "test", "true", "false", ":", "return", "exit", "break", "continue"};
    return kSilent.contains(name);
}

bool isPathTool(std::string_view name) {
    static const std::unordered_set<std::string_view> kTools = {"basename", "dirname", "pwd",
                                                                "realpath", "cygpath"};
    return kTools.contains(name);
}

bool isInterpreterName(std::string_view name) {
    static const std::unordered_set<std::string_view> kInterpreters = {
        "python", "python2", "python3", "perl", "ruby", "node",     "php",
        "lua",    "tclsh",   "swift",   "pwsh", "jxa",  "osascript"};
    return kInterpreters.contains(name) || name.starts_with("python3.") ||
           name.starts_with("perl5");
}

bool isWrapper(std::string_view name) {
    static const std::unordered_set<std::string_view> kWrappers = {
        "command",    "builtin", "exec", "nohup", "time",   "sudo",    "env",  "nice",
        "caffeinate", "setsid",  "arch", "xcrun", "stdbuf", "timeout", "doas", "disown"};
    return kWrappers.contains(name);
}

bool hasFlag(const std::vector<std::string>& arguments, std::string_view flag) {
    return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}

bool hasShortFlag(const std::vector<std::string>& arguments, char letter) {
    for (const auto& argument : arguments) {
        if (argument.size() >= 2 && argument[0] == '-' && argument[1] != '-' &&
            argument.find(letter) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string trimTrailingNewlines(std::string text) {
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

bool isKnownText(const Value& value) {
    return (value.taint & (kUnknown | kCommandOutput | kDownloaded)) == 0;
}

bool isLiteralData(const Value& value) {
    return isKnownText(value) && looksLikeData(value.text);
}

bool opaqueLocated(const Value& value) {
    return (value.taint & kCommandOutput) == 0 ||
           (!value.opaqueLost && !value.opaque.empty() && value.opaqueLength == value.text.size());
}

void markOpaqueWhole(Value& value) {
    value.opaque.clear();
    value.opaqueLost = false;
    value.opaqueLength = value.text.size();
    if ((value.taint & kCommandOutput) != 0) {
        value.opaque.emplace_back(0, static_cast<std::uint32_t>(value.text.size()));
    }
}

void joinOpaque(Value& into, std::size_t base, const Value& from) {
    if ((from.taint & kCommandOutput) == 0) {
        return;
    }
    if (!opaqueLocated(from) || into.opaque.size() + from.opaque.size() > 64) {
        into.opaqueLost = true;
        return;
    }
    for (const auto& [begin, end] : from.opaque) {
        into.opaque.emplace_back(static_cast<std::uint32_t>(base + begin),
                                 static_cast<std::uint32_t>(base + end));
    }
}

void appendTo(Value& file, const Value& piece, std::size_t limit) {
    if (file.text.size() + piece.text.size() <= limit) {
        joinOpaque(file, file.text.size(), piece);
        file.text += piece.text;
        file.opaqueLength = file.text.size();
    }
    file.taint |= piece.taint;
    file.layers.insert(file.layers.end(), piece.layers.begin(), piece.layers.end());
}

void cutOpaque(Value& into, const Value& from, std::size_t start, std::size_t length) {
    into.opaque.clear();
    into.opaqueLength = length;
    into.opaqueLost = !opaqueLocated(from);
    if (into.opaqueLost) {
        return;
    }
    for (const auto& [begin, end] : from.opaque) {
        if (end < start || begin > start + length) {
            continue;
        }
        const std::size_t from_ = std::max<std::size_t>(begin, start) - start;
        const std::size_t to = std::min<std::size_t>(end, start + length) - start;
        into.opaque.emplace_back(static_cast<std::uint32_t>(from_), static_cast<std::uint32_t>(to));
    }
    if ((into.taint & kCommandOutput) != 0 && into.opaque.empty()) {
        // The piece holds none of the printed text, but its taint still says it may.
        into.opaque.emplace_back(0, 0);
        into.opaqueLost = true;
    }
}

std::vector<Value> splitWords(const Value& value, std::string_view separators) {
    std::vector<Value> words;
    const std::string& text = value.text;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of(separators, start);
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        if (stop > start) {
            Value word = value;
            word.text = text.substr(start, stop - start);
            cutOpaque(word, value, start, stop - start);
            words.push_back(std::move(word));
        }
        start = stop + 1;
    }
    return words;
}

unsigned Invocation::argumentTaint() const {
    unsigned taint = 0;
    for (std::size_t i = at + 1; i < fields.size(); ++i) {
        taint |= fields[i].taint;
    }
    return taint;
}

std::vector<platform::DecodedLayer> Invocation::argumentLayers() const {
    for (std::size_t i = at + 1; i < fields.size(); ++i) {
        if (!fields[i].layers.empty()) {
            return fields[i].layers;
        }
    }
    return {};
}

std::string Invocation::argumentSetting() const {
    for (std::size_t i = at + 1; i < fields.size(); ++i) {
        if (!fields[i].setting.empty()) {
            return fields[i].setting;
        }
    }
    return {};
}

std::string Invocation::argumentVia() const {
    for (std::size_t i = at + 1; i < fields.size(); ++i) {
        if ((fields[i].taint & kCommandOutput) != 0 && !fields[i].via.empty()) {
            return fields[i].via;
        }
    }
    return {};
}

namespace {

const CommandTable& commandTable() {
    static const CommandTable kTable = [] {
        CommandTable table;
        addShellCommands(table);
        addDecoderCommands(table);
        addNetworkCommands(table);
        addInterpreterCommands(table);
        addFileCommands(table);
        addEnvironmentCommands(table);
        return table;
    }();
    return kTable;
}

}  // namespace

std::string globCommand(const std::string& pattern) {
    std::vector<std::string_view> names;
    for (const auto& [name, handler] : commandTable()) {
        if (::fnmatch(pattern.c_str(), std::string(name).c_str(), 0) == 0) {
            names.push_back(name);
        }
    }
    if (names.empty()) {
        return pattern;
    }
    // Shells first, then the shortest: "s?" is sh, not ss.
    std::sort(names.begin(), names.end(), [](std::string_view a, std::string_view b) {
        if (isShell(a) != isShell(b)) {
            return isShell(a);
        }
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return std::string(names.front());
}

CommandHandler commandHandler(std::string_view name) {
    const CommandTable& kTable = commandTable();
    auto found = kTable.find(name);
    if (found == kTable.end() && name.starts_with("python3.")) {
        found = kTable.find("python3");
    } else if (found == kTable.end() && name.starts_with("perl5")) {
        found = kTable.find("perl");
    }
    return found == kTable.end() ? nullptr : found->second;
}

void Evaluator::runTop(std::string_view text, std::uint32_t firstLine) {
    commandBytesLimit_ = (16u << 20) + text.size();
    // Statement by statement as the reader completes them: the tree of a long script is never
    // held whole.
    Frame frame;
    Value output;
    const std::function<bool(Statement&)> run = [&](Statement& statement) {
        if (exhausted() && !linear_) {
            // Budgets spent (a decoy loop, a fan of calls, padding): the rest is still read,
            // each statement on a small budget of its own, so that no payload hides behind.
            linear_ = true;
            linearBytesLeft_ = (32u << 20) + 2 * text.size();
        }
        if (linear_) {
            beginLinearStatement();
        }
        // The statement's text is shared by all its events; the reader is done with it.
        frame.context.statement = nullptr;
        if (!statement.source.empty()) {
            keepText(statement.source, 2000);
            frame.context.statement =
                std::make_shared<const std::string>(std::move(statement.source));
            statement.source.clear();
        }
        runStatement(statement, frame, output, Value(), false);
        output = Value();
        if (linear_) {
            endLinearStatement();
        }
        return true;
    };
    // Nesting past the reader's depth ends its read; the reading goes on at the next line,
    // in the plainer pass, so that a payload after a deep construct is still read. A statement
    // too large to hold ends it too; the reading goes on where it stopped.
    std::size_t offset = 0;
    std::uint32_t line = firstLine;
    while (true) {
        ParseResult parsed;
        const std::size_t stoppedAt =
            ShellParser::parseEach(text.substr(offset), line, run, parsed);
        if (trace_.parseError.empty() && !parsed.error.empty()) {
            trace_.parseError = parsed.error;
            trace_.parseErrorLine = parsed.errorLine;
        }
        if (!parsed.tooDeep && !parsed.tooLarge) {
            break;
        }
        Frame at;
        if (!parsed.tooDeep && stoppedAt > 0) {
            budgetEvent("statement size", at, parsed.tooLargeLine);
            const std::string_view read = text.substr(offset, stoppedAt);
            line += static_cast<std::uint32_t>(std::count(read.begin(), read.end(), '\n'));
            offset += stoppedAt;
        } else {
            budgetEvent(parsed.tooDeep ? "nesting" : "statement size", at,
                        parsed.tooDeep ? parsed.tooDeepLine : parsed.tooLargeLine);
            // The start of the line after the one where the read stopped.
            const std::uint32_t stopLine = parsed.tooDeep ? parsed.tooDeepLine : line;
            while (line <= stopLine && offset < text.size()) {
                const std::size_t newline = text.find('\n', offset);
                offset = newline == std::string_view::npos ? text.size() : newline + 1;
                ++line;
            }
        }
        if (offset >= text.size()) {
            break;
        }
        if (!linear_) {
            linear_ = true;
            linearBytesLeft_ = (32u << 20) + 2 * text.size();
        }
    }
    trace_.stepsUsed = steps_;
    trace_.bytesUsed = bytes_ + text.size();
}

void Evaluator::beginLinearStatement() {
    constexpr std::size_t kSteps = 256;
    constexpr std::size_t kBytes = 1u << 20;
    stepsOut_ = false;
    nestingOut_ = false;
    steps_ = limits_.steps > kSteps ? limits_.steps - kSteps : 0;
    bytesOut_ = false;
    bytes_ = limits_.bytes > kBytes ? limits_.bytes - kBytes : 0;
    // Once the pass's bytes are spent, statements still run, but no expansion copies a value:
    // the literal text of each statement is all it has.
    starved_ = linearBytesLeft_ == 0;
    statementBytes_ = bytes_;
}

void Evaluator::endLinearStatement() {
    const std::size_t used = bytes_ > statementBytes_ ? bytes_ - statementBytes_ : 0;
    linearBytesLeft_ -= std::min(linearBytesLeft_, used);
}

void Evaluator::budgetEvent(std::string what, const Frame& frame, std::uint32_t line) {
    for (const auto& event : trace_.budgets) {
        if (event.what == what) {
            return;
        }
    }
    BudgetEvent event;
    event.what = std::move(what);
    event.context = frame.context;
    event.context.line = lineFor(frame, line);
    trace_.budgets.push_back(std::move(event));
}

bool Evaluator::step(const Frame& frame, std::uint32_t line) {
    if (exhausted()) {
        return false;
    }
    if (++steps_ > limits_.steps) {
        stepsOut_ = true;
        budgetEvent("steps", frame, line);
        return false;
    }
    return true;
}

void Evaluator::charge(Value& value, const Frame& frame, std::uint32_t line) {
    if (value.text.size() > limits_.valueBytes) {
        value.text.resize(limits_.valueBytes);
        value.taint |= kUnknown;
        budgetEvent("value size", frame, line);
    }
    chargeOverhead(value.text.size(), frame, line);
}

void Evaluator::chargeOverhead(std::size_t bytes, const Frame& frame, std::uint32_t line) {
    bytes_ += bytes;
    if (bytes_ > limits_.bytes) {
        bytesOut_ = true;
        budgetEvent("bytes", frame, line);
    }
}

void Evaluator::chargeTree(const Script& script, const Frame& frame, std::uint32_t line) {
    // A piece of a tree costs about a word part and its allocation, whatever its text.
    chargeOverhead(script.pieces * (sizeof(WordPart) + 16), frame, line);
}

std::uint32_t Evaluator::lineFor(const Frame& frame, std::uint32_t line) {
    return frame.context.depth > 0 ? frame.context.line : line;
}

bool Evaluator::deepEnough(const Frame& frame, std::uint32_t line) {
    // The syntax tree is bounded, but executed code and calls nest trees in trees.
    if (nesting_ > 400) {
        nestingOut_ = true;
        budgetEvent("nesting", frame, line);
        return true;
    }
    return false;
}

Value Evaluator::runScript(const Script& script, Frame& frame, const Value& input, bool hasInput) {
    Nest nest(*this);
    Value output;
    if (deepEnough(frame, 0)) {
        return output;
    }
    for (const auto& statement : script.statements) {
        if (exhausted()) {
            break;
        }
        runStatement(statement, frame, output, input, hasInput);
    }
    return output;
}

void Evaluator::runStatement(const Statement& statement, Frame& frame, Value& output,
                             const Value& input, bool hasInput) {
    if (!statement.background && (statement.source.empty() || frame.context.depth != 0)) {
        // Nothing of the frame changes for this statement: no copy.
        for (const auto& pipeline : statement.pipelines) {
            Value out = runPipeline(pipeline, frame, input, hasInput);
            append(output, out, frame, statement.line);
        }
        return;
    }
    Frame inner = frame;
    if (!statement.source.empty() && frame.context.depth == 0) {
        std::string source = statement.source;
        keepText(source, 2000);
        inner.context.statement = std::make_shared<const std::string>(std::move(source));
    }
    if (statement.background) {
        inner.context.detached = true;
    }
    for (const auto& pipeline : statement.pipelines) {
        Value out = runPipeline(pipeline, inner, input, hasInput);
        append(output, out, frame, statement.line);
    }
    // `set --` and `shift` change the positional parameters for what follows.
    frame.positional = std::move(inner.positional);
}

void Evaluator::append(Value& target, const Value& piece, const Frame& frame, std::uint32_t line) {
    if (piece.text.empty() && piece.taint == 0) {
        return;
    }
    if (target.text.size() + piece.text.size() > limits_.valueBytes) {
        target.taint |= kUnknown;
        budgetEvent("value size", frame, line);
        return;
    }
    const bool located = opaqueLocated(target);
    const std::size_t base = target.text.size();
    target.text += piece.text;
    bytes_ += piece.text.size();
    if (!located) {
        target.opaqueLost = true;
    }
    joinOpaque(target, base, piece);
    target.opaqueLength = target.text.size();
    target.taint |= piece.taint;
    if (target.layers.empty()) {
        target.layers = piece.layers;
    }
    if (target.setting.empty()) {
        target.setting = piece.setting;
    }
    if (target.via.empty()) {
        target.via = piece.via;
    }
}

Value Evaluator::runPipeline(const Pipeline& pipeline, Frame& frame, const Value& input,
                             bool hasInput) {
    Value current = input;
    bool currentPresent = hasInput;
    for (std::size_t i = 0; i < pipeline.commands.size(); ++i) {
        if (exhausted()) {
            break;
        }
        Value out = runCommand(pipeline.commands[i], frame, current, currentPresent);
        current = std::move(out);
        currentPresent = true;
    }
    return pipeline.commands.empty() ? Value() : current;
}

Value Evaluator::runCommand(const Command& command, Frame& frame, const Value& input,
                            bool hasInput) {
    Nest nest(*this);
    if (deepEnough(frame, command.line) || !step(frame, command.line)) {
        return {};
    }
    switch (command.kind) {
        case Command::Kind::simple:
            return runSimple(command, frame, input, hasInput);
        case Command::Kind::function:
            if (!command.bodies.empty()) {
                functions_[command.name] = command.bodies[0];
                chargeTree(*command.bodies[0], frame, command.line);
            }
            return {};
        case Command::Kind::arithmetic:
            for (const auto& word : command.words) {
                expandJoined(word, frame);  // its command substitutions run
            }
            return {};
        case Command::Kind::test:
            for (const auto& word : command.words) {
                expandJoined(word, frame);
            }
            return {};
        case Command::Kind::forLoop: {
            std::vector<Value> items;
            for (const auto& word : command.words) {
                for (auto& field : expandWord(word, frame)) {
                    items.push_back(std::move(field));
                }
            }
            if (items.empty()) {
                Value unknown;
                unknown.text = "${" + command.name + "}";
                unknown.taint = kUnknown;
                items.push_back(unknown);
            }
            Value output;
            Frame inner = frame;
            applyRedirectFlags(command, inner);
            const std::size_t rounds = std::min<std::size_t>(items.size(), 64);
            for (std::size_t i = 0; i < rounds && !exhausted(); ++i) {
                if (!command.name.empty()) {
                    variables_[command.name] = items[i];
                }
                for (const auto& body : command.bodies) {
                    append(output, runScript(*body, inner, input, hasInput), frame, command.line);
                }
            }
            return finishCompound(command, inner, std::move(output));
        }
        case Command::Kind::caseClause:
            if (!command.words.empty()) {
                expandJoined(command.words[0], frame);
            }
            [[fallthrough]];
        case Command::Kind::subshell:
        case Command::Kind::group:
        case Command::Kind::ifClause:
        case Command::Kind::loop: {
            Frame inner = frame;
            applyRedirectFlags(command, inner);
            Value redirectedInput;
            bool redirected = false;
            readRedirectInput(command, inner, redirectedInput, redirected);
            Value output;
            for (const auto& body : command.bodies) {
                append(output,
                       runScript(*body, inner, redirected ? redirectedInput : input,
                                 redirected || hasInput),
                       frame, command.line);
            }
            return finishCompound(command, inner, std::move(output));
        }
    }
    return {};
}

Value Evaluator::finishCompound(const Command& command, Frame& frame, Value output) {
    return writeRedirectOutput(command, frame, std::move(output), "redirect");
}

std::string Evaluator::resolveName(const std::string& name) const {
    std::string resolved = name;
    for (int hop = 0; hop < 8; ++hop) {
        const auto reference = namerefs_.find(resolved);
        if (reference == namerefs_.end()) {
            break;
        }
        resolved = reference->second;
    }
    return resolved;
}

Value Evaluator::element(const std::vector<Value>& items, const WordPart& part, Frame& frame,
                         std::uint32_t line) {
    if (part.subscript == "@" || part.subscript == "*") {
        // Joined; a quoted "${a[@]}" keeps its items apart in expandWord.
        std::size_t first = 0;
        if (part.op == ":") {
            const std::string range = joinParts(part.argument, frame, line).text;
            first = range.empty() || range.find_first_not_of("0123456789") != std::string::npos
                        ? 0
                        : std::min<std::size_t>(std::stoul(range.substr(0, 6)), items.size());
        }
        Value joined;
        for (std::size_t i = first; i < items.size(); ++i) {
            if (i > first) {
                joined.text.push_back(' ');
            }
            append(joined, items[i], frame, line);
        }
        return joined;
    }
    std::string index = part.subscript;
    if (index.find_first_not_of("0123456789") != std::string::npos) {
        bool known = false;
        index = lookup(index, frame, known).text;
    }
    if (!index.empty() && index.size() < 7 &&
        index.find_first_not_of("0123456789") == std::string::npos &&
        std::stoul(index) < items.size()) {
        return items[std::stoul(index)];
    }
    Value unknown;
    unknown.taint = kUnknown;
    return unknown;
}

std::vector<Value> Evaluator::allItems(const WordPart& part, Frame& frame) {
    if (part.kind != WordPart::Kind::parameter || !part.quoted || !part.op.empty() || part.length ||
        part.indirect) {
        return {};
    }
    if (part.subscript.empty() && part.text == "@") {
        return frame.positional;
    }
    if (part.subscript == "@") {
        const auto found = arrays_.find(resolveName(part.text));
        if (found != arrays_.end()) {
            return found->second;
        }
    }
    return {};
}

Value Evaluator::lookup(const std::string& name, const Frame& frame, bool& defined) {
    defined = true;
    if (name == "@" || name == "*") {
        Value joined;
        for (std::size_t i = 0; i < frame.positional.size(); ++i) {
            if (i > 0) {
                joined.text.push_back(' ');
            }
            joined.text += frame.positional[i].text;
            joined.taint |= frame.positional[i].taint;
        }
        return joined;
    }
    if (!name.empty() && name[0] >= '0' && name[0] <= '9') {
        const std::size_t index = static_cast<std::size_t>(std::stoul(name.substr(0, 6)));
        if (index >= 1 && index <= frame.positional.size()) {
            return frame.positional[index - 1];
        }
        defined = false;
        Value unknown;
        unknown.taint = kUnknown;
        return unknown;
    }
    if (name == "#") {
        Value count;
        count.text = std::to_string(frame.positional.size());
        return count;
    }
    if (name == "?" || name == "$" || name == "!" || name == "-") {
        Value unknown;
        unknown.text = "0";
        unknown.taint = kUnknown;
        return unknown;
    }
    trace_.referencedVariables.insert(name);
    const auto found = variables_.find(name);
    if (found != variables_.end()) {
        return found->second;
    }
    defined = false;
    Value unknown;
    unknown.text = "${" + name + "}";
    unknown.taint = kUnknown;
    return unknown;
}

bool Evaluator::hasGlob(std::string_view pattern) {
    if (pattern.find_first_of("*?") != std::string_view::npos) {
        return true;
    }
    // A bracket matches a set only when it closes; the test command "[" is itself.
    const std::size_t open = pattern.find('[');
    return open != std::string_view::npos && pattern.find(']', open + 2) != std::string_view::npos;
}

bool Evaluator::globMatch(const std::string& pattern, const std::string& text) {
    return ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

Value Evaluator::applyOperator(const WordPart& part, Value value, bool defined, Frame& frame,
                               std::uint32_t line) {
    const std::string& op = part.op;
    if (op.empty()) {
        return value;
    }
    const bool colon = op[0] == ':' && op.size() == 2;
    const bool unset = !defined || (colon && value.text.empty());
    auto argument = [&] { return joinParts(part.argument, frame, line); };
    if (op == ":-" || op == "-") {
        return unset ? argument() : value;
    }
    if (op == ":=" || op == "=") {
        if (unset) {
            Value assigned = argument();
            variables_[part.text] = assigned;
            return assigned;
        }
        return value;
    }
    if (op == ":+" || op == "+") {
        return unset ? Value() : argument();
    }
    if (op == ":?" || op == "?") {
        return value;
    }
    if (value.text.size() > 4096 && op != "^^" && op != ",,") {
        value.taint |= kUnknown;
        return value;
    }
    if (op == "#" || op == "##" || op == "%" || op == "%%") {
        const std::string pattern = argument().text;
        const std::string& text = value.text;
        const bool longest = op.size() == 2;
        const bool prefix = op[0] == '#';
        std::string result = text;
        if (!hasGlob(pattern)) {
            if (prefix && text.starts_with(pattern)) {
                result = text.substr(pattern.size());
            } else if (!prefix && text.ends_with(pattern)) {
                result = text.substr(0, text.size() - pattern.size());
            }
        } else {
            const std::size_t n = text.size();
            for (std::size_t k = 0; k <= n; ++k) {
                const std::size_t length = longest ? n - k : k;
                const std::string piece = prefix ? text.substr(0, length) : text.substr(n - length);
                if (globMatch(pattern, piece)) {
                    result = prefix ? text.substr(length) : text.substr(0, n - length);
                    break;
                }
            }
        }
        value.text = std::move(result);
        value.taint |= kConstructed;
        return value;
    }
    if (op == "/" || op == "//" || op == "/#" || op == "/%") {
        const std::string pattern = joinParts(part.argument, frame, line).text;
        const std::string replacement = joinParts(part.replacement, frame, line).text;
        if (pattern.empty() || hasGlob(pattern)) {
            value.taint |= kUnknown;
            return value;
        }
        std::string& text = value.text;
        if (op == "/#") {
            if (text.starts_with(pattern)) {
                text = replacement + text.substr(pattern.size());
            }
        } else if (op == "/%") {
            if (text.ends_with(pattern)) {
                text = text.substr(0, text.size() - pattern.size()) + replacement;
            }
        } else {
            std::string out;
            std::size_t at = 0;
            while (true) {
                const std::size_t found = text.find(pattern, at);
                if (found == std::string::npos) {
                    break;
                }
                out.append(text, at, found - at);
                out.append(replacement);
                at = found + pattern.size();
                if (op == "/") {
                    break;
                }
            }
            out.append(text, at, std::string::npos);
            text = std::move(out);
        }
        value.taint |= kConstructed;
        return value;
    }
    if (op == ":") {
        const std::string range = joinParts(part.argument, frame, line).text;
        const std::size_t colonAt = range.find(':');
        try {
            long long offset = std::stoll(range.substr(0, colonAt));
            const auto size = static_cast<long long>(value.text.size());
            if (offset < 0) {
                offset = std::max(0LL, size + offset);
            }
            offset = std::min(offset, size);
            long long length = size - offset;
            if (colonAt != std::string::npos) {
                length = std::stoll(range.substr(colonAt + 1));
                if (length < 0) {
                    length = std::max(0LL, size - offset + length);
                }
            }
            value.text = value.text.substr(static_cast<std::size_t>(offset),
                                           static_cast<std::size_t>(std::max(0LL, length)));
            value.taint |= kConstructed;
        } catch (...) {
            value.taint |= kUnknown;
        }
        return value;
    }
    if (op == "^^" || op == "^" || op == ",," || op == ",") {
        const bool upper = op[0] == '^';
        const std::size_t count = op.size() == 2 ? value.text.size() : 1;
        for (std::size_t i = 0; i < count && i < value.text.size(); ++i) {
            char& c = value.text[i];
            c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                        : std::tolower(static_cast<unsigned char>(c)));
        }
        value.taint |= kConstructed;
        return value;
    }
    value.taint |= kUnknown;
    return value;
}

void Evaluator::expandParts(const std::vector<WordPart>& parts, Frame& frame, std::uint32_t line,
                            std::vector<Segment>& out) {
    // No word is kept past one value's cap (combine cuts it there), so its pieces are not held
    // past it either: one byte over, for combine to see the cut, then nothing. A large value
    // named a thousand times in one word costs one copy, not a thousand.
    std::size_t held = 0;
    const auto hold = [&](Segment& segment) {
        const std::size_t room = limits_.valueBytes + 1 - std::min(held, limits_.valueBytes + 1);
        if (segment.value.text.size() > room) {
            segment.value.text.resize(room);
            segment.value.text.shrink_to_fit();
            segment.value.taint |= kUnknown;
        }
        held += segment.value.text.size();
    };
    for (const auto& part : parts) {
        Segment segment;
        if ((exhausted() || starved_) && part.kind != WordPart::Kind::literal &&
            part.kind != WordPart::Kind::singleQuoted) {
            // Past the budget nothing more is copied: a command naming a large value a
            // thousand times must not hold a thousand copies.
            segment.value.taint = kUnknown;
            out.push_back(std::move(segment));
            continue;
        }
        switch (part.kind) {
            case WordPart::Kind::literal:
            case WordPart::Kind::singleQuoted:
                segment.value.text = part.text;
                break;
            case WordPart::Kind::ansiC:
                segment.value.text = part.text;
                segment.value.taint = kConstructed;
                segment.value.layers.push_back({"ansi-c", part.text});
                break;
            case WordPart::Kind::parameter: {
                bool defined = false;
                Value value;
                if (part.indirect) {
                    Value name = lookup(part.text, frame, defined);
                    value = lookup(name.text, frame, defined);
                } else if (!part.subscript.empty() && arrays_.contains(resolveName(part.text))) {
                    const auto& items = arrays_.at(resolveName(part.text));
                    defined = true;
                    if (part.length && (part.subscript == "@" || part.subscript == "*")) {
                        value.text = std::to_string(items.size());
                        segment.value = std::move(value);
                        break;
                    }
                    value = element(items, part, frame, line);
                } else {
                    value = lookup(resolveName(part.text), frame, defined);
                }
                if (part.length) {
                    Value length;
                    length.text = std::to_string(defined ? value.text.size() : 0);
                    value = length;
                } else {
                    value = applyOperator(part, std::move(value), defined, frame, line);
                }
                value.soleVariable = part.text;
                value.soleVariableDefined = defined;
                segment.value = std::move(value);
                segment.splittable = !part.quoted;
                segment.parameter = true;
                break;
            }
            case WordPart::Kind::commandSubstitution: {
                Value output = substitutionOutput(part, frame);
                output.text = trimTrailingNewlines(std::move(output.text));
                if (output.text.empty()) {
                    output.taint |= kUnknown;
                }
                segment.value = std::move(output);
                segment.splittable = !part.quoted;
                segment.substituted = true;
                break;
            }
            case WordPart::Kind::processSubstitution: {
                Value output = substitutionOutput(part, frame);
                const std::string path = "/dev/fd/" + std::to_string(63 + processFiles_++);
                files_[path] = std::move(output);
                segment.value.text = path;
                break;
            }
            case WordPart::Kind::arithmetic:
                if (!part.argument.empty()) {
                    joinParts(part.argument, frame, line);  // its command substitutions run
                }
                segment.value.text = "0";
                segment.value.taint = kUnknown;
                break;
        }
        hold(segment);
        out.push_back(std::move(segment));
    }
}

Value Evaluator::substitutionOutput(const WordPart& part, Frame& frame) {
    if (!part.script) {
        return {};
    }
    Frame inner = frame;  // a subshell: what it changes stays inside
    return runScript(*part.script, inner, Value(), false);
}

Value Evaluator::combine(std::vector<Segment>& segments, Frame& frame, std::uint32_t line) {
    if (segments.size() == 1 && segments[0].value.text.size() <= limits_.valueBytes) {
        // One piece: it is the value, moved rather than copied.
        Segment& segment = segments[0];
        Value value = std::move(segment.value);
        if (!segment.parameter) {
            value.soleVariable.clear();
            value.soleVariableDefined = false;
        }
        charge(value, frame, line);
        return value;
    }
    Value value;
    int nonEmpty = 0;
    const Segment* sole = nullptr;
    for (auto& segment : segments) {
        if (!segment.value.text.empty() || segment.parameter) {
            ++nonEmpty;
            sole = &segment;
        }
        joinOpaque(value, value.text.size(), segment.value);
        value.text += segment.value.text;
        if (value.text.size() > limits_.valueBytes) {
            value.text.resize(limits_.valueBytes);
            value.taint |= kUnknown;
            budgetEvent("value size", frame, line);
            break;
        }
        value.taint |= segment.value.taint;
        if (value.layers.empty()) {
            value.layers = segment.value.layers;
        }
        if (value.setting.empty()) {
            value.setting = segment.value.setting;
        }
        if (value.via.empty()) {
            value.via = segment.value.via;
        }
    }
    value.opaqueLength = value.text.size();
    if (nonEmpty == 1 && sole->parameter) {
        value.soleVariable = sole->value.soleVariable;
        value.soleVariableDefined = sole->value.soleVariableDefined;
    }
    // Pieces put together at run time, one of them expanded: "$a$b", "cu$x", "$(...)rl".
    if (nonEmpty >= 2) {
        bool expanded = false;
        for (const auto& segment : segments) {
            if (segment.parameter || segment.substituted) {
                expanded = expanded || !segment.value.text.empty();
            }
        }
        if (expanded) {
            value.taint |= kConstructed;
        }
    }
    charge(value, frame, line);
    return value;
}

Value Evaluator::joinParts(const std::vector<WordPart>& parts, Frame& frame, std::uint32_t line) {
    std::vector<Segment> segments;
    segments.reserve(parts.size());
    expandParts(parts, frame, line, segments);
    return combine(segments, frame, line);
}

Value Evaluator::expandJoined(const Word& word, Frame& frame) {
    return joinParts(word.parts, frame, word.line);
}

std::vector<Value> Evaluator::expandWord(const Word& word, Frame& frame) {
    if (word.parts.size() == 1 && (word.parts[0].kind == WordPart::Kind::literal ||
                                   word.parts[0].kind == WordPart::Kind::singleQuoted)) {
        // Most words are plain text: one field, nothing to split or join.
        std::vector<Value> fields(1);
        fields[0].text = word.parts[0].text;
        charge(fields[0], frame, word.line);
        return fields;
    }
    // "$@" and "${a[@]}" standing alone give one field per item, as the shell does.
    const WordPart* sole = nullptr;
    std::size_t others = 0;
    for (const auto& part : word.parts) {
        if (part.kind == WordPart::Kind::parameter) {
            sole = &part;
            ++others;
        } else if (part.kind != WordPart::Kind::literal || !part.text.empty()) {
            ++others;
        }
    }
    if (sole != nullptr && others == 1 && !exhausted() && !starved_) {
        if (std::vector<Value> items = allItems(*sole, frame); !items.empty()) {
            for (auto& item : items) {
                charge(item, frame, word.line);
            }
            return items;
        }
    }
    std::vector<Segment> segments;
    segments.reserve(word.parts.size());
    expandParts(word.parts, frame, word.line, segments);
    // Unquoted expansions split at the characters of IFS.
    std::string separators = " \t\n";
    if (const auto ifs = variables_.find("IFS"); ifs != variables_.end()) {
        separators = ifs->second.text;
    }
    bool split = false;
    for (const auto& segment : segments) {
        if (segment.splittable && !separators.empty() &&
            segment.value.text.find_first_of(separators) != std::string::npos) {
            split = true;
        }
    }
    if (!split) {
        bool onlyEmptyExpansions = !segments.empty();
        for (const auto& segment : segments) {
            if (!segment.splittable || !segment.value.text.empty()) {
                onlyEmptyExpansions = false;
            }
        }
        Value value = combine(segments, frame, word.line);  // takes the segments' values
        if (onlyEmptyExpansions && (value.taint & kUnknown) == 0) {
            return {};
        }
        return {std::move(value)};
    }
    std::vector<Value> fields;
    std::vector<Segment> current;
    bool currentHasText = false;
    auto flush = [&] {
        if (currentHasText) {
            fields.push_back(combine(current, frame, word.line));
            // A field is a value of its own, however short: half a million of them from one
            // spaced-out value cost their weight, not their text.
            chargeOverhead(sizeof(Value), frame, word.line);
        }
        current.clear();
        currentHasText = false;
    };
    for (auto& segment : segments) {
        if (!segment.splittable) {
            current.push_back(std::move(segment));
            currentHasText = true;
            continue;
        }
        const std::string& text = segment.value.text;
        std::size_t start = 0;
        while (start <= text.size()) {
            if (exhausted()) {
                // Out of budget: what is left of the word stands as one unknown field.
                Segment rest;
                rest.value.taint = kUnknown;
                current.push_back(std::move(rest));
                currentHasText = true;
                break;
            }
            const std::size_t end = text.find_first_of(separators, start);
            const std::size_t length = (end == std::string::npos ? text.size() : end) - start;
            if (length > 0) {
                // Everything but the text is copied: a copy of the whole text, then shortened,
                // would keep the whole text's capacity in every field.
                std::string whole = std::move(segment.value.text);
                Segment pieceSegment = segment;
                segment.value.text = std::move(whole);
                pieceSegment.value.text.assign(text, start, length);
                cutOpaque(pieceSegment.value, segment.value, start, length);
                pieceSegment.parameter = false;
                current.push_back(std::move(pieceSegment));
                currentHasText = true;
            }
            if (end == std::string::npos) {
                break;
            }
            flush();
            start = end + 1;
        }
    }
    flush();
    return fields;
}

bool Evaluator::isStdoutRedirect(const Redirect& redirect) {
    return (redirect.op == ">" || redirect.op == ">>" || redirect.op == ">|" ||
            redirect.op == "&>" || redirect.op == "&>>") &&
           (redirect.fd == -1 || redirect.fd == 1);
}

void Evaluator::applyRedirectFlags(const Command& command, Frame& frame) {
    for (const auto& redirect : command.redirects) {
        if (isStdoutRedirect(redirect) && redirect.target.source == "/dev/null") {
            frame.context.silenced = true;
        }
    }
}

void Evaluator::readRedirectInput(const Command& command, Frame& frame, Value& input, bool& present,
                                  bool shell) {
    for (const auto& redirect : command.redirects) {
        const bool reads = redirect.op == "<" || redirect.op == "<>";
        if (reads && redirect.target.source.find("/dev/") != std::string::npos) {
            const Value path = expandJoined(redirect.target, frame);
            if (path.text.starts_with("/dev/tcp/") || path.text.starts_with("/dev/udp/")) {
                // bash opens the connection itself: what is read from it is from the network.
                if (redirect.fd >= 3) {
                    networkFds_.insert(redirect.fd);
                } else {
                    input = fromTheNetwork("/dev/tcp");
                    present = true;
                }
                if (shell) {
                    socketJoined(path.text, frame, redirect.target.line);
                }
                continue;
            }
        }
        if (redirect.op == "<&" && (redirect.fd == -1 || redirect.fd == 0) &&
            networkDescriptor(expandJoined(redirect.target, frame))) {
            input = fromTheNetwork("/dev/tcp");
            present = true;
            if (shell) {
                socketJoined("/dev/fd/" + redirect.target.source, frame, redirect.target.line);
            }
            continue;
        }
        if (redirect.op == "<<<") {
            input = expandJoined(redirect.target, frame);
            input.text.push_back('\n');
            present = true;
        } else if (redirect.hereDoc) {
            input = joinParts(redirect.hereDoc->body.parts, frame, redirect.target.line);
            present = true;
        } else if (redirect.op == "<" && (redirect.fd == -1 || redirect.fd == 0)) {
            const Value path = expandJoined(redirect.target, frame);
            const auto found = files_.find(path.text);
            if (found != files_.end()) {
                input = found->second;
            } else {
                input = Value();
                input.taint = kUnknown;
            }
            present = true;
        }
    }
}

void Evaluator::socketJoined(const std::string& path, Frame& frame, std::uint32_t line) {
    WriteEvent event;
    event.path = path;
    event.via = "socket";
    event.context = frame.context;
    event.context.line = lineFor(frame, line);
    record(std::move(event));
}

Value Evaluator::writeRedirectOutput(const Command& command, Frame& frame, Value output,
                                     const char* via, bool shell) {
    for (const auto& redirect : command.redirects) {
        if (redirect.hereDoc != nullptr || redirect.op == "<<<" || redirect.op == "<" ||
            redirect.op == "<&") {
            continue;  // read when the command started
        }
        // A descriptor joined to bash's network paths is a connection; a shell's output joined
        // to one is a remote shell, anything else's (a port probe) is not.
        if (redirect.target.source.find("/dev/") != std::string::npos) {
            const Value path = expandJoined(redirect.target, frame);
            if (path.text.starts_with("/dev/tcp/") || path.text.starts_with("/dev/udp/")) {
                if (redirect.fd >= 3) {
                    networkFds_.insert(redirect.fd);
                }
                if (shell) {
                    socketJoined(path.text, frame, redirect.target.line);
                }
                if (isStdoutRedirect(redirect)) {
                    output = Value();
                }
                continue;
            }
        }
        if (redirect.op == ">&" && shell &&
            networkDescriptor(expandJoined(redirect.target, frame))) {
            socketJoined("/dev/fd/" + redirect.target.source, frame, redirect.target.line);
            continue;
        }
        if (!isStdoutRedirect(redirect)) {
            continue;
        }
        const Value path = expandJoined(redirect.target, frame);
        if (path.text == "/dev/null" || path.text == "/dev/stdout" || path.text == "/dev/stderr") {
            output = Value();
            continue;
        }
        WriteEvent event;
        event.path = path.text;
        event.append = redirect.op == ">>" || redirect.op == "&>>";
        event.content = output;
        event.via = via;
        event.context = frame.context;
        event.context.line = lineFor(frame, redirect.target.line);
        // Appending adds to what the file held: a payload written piece by piece is whole.
        Value& file = files_[path.text];
        if (redirect.op == ">>" || redirect.op == "&>>") {
            appendTo(file, output, limits_.valueBytes);
        } else {
            file = output;
        }
        record(std::move(event));
        output = Value();
    }
    return output;
}

void Evaluator::execute(ExecEvent::Sink sink, const std::string& command, const Value& code,
                        const std::string& path, Frame& frame, std::uint32_t line,
                        std::string_view reader) {
    ExecEvent event;
    event.sink = sink;
    event.command = command;
    event.code = code;
    event.path = path;
    event.reader = reader;
    if (!path.empty() && !directory_.empty() && !path.starts_with("/") && !path.starts_with("~") &&
        !path.starts_with("$")) {
        event.path = directory_ + "/" + path;
    }
    event.context = frame.context;
    event.context.line = lineFor(frame, line);
    record(event);
    const bool shellCode = sink == ExecEvent::Sink::shellInput ||
                           sink == ExecEvent::Sink::shellCode || sink == ExecEvent::Sink::eval ||
                           sink == ExecEvent::Sink::source || sink == ExecEvent::Sink::awkSystem ||
                           (sink == ExecEvent::Sink::scriptFile && !code.text.empty());
    if (!shellCode || code.text.empty() || exhausted()) {
        return;
    }
    if (frame.context.depth >= limits_.depth) {
        budgetEvent("depth", frame, line);
        return;
    }
    auto parsed = std::make_shared<ParseResult>(ShellParser::parse(code.text, 1));
    bytes_ += code.text.size();
    chargeTree(*parsed->script, frame, line);
    if (parsed->tooDeep) {
        budgetEvent("nesting", frame, line);
    }
    if (parsed->tooLarge) {
        budgetEvent("statement size", frame, line);
    }
    keepAlive_.push_back(parsed);
    Frame inner;
    inner.context = frame.context;
    inner.context.line = lineFor(frame, line);
    inner.context.depth = frame.context.depth + 1;
    inner.context.viaConstructedCode |= (code.taint & kConstructed) != 0;
    inner.context.viaDecodedCode |= (code.taint & kDecoded) != 0;
    inner.context.viaDownloadedCode |= (code.taint & kDownloaded) != 0;
    if (!code.layers.empty()) {
        inner.context.layers = code.layers;
    }
    if (!code.setting.empty()) {
        inner.context.setting = code.setting;
    }
    inner.positional = frame.positional;
    runScript(*parsed->script, inner, Value(), false);
}

void Evaluator::addLayer(Value& value, const char* method) {
    platform::DecodedLayer layer{method, value.text.substr(0, limits_.layerText)};
    if (value.layers.size() < 16) {
        value.layers.push_back(layer);
    }
    recordLayer(std::move(layer));
}

Value Evaluator::decoded(const Value& input, Decoded result, const char* method, Frame& frame,
                         std::uint32_t line) {
    Value out;
    out.text = std::move(result.bytes);
    out.taint = (input.taint & ~kConstructed) | kDecoded | (result.ok ? 0u : kUnknown);
    out.layers = input.layers;
    out.setting = input.setting;
    addLayer(out, method);
    if (result.truncated) {
        budgetEvent(std::string(method) == "gzip" ? "decompressed size" : "value size", frame,
                    line);
    }
    charge(out, frame, line);
    return out;
}

std::string Evaluator::fileKey(std::string path) const {
    while (path.starts_with("./")) {
        path.erase(0, 2);
    }
    return path;
}

const Value* Evaluator::savedFile(const std::string& path) const {
    const auto found = files_.find(path);
    if (found != files_.end()) {
        return &found->second;
    }
    const std::string key = fileKey(path);
    const auto stripped = files_.find(key);
    if (stripped != files_.end()) {
        return &stripped->second;
    }
    for (const std::string& folder : downloadedDirs_) {
        if (!folder.empty() && key.size() > folder.size() && key.starts_with(folder) &&
            key[folder.size()] == '/') {
            return &downloadedFile_;
        }
    }
    return nullptr;
}

void Evaluator::saveDownload(const std::string& path, Frame& frame, std::uint32_t line,
                             const char* via) {
    Value content;
    content.taint = kDownloaded | kUnknown;
    files_[fileKey(path)] = content;
    WriteEvent event;
    event.path = path;
    event.content = content;
    event.via = via;
    event.context = frame.context;
    event.context.line = lineFor(frame, line);
    record(std::move(event));
}

std::string Evaluator::urlFileName(const std::vector<std::string>& arguments) {
    for (const auto& argument : arguments) {
        if (argument.find("://") != std::string::npos) {
            std::string name(commandBaseName(argument));
            const std::size_t query = name.find_first_of("?#");
            if (query != std::string::npos) {
                name.resize(query);
            }
            return name.empty() ? "index.html" : name;
        }
    }
    return {};
}

Value Evaluator::runSimple(const Command& command, Frame& frame, const Value& pipedInput,
                           bool hasPipedInput) {
    for (const auto& assignment : command.assignments) {
        Value value;
        if (assignment.isArray) {
            std::vector<Value> items;
            for (const auto& item : assignment.items) {
                for (auto& field : expandWord(item, frame)) {
                    Value piece = field;
                    if (!value.text.empty()) {
                        piece.text.insert(piece.text.begin(), ' ');
                    }
                    append(value, piece, frame, command.line);
                    items.push_back(std::move(field));
                }
            }
            if (assignment.append) {
                auto& existing = arrays_[assignment.name];
                existing.insert(existing.end(), items.begin(), items.end());
            } else {
                arrays_[assignment.name] = std::move(items);
            }
        } else {
            value = expandJoined(assignment.value, frame);
        }
        value.soleVariable.clear();
        if (assignment.append) {
            Value& target = variables_[assignment.name];
            append(target, value, frame, command.line);
        } else {
            variables_[assignment.name] = std::move(value);
        }
    }
    std::vector<Value> fields;
    fields.reserve(command.words.size());
    for (const auto& word : command.words) {
        for (auto& field : expandWord(word, frame)) {
            fields.push_back(std::move(field));
        }
    }
    applyAlias(command, fields);
    std::string source;
    for (std::size_t i = 0; i < command.words.size(); ++i) {
        if (i > 0) {
            source.push_back(' ');
        }
        source += command.words[i].source;
    }
    if (command.redirects.empty()) {
        // Most commands: nothing redirected, so the frame and the input are the caller's own.
        if (fields.empty()) {
            return {};
        }
        return dispatch(fields, 0, command, frame, pipedInput, hasPipedInput, source);
    }
    Frame inner = frame;
    applyRedirectFlags(command, inner);
    Value input = pipedInput;
    bool hasInput = hasPipedInput;
    const bool shell = runsAShell(fields);
    readRedirectInput(command, inner, input, hasInput, shell);
    if (fields.empty()) {
        return writeRedirectOutput(command, inner, Value(), "redirect");
    }
    Value output = dispatch(fields, 0, command, inner, input, hasInput, source);
    Value written = writeRedirectOutput(command, inner, std::move(output), "redirect", shell);
    frame.positional = std::move(inner.positional);  // set -- and shift
    return written;
}

void Evaluator::applyAlias(const Command& command, std::vector<Value>& fields) {
    if (aliases_.empty() || fields.empty() || command.words.empty()) {
        return;
    }
    const auto& parts = command.words[0].parts;
    if (parts.size() != 1 || parts[0].kind != WordPart::Kind::literal || parts[0].quoted) {
        return;  // only an unquoted plain word is an alias
    }
    const auto alias = aliases_.find(fields[0].text);
    if (alias == aliases_.end()) {
        return;
    }
    std::vector<Value> words = splitWords(alias->second);
    for (Value& word : words) {
        word.taint |= kConstructed;
    }
    fields.erase(fields.begin());
    fields.insert(fields.begin(), words.begin(), words.end());
}

bool Evaluator::runsAShell(const std::vector<Value>& fields) {
    for (const Value& field : fields) {
        const std::string_view name = commandBaseName(field.text);
        if (isWrapper(name) || name.starts_with("-") || name.find('=') != std::string_view::npos) {
            continue;
        }
        return isShell(name) || isInterpreterName(name);
    }
    return false;
}

bool Evaluator::networkDescriptor(const Value& target) const {
    int fd = -1;
    const std::string& text = target.text;
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    fd = std::stoi(text);
    return networkFds_.contains(fd);
}

Value Evaluator::fromTheNetwork(const std::string& via) {
    Value out;
    out.taint = kDownloaded | kUnknown;
    out.via = via;
    return out;
}

void Evaluator::recordCommand(const std::string& name, const std::vector<Value>& fields,
                              std::size_t at, const Command& command, const Frame& frame,
                              const Value& input, const std::string& source) {
    CommandEvent event;
    event.name = name;
    event.arguments.reserve(fields.size() - std::min(fields.size(), at + 1));
    for (std::size_t i = at + 1; i < fields.size(); ++i) {
        event.arguments.push_back(fields[i].text.substr(0, 4096));
        keepText(event.arguments.back(), 4096);
    }
    event.source = source;
    const Value& nameValue = fields[at];
    event.nameConstructed = (nameValue.taint & kConstructed) != 0;
    event.inputTaint = input.taint;
    // What the command hands over: its arguments' text, and the files they name for upload.
    const bool request = name == "curl" || name == "wget";
    bool authenticating = false;
    bool upload = false;
    for (std::size_t i = at + 1; i < fields.size(); ++i) {
        if (!request) {
            event.argumentTaint |= fields[i].taint;  // only requests name files they upload
            continue;
        }
        const std::string& text = fields[i].text;
        unsigned carried = fields[i].taint;
        std::string_view file;
        if (upload) {
            file = text;
        } else if (const std::size_t mark = text.find('@');
                   mark != std::string::npos && (mark == 0 || text[mark - 1] == '=')) {
            file = std::string_view(text).substr(mark + 1);
            file = file.substr(0, file.find(';'));
        }
        if (!file.empty()) {
            if (const Value* saved = savedFile(std::string(file))) {
                carried |= saved->taint;
            }
            if (namesSecretPlace(file)) {
                carried |= kSecret;
            }
        }
        const bool authentication =
            authenticating || text.starts_with("--header=") || text.starts_with("--password=") ||
            text.starts_with("--http-password=") || text.starts_with("--user=");
        (authentication ? event.authenticationTaint : event.argumentTaint) |= carried;
        authenticating = text == "-H" || text == "--header" || text == "-u" || text == "--user" ||
                         text == "--oauth2-bearer";
        upload = text == "-T" || text == "--upload-file";
    }
    event.context = frame.context;
    event.context.line = lineFor(frame, command.line);
    // The event keeps its own copy of the arguments: what it holds is charged like any value,
    // and past what the trace may hold of them in all, only the command's name, taints and
    // place are kept.
    std::size_t kept = sizeof(CommandEvent) + event.context.setting.size();  // always kept
    for (const auto& layer : event.context.layers) {
        kept += layer.text.size() + layer.method.size();
    }
    std::size_t text = event.source.size();  // what may be let go
    for (const auto& argument : event.arguments) {
        text += sizeof(std::string) + argument.size();
    }
    chargeOverhead(kept + text, frame, command.line);
    std::size_t held = kept + text;
    if (commandBytes_ + held > commandBytesLimit_) {
        budgetEvent("command records", frame, command.line);
        held = kept;
        // Assigning `{}` would keep their capacity.
        std::vector<std::string>().swap(event.arguments);
        std::string().swap(event.source);
    }
    commandBytes_ += held;
    if (trace_.commands.size() < 100'000) {
        trace_.commands.push_back(std::move(event));
    }
}

Value Evaluator::dispatch(std::vector<Value>& fields, std::size_t at, const Command& command,
                          Frame& callerFrame, const Value& input, bool hasInput,
                          const std::string& source) {
    // The caller's frame is shared by the rest of its statement: a detached command gets a
    // frame of its own.
    Frame* use = &callerFrame;
    std::optional<Frame> detachedFrame;
    // Wrappers run the command after their own options.
    while (at < fields.size()) {
        const std::string name(commandBaseName(fields[at].text));
        if (!isWrapper(name)) {
            break;
        }
        if ((name == "nohup" || name == "setsid" || name == "disown") && !use->context.detached) {
            detachedFrame.emplace(*use);
            detachedFrame->context.detached = true;
            use = &*detachedFrame;
        }
        recordCommand(name, fields, at, command, *use, input, source);
        ++at;
        while (at < fields.size()) {
            const std::string& next = fields[at].text;
            if (name == "env" && (next == "-S" || next == "--split-string" ||
                                  (next.starts_with("-S") && next.size() > 2))) {
                // env -S 'cmd args': one string split into the command and its arguments.
                Value split = next.size() > 2 && next != "--split-string"
                                  ? fields[at]
                                  : (at + 1 < fields.size() ? fields[at + 1] : Value());
                if (split.text.starts_with("-S")) {
                    split.text.erase(0, 2);
                }
                const std::size_t consumed = next.size() > 2 && next != "--split-string" ? 1 : 2;
                const std::vector<Value> words = splitWords(split, " \t");
                const auto from = fields.begin() + static_cast<std::ptrdiff_t>(at);
                fields.erase(from, from + static_cast<std::ptrdiff_t>(
                                              std::min(consumed, fields.size() - at)));
                fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(at), words.begin(),
                              words.end());
                continue;
            }
            if (next.starts_with("-")) {
                // Options that take a value.
                if ((name == "sudo" && (next == "-u" || next == "-g")) ||
                    (name == "nice" && next == "-n") || (name == "timeout" && next == "-s") ||
                    (name == "env" && (next == "-u" || next == "-C")) ||
                    (name == "xcrun" && (next == "-sdk" || next == "--sdk"))) {
                    ++at;
                }
                ++at;
                continue;
            }
            if ((name == "env") && next.find('=') != std::string::npos) {
                ++at;
                continue;
            }
            if (name == "timeout" && !next.empty() &&
                std::isdigit(static_cast<unsigned char>(next[0]))) {
                ++at;
                continue;
            }
            break;
        }
    }
    if (at >= fields.size()) {
        Value out;
        if (at > 0 && commandBaseName(fields[at - 1].text) == "env") {
            // env alone prints the whole environment: every secret a CI job was given.
            out.taint = kUnknown | kCommandOutput | kSecret;
        }
        return out;
    }
    Frame& frame = *use;
    const Value& nameValue = fields[at];
    std::string name(commandBaseName(nameValue.text));
    if (hasGlob(name)) {
        // "/bin/s?": the shell would run whatever the pattern finds; the known command it can
        // name stands for it.
        name = globCommand(name);
        fields[at].taint |= kConstructed;
    }
    recordCommand(name, fields, at, command, frame, input, source);
    std::vector<std::string> arguments;
    for (std::size_t i = at + 1; i < fields.size(); ++i) {
        arguments.push_back(fields[i].text);
    }
    const std::uint32_t line = command.line;
    if (const auto function = functions_.find(name); function != functions_.end()) {
        if (callDepth_ >= limits_.callDepth) {
            budgetEvent("call depth", frame, line);
            return {};
        }
        ++callDepth_;
        Frame inner = frame;
        inner.positional.assign(fields.begin() + static_cast<std::ptrdiff_t>(at) + 1, fields.end());
        const std::shared_ptr<Script> body = function->second;
        Value out = runScript(*body, inner, input, hasInput);
        --callDepth_;
        return out;
    }
    if ((nameValue.taint & kDownloaded) != 0) {
        // A command whose very name came from the network: the network chooses what runs.
        Value code;
        for (std::size_t i = at; i < fields.size(); ++i) {
            code.text += (i > at ? " " : "") + fields[i].text;
            code.taint |= fields[i].taint;
        }
        execute(ExecEvent::Sink::eval, source, code, "", frame, line);
        return {};
    }
    Invocation call{fields, at, command, frame, input, hasInput, source, name, std::move(arguments),
                    line};
    runHandedCode(*this, call);
    const CommandHandler handler = commandHandler(name);
    Value out = handler ? handler(*this, call) : otherCommand(call);
    // Secrets stay secrets through whatever turns them into other text (base64, tar, gzip).
    constexpr unsigned kSecrets = kSecret | kCredential;
    unsigned carried = call.hasInput ? call.input.taint & kSecrets : 0u;
    for (std::size_t i = call.at + 1; i < call.fields.size(); ++i) {
        carried |= call.fields[i].taint & kSecrets;
    }
    out.taint |= carried | secretsRead(call);
    return out;
}

CommandEvent* Evaluator::recordedCommand(const std::string& name) {
    for (auto command = trace_.commands.rbegin(); command != trace_.commands.rend(); ++command) {
        if (command->name == name) {
            return &*command;
        }
    }
    return nullptr;
}

unsigned Evaluator::secretsRead(const Invocation& call) const {
    const std::vector<std::string>& arguments = call.arguments;
    if (call.name == "security" && !arguments.empty()) {
        const std::string& what = arguments[0];
        if (what == "dump-keychain" || what == "export") {
            return kSecret;
        }
        if (what == "find-generic-password" || what == "find-internet-password") {
            return kCredential;
        }
        return 0;
    }
    // The whole environment: every secret a CI job was given.
    if (call.name == "printenv" || ((call.name == "export" || call.name == "declare") &&
                                    arguments.size() == 1 && arguments[0].starts_with("-p"))) {
        return kSecret;
    }
    for (const auto& argument : arguments) {
        if (namesSecretPlace(argument)) {
            return kSecret;
        }
    }
    return 0;
}

bool Evaluator::projectPath(const std::string& path) const {
    if (!path.starts_with("/")) {
        return !path.starts_with("~");
    }
    for (const char* root : {"SRCROOT", "PROJECT_DIR", "SOURCE_ROOT", "PODS_ROOT"}) {
        const auto found = variables_.find(root);
        if (found != variables_.end() && !found->second.text.empty() &&
            path.starts_with(found->second.text + "/")) {
            return true;
        }
    }
    return false;
}

bool Evaluator::projectFile(const std::string& path) const {
    if (path.empty() || path.starts_with("~") || path.starts_with("-")) {
        return false;
    }
    if (!path.starts_with("/") && !path.starts_with("$")) {
        return !path.starts_with("../");
    }
    for (const std::string_view root : {"SRCROOT", "PROJECT_DIR", "SOURCE_ROOT"}) {
        for (const std::string& written :
             {"${" + std::string(root) + "}/", "$" + std::string(root) + "/"}) {
            if (path.starts_with(written)) {
                return path.find("/../") == std::string::npos;
            }
        }
    }
    return path.starts_with("/") && projectPath(path) && path.find("/../") == std::string::npos;
}

void Evaluator::keepText(std::string& text, std::size_t cap) {
    if (eventBytes_ >= kEventBytes) {
        cap = std::min<std::size_t>(cap, 4096);
    }
    if (text.size() > cap) {
        text.resize(cap);
    }
    eventBytes_ += text.size();
}

void Evaluator::record(ExecEvent event) {
    keepText(event.code.text, 64u << 10);
    trace_.execs.push_back(std::move(event));
}

void Evaluator::record(WriteEvent event) {
    // A written payload is read again by the rules: it keeps more.
    keepText(event.content.text, 1u << 20);
    trace_.writes.push_back(std::move(event));
}

void Evaluator::recordLayer(platform::DecodedLayer layer) {
    if (trace_.decodedTexts.size() < 4096) {
        trace_.decodedTexts.push_back(std::move(layer));
    }
}

Value Evaluator::transformed(const Value& data, const std::string& via) {
    Value out;
    out.taint = kDecoded | kUnknown | (data.taint & (kSetting | kSecret | kCredential));
    out.layers = data.layers;
    out.setting = data.setting;
    out.via = via;
    return out;
}

const Value* Evaluator::literalDataOf(const Invocation& call) const {
    if (call.hasInput && isLiteralData(call.input)) {
        return &call.input;
    }
    for (std::size_t i = call.at + 1; i < call.fields.size(); ++i) {
        if (isLiteralData(call.fields[i])) {
            return &call.fields[i];
        }
    }
    return nullptr;
}

Value Evaluator::otherCommand(Invocation& call) {
    const std::vector<Value>& fields = call.fields;
    const std::size_t at = call.at;
    Frame& frame = call.frame;
    const std::string& source = call.source;
    const std::uint32_t line = call.line;
    const Value& nameValue = fields[at];
    if (nameValue.text.find('/') != std::string::npos || savedFile(nameValue.text) != nullptr) {
        // A program run by its path: a saved download, or a script of the project.
        const Value* saved = savedFile(nameValue.text);
        Value code = saved != nullptr ? *saved : Value();
        if (saved == nullptr) {
            code.taint = kUnknown;
        }
        Frame inner = frame;
        inner.positional.assign(fields.begin() + static_cast<std::ptrdiff_t>(at) + 1, fields.end());
        execute(ExecEvent::Sink::scriptFile, source, code, nameValue.text, inner, line);
        // What it prints: a download's is downloaded code's; a project script's is the
        // project's, analysed with the script; anything else's is of unknown origin.
        Value out;
        out.taint = kUnknown | (code.taint & kDownloaded);
        if (saved == nullptr && !projectPath(nameValue.text)) {
            out.taint |= kCommandOutput;
            out.via = nameValue.text;
            markOpaqueWhole(out);
        }
        return out;
    }
    return commandOutput(call);
}

Value Evaluator::commandOutput(Invocation& call) {
    const std::vector<Value>& fields = call.fields;
    const Value& input = call.input;
    const std::string& name = call.name;
    if (isPathTool(name)) {
        return pathOutput(call);
    }
    if (printsNothing(name)) {
        return {};
    }
    if (const Value* data = literalDataOf(call)) {
        // sed 's/Q//g', perl or awk decoders, cut, uudecode: whatever it is, it turns data that
        // is no code into text.
        return transformed(*data, name);
    }
    Value out;
    if (isTextFilter(name)) {
        out.taint = input.taint | kUnknown;
        out.layers = input.layers;
        out.setting = input.setting;
        out.via = input.via;
        if (name == "cat" || name == "head" || name == "tail") {
            out.text = input.text;
        }
        markOpaqueWhole(out);
        return out;
    }
    // What an unknown tool prints cannot be known; what came from the network stays from the
    // network through it (unzip, tar, funzip). A tool named by a variable the analysis cannot
    // know ("$BREW shellenv") is no known tool either: its output is merely unknown.
    const bool named = (fields[call.at].taint & kUnknown) == 0;
    // Secrets stay secrets through any tool too (tar, zip, gzip, openssl enc).
    constexpr unsigned kKept = kDownloaded | kSecret | kCredential;
    out.taint = kUnknown | (named ? kCommandOutput : 0u) | (input.taint & kKept);
    for (std::size_t i = call.at + 1; i < fields.size(); ++i) {
        if (const Value* saved = savedFile(fields[i].text)) {
            out.taint |= saved->taint & kKept;
        }
        out.taint |= fields[i].taint & kKept;
    }
    out.via = name;
    markOpaqueWhole(out);
    return out;
}

// A path made of the tool's arguments, or the working folder: data whatever they held. It keeps
// where its arguments came from (a download stays a download), but is no program's own say.
Value Evaluator::pathOutput(const Invocation& call) {
    Value out;
    const Value* operand = nullptr;
    bool options = false;  // basename -s, -a: the text is no longer one operand's
    for (std::size_t i = call.at + 1; i < call.fields.size(); ++i) {
        const Value& field = call.fields[i];
        out.taint |= field.taint;
        if (out.via.empty()) {
            out.via = field.via;
        }
        if (out.setting.empty()) {
            out.setting = field.setting;
        }
        options = options || field.text.starts_with("-");
        if (operand == nullptr && !field.text.starts_with("-")) {
            operand = &field;
        }
    }
    const bool known =
        !options && operand != nullptr && isKnownText(*operand) && !operand->text.empty();
    if (known && (call.name == "basename" || call.name == "dirname")) {
        std::string_view path = operand->text;
        while (path.size() > 1 && path.back() == '/') {
            path.remove_suffix(1);
        }
        const std::size_t slash = path.rfind('/');
        if (call.name == "basename") {
            out.text = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
        } else {
            out.text = slash == std::string_view::npos ? "."
                       : slash == 0                    ? "/"
                                                       : std::string(path.substr(0, slash));
        }
        return out;
    }
    out.taint |= kUnknown;
    markOpaqueWhole(out);
    return out;
}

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
        const std::size_t run = text.find("do shell script", at);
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
        at = run + std::string_view("do shell script").size();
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
