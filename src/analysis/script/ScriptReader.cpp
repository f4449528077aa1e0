#include "analysis/script/ScriptReader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <unordered_set>

#include "analysis/script/ScriptLexer.h"
#include "analysis/script/SecretPlaces.h"
#include "platform/NestingGuard.h"

namespace quillon::analysis::script {

std::optional<Language> languageOf(std::string_view interpreter) {
    const auto named = [&](std::string_view name) {
        if (!interpreter.starts_with(name)) {
            return false;
        }
        const std::string_view rest = interpreter.substr(name.size());
        return rest.find_first_not_of("0123456789.") == std::string_view::npos;
    };
    if (named("python")) {
        return Language::python;
    }
    if (named("perl")) {
        return Language::perl;
    }
    if (named("ruby") || named("jruby")) {
        return Language::ruby;
    }
    if (named("node") || named("nodejs") || named("deno") || named("bun")) {
        return Language::javascript;
    }
    if (named("php")) {
        return Language::php;
    }
    if (named("kotlin") || named("kotlinc")) {
        return Language::kotlin;
    }
    if (named("groovy")) {
        return Language::groovy;
    }
    if (named("swift")) {
        return Language::swift;
    }
    return std::nullopt;
}

namespace {

// A value as the reader knows it: a text, or a list of them.
struct Value {
    Text text;
    std::vector<Text> items;
    bool list = false;
    // An object whose decode() decodes: java.util.Base64.getDecoder() and the like.
    const char* decoder = nullptr;
    // The label a Swift argument was given: Data(base64Encoded: ...), write(toFile: ...).
    std::string label;
};

bool isShellName(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    return base == "sh" || base == "bash" || base == "zsh" || base == "dash" || base == "ksh" ||
           base == "fish" || base == "csh" || base == "tcsh";
}

template <std::size_t N>
bool among(std::string_view name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The calls that decode literal data, by their last name, in every language.
constexpr std::array<std::string_view, 13> kBase64Calls = {
    "b64decode",     "standard_b64decode", "urlsafe_b64decode", "decodebytes",      "decodestring",
    "decode_base64", "decode64",           "strict_decode64",   "urlsafe_decode64", "base64_decode",
    "atob",          "a2b_base64",         "b64_decode"};
constexpr std::array<std::string_view, 4> kHexCalls = {"unhexlify", "a2b_hex", "fromhex",
                                                       "hex2bin"};
constexpr std::array<std::string_view, 9> kInflateCalls = {
    "decompress",  "inflate",    "gzinflate", "gzuncompress",  "gzdecode",
    "inflateSync", "gunzipSync", "unzipSync", "inflateRawSync"};
// The other encodings' decoders, by their last name, and the decoder each stands for.
struct DecoderCall {
    std::string_view name;
    const char* method;
};
constexpr std::array<DecoderCall, 5> kOtherDecoders = {{
    {"b32decode", "base32"},
    {"b32hexdecode", "base32hex"},
    {"b85decode", "base85"},
    {"a85decode", "ascii85"},
    {"decode32", "base32"},
}};
// Every other name a call is followed for: network reads, what runs a command or evaluates
// code, and the conversions and list makers that keep their argument's text.
// Calls that write files, or name the paths they write.
constexpr std::array<std::string_view, 25> kWriteCalls = {"write",      "writeFileSync",
                                                          "writeFile",  "appendFileSync",
                                                          "appendFile", "copyFileSync",
                                                          "copyFile",   "file_put_contents",
                                                          "fopen",      "copy",
                                                          "copyfile",   "copy2",
                                                          "move",       "cp",
                                                          "mv",         "symlink",
                                                          "rename",     "Path",
                                                          "File",       "PosixPath",
                                                          "expanduser", "expand_path",
                                                          "expandvars", "join",
                                                          "resolve"};

// Swift's Foundation calls, the commands packages' plug-ins run, and JavaScript for Automation's
// doShellScript.
constexpr std::array<std::string_view, 16> kSwiftCalls = {
    "doShellScript", "unsafeFlags",     "URL",      "NSURL",        "Data",
    "NSData",        "String",          "NSString", "createFile",   "dataTask",
    "downloadTask",  "launchedProcess", "run",      "buildCommand", "prebuildCommand",
    "system"};

constexpr std::array<std::string_view, 77> kOtherCalls = {"str_rot13",
                                                          "decode",
                                                          "from",
                                                          "pack",
                                                          "reverse",
                                                          "strrev",
                                                          "urlopen",
                                                          "urlretrieve",
                                                          "fetch",
                                                          "curl_exec",
                                                          "getstore",
                                                          "get_response",
                                                          "getprint",
                                                          "request",
                                                          "get",
                                                          "post",
                                                          "open",
                                                          "file_get_contents",
                                                          "get_content",
                                                          "getcontent",
                                                          "system",
                                                          "popen",
                                                          "getoutput",
                                                          "getstatusoutput",
                                                          "check_output",
                                                          "check_call",
                                                          "call",
                                                          "run",
                                                          "Popen",
                                                          "spawnl",
                                                          "execl",
                                                          "exec",
                                                          "readpipe",
                                                          "spawn",
                                                          "capture2",
                                                          "capture2e",
                                                          "capture3",
                                                          "popen3",
                                                          "execSync",
                                                          "spawnSync",
                                                          "execFile",
                                                          "execFileSync",
                                                          "shell_exec",
                                                          "passthru",
                                                          "proc_open",
                                                          "pcntl_exec",
                                                          "eval",
                                                          "instance_eval",
                                                          "class_eval",
                                                          "module_eval",
                                                          "Function",
                                                          "runInThisContext",
                                                          "runInNewContext",
                                                          "runInContext",
                                                          "assert",
                                                          "create_function",
                                                          "getDecoder",
                                                          "getMimeDecoder",
                                                          "getUrlDecoder",
                                                          "listOf",
                                                          "arrayOf",
                                                          "mutableListOf",
                                                          "asList",
                                                          "of",
                                                          "ProcessBuilder",
                                                          "commandLine",
                                                          "execute",
                                                          "evaluate",
                                                          "str",
                                                          "bytes",
                                                          "String",
                                                          "bytearray",
                                                          "chomp",
                                                          "trim",
                                                          "strval",
                                                          "join",
                                                          "sh"};

class Reader {
  public:
    Reader(Language language, const Decoder& decode, const Limits& limits, Reading& out,
           std::size_t& spent, bool inlineCode)
        : language_(language),
          decode_(decode),
          limits_(limits),
          out_(out),
          spent_(spent),
          inlineCode_(inlineCode) {}

    void run(std::string_view code, int depth, const Text& origin, std::uint32_t originLine) {
        depth_ = depth;
        origin_ = origin;
        originLine_ = originLine;
        // A program file starts as PHP's printed text; code handed on to run starts as code.
        Lexed lexed = lex(code, dialectOf(language_),
                          depth == 0 && !inlineCode_ ? CodeForm::file : CodeForm::inline_);
        tokens_ = std::move(lexed.tokens);
        out_.cut = out_.cut || lexed.incomplete;
        Token end;
        end.kind = Token::Kind::end;
        tokens_.push_back(end);
        if (language_ == Language::ruby || language_ == Language::javascript) {
            podScripts();
        }
        std::size_t i = 0;
        while (i + 1 < tokens_.size()) {
            const std::size_t before = i;
            statement(i);
            if (i == before) {
                ++i;
            }
        }
    }

  private:
    bool jvm() const { return language_ == Language::kotlin || language_ == Language::groovy; }
    const Token& at(std::size_t i) const { return tokens_[std::min(i, tokens_.size() - 1)]; }

    // CocoaPods' script phases and prepare command, in a Podfile, a podspec or its JSON form:
    // `:script => '…'`, `script: '…'`, `prepare_command = <<-CMD`, `"script": "…"`. The build
    // runs the first with a shell, pod install the second.
    void podScripts() {
        for (std::size_t i = 0; i + 2 < tokens_.size(); ++i) {
            const Token& key = at(i);
            const bool named = key.kind == Token::Kind::name;
            const bool quoted = key.kind == Token::Kind::string && key.pieces.size() == 1 &&
                                !key.pieces[0].variable;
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
            const bool hashKey = (named && i > 0 && punct(i - 1, ":") && punct(i + 1, "=>")) ||
                                 (entryStart && punct(i + 1, ":"));
            const bool assigned = named && text == "prepare_command" && punct(i + 1, "=");
            if ((!hashKey && !assigned) || at(i + 2).kind != Token::Kind::string ||
                at(i + 2).regex) {
                continue;
            }
            report(Run::Kind::shell, text == "script" ? "script_phase" : "prepare_command",
                   resolve(at(i + 2).pieces), at(i + 2).line);
        }
    }
    bool punct(std::size_t i, std::string_view text) const {
        return at(i).kind == Token::Kind::punct && at(i).text == text;
    }

    void statement(std::size_t& i) {
        std::size_t start = i;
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
            punct(start + 1, ":") && at(start + 2).kind == Token::Kind::name &&
            punct(start + 3, "=")) {
            const std::string name = at(start).text;
            i = start + 4;
            variables_[name] = expression(i);
            return;
        }
        if (at(start).kind == Token::Kind::name && punct(start + 1, "=")) {
            const std::string name = at(start).text;
            i = start + 2;
            variables_[name] = expression(i);
            return;
        }
        if (at(start).kind == Token::Kind::name &&
            (punct(start + 1, "+=") || punct(start + 1, ".="))) {
            const std::string name = at(start).text;
            i = start + 2;
            Value added = expression(i);
            Value& target = variables_[name];
            target.text = concat(target.text, added.text);
            return;
        }
        i = start;  // past a declaring or returning keyword
        expression(i);
    }

    Value expression(std::size_t& i) {
        // Nesting past any real program's (a hostile "((((...") is read as unknown.
        const platform::NestingGuard depth(nesting_);
        if (nesting_ > 200) {
            Value unknown;
            unknown.text.unknown = true;
            ++i;
            return unknown;
        }
        Value value = postfix(i);
        while (true) {
            const bool concatenates =
                punct(i, "+") ||
                ((language_ == Language::perl || language_ == Language::php) && punct(i, "."));
            if (!concatenates) {
                break;
            }
            ++i;
            Value next = postfix(i);
            value.text = concat(value.text, next.text);
            value.list = false;
        }
        return value;
    }

    Value postfix(std::size_t& i) {
        Value value = primary(i);
        while (true) {
            const bool member =
                (punct(i, ".") && language_ != Language::perl && language_ != Language::php) ||
                punct(i, "->") || punct(i, "::");
            if (member && at(i + 1).kind == Token::Kind::name) {
                const std::string method = at(i + 1).text;
                const std::uint32_t line = at(i + 1).line;
                i += 2;
                std::vector<Value> arguments;
                if (punct(i, "(")) {
                    arguments = argumentList(i);
                }
                value = applyMethod(std::move(value), method, arguments, line);
                continue;
            }
            if (punct(i, "[")) {
                // text[::-1] reverses; any other index or slice is a part not followed.
                // ("::" is one token, or two when spaced.)
                const std::size_t step = punct(i + 1, "::")                       ? i + 2
                                         : punct(i + 1, ":") && punct(i + 2, ":") ? i + 3
                                                                                  : 0;
                const bool reverse = step != 0 && punct(step, "-") && at(step + 1).text == "1" &&
                                     punct(step + 2, "]");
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

    Value primary(std::size_t& i) {
        const Token& token = at(i);
        Value value;
        switch (token.kind) {
            case Token::Kind::string:
                ++i;
                if (token.regex) {
                    value.text.unknown = true;
                    return value;
                }
                value.text = resolve(token.pieces);
                return value;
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
                if (language_ == Language::swift &&
                    (token.text == "try" || token.text == "await")) {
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
                if (language_ == Language::swift && token.text == "." &&
                    at(i + 1).kind == Token::Kind::name) {
                    // Swift's implicit member: .prebuildCommand(...), .utf8
                    ++i;
                    return named(i);
                }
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
                if (token.text == "[") {
                    value.list = true;
                    for (Value& item : argumentList(i, "[", "]")) {
                        value.items.push_back(std::move(item.text));
                    }
                    return value;
                }
                [[fallthrough]];
            case Token::Kind::end:
                value.text.unknown = true;
                return value;
        }
        return value;
    }

    // A name: a variable, or a call with its arguments (in parentheses, or for perl and ruby a
    // single argument after the name).
    Value named(std::size_t& i) {
        if (at(i).text == "Xcodeproj") {
            xcodeproj_ = true;  // the gem that reads and writes project files
        }
        std::string name = at(i).text;
        std::uint32_t line = at(i).line;
        ++i;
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

    static bool knownModule(const std::string& name) {
        static constexpr std::array<std::string_view, 22> kModules = {
            "os",  "subprocess", "base64",   "binascii", "codecs",        "zlib",
            "bz2", "urllib",     "request",  "requests", "child_process", "Buffer",
            "IO",  "Kernel",     "Open3",    "Base64",   "Net",           "HTTP",
            "URI", "Zlib",       "commands", "vm"};
        const std::size_t dot = name.rfind('.');
        const std::string_view last = dot == std::string::npos
                                          ? std::string_view(name)
                                          : std::string_view(name).substr(dot + 1);
        return among(last, kModules) || among(std::string_view(name), kModules) ||
               name.starts_with("require");
    }

    bool bareCall(const std::string& name) const {
        return name == "system" || name == "exec" || name == "eval" || name == "spawn" ||
               name == "decode_base64" || name == "readpipe" || name == "commandLine" ||
               (name == "sh" && language_ == Language::ruby);
    }

    std::vector<Value> argumentList(std::size_t& i, std::string_view open = "(",
                                    std::string_view close = ")") {
        std::vector<Value> arguments;
        if (!punct(i, open)) {
            return arguments;
        }
        ++i;
        while (!punct(i, close) && at(i).kind != Token::Kind::end) {
            if (punct(i, ",")) {
                ++i;
                continue;
            }
            // Keyword arguments (shell=True, cwd=...) are read for what they run, not kept.
            const bool keyword = at(i).kind == Token::Kind::name && punct(i + 1, "=") &&
                                 language_ == Language::python;
            if (keyword) {
                i += 2;
            }
            // Swift's labels name positional arguments: kept, with the label.
            std::string label;
            if (language_ == Language::swift && at(i).kind == Token::Kind::name &&
                punct(i + 1, ":")) {
                label = at(i).text;
                i += 2;
            }
            const std::size_t before = i;
            Value argument = expression(i);
            argument.label = std::move(label);
            if (!keyword) {
                arguments.push_back(std::move(argument));
            }
            if (i == before) {
                ++i;
            }
        }
        if (punct(i, close)) {
            ++i;
        }
        return arguments;
    }

    void skipBalanced(std::size_t& i) {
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

    Value call(const std::string& name, std::vector<Value>& arguments, std::uint32_t line) {
        const std::size_t dot = name.rfind('.');
        const std::string_view last = dot == std::string::npos
                                          ? std::string_view(name)
                                          : std::string_view(name).substr(dot + 1);
        Value out;
        if (!out_.readsSecrets) {
            out_.readsSecrets = std::any_of(
                arguments.begin(), arguments.end(),
                [](const Value& argument) { return namesSecretPlace(argument.text.text); });
        }
        if (!out_.searchesProjects) {
            out_.searchesProjects =
                std::any_of(arguments.begin(), arguments.end(), [](const Value& argument) {
                    const std::string& text = argument.text.text;
                    const bool projects = text.find(".xcodeproj") != std::string::npos ||
                                          text.find("project.pbxproj") != std::string::npos ||
                                          text.find(".xcworkspace") != std::string::npos;
                    const bool beyond = text.starts_with("~") || text.starts_with("/Users") ||
                                        text.starts_with("${HOME}") ||
                                        (argument.text.unknown && text.starts_with("/"));
                    return projects && beyond && text.find('*') != std::string::npos;
                });
        }
        if (name.find("Xcodeproj") != std::string::npos || last == "new_shell_script_build_phase") {
            out_.editsProjects = true;
        }
        if (!interesting(last)) {
            out.text.unknown = true;  // most calls: nothing this reader follows
            return out;
        }
        const Text first = arguments.empty() ? Text{} : arguments.front().text;
        // Decoders of literal data.
        if (among(last, kBase64Calls)) {
            out.text = transformed(first, "base64");
            return out;
        }
        if (last == "getDecoder" || last == "getMimeDecoder" || last == "getUrlDecoder") {
            out.decoder = "base64";
            out.text.unknown = true;
            return out;
        }
        if (last == "listOf" || last == "arrayOf" || last == "mutableListOf" || last == "asList" ||
            last == "of") {
            out.list = true;
            for (Value& argument : arguments) {
                out.items.push_back(std::move(argument.text));
            }
            return out;
        }
        if (among(last, kHexCalls)) {
            out.text = transformed(first, "hex");
            return out;
        }
        if (among(last, kInflateCalls)) {
            out.text = transformed(first, "gzip");
            return out;
        }
        if (const auto decoder =
                std::find_if(kOtherDecoders.begin(), kOtherDecoders.end(),
                             [&](const DecoderCall& call) { return call.name == last; });
            decoder != kOtherDecoders.end()) {
            out.text = transformed(first, decoder->method);
            return out;
        }
        if (last == "fromCharCode" || last == "fromCodePoint") {
            // String.fromCharCode(99, 117, 114, 108): the characters of literal codes.
            std::string text;
            for (const Value& argument : arguments) {
                const std::string& code = argument.text.text;
                if (argument.text.unknown || code.empty() || code.size() > 3 ||
                    !std::all_of(code.begin(), code.end(), [](char c) {
                        return std::isdigit(static_cast<unsigned char>(c));
                    })) {
                    out.text.unknown = true;
                    return out;
                }
                text.push_back(static_cast<char>(std::stoi(code) & 0xFF));
            }
            if (!text.empty()) {
                out.text.layers.push_back({"charcode", text.substr(0, 4096)});
            }
            out.text.text = std::move(text);
            return out;
        }
        if (last == "str_rot13" ||
            (last == "decode" && arguments.size() > 1 &&
             (arguments[1].text.text == "rot13" || arguments[1].text.text == "rot_13"))) {
            out.text = transformed(first, "rot13");
            return out;
        }
        if (last == "from" && name.starts_with("Buffer") && arguments.size() > 1) {
            const std::string& encoding = arguments[1].text.text;
            out.text = encoding == "base64" || encoding == "base64url"
                           ? transformed(first, "base64")
                       : encoding == "hex" ? transformed(first, "hex")
                                           : first;
            return out;
        }
        if (last == "pack" && !arguments.empty() && arguments.size() > 1) {
            const std::string& format = arguments[0].text.text;
            if (format.starts_with("H")) {
                out.text = transformed(arguments[1].text, "hex");
                return out;
            }
            if (format.starts_with("m")) {
                out.text = transformed(arguments[1].text, "base64");
                return out;
            }
        }
        if (last == "reverse" || last == "strrev") {
            out.text = transformed(first, "reverse");
            return out;
        }
        if (language_ == Language::swift) {
            if (auto swift = swiftCall(last, arguments, line)) {
                return *swift;
            }
        }
        if (auto written = writeCall(name, last, arguments, line)) {
            return *written;
        }
        // Network reads.
        if (fetchCall(name, last, first)) {
            out_.fetches = true;
            out.text.unknown = true;
            out.text.fetched = true;
            return out;
        }
        // Calls that hand a command line to a shell, or a program and its arguments.
        if (shellCall(name, last)) {
            // A Swift process or plug-in command runs a tool of its own unless a shell is
            // handed code (-c): only then is there a command line to follow.
            const bool handsCode =
                language_ != Language::swift || last == "system" ||
                std::any_of(arguments.begin(), arguments.end(), [](const Value& argument) {
                    return std::any_of(argument.items.begin(), argument.items.end(),
                                       [](const Text& item) { return item.text == "-c"; });
                });
            if (handsCode) {
                report(Run::Kind::shell, name, commandOf(arguments), line);
            }
            out.text.unknown = true;
            return out;
        }
        if (sameCodeCall(name, last)) {
            const Text code =
                arguments.empty() ? Text{} : arguments.back().text;  // new Function(a, b, body)
            report(Run::Kind::sameCode, name, code, line);
            if (!code.unknown && !code.text.empty() && depth_ < limits_.depth) {
                Reader inner(language_, decode_, limits_, out_, spent_, true);
                inner.run(code.text, depth_ + 1, code, depth_ > 0 ? originLine_ : line);
            }
            out.text.unknown = true;
            return out;
        }
        // Conversions that keep their argument's text.
        static constexpr std::array<std::string_view, 9> kKeeps = {
            "str", "bytes", "String", "bytearray", "chomp", "trim", "strval", "decode", "join"};
        if (among(last, kKeeps) && !arguments.empty()) {
            if (last == "join" && arguments.size() > 1 && arguments[1].list) {
                out.text = joined(arguments[1].items, arguments[0].text.text);
                return out;
            }
            out.text = first;
            return out;
        }
        out.text.unknown = true;
        return out;
    }

    // Every name `call` does something with, across the languages: one look-up rejects the rest.
    static bool interesting(std::string_view last) {
        static const std::unordered_set<std::string_view> kNames = [] {
            std::unordered_set<std::string_view> names(kOtherCalls.begin(), kOtherCalls.end());
            names.insert(kBase64Calls.begin(), kBase64Calls.end());
            names.insert(kHexCalls.begin(), kHexCalls.end());
            names.insert(kInflateCalls.begin(), kInflateCalls.end());
            for (const DecoderCall& decoder : kOtherDecoders) {
                names.insert(decoder.name);
            }
            names.insert("fromCharCode");
            names.insert("fromCodePoint");
            names.insert(kWriteCalls.begin(), kWriteCalls.end());
            names.insert(kSwiftCalls.begin(), kSwiftCalls.end());
            return names;
        }();
        return kNames.contains(last);
    }

    Value applyMethod(Value value, const std::string& method, std::vector<Value>& arguments,
                      std::uint32_t line) {
        const auto argument = [&](std::size_t n) {
            return n < arguments.size() ? arguments[n].text.text : std::string();
        };
        Value out;
        if (method == "decode" && argument(0).starts_with("rot")) {
            out.text = transformed(value.text, "rot13");
            return out;
        }
        if (method == "getDecoder" || method == "getMimeDecoder" || method == "getUrlDecoder") {
            out.decoder = "base64";  // java.util.Base64.getDecoder(), reached through its package
            out.text.unknown = true;
            return out;
        }
        if (method == "decode" && value.decoder != nullptr && !arguments.empty()) {
            out.text = transformed(arguments[0].text, value.decoder);
            return out;
        }
        if (method == "decodeBase64" || method == "decodeHex") {
            out.text = transformed(value.text, method == "decodeHex" ? "hex" : "base64");
            return out;
        }
        if (method == "unpack" || method == "unpack1") {
            out.text = argument(0).starts_with("m")   ? transformed(value.text, "base64")
                       : argument(0).starts_with("H") ? value.text
                                                      : Text{};
            out.text.unknown = out.text.unknown || !argument(0).starts_with("m");
            return out;
        }
        if (method == "pack" && value.list && !value.items.empty()) {
            out.text = argument(0).starts_with("H")   ? transformed(value.items.front(), "hex")
                       : argument(0).starts_with("m") ? transformed(value.items.front(), "base64")
                                                      : Text{};
            out.text.unknown = out.text.unknown || out.text.layers.empty();
            return out;
        }
        if (method == "reverse") {
            out.text = transformed(value.text, "reverse");
            return out;
        }
        if ((method == "replace" || method == "replaceAll" || method == "gsub" ||
             method == "delete") &&
            !arguments.empty() && !arguments[0].text.unknown && !arguments[0].text.text.empty()) {
            // Junk removed from literal data: the same text, with it taken out.
            const std::string from = argument(0);
            const std::string to = method == "delete" ? std::string() : argument(1);
            out = value;
            std::string& text = out.text.text;
            for (std::size_t at = text.find(from); at != std::string::npos;
                 at = text.find(from, at + to.size())) {
                text.replace(at, from.size(), to);
            }
            return out;
        }
        if (language_ == Language::swift && method == "write" && !arguments.empty() &&
            (arguments[0].label == "toFile" || arguments[0].label == "to")) {
            // "text".write(toFile: path, ...), data.write(to: url)
            record("write", arguments[0].text, value.text, false, line);
            out.text.unknown = true;
            return out;
        }
        if (method == "save" && xcodeproj_) {
            out_.editsProjects = true;
        }
        if ((method == "writeText" || method == "appendText" || method == "write_text" ||
             method == "write_bytes" || method == "writeBytes") &&
            !value.text.text.empty()) {
            // File(path).writeText(text), Path(path).write_text(text)
            Text content = arguments.empty() ? Text{} : arguments[0].text;
            record(method, value.text, std::move(content), method == "appendText", line);
            out.text.unknown = true;
            return out;
        }
        if (method == "join" && value.list) {
            out.text = joined(value.items, argument(0));
            return out;
        }
        if (method == "join" && !arguments.empty() && arguments[0].list) {
            out.text = joined(arguments[0].items, value.text.text);  // python's "".join(parts)
            return out;
        }
        if (method == "toString" && !arguments.empty()) {
            // buffer.toString('utf8') keeps the text; toString('base64') encodes.
            if (argument(0) != "utf8" && argument(0) != "utf-8" && argument(0) != "binary" &&
                argument(0) != "latin1" && argument(0) != "ascii") {
                out.text.unknown = true;
                return out;
            }
        }
        static constexpr std::array<std::string_view, 14> kKeeps = {
            "decode", "encode", "toString", "to_s", "strip", "chomp",     "trim",
            "read",   "text",   "content",  "body", "split", "readlines", "chars"};
        if (among(std::string_view(method), kKeeps)) {
            return value;
        }
        if (fetchCall(method, method, value.text)) {
            out_.fetches = true;
            out.text.unknown = true;
            out.text.fetched = true;
            return out;
        }
        if (shellCall(method, method) || sameCodeCall(method, method)) {
            std::vector<Value> all = arguments;
            if (all.empty()) {
                all.push_back(value);
            }
            return call(method, all, line);
        }
        if (!arguments.empty()) {
            // bytes.fromhex(...), zlib.decompress(...) reached through a value: the call decides.
            return call(method, arguments, line);
        }
        out.text.unknown = true;
        return out;
    }

    // Swift's initialisers and Foundation calls: URL(string:), Data(base64Encoded:),
    // Data(contentsOf: url) and String(contentsOf:) of a web address, createFile(atPath:).
    std::optional<Value> swiftCall(std::string_view last, const std::vector<Value>& arguments,
                                   std::uint32_t line) {
        if (arguments.empty()) {
            return std::nullopt;
        }
        const Value& first = arguments.front();
        Value out;
        if (last == "URL" || last == "NSURL") {
            out.text = first.text;
            return out;
        }
        if ((last == "Data" || last == "NSData") && first.label == "base64Encoded") {
            out.text = transformed(first.text, "base64");
            return out;
        }
        if ((last == "Data" || last == "NSData" || last == "String" || last == "NSString") &&
            first.label == "contentsOf") {
            const std::string& address = first.text.text;
            if (address.starts_with("http://") || address.starts_with("https://") ||
                address.starts_with("ftp://")) {
                out_.fetches = true;
                out.text.unknown = true;
                out.text.fetched = true;
                return out;
            }
            out.text.unknown = true;
            return out;
        }
        if (last == "createFile" && arguments.size() >= 2) {
            record("FileManager.createFile", first.text, arguments[1].text, false, line);
            out.text.unknown = true;
            return out;
        }
        if (last == "unsafeFlags" && first.list) {
            // .unsafeFlags(["-Xfrontend", "-load-plugin-executable", "-Xfrontend", "PATH#M"]):
            // the compiler runs that executable on every compile of the target.
            for (std::size_t n = 0; n < first.items.size(); ++n) {
                if (first.items[n].text != "-load-plugin-executable") {
                    continue;
                }
                std::size_t path = n + 1;
                if (path < first.items.size() && first.items[path].text == "-Xfrontend") {
                    ++path;
                }
                if (path < first.items.size()) {
                    Text program = first.items[path];
                    program.text = "\"" + program.text.substr(0, program.text.find('#')) + "\"";
                    report(Run::Kind::shell, "unsafeFlags", std::move(program), line);
                }
            }
            out.text.unknown = true;
            return out;
        }
        if (last == "dataTask" || last == "downloadTask") {
            out_.fetches = true;
            out.text.unknown = true;
            out.text.fetched = true;
            return out;
        }
        return std::nullopt;
    }

    // Writes to files, and the calls that make the paths they write: the path keeps its known
    // parts ("~/Library/LaunchAgents/x.plist" through expanduser, os.path.join, Path and File).
    std::optional<Value> writeCall(const std::string& name, std::string_view last,
                                   const std::vector<Value>& arguments, std::uint32_t line) {
        const auto text = [&](std::size_t n) {
            if (n < arguments.size()) {
                return arguments[n].text;
            }
            Text unknown;
            unknown.unknown = true;
            return unknown;
        };
        Value out;
        out.text.unknown = true;
        if (last == "Path" || last == "File" || last == "PosixPath" || last == "expanduser" ||
            last == "expand_path" || last == "expandvars" || last == "resolve") {
            if (arguments.empty()) {
                return std::nullopt;
            }
            // Path(a, b) and File(dir, name) join their parts.
            std::vector<Text> parts;
            for (const Value& argument : arguments) {
                parts.push_back(argument.text);
            }
            out.text = joined(parts, "/");
            return out;
        }
        // Ruby's File.join reaches here as a method of File: "join".
        if (last == "join" &&
            (name == "os.path.join" || name == "path.join" || name == "File.join" ||
             name == "posixpath.join" ||
             (language_ == Language::ruby && name == "join" && arguments.size() >= 2))) {
            std::vector<Text> parts;
            for (const Value& argument : arguments) {
                parts.push_back(argument.text);
            }
            out.text = joined(parts, "/");
            return out;
        }
        const auto mode = [&](std::size_t n) {
            return n < arguments.size() ? arguments[n].text.text : std::string();
        };
        if (last == "open" || last == "fopen") {
            if (language_ == Language::perl) {
                // open(FH, '>', path), open(my $fh, '>>', path), open(FH, ">>path")
                for (std::size_t n = 1; n < arguments.size() && n < 4; ++n) {
                    const std::string how = mode(n);
                    if (how == ">" || how == ">>" || how == "+>" || how == "+>>") {
                        record(name, text(n + 1), Text{}, how.ends_with(">>"), line);
                        return out;
                    }
                    if (how.starts_with(">") || how.starts_with("+>")) {
                        Text path = arguments[n].text;
                        const std::size_t skip = how.find_first_not_of("+> ");
                        path.text = skip == std::string::npos ? std::string() : how.substr(skip);
                        record(name, path, Text{}, how.find(">>") != std::string::npos, line);
                        return out;
                    }
                }
                return std::nullopt;
            }
            const std::string how = mode(1);
            if (how.find_first_of("wa") != std::string::npos && how.size() <= 4) {
                record(name, text(0), Text{}, how.find('a') != std::string::npos, line);
                return out;
            }
            return std::nullopt;
        }
        if (last == "writeFileSync" || last == "writeFile" || last == "file_put_contents" ||
            (last == "write" && arguments.size() >= 2 &&
             (name == "File.write" || name == "IO.write" ||
              (language_ == Language::ruby && name == "write")))) {
            record(name, text(0), text(1), false, line);
            return out;
        }
        if (last == "appendFileSync" || last == "appendFile") {
            record(name, text(0), text(1), true, line);
            return out;
        }
        if ((last == "copy" || last == "copyfile" || last == "copy2" || last == "move" ||
             last == "cp" || last == "mv" || last == "copyFileSync" || last == "copyFile" ||
             last == "symlink" || last == "rename") &&
            arguments.size() >= 2) {
            Text unknown;
            unknown.unknown = true;
            record(name, text(1), unknown, false, line);
            return out;
        }
        return std::nullopt;
    }

    void record(const std::string& name, Text path, Text content, bool append, std::uint32_t line) {
        if (out_.writes.size() >= limits_.runs) {
            out_.cut = true;
            return;
        }
        if (content.text.empty() && !content.unknown && content.layers.empty()) {
            content.unknown = true;  // written later, through the handle
        }
        if (path.text.find("pbxproj") != std::string::npos) {
            out_.editsProjects = true;
        }
        out_.writes.push_back(
            {name, std::move(path), std::move(content), append, depth_ > 0 ? originLine_ : line});
    }

    bool fetchCall(const std::string& name, std::string_view last, const Text& first) const {
        static constexpr std::array<std::string_view, 8> kFetchers = {
            "urlopen",  "urlretrieve",  "fetch",    "curl_exec",
            "getstore", "get_response", "getprint", "request"};
        if (among(last, kFetchers)) {
            return true;
        }
        const bool url = first.text.starts_with("http://") || first.text.starts_with("https://") ||
                         first.text.starts_with("ftp://");
        if ((last == "get" || last == "post" || last == "open" || last == "file_get_contents" ||
             last == "get_content" || last == "getcontent") &&
            (url || name.starts_with("requests") || name.starts_with("http") ||
             name.starts_with("https") || name.starts_with("Net") || name.starts_with("URI") ||
             name.starts_with("LWP") || name.starts_with("HTTP"))) {
            return true;
        }
        return false;
    }

    bool shellCall(const std::string& name, std::string_view last) const {
        switch (language_) {
            case Language::python: {
                static constexpr std::array<std::string_view, 11> kCalls = {
                    "system", "popen", "getoutput", "getstatusoutput", "check_output", "check_call",
                    "call",   "run",   "Popen",     "spawnl",          "execl"};
                return among(last, kCalls) &&
                       (name.starts_with("os.") || name.starts_with("subprocess.") ||
                        name.starts_with("commands.") || name == "system" || name == "popen" ||
                        name == "check_output" || name == "Popen");
            }
            case Language::perl:
                return last == "system" || last == "exec" || last == "readpipe";
            case Language::ruby: {
                static constexpr std::array<std::string_view, 8> kCalls = {
                    "system",   "exec",      "spawn",    "popen",
                    "capture2", "capture2e", "capture3", "popen3"};
                // Rake's sh and fastlane's sh action (Actions.sh) hand their text to a shell.
                return among(last, kCalls) ||
                       (last == "sh" && (name == "sh" || name.ends_with("Actions.sh")));
            }
            case Language::javascript: {
                // child_process's, and JavaScript for Automation's doShellScript.
                static constexpr std::array<std::string_view, 7> kCalls = {
                    "exec",     "execSync",     "spawn",        "spawnSync",
                    "execFile", "execFileSync", "doShellScript"};
                return among(last, kCalls);
            }
            case Language::php: {
                static constexpr std::array<std::string_view, 7> kCalls = {
                    "system", "exec", "shell_exec", "passthru", "popen", "proc_open", "pcntl_exec"};
                return among(last, kCalls);
            }
            case Language::kotlin:
            case Language::groovy:
                // ProcessBuilder(...), Runtime.getRuntime().exec(...), Gradle's
                // exec { commandLine(...) }, Groovy's "...".execute().
                return last == "ProcessBuilder" || last == "exec" || last == "commandLine" ||
                       last == "execute";
            case Language::swift:
                // Process.launchedProcess(launchPath:arguments:), Process.run(_:arguments:), a
                // package plug-in's .buildCommand and .prebuildCommand, system().
                return last == "launchedProcess" || last == "buildCommand" ||
                       last == "prebuildCommand" || last == "system" ||
                       (last == "run" && name.find("Process") != std::string::npos);
        }
        return false;
    }

    bool sameCodeCall(const std::string& name, std::string_view last) const {
        switch (language_) {
            case Language::python:
                return (last == "exec" || last == "eval") && name.find('.') == std::string::npos;
            case Language::perl:
                return last == "eval";
            case Language::ruby:
                return last == "eval" || last == "instance_eval" || last == "class_eval" ||
                       last == "module_eval";
            case Language::javascript:
                return (last == "eval" && name.find('.') == std::string::npos) ||
                       last == "Function" || last == "runInThisContext" ||
                       last == "runInNewContext" || last == "runInContext";
            case Language::php:
                return last == "eval" || last == "assert" || last == "create_function";
            case Language::kotlin:
            case Language::groovy:
                return last == "evaluate";
            case Language::swift:
                return false;
        }
        return false;
    }

    // What a call that runs a command is given, as one command line: a string as it stands; a
    // list whose head is a shell with -c, the code after it; any other list, its words joined.
    Text commandOf(const std::vector<Value>& arguments) const {
        if (arguments.empty()) {
            Text unknown;
            unknown.unknown = true;
            return unknown;
        }
        // Every argument a word, a list's items too: ["sh", "-c", code], spawn("sh", ["-c",
        // code]), ProcessBuilder("sh", "-c", code).
        std::vector<Text> words;
        for (const Value& argument : arguments) {
            if (argument.list) {
                words.insert(words.end(), argument.items.begin(), argument.items.end());
            } else {
                words.push_back(argument.text);
            }
        }
        if (words.size() >= 3 && isShellName(words[0].text) && words[1].text == "-c") {
            return words[2];
        }
        // Swift names the executable apart from its arguments: ["-c", code], or a plug-in's
        // displayName and executable before them.
        if (language_ == Language::swift) {
            for (std::size_t n = 0; n + 1 < words.size(); ++n) {
                if (words[n].text == "-c") {
                    return words[n + 1];
                }
            }
        }
        return joined(words, " ");
    }

    Text joined(const std::vector<Text>& items, const std::string& separator) const {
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

    Text concat(const Text& left, const Text& right) const {
        Text out = left;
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

    Text transformed(const Text& input, const char* method) {
        Text out = input;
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
                    c = static_cast<char>(base + (c - base + 13) % 26);
                }
            }
            result = std::move(text);
        } else if (decode_) {
            result = decode_(method, input.text);
        }
        if (!result) {
            out.unknown = true;
            return out;
        }
        if (result->size() > limits_.valueBytes) {
            result->resize(limits_.valueBytes);
            out.unknown = true;
        }
        spent_ += result->size();
        out.text = std::move(*result);
        out.layers.push_back({method, out.text.substr(0, 4096)});
        return out;
    }

    Text resolve(const std::vector<Piece>& pieces) const {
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

    void report(Run::Kind kind, const std::string& name, Text code, std::uint32_t line) {
        if (out_.runs.size() >= limits_.runs) {
            out_.cut = true;
            return;
        }
        // Code this program evaluates carries where that code came from.
        if (depth_ > 0) {
            code.unknown = code.unknown || origin_.unknown;
            code.fetched = code.fetched || origin_.fetched;
            if (!origin_.layers.empty()) {
                std::vector<platform::DecodedLayer> layers = origin_.layers;
                layers.insert(layers.end(), code.layers.begin(), code.layers.end());
                code.layers = std::move(layers);
            }
        }
        Run run;
        run.kind = kind;
        run.call = name;
        run.code = std::move(code);
        run.line = depth_ > 0 ? originLine_ : line;
        run.depth = depth_;
        out_.runs.push_back(std::move(run));
    }

    Language language_;
    const Decoder& decode_;
    const Limits& limits_;
    Reading& out_;
    std::size_t& spent_;
    std::vector<Token> tokens_;
    std::map<std::string, Value> variables_;
    int depth_ = 0;
    bool xcodeproj_ = false;
    Text origin_;
    std::uint32_t originLine_ = 1;
    int nesting_ = 0;
    bool inlineCode_ = false;
};

}  // namespace

Reading read(std::string_view code, Language language, const Decoder& decode, const Limits& limits,
             CodeForm form) {
    Reading reading;
    std::size_t spent = 0;
    Reader reader(language, decode, limits, reading, spent, form == CodeForm::inline_);
    reader.run(code, 0, Text{}, 1);
    return reading;
}

}  // namespace quillon::analysis::script
