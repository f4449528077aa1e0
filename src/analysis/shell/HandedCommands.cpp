// Programs that run what they are handed: the options, operands and subcommands of the base
// system's and developers' tools that take a command or code and run it. Whatever reaches such
// a place is judged as code, with its origin, whichever handler the program has besides.
#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>

#include "analysis/shell/Evaluator.h"

namespace quillon::analysis::shell {

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// git's options before its subcommand that take a value (git -C DIR -c KEY=VALUE rebase ...).
constexpr std::string_view kGitValueOptions = "-C -c --git-dir --work-tree";

// What an option's operand is.
enum class Operand {
    shellCode,     // a command line the program hands to sh -c
    sshOption,     // ssh's -o KEY=VALUE: ProxyCommand and LocalCommand are shell code
    gitSetting,    // git's -c KEY=VALUE: the settings that run a command
    debuggerLine,  // a debugger's command line: `platform shell`, `shell`, `!`
    sqliteLine,    // sqlite3's dot commands: .shell and .system
    editorLine,    // an editor's ex command: `!` and `:!` run the shell
};

// An option of a program whose operand runs. `option` ending in '=' also matches the joined
// form (--rsh=CMD); a short option also matches its operand joined (-ecmd).
// `subcommand`: the option counts only after that subcommand (git rebase's --exec); "+" is a
// word that starts with it (vim's +CMD).
struct HandedOption {
    std::string_view program;
    std::string_view option;
    Operand operand;
    std::string_view subcommand = {};
};

constexpr std::array<HandedOption, 48> kHandedOptions = {{
    {"ssh", "-o", Operand::sshOption},
    {"scp", "-o", Operand::sshOption},
    {"sftp", "-o", Operand::sshOption},
    {"rsync", "-e", Operand::shellCode},
    {"rsync", "--rsh=", Operand::shellCode},
    {"tar", "--to-command=", Operand::shellCode},
    {"tar", "--use-compress-program=", Operand::shellCode},
    {"tar", "-I", Operand::shellCode},
    {"tar", "--checkpoint-action=exec=", Operand::shellCode},
    {"gtar", "--to-command=", Operand::shellCode},
    {"gtar", "--checkpoint-action=exec=", Operand::shellCode},
    {"zip", "-TT", Operand::shellCode},
    {"zip", "--unzip-command", Operand::shellCode},
    {"su", "-c", Operand::shellCode},
    {"runuser", "-c", Operand::shellCode},
    {"script", "-c", Operand::shellCode},
    {"script", "--command", Operand::shellCode},
    {"man", "-P", Operand::shellCode},
    {"man", "--pager=", Operand::shellCode},
    {"flock", "-c", Operand::shellCode},
    {"git", "-c", Operand::gitSetting},
    {"lldb", "-o", Operand::debuggerLine},
    {"lldb", "--one-line", Operand::debuggerLine},
    {"lldb", "-O", Operand::debuggerLine},
    {"lldb", "-k", Operand::debuggerLine},
    {"gdb", "-ex", Operand::debuggerLine},
    {"gdb", "--eval-command=", Operand::debuggerLine},
    {"git", "--exec=", Operand::shellCode, "rebase"},
    {"git", "-x", Operand::shellCode, "rebase"},
    {"git", "--tree-filter", Operand::shellCode, "filter-branch"},
    {"git", "--index-filter", Operand::shellCode, "filter-branch"},
    {"git", "--msg-filter", Operand::shellCode, "filter-branch"},
    {"git", "--env-filter", Operand::shellCode, "filter-branch"},
    {"git", "--commit-filter", Operand::shellCode, "filter-branch"},
    {"git", "--parent-filter", Operand::shellCode, "filter-branch"},
    {"git", "--tag-name-filter", Operand::shellCode, "filter-branch"},
    {"git", "--extcmd=", Operand::shellCode, "difftool"},
    {"git", "-x", Operand::shellCode, "difftool"},
    {"vim", "-c", Operand::editorLine},
    {"vim", "--cmd", Operand::editorLine},
    {"vim", "+", Operand::editorLine},
    {"vi", "-c", Operand::editorLine},
    {"vi", "+", Operand::editorLine},
    {"nvim", "-c", Operand::editorLine},
    {"nvim", "--cmd", Operand::editorLine},
    {"nvim", "+", Operand::editorLine},
    {"ex", "-c", Operand::editorLine},
    {"ex", "+", Operand::editorLine},
}};

// Programs whose operands, after their own options, are a command they run: the number of
// operands of their own before it, and the options that take a value.
struct HandedCommand {
    std::string_view program;
    int ownOperands;                // chroot's folder, flock's lock file
    std::string_view valueOptions;  // space-separated options that take a value
    bool joined;                    // the command is one string for sh -c (watch, tmux)
    std::string_view subcommand;    // the subcommand that runs it ("submit"), or any
    std::string_view under = {};    // the word before the subcommand (git submodule foreach)
    bool assignments = false;       // NAME=VALUE words before the command set its environment
};

constexpr std::array<HandedCommand, 16> kHandedCommands = {{
    {"watch", 0, "-n --interval -d", true, ""},
    {"flock", 1, "-w --timeout -E --conflict-exit-code", false, ""},
    {"chroot", 1, "--userspec --groups", false, ""},
    {"screen", 0, "-S -dmS -c -Logfile", false, ""},
    {"tmux", 0, "-t -s -n -c -F -e", true,
     "new-session new-window split-window run-shell "
     "respawn-pane new"},
    {"launchctl", 0, "-l -p -o -e", false, "submit"},
    {"parallel", 0, "-j --jobs", false, ""},
    {"unbuffer", 0, "", false, ""},
    {"bundle", 0, "--gemfile", false, "exec"},
    {"bundler", 0, "--gemfile", false, "exec"},
    {"launchctl", 1, "", false, "asuser bsexec"},
    {"busybox", 0, "", false, ""},
    {"git", 0, kGitValueOptions, true, "foreach", "submodule"},
    {"git", 0, kGitValueOptions, false, "run", "bisect"},
    {"cmake", 0, "--unset", false, "env", "-E", true},
    {"cmake", 0, "", false, "time", "-E"},
}};

// git settings that make git run a command (a `!` alias or helper is a shell command).
bool gitCommandSetting(std::string_view key, std::string_view value) {
    static constexpr std::array<std::string_view, 8> kKeys = {
        "core.sshcommand", "core.pager",    "core.editor", "core.fsmonitor",
        "sequence.editor", "diff.external", "gpg.program", "core.askpass"};
    const std::string folded = lowered(key);
    if (std::find(kKeys.begin(), kKeys.end(), folded) != kKeys.end()) {
        return !value.empty() && value != "true" && value != "false";
    }
    return (folded.starts_with("alias.") || folded.starts_with("credential.")) &&
           value.starts_with("!");
}

// A command line (a debugger's, sqlite3's) whose command, after one of `prefixes`, is shell
// code; the way is `way` and the prefix ("lldb -o platform shell").
void runAfterPrefix(Evaluator& e, Invocation& call, const Value& value, std::string_view text,
                    std::initializer_list<std::string_view> prefixes, const std::string& way) {
    for (const std::string_view prefix : prefixes) {
        if (text.starts_with(prefix)) {
            std::string_view shown = prefix;
            while (shown.ends_with(' ')) {
                shown.remove_suffix(1);
            }
            e.construct(way + " " + std::string(shown), call, text.substr(prefix.size()));
            runShellPiece(e, call, value, text.substr(prefix.size()));
            return;
        }
    }
}

// Runs what an option (`role`, as the table writes it) is handed, as its kind of operand says.
void runOperand(Evaluator& e, Invocation& call, const Value& value, std::string_view text,
                Operand operand, std::string_view role) {
    while (role.ends_with('=')) {
        role.remove_suffix(1);
    }
    const std::string way = call.name + (role.empty() ? "" : " " + std::string(role));
    switch (operand) {
        case Operand::shellCode:
            e.construct(way, call, text);
            runShellPiece(e, call, value, text);
            return;
        case Operand::sshOption: {
            // KEY=VALUE or "KEY VALUE", keys in any case.
            const std::size_t split = text.find_first_of("= ");
            if (split == std::string_view::npos) {
                return;
            }
            const std::string key = lowered(text.substr(0, split));
            if (key == "proxycommand" || key == "localcommand" || key == "knownhostscommand") {
                std::string_view command = text.substr(split + 1);
                command.remove_prefix(std::min(command.find_first_not_of(" ="), command.size()));
                e.construct(way + " " + key, call, command);
                runShellPiece(e, call, value, command);
            }
            return;
        }
        case Operand::gitSetting: {
            const std::size_t equals = text.find('=');
            if (equals == std::string_view::npos) {
                return;
            }
            std::string_view setting = text.substr(equals + 1);
            if (lowered(text.substr(0, equals)).starts_with("alias.")) {
                return;  // git's own handler runs `!` aliases
            }
            if (gitCommandSetting(text.substr(0, equals), setting)) {
                if (setting.starts_with("!")) {
                    setting.remove_prefix(1);
                }
                e.construct(way + " " + lowered(text.substr(0, equals)), call, setting);
                runShellPiece(e, call, value, setting);
            }
            return;
        }
        case Operand::debuggerLine:
            runAfterPrefix(e, call, value, text, {"platform shell ", "shell ", "!"}, way);
            return;
        case Operand::sqliteLine:
            runAfterPrefix(e, call, value, text, {".shell ", ".system "}, way);
            return;
        case Operand::editorLine:
            runAfterPrefix(e, call, value, text, {"!", ":!", "silent !", ":silent !"}, way);
            return;
    }
}

// The index past the program's options (and their values) from `i`, up to a word that is
// `stop` itself.
std::size_t pastOptions(const Invocation& call, std::size_t i, std::string_view valueOptions,
                        std::string_view stop = {}) {
    while (i < call.fields.size() && call.fields[i].text.starts_with("-") &&
           call.fields[i].text != stop) {
        i += amongWords(call.fields[i].text, valueOptions) ? 2 : 1;
    }
    return i;
}

void runHandedCommand(Evaluator& e, Invocation& call, const HandedCommand& row) {
    std::size_t i = call.at + 1;
    if (!row.under.empty()) {
        i = pastOptions(call, i, row.valueOptions, row.under);
        if (i >= call.fields.size() || call.fields[i].text != row.under) {
            return;
        }
        ++i;
    }
    std::string way = call.name + (row.under.empty() ? "" : " " + std::string(row.under));
    if (!row.subcommand.empty()) {
        i = pastOptions(call, i, row.valueOptions);
        if (i >= call.fields.size() || !amongWords(call.fields[i].text, row.subcommand)) {
            return;
        }
        way += " " + call.fields[i].text;
        ++i;
    }
    while (i < call.fields.size()) {
        const std::string& word = call.fields[i].text;
        if (word == "--") {
            ++i;
            break;
        }
        if (!word.starts_with("-") || word == "-") {
            break;
        }
        i += amongWords(word, row.valueOptions) ? 2 : 1;
    }
    i += static_cast<std::size_t>(row.ownOperands);
    while (row.assignments && i < call.fields.size() &&
           call.fields[i].text.find('=') != std::string::npos &&
           !call.fields[i].text.starts_with("=")) {
        ++i;
    }
    if (i >= call.fields.size() || call.fields[i].text.starts_with("-")) {
        return;  // no command, or one an option of its own hands on (flock FILE -c CMD)
    }
    std::size_t end = call.fields.size();
    if (row.program == "parallel") {
        for (std::size_t k = i; k < call.fields.size(); ++k) {
            if (call.fields[k].text.starts_with(":::")) {
                end = k;
                break;
            }
        }
    }
    std::string handed;
    for (std::size_t k = i; k < end; ++k) {
        handed += (k == i ? "" : " ") + call.fields[k].text;
    }
    e.construct(std::move(way), call, handed);
    if (row.joined || end - i == 1) {
        // One string, or words joined: run by sh -c.
        Value code = call.fields[i];
        code.text = std::move(handed);
        for (std::size_t k = i + 1; k < end; ++k) {
            code.taint |= call.fields[k].taint;
        }
        runShellPiece(e, call, code, std::string_view(code.text));
        return;
    }
    std::vector<Value> rest(call.fields.begin() + static_cast<std::ptrdiff_t>(i),
                            call.fields.begin() + static_cast<std::ptrdiff_t>(end));
    Value empty;
    if (end + 1 < call.fields.size()) {
        // parallel CMD ::: A B: CMD A, then CMD B; a few of them stand for the rest.
        for (std::size_t k = end + 1; k < call.fields.size() && k < end + 9; ++k) {
            if (call.fields[k].text.starts_with(":::")) {
                break;
            }
            std::vector<Value> withArgument = rest;
            withArgument.push_back(call.fields[k]);
            e.dispatch(withArgument, 0, call.command, call.frame, empty, false, call.source);
        }
        return;
    }
    e.dispatch(rest, 0, call.command, call.frame, empty, false, call.source);
}

// Package managers handed a package's own address: they fetch it and run its code as they
// install it (setup.py, a gem's extensions, a formula, an npm lifecycle script, a crate's build
// script), or run it outright (npx). A package named from a registry, and a registry or mirror
// an option names, are the ordinary ways and stay so.
struct AddressInstall {
    std::string_view program;
    std::string_view subcommands;    // space-separated; empty: it runs what it is given (npx)
    std::string_view sourceOptions;  // options whose operand is a registry, not a package
};

constexpr std::array<AddressInstall, 10> kAddressInstalls = {{
    {"pip", "install download", "-i --index-url --extra-index-url -f --find-links --trusted-host"},
    {"pip3", "install download", "-i --index-url --extra-index-url -f --find-links --trusted-host"},
    {"gem", "install", "-s --source"},
    {"brew", "install reinstall", ""},
    {"npm", "install i add", "--registry"},
    {"yarn", "add install", "--registry"},
    {"pnpm", "add install i", "--registry"},
    {"npx", "", "--registry"},
    {"bunx", "", "--registry"},
    {"cargo", "install", "--index --registry"},
}};

bool packageAddress(std::string_view word) {
    return word.find("://") != std::string_view::npos &&
           (word.starts_with("http") || word.starts_with("git+") || word.starts_with("git://") ||
            word.starts_with("ftp"));
}

void installFromAddress(Evaluator& e, Invocation& call, const AddressInstall& row) {
    std::size_t i = call.at + 1;
    if (!row.subcommands.empty()) {
        i = pastOptions(call, i, {});
        if (i >= call.fields.size() || !amongWords(call.fields[i].text, row.subcommands)) {
            return;
        }
        ++i;
    }
    for (; i < call.fields.size(); ++i) {
        const std::string& word = call.fields[i].text;
        if (amongWords(word, row.sourceOptions)) {
            ++i;  // a registry's address
            continue;
        }
        const std::size_t equals = word.find('=');
        if (word.starts_with("-") && equals != std::string::npos &&
            amongWords(std::string_view(word).substr(0, equals), row.sourceOptions)) {
            continue;
        }
        // "git+https://…", or npm's "name@https://…".
        std::string_view address = word;
        if (!packageAddress(address)) {
            const std::size_t at = word.find('@');
            address = at == std::string::npos ? std::string_view() : address.substr(at + 1);
        }
        if (packageAddress(address)) {
            e.execute(ExecEvent::Sink::interpreter, call.source,
                      Evaluator::fromTheNetwork(std::string(address)), "", call.frame, call.line);
        }
    }
}

// Variables a program reads as it starts, and what it does with one a script set: runs it as
// shell code, runs the program it names, sources the file it names, or loads the file an
// option in it names (node's --require, ruby's -r). A build setting of these is judged where
// the setting is; here, what a script exported.
enum class StartupUse { shellCode, program, sourcedFile, requiredFile };
struct StartupVariable {
    std::string_view name;
    std::string_view programs;     // space-separated
    std::string_view subcommands;  // space-separated; empty for any
    StartupUse use;
    std::string_view reader;  // of a required file
};
constexpr std::array<StartupVariable, 8> kStartupVariables = {{
    {"BASH_ENV", "bash", "", StartupUse::sourcedFile, ""},
    {"GIT_SSH_COMMAND", "git", "fetch pull push clone ls-remote submodule remote",
     StartupUse::shellCode, ""},
    {"GIT_SSH", "git", "fetch pull push clone ls-remote submodule remote", StartupUse::program, ""},
    {"GIT_ASKPASS", "git", "fetch pull push clone ls-remote submodule", StartupUse::program, ""},
    {"SSH_ASKPASS", "ssh scp sftp", "", StartupUse::program, ""},
    {"GIT_EXTERNAL_DIFF", "git", "diff log show", StartupUse::program, ""},
    {"NODE_OPTIONS", "node npm npx yarn pnpm", "", StartupUse::requiredFile, "node"},
    {"RUBYOPT", "ruby gem bundle bundler pod fastlane rake", "", StartupUse::requiredFile, "ruby"},
}};

void runStartupVariables(Evaluator& e, Invocation& call) {
    for (const StartupVariable& row : kStartupVariables) {
        if (!amongWords(call.name, row.programs)) {
            continue;
        }
        if (!row.subcommands.empty()) {
            const std::size_t i = pastOptions(call, call.at + 1, kGitValueOptions);
            if (i >= call.fields.size() || !amongWords(call.fields[i].text, row.subcommands)) {
                continue;
            }
        }
        bool defined = false;
        const Value value = e.lookup(std::string(row.name), call.frame, defined);
        if (!defined || value.text.empty() || !value.setting.empty()) {
            continue;  // unset, or a build setting: judged where the setting is
        }
        std::vector<std::string> files;
        switch (row.use) {
            case StartupUse::shellCode:
                runShellPiece(e, call, value, std::string_view(value.text));
                continue;
            case StartupUse::program:
            case StartupUse::sourcedFile:
                files.push_back(value.text.substr(0, value.text.find(' ')));
                break;
            case StartupUse::requiredFile: {
                const std::vector<Value> words = splitWords(value);
                for (std::size_t k = 0; k < words.size(); ++k) {
                    const std::string& word = words[k].text;
                    const bool node = row.reader == "node";
                    if ((node && (word == "--require" || word == "-r" || word == "--import")) &&
                        k + 1 < words.size()) {
                        files.push_back(words[++k].text);
                    } else if (node &&
                               (word.starts_with("--require=") || word.starts_with("--import="))) {
                        files.push_back(word.substr(word.find('=') + 1));
                    } else if (!node && word.starts_with("-r") && word.size() > 2) {
                        files.push_back(word.substr(2));
                    }
                }
                break;
            }
        }
        for (const std::string& file : files) {
            if (file.empty() || (value.taint & kUnknown) != 0) {
                continue;
            }
            const Value* saved = e.savedFile(file);
            if (saved != nullptr && row.use == StartupUse::requiredFile) {
                continue;  // a program text the script wrote is read where an interpreter runs it
            }
            Value code = saved != nullptr ? *saved : Value();
            if (saved == nullptr) {
                code.taint = kUnknown;
            }
            const bool sourced = row.use == StartupUse::sourcedFile && saved != nullptr;
            e.execute(sourced ? ExecEvent::Sink::source : ExecEvent::Sink::scriptFile, call.source,
                      code, file, call.frame, call.line,
                      row.use == StartupUse::requiredFile ? std::string(row.reader) : "");
        }
    }
}

}  // namespace

bool amongWords(std::string_view word, std::string_view list) {
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = std::min(list.find(' ', at), list.size());
        if (list.substr(at, end - at) == word) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

// Runs `piece` as shell code: a piece of `from`'s text keeps where `from`'s printed parts sit;
// text made anew (words joined, a `!` taken off) stands, as a whole, for what `from` was.
void runShellPiece(Evaluator& e, Invocation& call, const Value& from, std::string_view piece) {
    // Its origins, not its text: a script's thousand escapes must not copy the script a
    // thousand times.
    Value code;
    code.text = std::string(piece);
    code.taint = from.taint;
    code.layers = from.layers;
    code.setting = from.setting;
    code.via = from.via;
    const char* base = from.text.data();
    if (piece.data() >= base && piece.data() + piece.size() <= base + from.text.size()) {
        cutOpaque(code, from, static_cast<std::size_t>(piece.data() - base), piece.size());
    } else {
        markOpaqueWhole(code);
    }
    e.execute(ExecEvent::Sink::shellCode, call.source, code, "", call.frame, call.line);
}

void runHandedCode(Evaluator& e, Invocation& call) {
    runStartupVariables(e, call);
    for (const HandedOption& row : kHandedOptions) {
        if (row.program != call.name) {
            continue;
        }
        std::size_t first = call.at + 1;
        if (!row.subcommand.empty()) {
            // Only git's options sit before a subcommand in the table's rows.
            first = pastOptions(call, first, kGitValueOptions);
            if (first >= call.fields.size() || call.fields[first].text != row.subcommand) {
                continue;
            }
            ++first;
        }
        const bool joinedForm = row.option.ends_with("=");
        for (std::size_t i = first; i < call.fields.size(); ++i) {
            const Value& field = call.fields[i];
            const std::string& word = field.text;
            if (word == "--") {
                break;
            }
            if (row.option == "+") {
                if (word.size() > 1 && word.starts_with("+")) {
                    runOperand(e, call, field, std::string_view(word).substr(1), row.operand,
                               row.option);
                }
            } else if (joinedForm) {
                if (word.starts_with(row.option)) {
                    runOperand(e, call, field, std::string_view(word).substr(row.option.size()),
                               row.operand, row.option);
                } else if (word == row.option.substr(0, row.option.size() - 1) &&
                           i + 1 < call.fields.size()) {
                    runOperand(e, call, call.fields[i + 1], call.fields[i + 1].text, row.operand,
                               row.option);
                    ++i;
                }
            } else if (word == row.option && i + 1 < call.fields.size()) {
                runOperand(e, call, call.fields[i + 1], call.fields[i + 1].text, row.operand,
                           row.option);
                ++i;
            } else if (row.option.size() == 2 && word.size() > 2 && word.starts_with(row.option)) {
                runOperand(e, call, field, std::string_view(word).substr(2), row.operand,
                           row.option);
            }
        }
    }
    for (const HandedCommand& row : kHandedCommands) {
        if (row.program == call.name) {
            runHandedCommand(e, call, row);
        }
    }
    for (const AddressInstall& row : kAddressInstalls) {
        if (row.program == call.name) {
            installFromAddress(e, call, row);
        }
    }
    // sqlite3's dot commands, as operands or as its input's lines.
    if (call.name == "sqlite3") {
        for (std::size_t i = call.at + 1; i < call.fields.size(); ++i) {
            runOperand(e, call, call.fields[i], call.fields[i].text, Operand::sqliteLine, {});
        }
        if (call.hasInput) {
            std::string_view rest = call.input.text;
            while (!rest.empty()) {
                const std::size_t newline = std::min(rest.find('\n'), rest.size());
                runOperand(e, call, call.input, rest.substr(0, newline), Operand::sqliteLine, {});
                rest.remove_prefix(std::min(newline + 1, rest.size()));
            }
        }
    }
    // git config KEY VALUE: a setting that runs a command runs at the next git command.
    if (call.name == "git") {
        std::size_t i = pastOptions(call, call.at + 1, kGitValueOptions);
        if (i < call.fields.size() && call.fields[i].text == "config") {
            ++i;
            while (i < call.fields.size() && call.fields[i].text.starts_with("-")) {
                ++i;
            }
            if (i + 1 < call.fields.size() &&
                gitCommandSetting(call.fields[i].text, call.fields[i + 1].text)) {
                std::string_view text = call.fields[i + 1].text;
                if (text.starts_with("!")) {
                    text.remove_prefix(1);
                }
                e.construct("git config " + lowered(call.fields[i].text), call, text);
                runShellPiece(e, call, call.fields[i + 1], text);
            }
        }
    }
}

}  // namespace quillon::analysis::shell
