/*
 * Evaluates parsed shell scripts symbolically. Statements pass through runStatement, runPipeline
 * and runCommand, and each carries a Value whose text, taint bits, layers and opaque ranges record
 * what is known about it. Opaque ranges mark where command output sits inside a value, and the
 * helpers here keep those ranges aligned as values are joined, appended, cut and split. Steps,
 * bytes, nesting and value size are charged as the walk goes. Once these budgets are spent, runTop
 * switches to a linear pass that gives each remaining statement a small budget of its own. Budget
 * events and constructs are noted in the trace, and command handlers come from one table built on
 * first use.
 */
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

bool isPathTool(std::string_view name) {
    static const std::unordered_set<std::string_view> kTools = {"basename", "dirname", "pwd",
                                                                "realpath", "cygpath"};
    return kTools.contains(name);
}

bool isInterpreterName(std::string_view name) {
    static const std::unordered_set<std::string_view> kInterpreters = {
        "python", "python2", "python3", "perl", "ruby", "node",     "php",
        "lua",    "tclsh",   "swift",   "pwsh", "jxa",  "osascript"};
    // Names with a version suffix, such as "python3.11" or "perl5.30", match by prefix;
    // commandHandler maps the same prefixes to the python3 and perl handlers.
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

// Matches any single-dash cluster that contains the letter, so "-xc" counts for both 'x' and 'c';
// a lone "-" and any "--long" argument never match.
bool hasShortFlag(const std::vector<std::string>& arguments, char letter) {
    for (const auto& argument : arguments) {
        if (argument.size() >= 2 && argument[0] == '-' && argument[1] != '-' &&
            argument.find(letter) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Only '\n' is stripped, so "a\n\n" becomes "a" while "a\r\n" keeps its '\r'.
std::string trimTrailingNewlines(std::string text) {
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// Known text means none of the unknown, command-output or downloaded bits is set; any other taint
// bit is ignored here.
bool isKnownText(const Value& value) {
    return (value.taint & (kUnknown | kCommandOutput | kDownloaded)) == 0;
}

bool isLiteralData(const Value& value) {
    return isKnownText(value) && looksLikeData(value.text);
}

// A value without command output counts as located. One with it counts only when its ranges are
// not lost, not empty, and were recorded for exactly the current text length, so text grown after
// its ranges were set reports false.
bool opaqueLocated(const Value& value) {
    return (value.taint & kCommandOutput) == 0 ||
           (!value.opaqueLost && !value.opaque.empty() && value.opaqueLength == value.text.size());
}

// With command-output taint this leaves exactly one range, [0, size); without it, none. In both
// cases the ranges count as located again.
void markOpaqueWhole(Value& value) {
    value.opaque.clear();
    value.opaqueLost = false;
    value.opaqueLength = value.text.size();
    if ((value.taint & kCommandOutput) != 0) {
        value.opaque.emplace_back(0, static_cast<std::uint32_t>(value.text.size()));
    }
}

// Shifts each range of the piece by base, the offset where its text lands, so (2,5) appended at
// base 10 becomes (12,15). If the piece is unlocated, or the total would pass 64 ranges, the
// target is marked lost instead and nothing is copied. opaqueLength is left for the caller to set.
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

// Text and ranges go in only while the total stays within limit. Past it, the text is dropped, but
// taint and layers are still merged, so the file never looks plainer than what was written to it.
// Unlike append, layers from every piece accumulate.
void appendTo(Value& file, const Value& piece, std::size_t limit) {
    if (file.text.size() + piece.text.size() <= limit) {
        joinOpaque(file, file.text.size(), piece);
        file.text += piece.text;
        file.opaqueLength = file.text.size();
    }
    file.taint |= piece.taint;
    file.layers.insert(file.layers.end(), piece.layers.begin(), piece.layers.end());
}

// Clips the ranges of from to the window [start, start+length) and rebases them to zero, so (3,9)
// cut with start 5 and length 10 gives (0,4). A range that only touches an edge yields an empty
// range. into.taint must already be set, because the final check reads it.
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

// Any character in separators ends a word, and empty words are dropped, so runs of separators
// collapse. For example, "a  b" split on " " gives "a" over (0,1) and "b" over (3,4). Each word is
// a full copy of the value with its own clipped ranges, and empty text yields no words.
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
        // When no separator remains, stop is the text size and start passes it, which ends the
        // loop.
        start = stop + 1;
    }
    return words;
}

// Fields after index at are the arguments; the command word itself and anything before it add no
// taint.
unsigned Invocation::argumentTaint() const {
    unsigned taint = 0;
    for (std::size_t i = at + 1; i < fields.size(); ++i) {
        taint |= fields[i].taint;
    }
    return taint;
}

// Only the first argument that carries layers counts; layers of later arguments are not merged.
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

// A via string counts only on a field that still carries the command-output bit.
std::string Invocation::argumentVia() const {
    for (std::size_t i = at + 1; i < fields.size(); ++i) {
        if ((fields[i].taint & kCommandOutput) != 0 && !fields[i].via.empty()) {
            return fields[i].via;
        }
    }
    return {};
}

namespace {

// Built once on first call, with the six registration groups applied in this order; function-local
// static initialisation runs only once even across threads.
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

// Matches a glob used as a command name against every table name with fnmatch and no flags. If no
// name matches, the pattern comes back unchanged.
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
        // Ties go to the shorter name, then to alphabetical order. For example, "*sh" matches
        // "sh", "bash" and "zsh", and "sh" is chosen.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return std::string(names.front());
}

// An exact name wins, and only a miss falls back to the versioned prefixes. The result is nullptr
// when nothing matches, so callers must test it.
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
    // 16u << 20 is 16 MiB, so the limit is that much plus the script's own size.
    commandBytesLimit_ = (16u << 20) + text.size();
    // Statement by statement as the reader completes them: the tree of a long script is never
    // held whole.
    Frame frame;
    Value output;
    // The callback returns true for every statement.
    const std::function<bool(Statement&)> run = [&](Statement& statement) {
        if (exhausted() && !linear_) {
            // Budgets spent (a decoy loop, a fan of calls, padding): the rest is still read,
            // each statement on a small budget of its own, so that no payload hides behind.
            linear_ = true;
            // A 1 MiB script gets 32 MiB plus 2 MiB, which is 34 MiB, for the whole linear pass.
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
        // Top-level statements get no input, and their output is dropped after each one, so
        // nothing builds up across the script.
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
        // stoppedAt is taken as the number of bytes read from offset before the read ended.
        const std::size_t stoppedAt =
            ShellParser::parseEach(text.substr(offset), line, run, parsed);
        // Only the first parse error is kept, even across restarts.
        if (trace_.parseError.empty() && !parsed.error.empty()) {
            trace_.parseError = parsed.error;
            trace_.parseErrorLine = parsed.errorLine;
        }
        if (!parsed.tooDeep && !parsed.tooLarge) {
            break;
        }
        Frame at;
        // A too-large statement that stopped partway resumes exactly at stoppedAt, with the line
        // number advanced by the newlines in the bytes already read.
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
        // Any restart moves to the linear pass, so the remaining statements each run on their own
        // budget.
        if (!linear_) {
            linear_ = true;
            linearBytesLeft_ = (32u << 20) + 2 * text.size();
        }
    }
    trace_.stepsUsed = steps_;
    // The reported bytes include the script text itself as well as what evaluation charged.
    trace_.bytesUsed = bytes_ + text.size();
}

// The counters are not zeroed. Instead they are set so that only 256 steps and 1 MiB remain below
// the configured limits; with 10000 steps, steps_ starts at 9744. A limit below those amounts
// starts at zero, so the statement gets the whole limit.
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
    // Recorded so that endLinearStatement can measure what this statement alone charged.
    statementBytes_ = bytes_;
}

void Evaluator::endLinearStatement() {
    const std::size_t used = bytes_ > statementBytes_ ? bytes_ - statementBytes_ : 0;
    // Clamped so that the unsigned allowance stops at zero instead of wrapping.
    linearBytesLeft_ -= std::min(linearBytesLeft_, used);
}

// One event per kind for the whole trace: a second "steps" event is dropped, whatever its frame or
// line.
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

void Evaluator::construct(std::string construct, const Invocation& call, std::string_view handed) {
    // The statement's line is used at depth zero; inside nested code, the outer construct's line
    // is used instead.
    const std::uint32_t line = lineFor(call.frame, call.line);
    // The shape of what it hands on: its program, and whether shell syntax makes it more than
    // one plain command.
    const bool compound = handed.find_first_of("|;&`<>\n") != std::string_view::npos ||
                          handed.find("$(") != std::string_view::npos;
    std::string program;
    // Takes the first word that is not a NAME=VALUE assignment, strips leading and trailing
    // quotes, and passes it to commandBaseName. A word starting with "=" counts as a command. If
    // every word is an assignment, program stays empty.
    for (std::size_t at = handed.find_first_not_of(" \t"); at != std::string_view::npos;
         at = handed.find_first_not_of(" \t", at)) {
        const std::size_t end = std::min(handed.find_first_of(" \t", at), handed.size());
        std::string_view word = handed.substr(at, end - at);
        at = end;
        if (word.find('=') != std::string_view::npos && !word.starts_with("=")) {
            continue;  // NAME=VALUE before the command
        }
        while (!word.empty() && (word.front() == '"' || word.front() == '\'')) {
            word.remove_prefix(1);
        }
        while (!word.empty() && (word.back() == '"' || word.back() == '\'')) {
            word.remove_suffix(1);
        }
        program = std::string(commandBaseName(word));
        break;
    }
    const bool noted = std::any_of(
        trace_.constructs.begin(), trace_.constructs.end(), [&](const ConstructEvent& event) {
            return event.construct == construct && event.context.line == line &&
                   event.program == program && event.compound == compound;
        });
    // A repeat of the same construct, line, program and compound flag is skipped, and once
    // kConstructs entries exist, nothing more is recorded.
    if (noted || trace_.constructs.size() >= kConstructs) {
        return;
    }
    ConstructEvent event;
    // Shells, named interpreters, eval, source and "." all mark the construct as handing code to
    // an interpreter.
    event.interpreter = isShell(program) || isInterpreterName(program) || program == "eval" ||
                        program == "source" || program == ".";
    event.program = std::move(program);
    event.compound = compound;
    event.construct = std::move(construct);
    event.command = call.source;
    keepText(event.command, 4096);
    event.context = call.frame.context;
    event.context.line = line;
    trace_.constructs.push_back(std::move(event));
}

// Returns false once any budget is spent. The counter rises even on the call that fails, so with a
// limit of 100 steps the 101st call sets stepsOut_.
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

// A value over valueBytes is cut to that size and tainted unknown, because its tail is gone. Only
// the kept size is charged.
void Evaluator::charge(Value& value, const Frame& frame, std::uint32_t line) {
    if (value.text.size() > limits_.valueBytes) {
        value.text.resize(limits_.valueBytes);
        value.taint |= kUnknown;
        budgetEvent("value size", frame, line);
    }
    chargeOverhead(value.text.size(), frame, line);
}

// The charge is added even past the limit, so bytes_ can exceed limits_.bytes; only the flag and
// one event mark it.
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

// At a context depth above zero, the frame's own line wins over the line given.
std::uint32_t Evaluator::lineFor(const Frame& frame, std::uint32_t line) {
    return frame.context.depth > 0 ? frame.context.line : line;
}

// nestingOut_ is set on every trip past 400, while budgetEvent records the kind only once.
bool Evaluator::deepEnough(const Frame& frame, std::uint32_t line) {
    // The syntax tree is bounded, but executed code and calls nest trees in trees.
    if (nesting_ > 400) {
        nestingOut_ = true;
        budgetEvent("nesting", frame, line);
        return true;
    }
    return false;
}

// All statements share one frame and get the same input, and their outputs are concatenated. The
// walk stops when budgets are spent.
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
    // When the statement is not in the background and has no source text to attach at top level,
    // it runs directly on the caller's frame.
    if (!statement.background && (statement.source.empty() || frame.context.depth != 0)) {
        // Nothing of the frame changes for this statement: no copy.
        for (const auto& pipeline : statement.pipelines) {
            Value out = runPipeline(pipeline, frame, input, hasInput);
            append(output, out, frame, statement.line);
        }
        return;
    }
    // The copy carries the statement text and the detached flag without letting them leak into the
    // statements that follow; only the positional parameters are copied back.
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

// Empty, untainted pieces are skipped. A piece that would push the target past valueBytes is
// dropped whole, and the target is marked unknown rather than given a prefix.
void Evaluator::append(Value& target, const Value& piece, const Frame& frame, std::uint32_t line) {
    if (piece.text.empty() && piece.taint == 0) {
        return;
    }
    if (target.text.size() + piece.text.size() > limits_.valueBytes) {
        target.taint |= kUnknown;
        budgetEvent("value size", frame, line);
        return;
    }
    // Read before the text grows, because opaqueLocated compares opaqueLength with the current
    // text size.
    const bool located = opaqueLocated(target);
    const std::size_t base = target.text.size();
    target.text += piece.text;
    // This charge bypasses chargeOverhead, so it never sets bytesOut_ by itself.
    bytes_ += piece.text.size();
    if (!located) {
        target.opaqueLost = true;
    }
    joinOpaque(target, base, piece);
    target.opaqueLength = target.text.size();
    target.taint |= piece.taint;
    // For layers, setting and via, the first non-empty value wins, and later pieces never replace
    // it.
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

// The first command gets the pipeline's input. Each later command gets the previous output, which
// counts as present even when empty. If the budget runs out, the last completed output is
// returned.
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
                // A later definition replaces an earlier one of the same name. The body is only
                // stored and charged here; it is not run.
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
            // Test words are expanded only for their side effects; the test result is never
            // computed.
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
            // An empty list still runs the body once, with the loop variable set to an unknown
            // "${name}" value.
            if (items.empty()) {
                Value unknown;
                unknown.text = "${" + command.name + "}";
                unknown.taint = kUnknown;
                items.push_back(unknown);
            }
            Value output;
            Frame inner = frame;
            applyRedirectFlags(command, inner);
            // At most 64 rounds run, so 100 items give 64 iterations. The loop variable is written
            // to variables_, not to the frame.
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
            // The case subject is expanded for its side effects, and then every arm runs, as in a
            // group.
            [[fallthrough]];
        case Command::Kind::subshell:
        case Command::Kind::group:
        case Command::Kind::ifClause:
        case Command::Kind::loop: {
            Frame inner = frame;
            applyRedirectFlags(command, inner);
            Value redirectedInput;
            bool redirected = false;
            // When the command has an input redirect that yields a value, that value replaces the
            // piped input and counts as present.
            readRedirectInput(command, inner, redirectedInput, redirected);
            Value output;
            // Every body in command.bodies runs in turn, and no condition chooses between them, so
            // both branches of an if contribute output.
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

// Output passes through writeRedirectOutput under the kind "redirect", so a compound's redirects
// apply to what its bodies produced.
Value Evaluator::finishCompound(const Command& command, Frame& frame, Value output) {
    return writeRedirectOutput(command, frame, std::move(output), "redirect");
}

}  // namespace quillon::analysis::shell
