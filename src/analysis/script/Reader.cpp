/*
 * Reads a script's tokens in one of several languages and evaluates them symbolically, without
 * running anything. It records as Runs the code that known calls would execute. Statements update
 * a map of variable values, and expressions build Values: text that may be marked unknown or
 * fetched and may carry decoding layers, or a list of such texts. run() lexes and walks statement
 * by statement. statement() hands off to forLoop(), to assignments, or to expression(), which
 * descends through postfix(), primary() and named(). concat() and transformed() bound text growth
 * by limits_, and report() caps the number of runs, marking the output cut.
 */
#include "analysis/script/Reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <unordered_set>

#include "analysis/script/SecretPlaces.h"
#include "platform/NestingGuard.h"

// Statements, expressions and the values they make.
namespace quillon::analysis::script {

// The depth and origin are stored before lexing because report() uses them to attribute runs found
// in nested evaluated code to the line that evaluated it.
void Reader::run(std::string_view code, int depth, const Text& origin, std::uint32_t originLine) {
    depth_ = depth;
    origin_ = origin;
    originLine_ = originLine;
    // A program file starts as PHP's printed text; code handed on to run starts as code.
    Lexed lexed = lex(code, dialectOf(language_),
                      depth == 0 && !inlineCode_ ? CodeForm::file : CodeForm::inline_);
    tokens_ = std::move(lexed.tokens);
    // Once set by an incompletely lexed input, the cut flag is never cleared here.
    out_.cut = out_.cut || lexed.incomplete;
    Token end;
    end.kind = Token::Kind::end;
    // The end token gives the token-walking loops a sentinel to stop on.
    tokens_.push_back(end);
    indexCarets();
    if (language_ == Language::ruby || language_ == Language::javascript) {
        podScripts();
    }
    std::size_t i = 0;
    // Stops before the end token. A statement that consumes nothing is stepped past by one token,
    // so the loop cannot stall on a token no rule reads.
    while (i + 1 < tokens_.size()) {
        const std::size_t before = i;
        statement(i);
        if (i == before) {
            ++i;
        }
    }
}

// Reports string values keyed `script` or `prepare_command` as shell runs, straight from the token
// list and apart from statement reading. The key may be a bare name or a single-piece quoted
// string with no interpolation.
void Reader::podScripts() {
    for (std::size_t i = 0; i + 2 < tokens_.size(); ++i) {
        const Token& key = at(i);
        const bool named = key.kind == Token::Kind::name;
        const bool quoted =
            key.kind == Token::Kind::string && key.pieces.size() == 1 && !key.pieces[0].variable;
        const std::string_view text = named    ? std::string_view(key.text)
                                      : quoted ? std::string_view(key.pieces[0].text)
                                               : std::string_view();
        if (text != "script" && text != "prepare_command") {
            continue;
        }
        // `key:` opens a hash entry after a comma or an opening bracket, not a ternary's
        // second branch (ok ? script : other).
        const bool entryStart =
            i == 0 || punct(i - 1, ",") || punct(i - 1, "{") || punct(i - 1, "(") ||
            (at(i - 1).kind == Token::Kind::name && at(i - 1).text == "script_phase");
        // Accepts `:script => "..."` (a symbol key with a rocket) and `script: "..."` at the start
        // of an entry.
        const bool hashKey = (named && i > 0 && punct(i - 1, ":") && punct(i + 1, "=>")) ||
                             (entryStart && punct(i + 1, ":"));
        const bool assigned = named && text == "prepare_command" && punct(i + 1, "=");
        // The value must be the very next string after the key's punctuation, and not a regex.
        if ((!hashKey && !assigned) || at(i + 2).kind != Token::Kind::string || at(i + 2).regex) {
            continue;
        }
        report(Run::Kind::shell, text == "script" ? "script_phase" : "prepare_command",
               resolve(at(i + 2).pieces), at(i + 2).line);
    }
}

bool Reader::punct(std::size_t i, std::string_view text) const {
    return at(i).kind == Token::Kind::punct && at(i).text == text;
}

void Reader::statement(std::size_t& i) {
    if (forLoop(i)) {
        return;
    }
    std::size_t start = i;
    // Skipping a declaring or returning keyword lets `my $x = ...` and `return a + b` read like
    // their bare forms.
    if (at(i).kind == Token::Kind::name &&
        (at(i).text == "my" || at(i).text == "our" || at(i).text == "local" ||
         at(i).text == "let" || at(i).text == "const" || at(i).text == "var" ||
         at(i).text == "val" || at(i).text == "def" || at(i).text == "return")) {
        ++start;
    }
    // A process's arguments set as a property: process.arguments = ["-c", code].
    if (language_ == Language::swift && at(start).kind == Token::Kind::name &&
        punct(start + 1, ".") && at(start + 2).kind == Token::Kind::name &&
        at(start + 2).text == "arguments" && punct(start + 3, "=")) {
        // The arguments are reported only when the list holds a "-c" item; the whole list then
        // forms the command.
        const std::uint32_t line = at(start).line;
        i = start + 4;
        Value list = expression(i);
        if (list.list && std::any_of(list.items.begin(), list.items.end(),
                                     [](const Text& item) { return item.text == "-c"; })) {
            std::vector<Value> words(1, list);
            report(Run::Kind::shell, "Process.arguments", commandOf(words), line);
        }
        return;
    }
    // Kotlin's and Swift's declared types: val command: String = ...
    if ((jvm() || language_ == Language::swift) && at(start).kind == Token::Kind::name &&
        punct(start + 1, ":") && at(start + 2).kind == Token::Kind::name && punct(start + 3, "=")) {
        const std::string name = at(start).text;
        i = start + 4;
        variables_[name] = expression(i);
        return;
    }
    if (at(start).kind == Token::Kind::name && punct(start + 1, "=")) {
        const std::string name = at(start).text;
        i = start + 2;
        variables_[name] = assigned(i);
        return;
    }
    // Appends to the variable's current text. An unseen name starts from an empty Value, and an
    // unknown part keeps the result unknown through concat().
    if (at(start).kind == Token::Kind::name && (punct(start + 1, "+=") || punct(start + 1, ".="))) {
        const std::string name = at(start).text;
        i = start + 2;
        Value added = expression(i);
        Value& target = variables_[name];
        target.text = concat(target.text, added.text);
        return;
    }
    // Anything else is evaluated only for the calls it makes; its value is discarded.
    i = start;  // past a declaring or returning keyword
    expression(i);
}

// `for c in data:`, `for i, c in enumerate(data)`, `for (const b of buf)`: each name stands for
// what the loop goes over, as a whole. No loop runs; what the body makes of the name (c ^ key
// appended to a string) is what the body makes of all of it.
bool Reader::forLoop(std::size_t& i) {
    if (at(i).kind != Token::Kind::name || at(i).text != "for") {
        return false;
    }
    // JavaScript requires `for (` and allows one declaring keyword before the names.
    const bool js = language_ == Language::javascript;
    std::size_t j = i + 1;
    if (js) {
        if (!punct(j, "(")) {
            return false;
        }
        ++j;
        if (at(j).kind == Token::Kind::name &&
            (at(j).text == "const" || at(j).text == "let" || at(j).text == "var")) {
            ++j;
        }
    }
    // A few names at most, as loops unpack (i, c): each holds a copy of what the loop goes over.
    constexpr std::size_t kNames = 8;
    std::vector<std::string> names;
    while (at(j).kind == Token::Kind::name && at(j).text != "in" && at(j).text != "of" &&
           names.size() <= kNames) {
        names.push_back(at(j).text);
        ++j;
        if (!punct(j, ",")) {
            break;
        }
        ++j;
    }
    const std::string_view over = js ? "of" : "in";
    // Up to 9 names can be gathered, so a tenth is never read. More than 8, or a missing
    // `in`/`of`, means this is not read as a loop, and the statement is read some other way.
    if (names.empty() || names.size() > kNames || at(j).kind != Token::Kind::name ||
        at(j).text != over) {
        return false;
    }
    ++j;
    // The iterable is evaluated once. The body's tokens are left for run() to read as ordinary
    // statements, with the names already bound.
    const Value value = expression(j);
    for (const std::string& name : names) {
        variables_[name] = value;
    }
    i = j;
    return true;
}

Value Reader::expression(std::size_t& i) {
    // Nesting past any real program's (a hostile "((((...") is read as unknown.
    const platform::NestingGuard depth(nesting_);
    // NestingGuard counts this level in nesting_. Beyond 200, one token is skipped and the value
    // is unknown, so the recursion stays bounded.
    if (nesting_ > 200) {
        Value unknown;
        unknown.text.unknown = true;
        ++i;
        return unknown;
    }
    // Marks how many values were noted before this expression, so that a successful XOR can drop
    // those its operands added.
    const std::size_t seenBefore = seen_.size();
    Value value = postfix(i);
    while (true) {
        if (punct(i, "^")) {
            // perl's `$data ^ $key` on strings; anything else XORs what the reader cannot know.
            ++i;
            const Value key = postfix(i);
            std::optional<Value> result;
            // XOR is computed only when both operands are known; any other case yields an unknown
            // value.
            if (!value.text.unknown && !key.text.unknown) {
                const std::array<Text, 2> pair = {value.text, key.text};
                result = xorOf(pair);
            }
            value = result ? *result : Value{};
            value.text.unknown = !result;
            if (result) {
                seen_.resize(std::min(seen_.size(), seenBefore));
            }
            continue;
        }
        // `+` joins in every language. `.` joins only in Perl and PHP, where member access does
        // not use it.
        const bool concatenates =
            punct(i, "+") ||
            ((language_ == Language::perl || language_ == Language::php) && punct(i, "."));
        if (!concatenates) {
            break;
        }
        ++i;
        Value next = postfix(i);
        value.text = concat(value.text, next.text);
        // A concatenation yields text, never a list.
        value.list = false;
    }
    return value;
}

namespace {
// Words after which a bracket opens a list rather than indexing a value.
bool precedesAValue(std::string_view word) {
    static constexpr std::array<std::string_view, 16> kWords = {
        "in",    "not",   "and",  "or",   "if", "else",  "elif", "return",
        "yield", "while", "when", "then", "do", "await", "of",   "for"};
    return among(word, kWords);
}
}  // namespace

Value Reader::postfix(std::size_t& i) {
    Value value = primary(i);
    while (true) {
        note(value);
        // `.` is member access except in Perl and PHP; `->` and `::` are member access in every
        // language.
        const bool member =
            (punct(i, ".") && language_ != Language::perl && language_ != Language::php) ||
            punct(i, "->") || punct(i, "::");
        if (member && at(i + 1).kind == Token::Kind::name) {
            const std::string method = at(i + 1).text;
            const std::uint32_t line = at(i + 1).line;
            i += 2;
            std::vector<Value> arguments;
            if (punct(i, "(")) {
                arguments = argumentList(i, "(", ")", &value);
            } else if (language_ == Language::ruby && punct(i, "{") && holdsCaret(i)) {
                arguments = argumentList(i, "{", "}", &value);  // data.bytes.map { |b| b ^ 7 }
            }
            static constexpr std::array<std::string_view, 5> kElementwise = {
                "map", "collect", "flat_map", "flatMap", "mapNotNull"};
            // A map whose single argument is the XOR result stands for that result, so the
            // receiver is replaced rather than mapped.
            if (arguments.size() == 1 && isXored(arguments[0]) &&
                among(std::string_view(method), kElementwise)) {
                value = std::move(arguments[0]);  // the map was the XOR loop
                continue;
            }
            value = applyMethod(std::move(value), method, arguments, line);
            continue;
        }
        // Only a value that carries a callable is called here; a plain value followed by `(` ends
        // the postfix chain.
        if (punct(i, "(") && !value.callable.empty()) {
            // getattr(os, 'system')(cmd): the function the name gave.
            const std::uint32_t line = at(i).line;
            std::vector<Value> arguments = argumentList(i);
            value = call(value.callable, arguments, line);
            continue;
        }
        if (punct(i, "[") && language_ == Language::javascript) {
            // cp['exec' + 'Sync'](cmd): a member named by a text it builds, called. Only an
            // index of strings, names and `+` is read, so that nothing in it is read twice.
            std::size_t end = i;
            skipBalanced(end);
            // Requires at least one token inside the brackets and a `(` right after the `]`.
            bool plain = end > i + 2 && punct(end - 1, "]") && punct(end, "(");
            for (std::size_t k = i + 1; plain && k + 1 < end; ++k) {
                const Token::Kind kind = at(k).kind;
                plain = kind == Token::Kind::string || kind == Token::Kind::name ||
                        (kind == Token::Kind::punct && at(k).text == "+");
            }
            if (plain) {
                std::size_t j = i + 1;
                const Value index = expression(j);
                // The index must end exactly at the `]` and be known, non-empty text; otherwise
                // the bracket falls through to ordinary indexing below.
                if (j == end - 1 && !index.text.unknown && !index.text.text.empty()) {
                    const std::uint32_t line = at(end).line;
                    i = end;
                    std::vector<Value> arguments = argumentList(i);
                    value = applyMethod(std::move(value), index.text.text, arguments, line);
                    continue;
                }
            }
        }
        if (punct(i, "[") && i > 0 && at(i - 1).kind == Token::Kind::name &&
            precedesAValue(at(i - 1).text)) {
            break;  // `x in [1, 2]`, `return [a]`: a list, not an index
        }
        if (punct(i, "[")) {
            // text[::-1] reverses; any other index or slice is a part not followed.
            // ("::" is one token, or two when spaced.)
            const std::size_t step = punct(i + 1, "::")                       ? i + 2
                                     : punct(i + 1, ":") && punct(i + 2, ":") ? i + 3
                                                                              : 0;
            const bool reverse =
                step != 0 && punct(step, "-") && at(step + 1).text == "1" && punct(step + 2, "]");
            skipBalanced(i);
            if (reverse) {
                value.text = transformed(value.text, "reverse");
            } else if (value.list && !value.items.empty()) {
                Value first;
                first.text = value.items.front();
                value = first;
            } else {
                value.text.unknown = true;
            }
            continue;
        }
        break;
    }
    return value;
}

Value Reader::primary(std::size_t& i) {
    const Token& token = at(i);
    Value value;
    switch (token.kind) {
        case Token::Kind::string:
            ++i;
            // A regex literal's text is not followed.
            if (token.regex) {
                value.text.unknown = true;
                return value;
            }
            value.text = resolve(token.pieces);
            return value;
        // A backtick command is reported as a shell run; its output is unknowable, so the value is
        // unknown.
        case Token::Kind::command:
            ++i;
            value.text = resolve(token.pieces);
            report(Run::Kind::shell, "`...`", value.text, token.line);
            value.text = Text{};
            value.text.unknown = true;
            return value;
        case Token::Kind::number:
            ++i;
            value.text.text = token.text;
            return value;
        case Token::Kind::name:
            if (language_ == Language::swift && (token.text == "try" || token.text == "await")) {
                // try, try?, try! and await mark a call; the call is what counts. Taken
                // all at once: "try try try ..." nests nothing.
                while (at(i).kind == Token::Kind::name &&
                       (at(i).text == "try" || at(i).text == "await")) {
                    ++i;
                    if (punct(i, "?") || punct(i, "!")) {
                        ++i;
                    }
                }
                return postfix(i);
            }
            return named(i);
        case Token::Kind::punct:
            // Three `.` tokens in a row are read as a spread.
            if (language_ == Language::javascript && token.text == "." && punct(i + 1, ".") &&
                punct(i + 2, ".")) {
                // A spread, [...items]: the items. Through expression(), whose depth is
                // bounded: "......" nests no deeper than brackets do.
                i += 3;
                return expression(i);
            }
            if (language_ == Language::swift && token.text == "." &&
                at(i + 1).kind == Token::Kind::name) {
                // Swift's implicit member: .prebuildCommand(...), .utf8
                ++i;
                return named(i);
            }
            if (language_ == Language::ruby && token.text == ":" &&
                at(i + 1).kind == Token::Kind::name) {
                // A symbol, :system: the name as text, as send and method take it.
                value.text.text = at(i + 1).text;
                i += 2;
                return value;
            }
            // The first expression inside the parentheses is the value; later comma-separated ones
            // are read only for their calls, so `(a, b)` yields a.
            if (token.text == "(") {
                ++i;
                value = expression(i);
                while (!punct(i, ")") && at(i).kind != Token::Kind::end) {
                    if (punct(i, ",")) {
                        ++i;
                        continue;
                    }
                    const std::size_t before = i;
                    expression(i);
                    if (i == before) {
                        ++i;
                    }
                }
                if (punct(i, ")")) {
                    ++i;
                }
                return value;
            }
            // A list is kept as its items' texts; a single XOR result replaces the list.
            if (token.text == "[") {
                std::vector<Value> items = argumentList(i, "[", "]");
                if (items.size() == 1 && isXored(items[0])) {
                    return std::move(items[0]);  // [c ^ k for c in data]: the text it makes
                }
                value.list = true;
                for (Value& item : items) {
                    value.items.push_back(std::move(item.text));
                }
                return value;
            }
            // Any other punctuation is unknown and not consumed; the caller's loop steps past it.
            [[fallthrough]];
        case Token::Kind::end:
            value.text.unknown = true;
            return value;
    }
    return value;
}

Value Reader::named(std::size_t& i) {
    if (at(i).text == "Xcodeproj") {
        xcodeproj_ = true;  // the gem that reads and writes project files
    }
    std::string name = at(i).text;
    std::uint32_t line = at(i).line;
    ++i;
    // `new X` is read as a call to X.
    if (name == "new" && at(i).kind == Token::Kind::name) {
        name = at(i).text;  // new Function(...)
        ++i;
    }
    // Dotted and scoped names: os.system, child_process.execSync, IO.popen, Net::HTTP.get.
    while ((punct(i, ".") && language_ != Language::perl && language_ != Language::php) ||
           punct(i, "::") || (punct(i, "->") && language_ == Language::perl)) {
        if (at(i + 1).kind != Token::Kind::name || !knownModule(name)) {
            break;
        }
        name += "." + at(i + 1).text;
        i += 2;
    }
    std::vector<Value> arguments;
    if (punct(i, "(")) {
        arguments = argumentList(i);
    } else if ((language_ == Language::perl || language_ == Language::ruby ||
                language_ == Language::groovy) &&
               bareCall(name) &&
               (at(i).kind == Token::Kind::string || at(i).kind == Token::Kind::name ||
                at(i).kind == Token::Kind::command)) {
        arguments.push_back(expression(i));
        while (punct(i, ",")) {
            ++i;
            arguments.push_back(expression(i));
        }
    } else {
        // Without a call, the name, dotted or not, is a variable lookup; an unseen name is
        // unknown.
        const auto found = variables_.find(name);
        Value value;
        if (found != variables_.end()) {
            value = found->second;
        } else {
            value.text.unknown = true;
        }
        return value;
    }
    return call(name, arguments, line);
}

bool Reader::knownModule(const std::string& name) {
    static constexpr std::array<std::string_view, 33> kModules = {
        "os",      "subprocess", "base64",   "binascii",      "codecs",    "zlib",   "bz2",
        "urllib",  "request",    "requests", "child_process", "Buffer",    "IO",     "Kernel",
        "Open3",   "Base64",     "Net",      "HTTP",          "URI",       "Zlib",   "commands",
        "vm",      "socket",     "net",      "pty",           "TCPSocket", "Socket", "pickle",
        "marshal", "dill",       "_pickle",  "yaml",          "io"};
    const std::size_t dot = name.rfind('.');
    const std::string_view last =
        dot == std::string::npos ? std::string_view(name) : std::string_view(name).substr(dot + 1);
    // Matches the last segment, the whole name, or any name starting with "require". For example,
    // "Net" lets `Net::HTTP` become "Net.HTTP".
    return among(last, kModules) || among(std::string_view(name), kModules) ||
           name.starts_with("require");
}

bool Reader::bareCall(const std::string& name) const {
    return name == "system" || name == "exec" || name == "eval" || name == "spawn" ||
           name == "decode_base64" || name == "readpipe" || name == "commandLine" ||
           (name == "sh" && language_ == Language::ruby);
}

std::vector<Value> Reader::argumentList(std::size_t& i, std::string_view open,
                                        std::string_view close, const Value* receiver) {
    std::vector<Value> arguments;
    if (!punct(i, open)) {
        return arguments;
    }
    // The seen-value count is taken before reading, so xored() can look only at values this list
    // noted.
    const bool watch = holdsCaret(i);
    const std::size_t from = seen_.size();
    if (watch) {
        // watching_ counts the watched lists that are open. The receiver is noted too, so a
        // `data.map {...}` block sees data.
        ++watching_;
        if (receiver != nullptr) {
            note(*receiver);
        }
    }
    ++i;
    while (!punct(i, close) && at(i).kind != Token::Kind::end) {
        if (punct(i, ",")) {
            ++i;
            continue;
        }
        // Keyword arguments (shell=True, cwd=...) are read for what they run, not kept.
        const bool keyword =
            at(i).kind == Token::Kind::name && punct(i + 1, "=") && language_ == Language::python;
        if (keyword) {
            i += 2;
        }
        // Swift's labels name positional arguments: kept, with the label.
        std::string label;
        if (language_ == Language::swift && at(i).kind == Token::Kind::name && punct(i + 1, ":")) {
            label = at(i).text;
            i += 2;
        }
        const std::size_t before = i;
        Value argument = expression(i);
        argument.label = std::move(label);
        if (!keyword) {
            arguments.push_back(std::move(argument));
        }
        // An argument that consumes no tokens is stepped past, so an unreadable token cannot stall
        // the loop.
        if (i == before) {
            ++i;
        }
    }
    if (punct(i, close)) {
        ++i;
    }
    if (watch) {
        --watching_;
        // When the list's noted values yield an XOR result, that single value replaces all
        // arguments.
        if (auto result = xored(from)) {
            arguments.assign(1, std::move(*result));
        }
        // The seen values are cleared only when the outermost watched list closes, so nested lists
        // share them.
        if (watching_ == 0) {
            seen_.clear();
            seenBytes_ = 0;
        }
    }
    return arguments;
}

// Expects i on an opening `[`, `(` or `{` and leaves i just past its matching closer, counting
// only that bracket kind. An unbalanced run stops at the end token.
void Reader::skipBalanced(std::size_t& i) {
    const std::string open = at(i).text;
    const std::string close = open == "[" ? "]" : open == "(" ? ")" : "}";
    int depth = 0;
    while (at(i).kind != Token::Kind::end) {
        if (punct(i, open)) {
            ++depth;
        } else if (punct(i, close) && --depth == 0) {
            ++i;
            return;
        }
        ++i;
    }
}

// Inserts the separator between items only, and goes through concat() so size limits apply; no
// items give an empty Text.
Text Reader::joined(const std::vector<Text>& items, const std::string& separator) const {
    Text out;
    for (std::size_t n = 0; n < items.size(); ++n) {
        if (n > 0) {
            Text gap;
            gap.text = separator;
            out = concat(out, gap);
        }
        out = concat(out, items[n]);
    }
    return out;
}

Text Reader::concat(const Text& left, const Text& right) const {
    Text out = left;
    // Past valueBytes the right text is dropped and the result marked unknown. The unknown and
    // fetched flags are or-ed, and the left's layers win unless it has none.
    if (out.text.size() + right.text.size() <= limits_.valueBytes) {
        out.text += right.text;
    } else {
        out.unknown = true;
    }
    out.unknown = out.unknown || right.unknown;
    out.fetched = out.fetched || right.fetched;
    if (out.layers.empty()) {
        out.layers = right.layers;
    }
    return out;
}

Text Reader::transformed(const Text& input, const char* method) {
    Text out = input;
    // Nothing is transformed once spent_ has passed totalBytes, since spent_ accumulates across
    // every transform.
    if (input.unknown || input.text.empty() || spent_ > limits_.totalBytes) {
        out.unknown = true;
        return out;
    }
    std::optional<std::string> result;
    if (std::string_view(method) == "reverse") {
        result = std::string(input.text.rbegin(), input.text.rend());
    } else if (std::string_view(method) == "rot13") {
        std::string text = input.text;
        for (char& c : text) {
            if (std::isalpha(static_cast<unsigned char>(c)) != 0) {
                const char base = std::islower(static_cast<unsigned char>(c)) != 0 ? 'a' : 'A';
                // Rotates letters within their case and leaves other bytes alone: 'a' becomes 'n',
                // and 'N' becomes 'A' since (13 + 13) % 26 is 0.
                c = static_cast<char>(base + (c - base + 13) % 26);
            }
        }
        result = std::move(text);
    } else if (decode_) {
        // Every other method goes to the decode_ callback. With no callback, or no result from it,
        // the output is unknown.
        result = decode_(method, input.text);
    }
    if (!result) {
        out.unknown = true;
        return out;
    }
    // An oversized result is cut to valueBytes and marked unknown, so later steps know it is
    // partial.
    if (result->size() > limits_.valueBytes) {
        result->resize(limits_.valueBytes);
        out.unknown = true;
    }
    spent_ += result->size();
    out.text = std::move(*result);
    // Each successful transform records its method and the first 4096 bytes of its output as a
    // layer.
    out.layers.push_back({method, out.text.substr(0, 4096)});
    return out;
}

Text Reader::resolve(const std::vector<Piece>& pieces) const {
    Text out;
    for (const Piece& piece : pieces) {
        Text part;
        if (!piece.variable) {
            part.text = piece.text;
        } else if (const auto found = variables_.find(piece.text);
                   !piece.text.empty() && found != variables_.end()) {
            part = found->second.text;
        } else {
            part.text = piece.text.empty() ? "${...}" : "${" + piece.text + "}";
            part.unknown = true;
        }
        out = concat(out, part);
    }
    return out;
}

void Reader::report(Run::Kind kind, const std::string& name, Text code, std::uint32_t line) {
    // Once the run limit is reached, further runs are dropped and the output is marked cut.
    if (out_.runs.size() >= limits_.runs) {
        out_.cut = true;
        return;
    }
    // Code this program evaluates carries where that code came from.
    if (depth_ > 0) {
        // Merges the origin's flags and puts its layers ahead of the code's own, so the chain
        // reads outermost first.
        code.unknown = code.unknown || origin_.unknown;
        code.fetched = code.fetched || origin_.fetched;
        if (!origin_.layers.empty()) {
            std::vector<platform::DecodedLayer> layers = origin_.layers;
            layers.insert(layers.end(), code.layers.begin(), code.layers.end());
            code.layers = std::move(layers);
        }
    }
    // "/bin/sh -i <&3 >&3 2>&3": a shell whose streams are a descriptor the program holds; and
    // a bare interactive shell ("/bin/sh", "bash -i"), which reads whatever its streams are.
    if (kind == Run::Kind::shell && out_.stdioJoinLine == 0 &&
        (code.text.find("<&") != std::string::npos || code.text.find("0>&") != std::string::npos ||
         interactiveShell(code.text))) {
        out_.stdioJoinLine = depth_ > 0 ? originLine_ : line;
    }
    Run run;
    run.kind = kind;
    run.call = name;
    run.code = std::move(code);
    // Runs found in nested code carry the line of the code that evaluated them.
    run.line = depth_ > 0 ? originLine_ : line;
    run.depth = depth_;
    out_.runs.push_back(std::move(run));
}

}  // namespace quillon::analysis::script
