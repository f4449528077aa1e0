/*
 * Gives the build-script rules small predicates and formatters over command names, paths,
 * addresses and shell text. Fixed name sets sort a command into sensitive, strongly sensitive or
 * network. Path and address checks recognise places that run code on their own and a fixed list of
 * installer addresses. Text helpers fold case, cut a first line and summarise decoded layers.
 * printedOnlyAsQuotedArguments re-reads evaluated shell code with a small quote-and-word scanner
 * and tests each opaque range of it against that scan. The only state is function-local static
 * tables, built on first use.
 */
#include "detectors/buildscripts/CommandKinds.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>

#include "analysis/shell/Decoders.h"
#include "formats/startup/StartupFile.h"
#include "platform/TextEscapes.h"

namespace quillon::detectors::buildscripts {

using analysis::shell::CommandEvent;
using analysis::shell::EventContext;
using analysis::shell::ExecEvent;
using analysis::shell::Trace;

// ASCII letters and digits as std::isalnum reports them, plus '-'; '.' and '_' give false. The
// cast to unsigned char keeps bytes above 0x7F from reaching isalnum as negative values, which is
// undefined behaviour.
bool isHostChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
}

// Returns a lowered copy, leaving the input untouched. The lambda takes unsigned char for the same
// reason as isHostChar.
std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Only `text` is folded; `needle` is compared as given, so an uppercase letter in it can never
// match. An empty needle matches anything, even empty text.
bool containsFolded(std::string_view text, std::string_view needle) {
    if (needle.empty()) {
        return true;
    }
    const auto lower = [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    const char first = needle.front();
    // Writing the bound as `at + size <= text.size()` avoids unsigned underflow, and a needle
    // longer than the text skips the loop and returns false.
    for (std::size_t at = 0; at + needle.size() <= text.size(); ++at) {
        if (lower(text[at]) != first) {
            continue;
        }
        // Starts at 1 because the first character was already compared above.
        std::size_t i = 1;
        while (i < needle.size() && lower(text[at + i]) == needle[i]) {
            ++i;
        }
        if (i == needle.size()) {
            return true;
        }
    }
    return false;
}

// Exact, case-sensitive lookup on a bare name: "/usr/bin/curl" or "Curl" is not found.
bool isSensitiveCommand(std::string_view name) {
    static const std::unordered_set<std::string_view> kNames = {
        "sh",      "bash",  "zsh",           "dash",     "ksh",     "eval",
        "source",  ".",     "curl",          "wget",     "nc",      "ncat",
        "netcat",  "socat", "base64",        "xxd",      "openssl", "gunzip",
        "gzip",    "zcat",  "osascript",     "python",   "python3", "perl",
        "ruby",    "node",  "launchctl",     "defaults", "xattr",   "tccutil",
        "spctl",   "chmod", "security",      "sqlite3",  "scp",     "sftp",
        "ftp",     "rev",   "screencapture", "crontab",  "killall", "pkill",
        "csrutil", "open",  "dscl",          "sudo",     "nohup"};
    return kNames.contains(name);
}

// Every name here is also in isSensitiveCommand's set. Names such as chmod, gzip, open, sudo and
// defaults appear only there.
bool isStronglySensitive(std::string_view name) {
    static const std::unordered_set<std::string_view> kNames = {
        "sh",      "bash",      "zsh",  "dash",      "ksh",    "eval",    "source", ".",
        "curl",    "wget",      "nc",   "ncat",      "netcat", "socat",   "base64", "xxd",
        "openssl", "gunzip",    "zcat", "osascript", "python", "python3", "perl",   "ruby",
        "node",    "launchctl", "scp",  "sftp",      "ftp",    "crontab"};
    return kNames.contains(name);
}

// These nine transfer tools appear in both sets above.
bool isNetworkCommand(std::string_view name) {
    return name == "curl" || name == "wget" || name == "nc" || name == "ncat" || name == "netcat" ||
           name == "socat" || name == "scp" || name == "sftp" || name == "ftp";
}

// Skips only leading newlines and spaces, not tabs. With no newline, substr(0, npos) keeps the
// whole rest. Example: "\n  echo hi\nrm x" gives "echo hi", then cut to 160.
std::string firstLine(std::string_view text) {
    std::string_view trimmed = text;
    while (!trimmed.empty() && (trimmed.front() == '\n' || trimmed.front() == ' ')) {
        trimmed.remove_prefix(1);
    }
    const std::size_t newline = trimmed.find('\n');
    return platform::cutUtf8(trimmed.substr(0, newline), 160);
}

bool canonicalInstaller(std::string_view address) {
    static constexpr std::string_view kInstallers[] = {
        "https://raw.githubusercontent.com/Homebrew/install/HEAD/install.sh",
        "https://raw.githubusercontent.com/Homebrew/install/master/install.sh",
        "https://raw.githubusercontent.com/nvm-sh/nvm/",
        "https://sh.rustup.rs",
        "https://mise.run",
        "https://get.sdkman.io",
        "https://install.python-poetry.org",
        "https://bun.sh/install",
        "https://deno.land/install.sh",
        "https://fnm.vercel.app/install",
        "https://pyenv.run",
        "https://install.tuist.io",
    };
    return std::any_of(std::begin(kInstallers), std::end(kInstallers), [&](std::string_view known) {
        return address == known ||
               (known.ends_with("/") ? address.starts_with(known)
                                     : address.starts_with(std::string(known) + "?"));
    });
}

// Only leading spaces and tabs are stripped. "set --" and "set -- a b" give true; "set --x" and
// "set -- a; rm x" with text before "set" give false.
bool setsPositionals(std::string_view code) {
    while (!code.empty() && (code.front() == ' ' || code.front() == '\t')) {
        code.remove_prefix(1);
    }
    return code == "set --" || code.starts_with("set -- ");
}

// Joins decoding methods with ", then ", skipping "ansi-c" and folding adjacent repeats into a
// count. Example: base64, base64, gzip. "base64" is pushed. The second base64 finds no " x", so
// count 1 becomes "base64 x2". gzip does not prefix that, so it is pushed, giving "base64 x2, then
// gzip".
std::string describeLayers(const std::vector<core::DecodedLayer>& layers) {
    std::vector<std::string> methods;
    for (const auto& layer : layers) {
        if (layer.method == "ansi-c") {
            continue;
        }
        if (!methods.empty() && methods.back().starts_with(layer.method)) {
            // Count repeats: "base64 x4".
            const std::size_t times = methods.back().find(" x");
            // The number after " x" is the count so far; a plain method counts as 1.
            const int count =
                times == std::string::npos ? 1 : std::stoi(methods.back().substr(times + 2));
            methods.back() = layer.method + " x" + std::to_string(count + 1);
            continue;
        }
        methods.push_back(layer.method);
    }
    std::string out;
    for (std::size_t i = 0; i < methods.size(); ++i) {
        out += (i == 0 ? "" : ", then ") + methods[i];
    }
    return out;
}

// Names how the code is run, for use inside messages. Only the scriptFile case embeds data from
// the event, its path.
std::string sinkName(const ExecEvent& event) {
    switch (event.sink) {
        case ExecEvent::Sink::eval:
            return "eval";
        case ExecEvent::Sink::source:
            return "source";
        case ExecEvent::Sink::osascript:
            return "osascript";
        case ExecEvent::Sink::awkSystem:
            return "awk's system()";
        case ExecEvent::Sink::interpreter:
            return "an interpreter";
        case ExecEvent::Sink::scriptFile:
            return "running the file " + event.path;
        case ExecEvent::Sink::shellCode:
            return "sh -c";
        case ExecEvent::Sink::shellInput:
            return "a shell reading its input";
    }
    // Reached only when sink holds a value no case lists.
    return "a shell";
}

// Expects a lowered path: the launch folders and every table entry are lowercase, and each is
// found as a substring anywhere in the path. Launch folders are checked first, then the table in
// order, where the first hit wins, then the file's base name.
std::string_view persistencePlace(std::string_view path) {
    if (path.find("library/launchagents") != std::string_view::npos ||
        path.find("library/launchdaemons") != std::string_view::npos) {
        return "a launch agent or daemon that starts on its own";
    }
    static constexpr std::pair<std::string_view, std::string_view> kRunPlaces[] = {
        {"/usr/lib/cron/tabs/", "a cron table"},
        {"/var/at/tabs/", "a cron table"},
        {"/etc/crontab", "the system cron table"},
        {"/etc/periodic/", "a periodic job"},
        {"/library/startupitems/", "a start-up item"},
        {"/etc/emond.d/", "an event monitor rule"},
        {"/etc/paths.d/", "a folder every shell puts on its PATH"},
        {"/.ssh/rc", "a script ssh runs at every login"},
        {"/.lldbinit", "the debugger's start-up file, run at every debugging session"},
        {"/.ssh/authorized_keys", "the keys that may log in over ssh"},
        {"library/developer/xcode/templates/", "an Xcode template, copied into new projects"},
        {"library/developer/xcode/plug-ins/", "an Xcode plug-in"},
        {"library/developer/xcode/userdata/keybindings", "Xcode's key bindings"},
    };
    for (const auto& [place, what] : kRunPlaces) {
        if (path.find(place) != std::string_view::npos) {
            return what;
        }
    }
    static constexpr std::string_view kStartupFiles[] = {
        ".zshrc",  ".zshenv",       ".zprofile",  ".zlogin",     ".zlogout",
        ".bashrc", ".bash_profile", ".profile",   ".bash_login", ".zshrc_aliases",
        ".tcshrc", ".cshrc",        "config.fish"};
    // A start-up file counts by its last path component alone, in any folder. For example
    // "/users/a/.zshrc" matches ".zshrc".
    const std::string_view base = analysis::shell::commandBaseName(path);
    for (const std::string_view startup : kStartupFiles) {
        if (base == startup) {
            return "a shell start-up file, so its code runs in every new terminal";
        }
    }
    // An empty view means the path is not a place that runs code by itself.
    return {};
}

// Scans the code once, recording which positions lie inside plain-text quotes and where each word
// begins and ends. Then every opaque (printed) range must be quoted throughout and fit inside one
// non-command word. Example: in `cmd "$1"` (8 chars), quoted[5..7] are true. The words are "cmd"
// [0,3), a command, and the quoted word [4,8). An opaque range {5,7} passes. No located ranges, or
// none at all, gives false.
bool printedOnlyAsQuotedArguments(const analysis::shell::Value& code) {
    if (!analysis::shell::opaqueLocated(code) || code.opaque.empty()) {
        return false;
    }
    const std::string& text = code.text;
    // quoted[i]: whether position i (before text[i]) lies inside quotes that hold plain text.
    std::vector<bool> quoted(text.size() + 1, false);
    // A half-open span [begin, end) of text; `command` marks the first word of a simple command.
    struct Word {
        std::size_t begin;
        std::size_t end;
        bool command;
    };
    std::vector<Word> words;
    bool single = false;
    bool dbl = false;
    bool substitution = false;  // `$(` or a backtick inside double quotes: code again
    bool escaped = false;
    bool commandSeen = false;
    std::optional<std::size_t> wordBegin;
    // Closes the open word at `at` and classifies it. A keyword or a NAME=value assignment is
    // never the command, and does not use up the command slot. So in "FOO=1 run x" the word "run"
    // is the command.
    const auto endWord = [&](std::size_t at) {
        if (!wordBegin) {
            return;
        }
        const std::string_view word(text.data() + *wordBegin, at - *wordBegin);
        static constexpr std::string_view kKeywords[] = {"if", "then", "else",  "elif",  "fi",
                                                         "do", "done", "while", "until", "!",
                                                         "{",  "}",    "time",  "for",   "in"};
        const bool keyword =
            std::find(std::begin(kKeywords), std::end(kKeywords), word) != std::end(kKeywords);
        const std::size_t equals = word.find('=');
        // An assignment needs at least one character before '=', all of them letters, digits or
        // '_'.
        const bool assignment =
            equals != std::string_view::npos && equals > 0 &&
            std::all_of(
                word.begin(), word.begin() + static_cast<std::ptrdiff_t>(equals),
                [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
        const bool command = !commandSeen && !keyword && !assignment;
        words.push_back({*wordBegin, at, command});
        commandSeen = commandSeen || command;
        wordBegin.reset();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Recorded before the character is consumed, so an opening quote's own position counts as
        // outside and a closing quote's as inside.
        quoted[i] = (single || dbl) && !substitution;
        const char c = text[i];
        // The character after a backslash is skipped, so an escaped quote neither opens nor closes
        // quoting.
        if (escaped) {
            escaped = false;
            continue;
        }
        // Inside single quotes nothing is special except the closing quote.
        if (single) {
            single = c != '\'';
            continue;
        }
        if (c == '\\') {
            escaped = true;
            wordBegin = wordBegin.value_or(i);
            continue;
        }
        // Once `$(` or a backtick opens inside double quotes, substitution stays set until the
        // closing double quote, not the matching ')'. Positions up to that quote count as
        // unquoted.
        if (dbl) {
            if (c == '"') {
                dbl = false;
                substitution = false;
            } else if (c == '`' || (c == '$' && i + 1 < text.size() && text[i + 1] == '(')) {
                substitution = true;
            }
            continue;
        }
        if (c == '\'' || c == '"') {
            single = c == '\'';
            dbl = c == '"';
            wordBegin = wordBegin.value_or(i);
            continue;
        }
        if (c == ' ' || c == '\t') {
            endWord(i);
            continue;
        }
        // These end the word and start a new command, so the next ordinary word is a command name
        // again.
        if (c == ';' || c == '&' || c == '|' || c == '\n' || c == '(' || c == ')' || c == '`') {
            endWord(i);
            commandSeen = false;
            continue;
        }
        wordBegin = wordBegin.value_or(i);
    }
    // The slot after the last character is set too, because an opaque range's end is inclusive.
    quoted[text.size()] = (single || dbl) && !substitution;
    endWord(text.size());
    for (const auto& range : code.opaque) {
        const std::size_t begin = range.first;
        const std::size_t end = range.second;
        // A range beyond the text or reversed cannot be placed, so the whole answer is false.
        if (end > text.size() || begin > end) {
            return false;
        }
        // `<=` includes the end position itself, matching the extra slot set above.
        for (std::size_t at = begin; at <= end; ++at) {
            if (!quoted[at]) {
                return false;
            }
        }
        const auto word = std::find_if(words.begin(), words.end(), [&](const Word& w) {
            return w.begin <= begin && end <= w.end;
        });
        // The range must sit inside one recorded word; straddling two words, or being a command's
        // name, fails.
        if (word == words.end() || word->command) {
            return false;
        }
    }
    return true;
}

}  // namespace quillon::detectors::buildscripts
