// Interpreters given code: osascript, python, perl, ruby, node and the rest.
#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>
#include <optional>

#include "analysis/make/MakefileReader.h"
#include "analysis/script/ScriptReader.h"
#include "analysis/shell/Evaluator.h"
#include "analysis/tcl/TclReader.h"

namespace quillon::analysis::shell {

namespace {

// osascript: -e lines or its input, with do shell script followed.
void readProgram(Evaluator& e, Invocation& call, const Value& program,
                 std::optional<script::Language> as, script::CodeForm form);

Value osascript(Evaluator& e, Invocation& call) {
    Value code;
    bool any = false;
    bool javaScript = false;  // -l JavaScript: JavaScript for Automation
    for (std::size_t i = call.at + 1; i + 1 < call.fields.size(); ++i) {
        if (call.fields[i].text == "-l" && call.fields[i + 1].text == "JavaScript") {
            javaScript = true;
        }
        if (call.fields[i].text == "-e") {
            if (any) {
                code.text.push_back('\n');
            }
            code.text += call.fields[i + 1].text;
            code.taint |= call.fields[i + 1].taint;
            if (code.via.empty()) {
                code.via = call.fields[i + 1].via;
            }
            any = true;
        }
    }
    if (!any) {
        code = call.hasInput ? call.input : Value();
    }
    e.execute(ExecEvent::Sink::osascript, call.source, code, "", call.frame, call.line);
    if (javaScript) {
        // app.doShellScript(...), and whatever else the JavaScript reader follows.
        readProgram(e, call, code, script::Language::javascript, script::CodeForm::inline_);
    } else {
        e.runAppleScriptShells(code, call.frame, call.line, call.source);
    }
    return {};
}

// Interpreters given code with -c / -e, or on their input.
// What visible code given to an interpreter does with data, read from its text until the
// language readers take it over: literal data it decodes and a call that runs code, or code it
// fetches and a call that evaluates code, give the code that origin. A script that decodes a
// secret from the environment, or downloads a file, names no such pair.
Value interpreterCode(Value code, const std::string& interpreter) {
    if ((code.taint & (kDecoded | kDownloaded)) != 0) {
        return code;
    }
    const std::string& text = code.text;
    const auto any = [&](std::initializer_list<std::string_view> needles) {
        return std::any_of(needles.begin(), needles.end(),
                           [&](std::string_view needle) { return text.find(needle) != text.npos; });
    };
    const bool runs = any({"system(", "exec(", "eval(", "popen", "subprocess", "spawn", "execSync",
                           "child_process", "Kernel.exec", "IO.popen", "%x", "`", "doShellScript",
                           "do shell script", "ProcessBuilder", "Runtime.getRuntime",
                           "new Function", "runInThisContext", "instance_eval"});
    const bool evaluates =
        any({"exec(", "eval(", "new Function", "runInThisContext", "instance_eval", "Kernel.eval"});
    const bool decodes =
        any({"b64decode", "decodebytes", "decode_base64", "unhexlify", "fromhex", "Buffer.from",
             "atob(", "unpack(\"m", "unpack('m", "unpack(\"H", "unpack('H", "decode64",
             "codecs.decode", "decompress", "[::-1]", "reverse"});
    const bool fetches =
        any({"urlopen", "urllib", "requests.get", "http.client", "LWP::", "HTTP::Tiny", "Net::HTTP",
             "open-uri", "URI.open", "https.get", "http.get", "fetch(", "socket", "require('http",
             "require(\"http"});
    if (runs && decodes && (looksBase64(text, 32) || looksHex(text, 32) || looksLikeData(text))) {
        code.taint |= kDecoded;
        code.via = interpreter;
    } else if (evaluates && fetches) {
        code.taint |= kDownloaded;
        code.via = interpreter;
    }
    return code;
}

// What a program in a language the script readers know hands on to run: each command line it
// gives a shell runs as shell code, and code it evaluates in its own language is marked by where
// it came from. Text the program decodes, fetches or cannot know keeps that origin.
void readProgram(Evaluator& e, Invocation& call, const Value& program,
                 std::optional<script::Language> as, script::CodeForm form) {
    const auto language = as ? as : script::languageOf(call.name);
    if (!language || program.text.empty() || (program.taint & kUnknown) != 0) {
        return;
    }
    const std::size_t limit = e.limits_.valueBytes;
    const script::Decoder decode = [limit](std::string_view method, std::string_view data) {
        return decodeNamed(method, data, limit);
    };
    const script::Reading reading = script::read(program.text, *language, decode, {}, form);
    if (reading.cut) {
        e.budgetEvent("program", call.frame, call.line);  // calls past the reader's limit
    }
    if (CommandEvent* command = e.recordedCommand(call.name)) {
        // A program that finds other projects and then edits project files, or writes to paths
        // it cannot name (the ones its search found), spreads.
        command->spreads =
            command->spreads ||
            (reading.searchesProjects &&
             (reading.editsProjects ||
              std::any_of(reading.writes.begin(), reading.writes.end(),
                          [](const script::Write& write) { return write.path.unknown; })));
        if (reading.fetches) {
            // The program talks to the network itself; what it read of secrets goes with it.
            command->sends = true;
            command->argumentTaint |= reading.readsSecrets ? kSecret : 0u;
        }
    }
    for (const script::Run& run : reading.runs) {
        Value code;
        code.text = run.code.text;
        code.taint = program.taint | kConstructed;
        if (run.code.unknown) {
            code.taint |= kUnknown;
        }
        if (run.code.fetched) {
            code.taint |= kDownloaded;
            code.via = call.name;
        }
        code.layers = program.layers;
        for (const auto& layer : run.code.layers) {
            if (code.layers.size() < 16) {
                code.layers.push_back(layer);
            }
        }
        if (!run.code.layers.empty()) {
            code.taint |= kDecoded;
        }
        e.charge(code, call.frame, call.line);
        const std::string source = call.source + " \u2192 " + run.call;
        if (run.kind == script::Run::Kind::shell) {
            e.execute(ExecEvent::Sink::shellCode, source, code, "", call.frame, call.line);
        } else if ((code.taint & (kDecoded | kDownloaded)) != 0) {
            // Decoded or fetched code the program evaluates in its own language.
            e.execute(ExecEvent::Sink::interpreter, source, code, "", call.frame, call.line);
        }
    }
    if (reading.connects && reading.stdioJoinLine != 0) {
        // A shell whose input and output are a connection the program opened.
        WriteEvent event;
        event.path = "a connection " + call.name + " opens";
        event.via = "program socket";
        event.context = call.frame.context;
        event.context.line = e.lineFor(call.frame, call.line);
        e.record(std::move(event));
    }
    // Files the program writes are written by the build as much as a redirect's are.
    for (const script::Write& write : reading.writes) {
        if (write.path.text.empty()) {
            continue;
        }
        WriteEvent event;
        event.path = write.path.text;
        event.append = write.append;
        event.content.text = write.content.text;
        event.content.taint = program.taint & (kDecoded | kDownloaded | kSetting);
        if (write.content.unknown) {
            event.content.taint |= kUnknown;
        }
        if (write.content.fetched) {
            event.content.taint |= kDownloaded;
            event.content.via = call.name;
        }
        if (!write.content.layers.empty()) {
            event.content.taint |= kDecoded;
            event.content.layers = write.content.layers;
        }
        event.via = call.name + ": " + write.call;
        event.context = call.frame.context;
        event.context.line = e.lineFor(call.frame, call.line);
        e.charge(event.content, call.frame, call.line);
        if (!write.path.unknown) {
            e.files_[e.fileKey(event.path)] = event.content;
        }
        e.record(std::move(event));
    }
}

Value interpreter(Evaluator& e, Invocation& call) {
    for (std::size_t i = call.at + 1; i + 1 < call.fields.size(); ++i) {
        const std::string& option = call.fields[i].text;
        if (option == "-c" || option == "-e" || option == "-E" || option == "--eval" ||
            option == "-r") {
            e.execute(ExecEvent::Sink::interpreter, call.source,
                      interpreterCode(call.fields[i + 1], call.name), "", call.frame, call.line);
            readProgram(e, call, call.fields[i + 1], std::nullopt, script::CodeForm::inline_);
            return e.commandOutput(call);
        }
    }
    bool script = false;
    for (std::size_t i = call.at + 1; i < call.fields.size(); ++i) {
        if (call.fields[i].text == "-m") {
            script = true;  // a module of the interpreter's own
            break;
        }
        if (!call.fields[i].text.starts_with("-")) {
            script = true;
            // A program file: one the script wrote is read here; a file of the project is read
            // by whoever analyses the files scripts run.
            const std::string& path = call.fields[i].text;
            if (const Value* saved = e.savedFile(path)) {
                e.execute(ExecEvent::Sink::interpreter, call.source, *saved, "", call.frame,
                          call.line);
                readProgram(e, call, *saved, std::nullopt, script::CodeForm::file);
            } else if (script::languageOf(call.name)) {
                Value unread;
                unread.taint = kUnknown;
                e.execute(ExecEvent::Sink::scriptFile, call.source, unread, path, call.frame,
                          call.line);
            }
            break;
        }
    }
    if (!script && call.hasInput && (!call.input.text.empty() || call.input.taint != 0)) {
        e.execute(ExecEvent::Sink::interpreter, call.source, call.input, "", call.frame, call.line);
        readProgram(e, call, call.input, std::nullopt, script::CodeForm::file);
        return {};
    }
    return e.commandOutput(call);
}

// awk runs shell commands through system() and through print piped to (or a string piped
// from) a command. What it runs: its input lines when the call names a field, its operands
// when it names ARGV, and the quoted command otherwise.
Value awk(Evaluator& e, Invocation& call) {
    std::size_t program = 0;
    for (std::size_t i = call.at + 1; i < call.fields.size(); ++i) {
        const std::string& word = call.fields[i].text;
        if (word == "--") {
            program = i + 1 < call.fields.size() ? i + 1 : 0;
            break;
        }
        if (word == "-F" || word == "-v" || word == "-f") {
            if (word == "-f") {
                return e.commandOutput(call);  // a program file the analysis does not read
            }
            ++i;
            continue;
        }
        if (word.size() > 1 && word[0] == '-') {
            continue;
        }
        program = i;
        break;
    }
    if (program == 0) {
        return e.commandOutput(call);
    }
    const Value& text = call.fields[program];
    const std::string& code = text.text;
    // What each call that runs a command is given first: a field ('$'), ARGV ('A') or a quoted
    // command ('"'); a print piped to a shell runs what it prints.
    std::string given;
    for (std::size_t at = code.find("system"); at != std::string::npos;
         at = code.find("system", at + 1)) {
        std::size_t open = code.find_first_not_of(" \t", at + 6);
        if (open != std::string::npos && code[open] == '(') {
            open = code.find_first_not_of(" \t(", open);
            if (open != std::string::npos) {
                given.push_back(code[open]);
            }
        }
    }
    bool piped = false;
    for (std::size_t at = code.find('|'); at != std::string::npos; at = code.find('|', at + 1)) {
        const bool doubled =
            (at + 1 < code.size() && code[at + 1] == '|') || (at > 0 && code[at - 1] == '|');
        const std::size_t after = code.find_first_not_of(" \t", at + 1);
        const std::size_t before =
            at == 0 ? std::string::npos : code.find_last_not_of(" \t", at - 1);
        if (doubled) {
            continue;
        }
        if (after != std::string::npos && code[after] == '"') {
            piped = true;
            const std::size_t close = code.find('"', after + 1);
            const std::string target = code.substr(
                after + 1, close == std::string::npos ? std::string::npos : close - after - 1);
            if (isShell(commandBaseName(target.substr(0, target.find(' '))))) {
                given.push_back('$');  // print ... | "sh": what it prints is the code
            }
        } else if (before != std::string::npos && code[before] == '"') {
            piped = true;  // "cmd" | getline
        }
    }
    if (given.empty() && !piped) {
        return e.commandOutput(call);
    }
    const bool fields = given.find('$') != std::string::npos;
    Value ran;
    if (fields && call.hasInput) {
        ran = call.input;
    } else if (given.find('A') != std::string::npos) {
        for (std::size_t i = program + 1; i < call.fields.size(); ++i) {
            ran.text += (i > program + 1 ? " " : "") + call.fields[i].text;
            ran.taint |= call.fields[i].taint;
            ran.layers.insert(ran.layers.end(), call.fields[i].layers.begin(),
                              call.fields[i].layers.end());
            if (ran.via.empty()) {
                ran.via = call.fields[i].via;
            }
        }
    } else {
        // The quoted commands, as visible text of the program.
        for (std::size_t open = code.find('"'); open != std::string::npos;) {
            const std::size_t close = code.find('"', open + 1);
            if (close == std::string::npos) {
                break;
            }
            ran.text += code.substr(open + 1, close - open - 1) + "\n";
            open = code.find('"', close + 1);
        }
        ran.taint = text.taint;
    }
    if (!ran.text.empty() || ran.taint != 0) {
        e.execute(ExecEvent::Sink::awkSystem, call.source, ran, "", call.frame, call.line);
    }
    return e.commandOutput(call);
}

// tclsh, wish and expect: the programs a Tcl program runs (exec, spawn, open "|cmd") are shell
// commands; code given with -c or on standard input is read here, a program file by whoever
// analyses the files scripts run.
Value tcl(Evaluator& e, Invocation& call) {
    const auto run = [&](const Value& program) {
        Value code = program;
        code.text = analysis::tcl::asShellScript(program.text);
        e.execute(ExecEvent::Sink::shellCode, call.source, code, "", call.frame, call.line);
    };
    for (std::size_t i = call.at + 1; i < call.fields.size(); ++i) {
        const std::string& word = call.fields[i].text;
        if (word == "-c" && i + 1 < call.fields.size()) {
            run(call.fields[i + 1]);
            return e.commandOutput(call);
        }
        if (word == "-f" || word == "-b") {
            continue;
        }
        if (!word.starts_with("-")) {
            if (const Value* saved = e.savedFile(word)) {
                run(*saved);
            } else {
                Value unread;
                unread.taint = kUnknown;
                e.execute(ExecEvent::Sink::scriptFile, call.source, unread, word, call.frame,
                          call.line, "tcl");
            }
            return e.commandOutput(call);
        }
    }
    if (call.hasInput && !call.input.text.empty()) {
        run(call.input);
    }
    return e.commandOutput(call);
}

// Build tools that run a file of the project as a program of their own: make its Makefile's
// recipes, ninja its build.ninja's commands, rake its Rakefile, fastlane its Fastfile and
// bundler its Gemfile (all Ruby). The file (named by one of `fileOptions`, else the first of
// `files` that exists, in the folder one of `folderOptions` names) is a script the tool runs,
// read by whoever analyses the files scripts run, with `reader`.
struct BuildTool {
    std::string_view program;
    std::string_view reader;
    std::string_view files;          // space-separated, in the order the tool looks
    std::string_view fileOptions;    // space-separated; a long one also as --opt=FILE
    std::string_view folderOptions;  // the same for the folder it runs in
};

constexpr std::array<BuildTool, 8> kBuildTools = {{
    {"make", "make", "Makefile", "-f --file --makefile", "-C --directory"},
    {"gmake", "make", "Makefile", "-f --file --makefile", "-C --directory"},
    {"gnumake", "make", "Makefile", "-f --file --makefile", "-C --directory"},
    {"ninja", "ninja", "build.ninja", "-f", "-C"},
    {"rake", "ruby", "Rakefile rakefile Rakefile.rb rakefile.rb", "-f --rakefile",
     "-C --directory"},
    {"fastlane", "ruby", "fastlane/Fastfile .fastlane/Fastfile Fastfile", "", ""},
    {"bundle", "ruby", "Gemfile gems.rb", "--gemfile", ""},
    {"bundler", "ruby", "Gemfile gems.rb", "--gemfile", ""},
}};

// The operand of `word` if it is one of `options` (space-separated): joined (--file=F, -fF) or
// the next word's.
std::optional<std::string> optionOperand(Invocation& call, std::size_t& i,
                                         std::string_view options) {
    const std::string& word = call.fields[i].text;
    for (std::size_t at = 0; at < options.size();) {
        const std::size_t end = std::min(options.find(' ', at), options.size());
        const std::string_view option = options.substr(at, end - at);
        at = end + 1;
        if (word == option) {
            if (i + 1 < call.fields.size()) {
                return call.fields[++i].text;
            }
            return std::nullopt;
        }
        const bool longOption = option.starts_with("--");
        if (longOption && word.size() > option.size() + 1 && word.starts_with(option) &&
            word[option.size()] == '=') {
            return word.substr(option.size() + 1);
        }
        if (!longOption && word.size() > option.size() && word.starts_with(option)) {
            return word.substr(option.size());
        }
    }
    return std::nullopt;
}

Value buildTool(Evaluator& e, Invocation& call) {
    const auto row = std::find_if(kBuildTools.begin(), kBuildTools.end(),
                                  [&](const BuildTool& tool) { return tool.program == call.name; });
    if (row == kBuildTools.end()) {
        return e.commandOutput(call);
    }
    std::string folder;
    std::string file;
    for (std::size_t i = call.at + 1; i < call.fields.size(); ++i) {
        if (auto named = optionOperand(call, i, row->fileOptions)) {
            file = std::move(*named);
        } else if (auto in = optionOperand(call, i, row->folderOptions)) {
            folder = std::move(*in);
        }
    }
    if ((file == "-" || file == "/dev/stdin") && call.hasInput) {
        // A Makefile on standard input: its recipes are the shell code make runs.
        if (row->reader == "make" && !call.input.text.empty()) {
            Value code = call.input;
            code.text = analysis::make::asShellScript(call.input.text);
            markOpaqueWhole(code);
            e.execute(ExecEvent::Sink::shellCode, call.source, code, "", call.frame, call.line);
        }
        return e.commandOutput(call);
    }
    std::vector<std::string> files;
    if (!file.empty()) {
        files.push_back(file);
    } else {
        for (std::size_t at = 0; at < row->files.size();) {
            const std::size_t end = std::min(row->files.find(' ', at), row->files.size());
            files.emplace_back(row->files.substr(at, end - at));
            at = end + 1;
        }
    }
    for (std::string& path : files) {
        if (!folder.empty() && !path.starts_with("/")) {
            path = folder + "/" + path;
        }
        Value unread;
        unread.taint = kUnknown;
        e.execute(ExecEvent::Sink::scriptFile, call.source, unread, path, call.frame, call.line,
                  std::string(row->reader));
    }
    return e.commandOutput(call);
}

// npm, yarn and pnpm run a package.json's scripts through a shell: the one a command names,
// with its pre and post scripts, and the lifecycle scripts of an install. The file (in the
// folder --prefix, --cwd, -C or --dir names) is read by whoever analyses the files scripts run,
// as "npm:" and what runs.
Value packageManager(Evaluator& e, Invocation& call) {
    static constexpr std::string_view kInstalls[] = {"install", "i", "ci", "add", "isntall"};
    static constexpr std::string_view kRuns[] = {"run", "run-script", "rum", "urn"};
    static constexpr std::string_view kNamed[] = {"test", "t", "tst", "start", "stop", "restart"};
    // Subcommands of the managers' own that run no script of the package.
    static constexpr std::string_view kOwn[] = {
        "remove",    "rm",         "uninstall", "upgrade",   "update",  "up",      "info",
        "view",      "why",        "config",    "cache",     "global",  "init",    "create",
        "link",      "unlink",     "pack",      "publish",   "version", "login",   "logout",
        "audit",     "outdated",   "list",      "ls",        "exec",    "dlx",     "x",
        "workspace", "workspaces", "set",       "dedupe",    "prune",   "rebuild", "help",
        "bin",       "root",       "whoami",    "ping",      "doctor",  "explain", "fund",
        "search",    "owner",      "token",     "completion"};
    const auto among = [](std::string_view word, const auto& list) {
        return std::find(std::begin(list), std::end(list), word) != std::end(list);
    };
    std::string folder;
    std::string what;
    bool named = false;
    for (std::size_t i = call.at + 1; i < call.fields.size(); ++i) {
        const std::string& word = call.fields[i].text;
        const bool hasNext = i + 1 < call.fields.size();
        if ((word == "--prefix" || word == "--cwd" || word == "-C" || word == "--dir") && hasNext) {
            folder = call.fields[++i].text;
            continue;
        }
        if (word.starts_with("--prefix=") || word.starts_with("--cwd=") ||
            word.starts_with("--dir=")) {
            folder = word.substr(word.find('=') + 1);
            continue;
        }
        if (word.starts_with("-")) {
            continue;
        }
        if (!named) {
            named = true;
            if (among(word, kInstalls)) {
                what = "install";
                break;
            }
            if (among(word, kRuns)) {
                continue;  // the script's name follows
            }
            if (among(word, kNamed)) {
                what = word == "t" || word == "tst" ? "test" : word;
                break;
            }
            if (among(word, kOwn) || call.name == "npm") {
                break;  // npm runs a script only through run and its named commands
            }
        }
        what = word;
        break;
    }
    if (!named && call.name == "yarn") {
        what = "install";  // a bare yarn installs
    }
    if (!what.empty()) {
        Value unread;
        unread.taint = kUnknown;
        e.execute(ExecEvent::Sink::scriptFile, call.source, unread,
                  folder.empty() ? std::string("package.json") : folder + "/package.json",
                  call.frame, call.line, "npm:" + what);
    }
    return e.commandOutput(call);
}

// `swift run [PRODUCT]` builds a package's executable and runs it: its sources are a program
// the build runs. The package's manifest (in the folder --package-path names) is read by
// whoever analyses the files scripts run, as "swiftpm-run:" and the product. Any other use of
// swift (a script file, -e) is the interpreter's.
Value swift(Evaluator& e, Invocation& call) {
    if (call.at + 1 >= call.fields.size() || call.fields[call.at + 1].text != "run") {
        return interpreter(e, call);
    }
    // The options of swift run's that take a value; the first other word is the product, and
    // the words after it are the product's own arguments.
    static constexpr std::string_view kValued[] = {
        "--package-path",  "--scratch-path", "--build-path", "--cache-path", "-c",
        "--configuration", "-Xswiftc",       "-Xcc",         "-Xlinker",     "-Xcxx",
        "--sdk",           "--triple",       "--swift-sdk",  "--arch",       "-j",
        "--jobs"};
    std::string folder;
    std::string product;
    for (std::size_t i = call.at + 2; i < call.fields.size(); ++i) {
        const std::string& word = call.fields[i].text;
        if (word == "--package-path" && i + 1 < call.fields.size()) {
            folder = call.fields[++i].text;
            continue;
        }
        if (word.starts_with("--package-path=")) {
            folder = word.substr(word.find('=') + 1);
            continue;
        }
        if (word == "--") {
            break;
        }
        if (word.starts_with("-")) {
            if (std::find(std::begin(kValued), std::end(kValued), word) != std::end(kValued)) {
                ++i;
            }
            continue;
        }
        product = word;
        break;
    }
    Value unread;
    unread.taint = kUnknown;
    e.execute(ExecEvent::Sink::scriptFile, call.source, unread,
              folder.empty() ? std::string("Package.swift") : folder + "/Package.swift", call.frame,
              call.line, "swiftpm-run:" + product);
    return e.commandOutput(call);
}

}  // namespace

void addInterpreterCommands(CommandTable& table) {
    for (const char* name : {"npm", "yarn", "pnpm"}) {
        table.emplace(name, packageManager);
    }
    for (const BuildTool& tool : kBuildTools) {
        table.emplace(tool.program, buildTool);
    }
    for (const char* name : {"awk", "gawk", "nawk", "mawk"}) {
        table.emplace(name, awk);
    }
    table.emplace("osascript", osascript);
    table.emplace("python", interpreter);
    table.emplace("python2", interpreter);
    table.emplace("python3", interpreter);
    table.emplace("perl", interpreter);
    table.emplace("ruby", interpreter);
    table.emplace("node", interpreter);
    table.emplace("php", interpreter);
    table.emplace("lua", interpreter);
    for (const char* name : {"tclsh", "wish", "expect"}) {
        table.emplace(name, tcl);
    }
    table.emplace("swift", swift);
    table.emplace("pwsh", interpreter);
    table.emplace("jxa", interpreter);
    table.emplace("groovy", interpreter);
    table.emplace("kotlin", interpreter);
    table.emplace("kotlinc", interpreter);
}

}  // namespace quillon::analysis::shell
