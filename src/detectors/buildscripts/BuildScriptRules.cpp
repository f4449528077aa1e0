#include "detectors/buildscripts/BuildScriptRules.h"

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
using core::Finding;
using core::Severity;

const std::vector<Rule>& rules() {
    static const std::vector<Rule> kRules = {
        {ids::kDecodedDataExecuted, Severity::critical, "Decoded data executed by a shell",
         "The script decodes hidden data (hex, base64, gzip, reversed or translated text) and "
         "runs the result. Obfuscation has no honest use in a build script: this is how XCSSET "
         "hides its loader in build phases.",
         "T1027"},
        {ids::kDownloadedContentExecuted, Severity::critical, "Downloaded content executed",
         "The script fetches content from the network and runs it: piped into a shell, "
         "substituted into eval or sh -c, or saved and then run. Whoever controls the server "
         "runs code on every machine that builds the project.",
         "T1105"},
        {ids::kUnknownOriginExecuted, Severity::low, "Code of unknown origin executed",
         "The script runs as code what a program prints, and nothing in the project says what "
         "that is. A program installed on the machine is as trusted as running it, so on its "
         "own this is a note; it is a review where a build runs it beside another sign (the "
         "network, a hidden run), and a threat with evidence: decoding, secrets, concealment, "
         "or a program in a folder anyone can write.",
         "T1059.004"},
        {ids::kDecodedPayloadWritten, Severity::critical, "Decoded payload written to disk",
         "The script decodes hidden data and saves it as a file, and what it saved would, once "
         "run, download and run code, persist or do the other things these rules look for. A "
         "later phase, a hook or a launch agent can run it where this script does not.",
         "T1027"},
        {ids::kRemoteShell, Severity::critical, "Shell connected to a remote host",
         "The script joins a shell's input and output to a network connection (bash's "
         "/dev/tcp, nc -e, socat exec, a named pipe through nc): whoever listens at the other "
         "end types commands on the machine that builds. XcodeSpy's payload is such a shell.",
         "T1059.004"},
        {ids::kSilencedDetached, Severity::low, "Execution detached and silenced",
         "Commands run in the background with their output discarded, so the build log shows "
         "nothing. Malware does this to stay unnoticed; it adds weight to other findings and "
         "never decides alone.",
         "T1564"},
        {ids::kKnownInfrastructure, Severity::critical,
         "Publicly reported XCSSET infrastructure contacted",
         "The script names a host that public reports attribute to XCSSET's command-and-control "
         "servers. Those hosts rotate, so their absence proves nothing.",
         "T1071.001"},
        {ids::kPersistence, Severity::high, "Persistence written",
         "The script installs something that outlives the build: a launch agent or daemon, "
         "lines in a shell start-up file, an encoded payload in the defaults database, a git "
         "hook or a cron job.",
         "T1543.001"},
        {ids::kOtherProjects, Severity::high, "Other Xcode projects modified",
         "The script searches for Xcode projects and edits them in place: the way XCSSET "
         "spreads from one project to every other project on the machine.",
         "T1195.001"},
        {ids::kDefenceTampering, Severity::high, "Defences tampered with",
         "The script removes quarantine marks, resets privacy permissions, disables Gatekeeper, "
         "stops security tools or looks up XProtect.",
         "T1562.001"},
        {ids::kSettingExecuted, Severity::critical, "Build setting run as a script",
         "A build phase, rule or legacy target runs the value of a build setting as shell code. "
         "Xcode exports settings to scripts, so a payload can hide in a made-up setting where "
         "nobody reads it.",
         "T1027"},
        {ids::kUndefinedSetting, Severity::medium,
         "Script runs a build setting that is not defined",
         "The script runs a variable as code that neither the project nor the script defines. "
         "It may be the remains of a removed injection, or a payload supplied from elsewhere.",
         ""},
        {ids::kEncodedSetting, Severity::medium, "Build setting holds an encoded script",
         "A build setting holds a long encoded value that decodes to shell commands, and nothing "
         "in the project uses it yet.",
         "T1027"},
        {ids::kObfuscatedCommand, Severity::high, "Obfuscated command reconstructed",
         "The name of a command was assembled at run time (from short variables, escape codes, "
         "printf or tr) so that it does not appear in the text. XcodeSpy hides its commands "
         "this way.",
         "T1027.010"},
        {ids::kSecretsSent, Severity::critical, "Secrets sent over the network",
         "The script reads where secrets are kept (SSH keys, the keychain, browser, messenger "
         "and notes data, cloud tools' credentials, the whole environment of a CI job) and "
         "hands what it read to a command that sends it over the network. A keychain password "
         "used to authenticate a request (a header, curl -u) is not counted.",
         "T1041"},
        {ids::kAntiAnalysis, Severity::medium, "Virtual-machine check",
         "The script checks whether it runs in a virtual machine (ioreg, sysctl or "
         "system_profiler compared with the names of hypervisors): malware does so to stay "
         "quiet where analysts look. No build needs to know.",
         "T1497.001"},
        {ids::kProjectScriptWritten, Severity::high, "Script written into a project file",
         "The build writes script text into a project file, a scheme or a file builds source "
         "(a phase's shellScript, a scheme action's scriptText, .xcode.env), with any tool: "
         "sed -i, PlistBuddy, plutil or a plain write. Every later build runs what it wrote; "
         "this is how injections renew themselves. Version bumps are no script and stay quiet.",
         "T1195.001"},
        {ids::kStartupSetting, Severity::medium, "Setting changes how programs start",
         "A build setting has the name of an environment variable that programs read as they "
         "start (BASH_ENV, ZDOTDIR, NODE_OPTIONS, RUBYOPT, PYTHONPATH, GIT_SSH_COMMAND, "
         "DYLD_INSERT_LIBRARIES and the like). Xcode hands every setting to every script it "
         "runs, so the code it names runs in every such program of the build, unseen in any "
         "phase. The code it names is judged as well.",
         "T1574.006"},
        {ids::kBudgetExhausted, Severity::low, "Analysis stopped following a script",
         "Following the script went past the analysis's limits: nesting, decoding depth, size "
         "or steps. What lies beyond is still read by a plainer pass over the rest of the text; "
         "on its own this is no threat.",
         "T1027"},
    };
    return kRules;
}

const Rule& rule(std::string_view id) {
    for (const auto& entry : rules()) {
        if (entry.id == id) {
            return entry;
        }
    }
    return rules().front();
}

const std::vector<std::string_view>& knownXcssetDomains() {
    static const std::vector<std::string_view> kDomains = {
        "bulknames.ru",   "castlenet.ru",   "chaoping.ru",   "devapple.ru",   "gigacells.ru",
        "itoyads.ru",     "rigglejoy.ru",   "rutornet.ru",   "sigmate.ru",    "vivatads.ru",
        "apscdn.ru",      "melodyapps.ru",  "mobilecdn.ru",  "regstats.ru",   "gurumades.ru",
        "kinksdoc.ru",    "melindas.ru",    "trixmate.ru",   "figmasol.ru",   "gizmodoc.ru",
        "cdntor.ru",      "checkcdn.ru",    "cdcache.ru",    "applecdn.ru",   "flowcdn.ru",
        "elasticdns.ru",  "rublenet.ru",    "fixmates.ru",   "digichat.ru",   "diggimax.ru",
        "figmastars.ru",  "bulksec.ru",     "adobetrix.ru",  "figmacat.ru",   "cdnroute.ru",
        "sigmanow.ru",    "mdscache.ru",    "trinitysol.ru", "verifysign.ru", "digitalcdn.ru",
        "windsecure.ru",  "adobecdn.ru",    "netplanaps.ru", "accapple.ru",   "cdnglobal.ru",
        "amzndev.in",     "amzndev.ru",     "googlenets.ru", "netcdndev.in",  "whitead.in",
        "whiteads.ru",    "adschecks.ru",   "adsmobi.ru",    "amdcdn.ru",     "amznprod.in",
        "appledisk.ru",   "appledns.ru",    "applehosts.ru", "cdnamz.in",     "cdnamz.ru",
        "cdnapple.in",    "chromeads.ru",   "devnetaps.ru",  "dnsapple.ru",   "dnsrelays.ru",
        "explorecdn.ru",  "icloudsnet.ru",  "netcdnamz.ru",  "networkads.in", "superdocs.ru",
        "adobestats.com", "icloudserv.com", "nodeline.xyz",  "linebrand.xyz", "mantrucks.xyz",
        "sidelink.xyz",   "monotel.xyz",    "statsmag.com",
    };
    return kDomains;
}

namespace {

bool isHostChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Whether `text`, with ASCII letters lowered, contains `needle` (lowercase); no copy.
bool containsFolded(std::string_view text, std::string_view needle) {
    if (needle.empty()) {
        return true;
    }
    const auto lower = [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    const char first = needle.front();
    for (std::size_t at = 0; at + needle.size() <= text.size(); ++at) {
        if (lower(text[at]) != first) {
            continue;
        }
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

}  // namespace

std::string_view findKnownDomain(std::string_view text) {
    if (text.find('.') == std::string_view::npos) {
        return {};
    }
    const std::string folded = lowered(text);
    for (const std::string_view domain : knownXcssetDomains()) {
        std::size_t at = 0;
        while ((at = folded.find(domain, at)) != std::string::npos) {
            const std::size_t end = at + domain.size();
            const bool startsHost = at == 0 || !isHostChar(folded[at - 1]);
            const bool endsHost =
                end >= folded.size() ||
                !(isHostChar(folded[end]) ||
                  (folded[end] == '.' && end + 1 < folded.size() && isHostChar(folded[end + 1])));
            if (startsHost && endsHost) {
                return domain;
            }
            at = end;
        }
    }
    return {};
}

namespace {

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

// What code assembled from variables has no business running.
bool isStronglySensitive(std::string_view name) {
    static const std::unordered_set<std::string_view> kNames = {
        "sh",      "bash",      "zsh",  "dash",      "ksh",    "eval",    "source", ".",
        "curl",    "wget",      "nc",   "ncat",      "netcat", "socat",   "base64", "xxd",
        "openssl", "gunzip",    "zcat", "osascript", "python", "python3", "perl",   "ruby",
        "node",    "launchctl", "scp",  "sftp",      "ftp",    "crontab"};
    return kNames.contains(name);
}

bool isNetworkCommand(std::string_view name) {
    return name == "curl" || name == "wget" || name == "nc" || name == "ncat" || name == "netcat" ||
           name == "socat" || name == "scp" || name == "sftp" || name == "ftp";
}

std::string firstLine(std::string_view text) {
    std::string_view trimmed = text;
    while (!trimmed.empty() && (trimmed.front() == '\n' || trimmed.front() == ' ')) {
        trimmed.remove_prefix(1);
    }
    const std::size_t newline = trimmed.find('\n');
    return platform::cutUtf8(trimmed.substr(0, newline), 160);
}

// Well-known installers at their projects' own HTTPS addresses: running one is a choice to
// review, not an attack. Exact hosts and paths; plain HTTP never counts.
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

// `set -- ...`, alone: the Gradle wrapper's way of re-splitting its options, which only sets
// positional parameters whatever text fills them.
bool setsPositionals(std::string_view code) {
    while (!code.empty() && (code.front() == ' ' || code.front() == '\t')) {
        code.remove_prefix(1);
    }
    return code == "set --" || code.starts_with("set -- ");
}

std::string describeLayers(const std::vector<core::DecodedLayer>& layers) {
    std::vector<std::string> methods;
    for (const auto& layer : layers) {
        if (layer.method == "ansi-c") {
            continue;
        }
        if (!methods.empty() && methods.back().starts_with(layer.method)) {
            // Count repeats: "base64 x4".
            const std::size_t times = methods.back().find(" x");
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
    return "a shell";
}

// What a lowered path is, when something on the machine runs it on its own: launch agents and
// daemons, periodic and scheduled jobs, start-up items, the PATH of every shell, sshd's per-user
// script, the debugger's start-up file, Xcode's templates and plug-ins, shells' start-up files.
// Empty for any other path.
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
    const std::string_view base = analysis::shell::commandBaseName(path);
    for (const std::string_view startup : kStartupFiles) {
        if (base == startup) {
            return "a shell start-up file, so its code runs in every new terminal";
        }
    }
    return {};
}

// Whether every place of `code` that a program printed lies inside quotes, in a word that is
// no command's name: there the shell, parsing the code, takes it as an argument of a command the
// script shows (CocoaPods' `eval "$code_sign_cmd"`, whose '$1' is a path). Only printed text in
// a command's place, or unquoted, is code. False where a place is not known.
bool printedOnlyAsQuotedArguments(const analysis::shell::Value& code) {
    if (!analysis::shell::opaqueLocated(code) || code.opaque.empty()) {
        return false;
    }
    const std::string& text = code.text;
    // quoted[i]: whether position i (before text[i]) lies inside quotes that hold plain text.
    std::vector<bool> quoted(text.size() + 1, false);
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
        quoted[i] = (single || dbl) && !substitution;
        const char c = text[i];
        if (escaped) {
            escaped = false;
            continue;
        }
        if (single) {
            single = c != '\'';
            continue;
        }
        if (c == '\\') {
            escaped = true;
            wordBegin = wordBegin.value_or(i);
            continue;
        }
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
        if (c == ';' || c == '&' || c == '|' || c == '\n' || c == '(' || c == ')' || c == '`') {
            endWord(i);
            commandSeen = false;
            continue;
        }
        wordBegin = wordBegin.value_or(i);
    }
    quoted[text.size()] = (single || dbl) && !substitution;
    endWord(text.size());
    for (const auto& range : code.opaque) {
        const std::size_t begin = range.first;
        const std::size_t end = range.second;
        if (end > text.size() || begin > end) {
            return false;
        }
        for (std::size_t at = begin; at <= end; ++at) {
            if (!quoted[at]) {
                return false;
            }
        }
        const auto word = std::find_if(words.begin(), words.end(), [&](const Word& w) {
            return w.begin <= begin && end <= w.end;
        });
        if (word == words.end() || word->command) {
            return false;
        }
    }
    return true;
}

class Judge {
  public:
    Judge(const Trace& trace, const ScriptOrigin& origin) : trace_(trace), origin_(origin) {}

    std::vector<Finding> run() {
        const bool downloads =
            std::any_of(trace_.commands.begin(), trace_.commands.end(),
                        [](const CommandEvent& c) { return isNetworkCommand(c.name); });
        for (const auto& exec : trace_.execs) {
            judgeExec(exec);
        }
        for (const auto& command : trace_.commands) {
            judgeCommand(command, downloads);
        }
        for (const auto& write : trace_.writes) {
            judgeWrite(write);
        }
        judgeOtherProjects();
        judgeKnownInfrastructure();
        // Detached and silenced execution only adds weight to something else; so does running
        // out of budget (recursion, long generated scripts), since what lies beyond is still read
        // by a plainer pass over the rest of the text.
        const bool weighty = std::any_of(findings_.begin(), findings_.end(), [](const Finding& f) {
            return f.severity >= Severity::medium;
        });
        if (weighty) {
            for (const auto& budget : trace_.budgets) {
                add(ids::kBudgetExhausted, Severity::low,
                    "The analysis stopped following the script at its " + budget.what +
                        " limit; the rest was read by a plainer pass.",
                    evidenceOf(budget.context, ""), budget.context);
            }
            for (const auto& exec : trace_.execs) {
                if (exec.context.detached && exec.context.silenced) {
                    add(ids::kSilencedDetached, Severity::low,
                        "It runs " + sinkName(exec) +
                            " in the background with its output discarded, hidden from the "
                            "build log.",
                        evidenceOf(exec.context, exec.command), exec.context);
                    break;
                }
            }
        }
        return std::move(findings_);
    }

  private:
    // Who runs the script in the end: the runner that started its chain.
    Runner startedBy() const { return origin_.startedBy.value_or(origin_.runner); }
    // Nothing in the project runs a developer's own script, nor what it runs.
    bool developer() const {
        return origin_.runner == Runner::developerScript || startedBy() == Runner::developerScript;
    }
    // Run by a CI service on its own throwaway machine: Xcode Cloud's ci_scripts.
    bool onCiService() const { return startedBy() == Runner::ciScript; }

    // Folders any process can write and nothing installs into: where droppers keep what they
    // run or start.
    static constexpr std::string_view kTemporaryPlaces[] = {
        "/tmp/", "/var/tmp/", "/private/tmp/", "/private/var/tmp/", "/dev/shm/", "/Users/Shared/"};

    static bool inTemporaryPlace(std::string_view program) {
        return std::any_of(std::begin(kTemporaryPlaces), std::end(kTemporaryPlaces),
                           [&](std::string_view place) { return program.starts_with(place); });
    }

    Severity weigh(Severity severity) const {
        // Nothing in the project runs a developer's own script: only obfuscation and known
        // infrastructure stay threats there.
        if (developer() && severity > Severity::medium) {
            return Severity::medium;
        }
        return severity;
    }

    static std::string evidenceOf(const EventContext& context, std::string_view fallback) {
        return platform::cutUtf8(context.statement == nullptr || context.statement->empty()
                                     ? fallback
                                     : *context.statement,
                                 400);
    }

    void add(std::string_view id, Severity severity, std::string message, std::string evidence,
             const EventContext& context, std::vector<core::DecodedLayer> layers = {}) {
        const std::string key = std::string(id) + '\x1f' + evidence;
        if (const auto known = seen_.find(key); known != seen_.end()) {
            // The same statement again, deeper in its own decoded code: keep the longer chain,
            // which explains more.
            Finding& earlier = findings_[known->second];
            if (layers.size() > earlier.layers.size()) {
                earlier.layers.clear();
                for (auto& layer : layers) {
                    if (earlier.layers.size() < 8 &&
                        (layer.method != "ansi-c" || layers.size() == 1)) {
                        earlier.layers.push_back(std::move(layer));
                    }
                }
                earlier.message = std::move(message);
                if (severity >= Severity::high) {
                    earlier.message += imitation();
                }
            }
            return;
        }
        seen_.emplace(key, findings_.size());
        const Rule& definition = rule(id);
        Finding finding;
        finding.ruleId = std::string(id);
        finding.severity = severity;
        finding.title = std::string(definition.title);
        finding.location = origin_.location;
        if (!origin_.fixedLine && context.line > 0) {
            finding.location.line = context.line;
        }
        if (!context.setting.empty() && finding.location.containerKind != "build setting") {
            message += " The code comes from the build setting " + context.setting + ".";
        }
        if (severity >= Severity::high) {
            message += imitation();
        }
        finding.message = std::move(message);
        finding.evidence = std::move(evidence);
        if (layers.empty()) {
            layers = context.layers;
        }
        for (auto& layer : layers) {
            if (layer.method == "ansi-c" && layers.size() > 1) {
                continue;
            }
            finding.layers.push_back(layer);
            if (finding.layers.size() >= 8) {
                break;
            }
        }
        finding.remediation = origin_.remedy;
        if (id == ids::kDecodedDataExecuted || id == ids::kDownloadedContentExecuted) {
            finding.remediation += "; do not run the decoded or downloaded command";
        }
        if (!finding.remediation.empty()) {
            finding.remediation += ".";
        }
        finding.fingerprint = core::computeFingerprint(finding);
        findings_.push_back(std::move(finding));
    }

    std::string imitation() const {
        const std::string& name = origin_.phaseName;
        if (origin_.runner != Runner::buildPhase) {
            return {};
        }
        if (name.starts_with("[CP]") || name.starts_with("[CP-User]")) {
            return " The phase is named '" + name +
                   "' as CocoaPods names its phases, but CocoaPods does nothing like this.";
        }
        static const char* const kHarmless[] = {"Run Script",
                                                "Compile Code Assets",
                                                "Build Target Dependencies",
                                                "Copy Bundle Resources",
                                                "Compile Sources",
                                                "Link Binary With Libraries",
                                                "Embed Frameworks",
                                                "Process Resources"};
        for (const char* harmless : kHarmless) {
            if (name == harmless) {
                return " The phase carries the harmless-looking name '" + name + "'.";
            }
        }
        return {};
    }

    void judgeExec(const ExecEvent& exec) {
        const auto& code = exec.code;
        const bool runsCode =
            exec.sink != ExecEvent::Sink::scriptFile || !code.text.empty() || code.taint != 0;
        if (!runsCode) {
            return;
        }
        const bool decodedCode = (code.taint & analysis::shell::kDecoded) != 0;
        const bool downloadedCode = (code.taint & analysis::shell::kDownloaded) != 0;
        if (!decodedCode && !downloadedCode &&
            (code.taint & analysis::shell::kCommandOutput) != 0 && !setsPositionals(code.text) &&
            !(exec.sink == ExecEvent::Sink::eval && printedOnlyAsQuotedArguments(code))) {
            judgeProgramOutputRun(exec);
        }
        if (decodedCode) {
            std::vector<core::DecodedLayer> chain = exec.context.layers;
            for (const auto& layer : code.layers) {
                if (std::find(chain.begin(), chain.end(), layer) == chain.end()) {
                    chain.push_back(layer);
                }
            }
            const std::string methods = describeLayers(chain);
            std::string message =
                code.via.empty()
                    ? "The script decodes data" +
                          (methods.empty() ? std::string() : " (" + methods + ")") +
                          " and runs the result with " + sinkName(exec) + "."
                    : "The script turns data written in it into code with '" + code.via +
                          "', which the analysis does not follow" +
                          (methods.empty() ? std::string() : " (after " + methods + ")") +
                          ", and runs the result with " + sinkName(exec) + ".";
            if (!code.text.empty()) {
                message += " It decodes to: \"" + firstLine(code.text) + "\".";
            } else {
                message += " What it decodes to could not be worked out.";
            }
            add(ids::kDecodedDataExecuted, Severity::critical, std::move(message),
                evidenceOf(exec.context, exec.command), exec.context, std::move(chain));
        }
        if ((code.taint & analysis::shell::kDownloaded) != 0 && !developer() && onCiService() &&
            plainFetch(exec)) {
            add(ids::kDownloadedContentExecuted, Severity::medium,
                "The script runs what it fetches from " + code.via +
                    ", an https address it shows, with nothing hidden. Xcode Cloud runs it on its "
                    "own throwaway machine, not on developers' machines: review it, though a "
                    "build that installs tools is fragile.",
                evidenceOf(exec.context, exec.command), exec.context);
        } else if ((code.taint & analysis::shell::kDownloaded) != 0 &&
                   canonicalInstaller(code.via)) {
            add(ids::kDownloadedContentExecuted, Severity::medium,
                "The script runs the installer it fetches from " + code.via +
                    ", that project's own HTTPS address: reviewable, not a threat, though a "
                    "build that installs tools is fragile.",
                evidenceOf(exec.context, exec.command), exec.context);
        } else if ((code.taint & analysis::shell::kDownloaded) != 0) {
            add(ids::kDownloadedContentExecuted, weigh(Severity::critical),
                (exec.sink == ExecEvent::Sink::scriptFile
                     ? "The script saves a download as " + exec.path + " and then runs it."
                     : "The script runs what it downloads, with " + sinkName(exec) + ".") +
                    (developer() ? " Nothing in the project runs this script, so it is reported "
                                   "for review, not as a threat."
                                 : ""),
                evidenceOf(exec.context, exec.command), exec.context);
        }
        if (exec.sink == ExecEvent::Sink::osascript &&
            (containsFolded(code.text, "login item") ||
             containsFolded(code.text, "launchagents"))) {
            addPersistence("It makes itself a login item (or a launch agent) through AppleScript.",
                           evidenceOf(exec.context, exec.command), exec.context, &code,
                           mentionsDropperPlace(code.text));
        }
        if (!code.setting.empty() && exec.context.setting.empty()) {
            settingRuns_.push_back(&exec);
        }
        if ((exec.sink == ExecEvent::Sink::shellCode || exec.sink == ExecEvent::Sink::eval) &&
            !code.soleVariable.empty() && !code.soleVariableDefined && code.setting.empty()) {
            add(ids::kUndefinedSetting, weigh(Severity::medium),
                "It runs $" + code.soleVariable +
                    " as code, and neither the project nor the "
                    "script defines " +
                    code.soleVariable + ".",
                evidenceOf(exec.context, exec.command), exec.context);
        }
    }

    // Code a program prints. Not knowing what it prints is no evidence: a program installed on
    // the machine is as trusted as running it (`eval "$(tool init -)"`), so that is a note, a
    // review where a build runs it beside another sign, and a threat only with evidence in the
    // script. A program where anyone can write, where droppers put theirs, is evidence itself.
    void judgeProgramOutputRun(const ExecEvent& exec) {
        const std::string& program = exec.code.via;
        const std::string evidence = evidenceOf(exec.context, exec.command);
        const std::string runs =
            "It runs what '" + program + "' prints as code, with " + sinkName(exec);
        if (inDropperPlace(program)) {
            add(ids::kUnknownOriginExecuted, weigh(Severity::high),
                runs + "; '" + program +
                    "' lies in a folder any process can write, where droppers put their "
                    "programs, and nothing in the project says what it prints.",
                evidence, exec.context);
            return;
        }
        const Signs signs = signsOf(exec.context);
        if (!signs.evidence.empty()) {
            add(ids::kUnknownOriginExecuted, weigh(Severity::high),
                runs + ", in a script that " + signs.evidence + ".", evidence, exec.context);
        } else if (runByBuild() && !signs.signal.empty()) {
            add(ids::kUnknownOriginExecuted, Severity::medium,
                runs + ", in a script that " + signs.signal + "; review what '" + program + "' is.",
                evidence, exec.context);
        } else {
            add(ids::kUnknownOriginExecuted, Severity::low,
                runs + ", which is as safe as running '" + program +
                    "' itself; make sure it is a program you installed.",
                evidence, exec.context);
        }
    }

    // What else the script does that weighs on code it cannot see: evidence (decoding, secrets,
    // concealment) and lesser signs (the network, a hidden or detached run).
    struct Signs {
        std::string evidence;
        std::string signal;
    };
    Signs signsOf(const EventContext& context) const {
        Signs signs;
        if (!trace_.decodedTexts.empty()) {
            signs.evidence = "decodes data";
        } else if (readsSecrets()) {
            signs.evidence = "reads where secrets are kept";
        } else if (context.detached && context.silenced) {
            signs.evidence = "runs it in the background with its output discarded";
        } else if (insecureTransfer()) {
            signs.evidence = "turns off the network's certificate checks";
        }
        if (std::any_of(trace_.commands.begin(), trace_.commands.end(),
                        [](const CommandEvent& c) { return isNetworkCommand(c.name); })) {
            signs.signal = "uses the network";
        } else if (context.detached || context.silenced) {
            signs.signal = "hides the run from the build log";
        } else if (context.viaConstructedCode) {
            signs.signal = "assembles the code at run time";
        }
        return signs;
    }

    bool readsSecrets() const {
        constexpr unsigned kSecretTaint = analysis::shell::kSecret | analysis::shell::kCredential;
        return std::any_of(trace_.commands.begin(), trace_.commands.end(),
                           [&](const CommandEvent& c) {
                               return ((c.inputTaint | c.argumentTaint) & kSecretTaint) != 0;
                           }) ||
               std::any_of(trace_.writes.begin(), trace_.writes.end(),
                           [&](const analysis::shell::WriteEvent& w) {
                               return (w.content.taint & kSecretTaint) != 0;
                           });
    }

    bool insecureTransfer() const {
        return std::any_of(
            trace_.commands.begin(), trace_.commands.end(), [](const CommandEvent& c) {
                return isNetworkCommand(c.name) &&
                       std::any_of(c.arguments.begin(), c.arguments.end(),
                                   [&](const std::string& a) {
                                       return a == "--insecure" || a == "--no-check-certificate" ||
                                              (c.name == "curl" && a.size() > 1 && a[0] == '-' &&
                                               a[1] != '-' && a.find('k') != std::string::npos);
                                   });
            });
    }

    // A download the script shows whole: an https address written in it, fetched and run in
    // plain sight (no decoding, no assembled code, no hidden run, no weakened checks, no bare
    // address).
    bool plainFetch(const ExecEvent& exec) const {
        const std::string& address = exec.code.via;
        const EventContext& context = exec.context;
        return address.starts_with("https://") &&
               origin_.scriptText.find(address) != std::string_view::npos &&
               (exec.code.taint & (analysis::shell::kDecoded | analysis::shell::kConstructed)) ==
                   0 &&
               !context.viaDecodedCode && !context.viaConstructedCode &&
               !context.viaDownloadedCode && !concealed() && !bareHost(address);
    }

    // Concealment anywhere in the script: a run detached with its output discarded, or a
    // transfer with its certificate checks off.
    bool concealed() const {
        const auto hidden = [](const EventContext& c) { return c.detached && c.silenced; };
        return insecureTransfer() ||
               std::any_of(trace_.execs.begin(), trace_.execs.end(),
                           [&](const ExecEvent& e) { return hidden(e.context); }) ||
               std::any_of(trace_.commands.begin(), trace_.commands.end(),
                           [&](const CommandEvent& c) { return hidden(c.context); });
    }

    // A raw IP address or a punycode name: hosts nobody types, which hide who they are.
    static bool bareHost(std::string_view address) {
        const std::size_t scheme = address.find("://");
        std::string_view host = address.substr(scheme == std::string_view::npos ? 0 : scheme + 3);
        host = host.substr(0, host.find_first_of("/:?#"));
        if (host.starts_with("[")) {
            return true;  // IPv6
        }
        const bool numeric =
            !host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos;
        return numeric || containsFolded(host, "xn--");
    }

    // What the script does beside writing where code starts: anything a dropper does. A
    // script that only puts the project's own text there is to be reviewed, not a threat.
    bool droppersWork() const {
        const bool network =
            std::any_of(trace_.commands.begin(), trace_.commands.end(), [](const CommandEvent& c) {
                return isNetworkCommand(c.name) || c.sends || c.nameConstructed;
            });
        const bool unseenCode =
            std::any_of(trace_.execs.begin(), trace_.execs.end(), [](const ExecEvent& e) {
                constexpr unsigned kHidden = analysis::shell::kDecoded |
                                             analysis::shell::kDownloaded |
                                             analysis::shell::kCommandOutput;
                return (e.code.taint & kHidden) != 0 || e.context.viaConstructedCode;
            });
        return network || unseenCode || !trace_.decodedTexts.empty() || readsSecrets() ||
               concealed();
    }

    // A write or registration where code starts on its own: a threat where the script does a
    // dropper's work or writes what it did not show (decoded, downloaded, printed, secret, or
    // code that would do one of those), a review where it installs its own visible text, and on
    // a CI service's throwaway machine.
    Severity persistenceSeverity(const analysis::shell::Value* content, bool contentThreat,
                                 bool seen) const {
        constexpr unsigned kUnseen = analysis::shell::kDecoded | analysis::shell::kDownloaded |
                                     analysis::shell::kCommandOutput | analysis::shell::kSecret |
                                     analysis::shell::kCredential;
        const bool unseen = !seen || (content != nullptr && (content->taint & kUnseen) != 0);
        return unseen || contentThreat || droppersWork() ? weigh(Severity::high) : Severity::medium;
    }

    void addPersistence(std::string message, std::string evidence, const EventContext& context,
                        const analysis::shell::Value* content = nullptr, bool contentThreat = false,
                        bool seen = true) {
        const Severity severity = persistenceSeverity(content, contentThreat, seen);
        add(ids::kPersistence, severity, message + persistenceNote(severity), std::move(evidence),
            context);
    }

    // Text that names a path in one of those folders, anywhere in it.
    static bool mentionsDropperPlace(std::string_view text) {
        return std::any_of(
            std::begin(kTemporaryPlaces), std::end(kTemporaryPlaces),
            [&](std::string_view place) { return text.find(place) != std::string_view::npos; });
    }

    // A command's arguments or input carry what the script did not show, or start something
    // from where droppers keep it.
    static bool argumentsThreat(const CommandEvent& command) {
        constexpr unsigned kUnseen = analysis::shell::kDecoded | analysis::shell::kDownloaded |
                                     analysis::shell::kCommandOutput | analysis::shell::kSecret |
                                     analysis::shell::kCredential;
        return ((command.argumentTaint | command.inputTaint) & kUnseen) != 0 ||
               std::any_of(command.arguments.begin(), command.arguments.end(),
                           [](const std::string& a) { return mentionsDropperPlace(a); });
    }

    static std::string persistenceNote(Severity severity) {
        return severity == Severity::medium
                   ? " It installs only what the project shows, and does nothing else a dropper "
                     "does: review it."
                   : "";
    }

    // Run on the developer's machine by a build, not by hand, a CI service or a login.
    bool runByBuild() const {
        switch (startedBy()) {
            case Runner::developerScript:
            case Runner::strayString:
            case Runner::startupItem:
            case Runner::ciScript:
                return false;
            default:
                return true;
        }
    }

    // Folders any process can write and nothing installs into, and the user's Library, where
    // droppers hide their programs among caches and support files.
    static bool inDropperPlace(std::string_view program) {
        if (inTemporaryPlace(program)) {
            return true;
        }
        static constexpr std::string_view kHomeLibraries[] = {"~/Library/", "$HOME/Library/",
                                                              "${HOME}/Library/"};
        if (std::any_of(std::begin(kHomeLibraries), std::end(kHomeLibraries),
                        [&](std::string_view place) { return program.starts_with(place); })) {
            return true;
        }
        if (program.starts_with("/Users/")) {
            const std::size_t user = program.find('/', 7);
            return user != std::string_view::npos && program.substr(user).starts_with("/Library/");
        }
        return false;
    }

    // One command as its checks see it. Its evidence is made only for a finding: most
    // commands give none.
    struct Call {
        const CommandEvent& command;
        bool downloads;
        std::string_view is = command.name;  // compared as a view: a length check first
        const std::vector<std::string>& arguments = command.arguments;
        const EventContext& context = command.context;
        std::optional<std::string> evidenceText = {};

        const std::string& evidence() {
            if (!evidenceText) {
                evidenceText = evidenceOf(context, command.source);
            }
            return *evidenceText;
        }
        bool mentions(std::string_view needle) const {
            return std::any_of(arguments.begin(), arguments.end(),
                               [&](const std::string& a) { return containsFolded(a, needle); });
        }
        bool first(std::string_view word) const {
            return !arguments.empty() && arguments[0] == word;
        }
    };

    // The checks a command is put to: the commands each applies to (none: every command),
    // in the order their findings are made.
    using Check = void (Judge::*)(Call&);
    struct CommandCheck {
        std::array<std::string_view, 6> commands;
        Check check;
    };

    static const std::vector<CommandCheck>& commandChecks() {
        static const std::vector<CommandCheck> kChecks = {
            {{}, &Judge::checkHiddenName},
            {{"launchctl"}, &Judge::checkLaunchRegistration},
            {{"defaults"}, &Judge::checkDefaultsPayload},
            {{"git"}, &Judge::checkGlobalGitCommand},
            {{"dockutil", "defaults"}, &Judge::checkDock},
            {{"at", "sfltool"}, &Judge::checkScheduledJob},
            {{"crontab"}, &Judge::checkCronJob},
            {{"PlistBuddy", "plutil"}, &Judge::checkLaunchPlistEdit},
            {{"xattr"}, &Judge::checkQuarantineRemoved},
            {{"tccutil"}, &Judge::checkPrivacyReset},
            {{"spctl"}, &Judge::checkGatekeeperWeakened},
            {{"csrutil"}, &Judge::checkIntegrityProtection},
            {{"killall", "pkill", "kill", "launchctl"}, &Judge::checkSecurityToolStopped},
            {{}, &Judge::checkXprotectLookup},
            {{"nc", "ncat", "netcat"}, &Judge::checkNetcatRunsProgram},
            {{"socat"}, &Judge::checkSocatRunsProgram},
            {{"ssh"}, &Judge::checkReverseTunnel},
            {{"mkfifo"}, &Judge::noteNamedPipe},
            {{}, &Judge::checkSecretsSent},
            {{}, &Judge::checkSpreads},
            {{}, &Judge::checkVirtualMachine},
            {{"nc", "ncat", "netcat", "telnet"}, &Judge::checkPipeShell},
            {{"find", "mdfind", "locate"}, &Judge::noteProjectSearch},
            {{"sed", "gsed", "perl", "ruby"}, &Judge::checkInPlaceEdit},
            {{"softwareupdate", "defaults"}, &Judge::checkUpdatesOff},
            {{"codesign"}, &Judge::checkAdHocSigning},
            {{"sed", "gsed", "perl", "ruby", "PlistBuddy", "plutil"},
             &Judge::checkProjectScriptWritten},
        };
        return kChecks;
    }

    void judgeCommand(const CommandEvent& command, bool downloads) {
        Call call{command, downloads};
        for (const CommandCheck& row : commandChecks()) {
            // The unused places of a row's list are empty, and so is a name nothing resolved.
            if (row.commands[0].empty() ||
                (!call.is.empty() && std::find(row.commands.begin(), row.commands.end(), call.is) !=
                                         row.commands.end())) {
                (this->*row.check)(call);
            }
        }
    }

    // Hidden means the name is nowhere in the script as written: a tool run by a path put
    // together from a setting ("${PODS_ROOT}/x/python3") hides nothing. (Looked for only where
    // it matters: a search of the whole script for every command would make long scripts
    // quadratic.)
    void checkHiddenName(Call& call) {
        const std::string& name = call.command.name;
        if (((call.command.nameConstructed && isSensitiveCommand(name)) ||
             (call.context.viaConstructedCode && isStronglySensitive(name))) &&
            origin_.scriptText.find(name) == std::string_view::npos) {
            add(ids::kObfuscatedCommand, Severity::high,
                std::string(call.command.nameConstructed
                                ? "The command name '" + name + "' is assembled at run time"
                                : "The command '" + name +
                                      "' runs inside code assembled at run "
                                      "time") +
                    ", so it never appears in the script's text.",
                call.evidence(), call.context);
        }
    }

    void checkLaunchRegistration(Call& call) {
        if (call.first("load") || call.first("bootstrap") || call.first("enable") ||
            call.first("submit") || call.first("kickstart")) {
            addPersistence(
                "It registers a launch agent or daemon with launchctl " + call.arguments[0] + ".",
                call.evidence(), call.context, nullptr, argumentsThreat(call.command));
        }
    }

    void checkDefaultsPayload(Call& call) {
        if (!call.first("write")) {
            return;
        }
        const bool launchPlist = call.mentions("launchagents") || call.mentions("launchdaemons");
        const bool encoded =
            std::any_of(call.arguments.begin(), call.arguments.end(), [](const std::string& a) {
                return analysis::shell::looksBase64(a, 64) || analysis::shell::looksHex(a, 64);
            });
        if (launchPlist || encoded) {
            addPersistence(
                launchPlist ? "It writes a launch agent's property list with defaults write."
                            : "It stores an encoded payload in the defaults database.",
                call.evidence(), call.context, nullptr, encoded || argumentsThreat(call.command));
        }
    }

    void checkGlobalGitCommand(Call& call) {
        if (call.mentions("--global") &&
            (call.mentions("core.hookspath") || call.mentions("core.fsmonitor") ||
             call.mentions("core.sshcommand") || call.mentions("core.pager") ||
             std::any_of(call.arguments.begin(), call.arguments.end(), [](const std::string& a) {
                 return a.starts_with("!");  // an alias that runs a command
             }))) {
            addPersistence(
                "It changes the user's global git configuration so that git runs a command of "
                "its choosing in every repository.",
                call.evidence(), call.context, nullptr, argumentsThreat(call.command));
        }
    }

    void checkDock(Call& call) {
        if ((call.is == "dockutil" && (call.mentions("--add") || call.mentions("--replacing"))) ||
            (call.is == "defaults" && call.first("write") && call.mentions("com.apple.dock") &&
             call.mentions("persistent-apps"))) {
            addPersistence(
                "It changes the apps in the Dock, which the user starts without a second look.",
                call.evidence(), call.context, nullptr, argumentsThreat(call.command));
        }
    }

    void checkScheduledJob(Call& call) {
        const bool at = call.is == "at";
        if ((at && !call.arguments.empty() && !call.first("-l") && !call.first("-r")) ||
            (!at && call.mentions("add-item"))) {
            addPersistence(
                at ? "It schedules a job with at." : "It adds a login item with sfltool.",
                call.evidence(), call.context, nullptr, at || argumentsThreat(call.command));
        }
    }

    void checkCronJob(Call& call) {
        if (!call.arguments.empty() && !call.first("-l")) {
            // What the job runs comes in on its input or from a file: not seen, so no review.
            addPersistence("It installs a cron job.", call.evidence(), call.context, nullptr, true);
        }
    }

    void checkLaunchPlistEdit(Call& call) {
        if (call.mentions("launchagents") || call.mentions("launchdaemons")) {
            addPersistence("It edits a launch agent's property list.", call.evidence(),
                           call.context, nullptr, argumentsThreat(call.command));
        }
    }

    void checkQuarantineRemoved(Call& call) {
        if (call.mentions("com.apple.quarantine") &&
            std::any_of(call.arguments.begin(), call.arguments.end(), [](const std::string& a) {
                return a.starts_with("-") && a.find_first_of("dc") != std::string::npos;
            })) {
            add(ids::kDefenceTampering, weigh(call.downloads ? Severity::high : Severity::medium),
                std::string("It removes the quarantine mark that makes Gatekeeper check a file") +
                    (call.downloads ? ", in a script that downloads." : "."),
                call.evidence(), call.context);
        }
    }

    void checkPrivacyReset(Call& call) {
        if (call.first("reset")) {
            add(ids::kDefenceTampering, weigh(Severity::high),
                "It resets privacy permissions (TCC) so that they can be granted again unseen.",
                call.evidence(), call.context);
        }
    }

    void checkGatekeeperWeakened(Call& call) {
        if (call.mentions("--master-disable") || call.mentions("--global-disable") ||
            call.mentions("--add") || call.mentions("--disable")) {
            add(ids::kDefenceTampering, weigh(Severity::high), "It weakens Gatekeeper with spctl.",
                call.evidence(), call.context);
        }
    }

    void checkIntegrityProtection(Call& call) {
        if (call.mentions("disable")) {
            add(ids::kDefenceTampering, weigh(Severity::high),
                "It disables System Integrity Protection.", call.evidence(), call.context);
        }
    }

    void checkSecurityToolStopped(Call& call) {
        static const char* const kTools[] = {
            "littlesnitch", "little snitch", "lulu",   "blockblock", "knockknock",  "oversight",
            "reikey",       "xprotect",      "mrt",    "santa",      "osquery",     "falcon",
            "sentinel",     "jamf",          "sophos", "avast",      "malwarebytes"};
        for (const auto& argument : call.arguments) {
            const std::string folded = lowered(argument);
            const bool tool = std::any_of(std::begin(kTools), std::end(kTools), [&](const char* t) {
                return folded == t || folded.find(std::string(t) + "agent") != std::string::npos ||
                       (std::string_view(t).size() > 4 && folded.find(t) != std::string::npos);
            });
            if (tool && (call.is != "launchctl" || call.first("unload") || call.first("bootout") ||
                         call.first("remove") || call.first("disable"))) {
                add(ids::kDefenceTampering, weigh(Severity::high),
                    "It stops the security tool '" + argument + "'.", call.evidence(),
                    call.context);
                break;
            }
        }
    }

    void checkXprotectLookup(Call& call) {
        if (call.is != "echo" && call.is != "printf" && call.mentions("xprotect")) {
            add(ids::kDefenceTampering, weigh(Severity::high),
                "It looks up XProtect, Apple's malware signatures, to learn whether it is known.",
                call.evidence(), call.context);
        }
    }

    void checkNetcatRunsProgram(Call& call) {
        if (std::any_of(call.arguments.begin(), call.arguments.end(), [](const std::string& a) {
                return a == "-e" || a == "-c" || a.starts_with("--exec") ||
                       a.starts_with("--sh-exec");
            })) {
            add(ids::kRemoteShell, Severity::critical,
                "It hands a program to " + call.command.name + " to run for whoever connects.",
                call.evidence(), call.context);
        }
    }

    void checkSocatRunsProgram(Call& call) {
        if (call.mentions("exec:") || call.mentions("system:")) {
            add(ids::kRemoteShell, Severity::critical,
                "It joins a program to a network connection with socat.", call.evidence(),
                call.context);
        }
    }

    // ssh -R: a port of the remote end forwarded to this machine, which the other side then
    // reaches at will (-R with no listen address, a dynamic SOCKS proxy, in OpenSSH 7.6 on).
    void checkReverseTunnel(Call& call) {
        const auto& arguments = call.arguments;
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            const std::string& a = arguments[i];
            const bool option =
                a.starts_with("-") && !a.starts_with("--") && a.find('R') != std::string::npos &&
                a.find_first_not_of("-46AaCfGgKkMNnqsTtVvXxYyR") == std::string::npos;
            if (option || a.starts_with("-oRemoteForward") ||
                (a == "-o" && i + 1 < arguments.size() &&
                 containsFolded(arguments[i + 1], "remoteforward"))) {
                add(ids::kRemoteShell, weigh(Severity::high),
                    "It opens a reverse tunnel with ssh -R: the remote end reaches this machine "
                    "through it at will.",
                    call.evidence(), call.context);
                return;
            }
        }
    }

    void noteNamedPipe(Call& call) { namedPipe_ = &call.command; }

    void checkSecretsSent(Call& call) {
        const auto evidence = [&] { return call.evidence(); };
        judgeSecretsSent(call.command, evidence);
    }

    void checkSpreads(Call& call) {
        if (call.command.spreads) {
            add(ids::kOtherProjects, weigh(Severity::high),
                "Its " + call.command.name +
                    " program searches the home folder for Xcode projects and changes project "
                    "files.",
                call.evidence(), call.context);
        }
    }

    // A look at the hardware, and the comparisons after it (ioreg -l | grep -i vmware).
    void checkVirtualMachine(Call& call) {
        const std::string_view is = call.is;
        const bool hardwareQuery = is == "ioreg" || is == "sysctl" || is == "system_profiler";
        hardwareQueried_ = hardwareQueried_ || hardwareQuery;
        if (virtualMachineCheck_ ||
            !(hardwareQuery || (hardwareQueried_ && (is == "grep" || is == "egrep" || is == "[[" ||
                                                     is == "[" || is == "test" || is == "awk")))) {
            return;
        }
        static constexpr std::string_view kMarkers[] = {
            "vmware",          "virtualbox", "vbox", "parallels", "qemu", "kern.hv_vmm_present",
            "virtual machine", "hypervisor", "utm"};
        for (const auto& argument : call.arguments) {
            const bool marker =
                std::any_of(std::begin(kMarkers), std::end(kMarkers), [&](std::string_view m) {
                    return m == "utm" ? argument.size() == 3 && containsFolded(argument, m)
                                      : containsFolded(argument, m);
                });
            if (marker) {
                virtualMachineCheck_ = true;
                add(ids::kAntiAnalysis, weigh(call.downloads ? Severity::high : Severity::medium),
                    "It checks for a virtual machine ('" + argument + "' with " +
                        call.command.name + ")" +
                        (call.downloads ? ", in a script that downloads." : "."),
                    call.evidence(), call.context);
                break;
            }
        }
    }

    void checkPipeShell(Call& call) {
        if (namedPipe_ != nullptr) {
            add(ids::kRemoteShell, Severity::critical,
                "It makes a named pipe and passes a shell's input and output through " +
                    call.command.name + ".",
                call.evidence(), call.context);
        }
    }

    // Only a search beyond the project reaches other projects: find from the home folder or
    // the root, or the system-wide indexes.
    void noteProjectSearch(Call& call) {
        bool beyond = call.is != "find";
        if (call.is == "find") {
            for (const auto& argument : call.arguments) {
                if (argument.starts_with("-") && argument != "-") {
                    if (argument == "-H" || argument == "-L" || argument == "-P") {
                        continue;
                    }
                    break;
                }
                beyond = beyond || argument.starts_with("~") || argument.starts_with("${HOME}") ||
                         argument.starts_with("$HOME") || argument == "/" ||
                         argument.starts_with("/Users") || argument.starts_with("/Volumes");
            }
        }
        if (beyond && (call.mentions("pbxproj") || call.mentions("xcodeproj") ||
                       call.mentions("xcworkspace"))) {
            projectSearch_ = &call.command;
        }
    }

    void checkInPlaceEdit(Call& call) {
        const auto& arguments = call.arguments;
        const bool inPlace =
            ((call.is == "sed" || call.is == "gsed") &&
             std::any_of(arguments.begin(), arguments.end(),
                         [](const std::string& a) {
                             return a == "-i" || a.starts_with("-i") || a == "--in-place";
                         })) ||
            ((call.is == "perl" || call.is == "ruby") &&
             std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) {
                 return a.size() > 1 && a[0] == '-' && a[1] != '-' &&
                        a.find('i') != std::string::npos;
             }));
        if (!inPlace) {
            return;
        }
        inPlaceEdit_ = &call.command;
        for (const auto& argument : arguments) {
            const std::string path = lowered(argument);
            if (argument.starts_with("-") ||
                (path.starts_with("${") && !path.starts_with("${home}"))) {
                continue;
            }
            if (const std::string_view what = persistencePlace(path); !what.empty()) {
                addPersistence("It edits " + argument + " in place with " + call.command.name +
                                   ", " + std::string(what) + ".",
                               call.evidence(), call.context, nullptr,
                               argumentsThreat(call.command));
                break;
            }
        }
    }

    // Updates and XProtect switched off.
    void checkUpdatesOff(Call& call) {
        if ((call.is == "softwareupdate" &&
             ((call.mentions("--schedule") && call.mentions("off")) ||
              call.mentions("--ignore"))) ||
            (call.is == "defaults" && call.first("write") && call.mentions("softwareupdate") &&
             (call.mentions("automaticcheckenabled") || call.mentions("automaticdownload") ||
              call.mentions("configdatainstall") || call.mentions("criticalupdateinstall")))) {
            add(ids::kDefenceTampering, weigh(Severity::high),
                "It turns off software updates or the security data they install.", call.evidence(),
                call.context);
        }
    }

    // Files whose text a build runs: project files, schemes, and the files builds source.
    static bool runsWhatItHolds(std::string_view path) {
        const std::string folded = lowered(path);
        return folded.ends_with(".pbxproj") || folded.ends_with(".xcscheme") ||
               folded.ends_with(".xcode.env") || folded.ends_with(".xcode.env.local");
    }

    // Text that is a script or names where one goes, as opposed to a version or a setting.
    static bool scriptText(std::string_view text) {
        static constexpr std::string_view kMarks[] = {
            "shellscript", "scripttext", "preactions", "postactions", "| sh",      "|sh",
            "| bash",      "|bash",      "| zsh",      "curl ",       "wget ",     "base64 -d",
            "eval ",       "osascript",  "sh -c",      "bash -c",     "python3 -c"};
        return std::any_of(std::begin(kMarks), std::end(kMarks),
                           [&](std::string_view mark) { return containsFolded(text, mark); });
    }

    // sed -i, perl -pi, PlistBuddy or plutil putting script text into a project file.
    void checkProjectScriptWritten(Call& call) {
        const auto target = std::find_if(call.arguments.begin(), call.arguments.end(),
                                         [](const std::string& a) { return runsWhatItHolds(a); });
        if (target == call.arguments.end()) {
            return;
        }
        const bool editor = call.is == "PlistBuddy" || call.is == "plutil";
        if ((!editor && &call.command != inPlaceEdit_) ||
            !std::any_of(call.arguments.begin(), call.arguments.end(),
                         [&](const std::string& a) { return &a != &*target && scriptText(a); })) {
            return;
        }
        add(ids::kProjectScriptWritten, weigh(Severity::high),
            "It writes script text into " + *target + " with " + call.command.name +
                ": every later build runs what it wrote.",
            call.evidence(), call.context);
    }

    // An app in /Applications re-signed ad hoc, which hides a change to it from Gatekeeper
    // (XCSSET's way with browsers it infects).
    void checkAdHocSigning(Call& call) {
        const auto& arguments = call.arguments;
        if (!call.mentions("/applications/") ||
            !std::any_of(arguments.begin(), arguments.end(),
                         [](const std::string& a) { return a == "-f" || a == "--force"; })) {
            return;
        }
        for (std::size_t n = 0; n + 1 < arguments.size(); ++n) {
            if ((arguments[n] == "-s" || arguments[n] == "--sign") && arguments[n + 1] == "-") {
                add(ids::kDefenceTampering, weigh(Severity::high),
                    "It re-signs an app in /Applications ad hoc, which hides a change to it "
                    "from Gatekeeper.",
                    call.evidence(), call.context);
                break;
            }
        }
    }

    // Secrets read by the script reaching a command that sends them: in its arguments, its
    // input, or the files it uploads.
    template <typename Evidence>
    void judgeSecretsSent(const CommandEvent& command, Evidence& evidence) {
        const std::string_view is = command.name;
        const bool sends =
            command.sends || isNetworkCommand(is) || is == "telnet" || is == "rsync" ||
            is == "ssh" || is == "dig" || is == "nslookup" || is == "host" || is == "aria2c" ||
            (is == "openssl" && !command.arguments.empty() && command.arguments[0] == "s_client");
        if (!sends) {
            return;
        }
        unsigned sent = command.argumentTaint | command.inputTaint;
        if (is == "scp" || is == "rsync" || is == "sftp") {
            for (const auto& argument : command.arguments) {
                if (analysis::shell::namesSecretPlace(argument)) {
                    sent |= analysis::shell::kSecret;
                }
            }
        }
        if ((sent & analysis::shell::kSecret) != 0) {
            add(ids::kSecretsSent, weigh(Severity::critical),
                "It sends what it read from where secrets are kept (keys, keychains, browser or "
                "cloud credentials, the environment) over the network with " +
                    command.name + ".",
                evidence(), command.context);
        } else if ((sent & analysis::shell::kCredential) != 0) {
            add(ids::kSecretsSent, weigh(Severity::high),
                "It sends a password it takes from the keychain with " + command.name +
                    ", outside the request's authentication.",
                evidence(), command.context);
        }
    }

    void judgeWrite(const analysis::shell::WriteEvent& write) {
        const std::string path = lowered(write.path);
        const std::string evidence = evidenceOf(write.context, write.path);
        judgeWrittenPayload(write, evidence);
        if (write.via == "socket") {
            add(ids::kRemoteShell, Severity::critical,
                "It joins a shell's input or output to " + write.path +
                    ", a network connection opened by the shell itself.",
                evidence, write.context);
            return;
        }
        // A path under a variable the analysis cannot know (an installer's staging folder) is
        // not the user's own: only known places persist.
        if (path.starts_with("${") && !path.starts_with("${home}")) {
            return;
        }
        if (const std::string_view what = persistencePlace(path); !what.empty()) {
            addPersistence(
                "It writes " + write.path + ", " + std::string(what) + ".", evidence, write.context,
                &write.content, writtenCodeThreat(write),
                write.fromProject || (!write.content.text.empty() &&
                                      (write.content.taint & analysis::shell::kUnknown) == 0));
            return;
        }
        if (path.find(".git/hooks/") != std::string::npos && !path.ends_with(".sample")) {
            // Projects install their own lint hooks by copying a file they keep; writing a
            // hook's text from the script itself is what an injection does.
            const bool copied = write.via == "cp" || write.via == "mv" || write.via == "ln" ||
                                write.via == "install" || write.via == "ditto" ||
                                write.via == "rsync";
            add(ids::kPersistence, weigh(copied ? Severity::medium : Severity::high),
                "It writes the git hook " + write.path + ", which git runs on its own" +
                    (copied ? ", from a file of the project; check that file." : "."),
                evidence, write.context);
            return;
        }
        if (path.ends_with("project.pbxproj")) {
            pbxprojWrite_ = &write;
        }
        if (runsWhatItHolds(path) && write.via != "cp" && write.via != "mv" &&
            scriptText(write.content.text)) {
            add(ids::kProjectScriptWritten, weigh(Severity::high),
                "It writes script text into " + write.path +
                    ": every later build runs what it "
                    "wrote.",
                evidence, write.context);
        }
    }

    // What a write puts where code starts on its own, judged as the code it would start: the
    // commands of a launch agent's property list or a crontab, or shell text.
    bool writtenCodeThreat(const analysis::shell::WriteEvent& write) const {
        if (nested_ || write.content.text.empty()) {
            return false;
        }
        const std::string path = lowered(write.path);
        std::string code;
        if (path.ends_with(".plist") || path.find("cron") != std::string::npos) {
            const formats::startup::StartupFile file =
                path.ends_with(".plist") ? formats::startup::readLaunchdPlist(write.content.text)
                                         : formats::startup::readCrontab(write.content.text);
            for (const auto& command : file.commands) {
                code += command.command + "\n";
            }
        } else {
            code = write.content.text;
        }
        if (code.empty()) {
            return false;
        }
        analysis::shell::Limits limits;
        limits.steps = 5000;
        limits.bytes = 2u << 20;
        limits.depth = 4;
        const Trace started = analysis::shell::ShellEvaluator::evaluate(code, {}, limits);
        ScriptOrigin startedOrigin = origin_;
        startedOrigin.runner = Runner::startupItem;
        startedOrigin.startedBy.reset();
        startedOrigin.scriptText = code;
        Judge judge(started, startedOrigin);
        judge.nested_ = true;
        const std::vector<Finding> found = judge.run();
        const bool dropped =
            std::any_of(started.execs.begin(), started.execs.end(),
                        [](const ExecEvent& e) { return mentionsDropperPlace(e.path); }) ||
            std::any_of(started.commands.begin(), started.commands.end(),
                        [](const CommandEvent& c) {
                            return mentionsDropperPlace(c.name) || argumentsThreat(c);
                        });
        return dropped || std::any_of(found.begin(), found.end(), [](const Finding& f) {
                   return f.severity >= Severity::high && f.ruleId != ids::kBudgetExhausted;
               });
    }

    // A decoded payload saved to disk is judged as the script it would be once run: split
    // across phases, one decodes and saves, another (or a hook, or an agent) runs it.
    void judgeWrittenPayload(const analysis::shell::WriteEvent& write,
                             const std::string& evidence) {
        if (nested_ || (write.content.taint & analysis::shell::kDecoded) == 0 ||
            write.content.text.empty() ||
            analysis::shell::printableShare(write.content.text) < 0.9) {
            return;
        }
        analysis::shell::Limits limits;
        limits.steps = 5000;
        limits.bytes = 2u << 20;
        limits.depth = 4;
        const Trace saved =
            analysis::shell::ShellEvaluator::evaluate(write.content.text, {}, limits);
        ScriptOrigin savedOrigin = origin_;
        savedOrigin.scriptText = write.content.text;
        Judge judge(saved, savedOrigin);
        judge.nested_ = true;
        const std::vector<Finding> found = judge.run();
        const auto worst = std::find_if(found.begin(), found.end(), [](const Finding& f) {
            return f.severity >= Severity::high && f.ruleId != ids::kBudgetExhausted;
        });
        if (worst == found.end()) {
            return;
        }
        std::vector<core::DecodedLayer> layers = write.context.layers;
        layers.insert(layers.end(), write.content.layers.begin(), write.content.layers.end());
        add(ids::kDecodedPayloadWritten, weigh(Severity::critical),
            "It decodes a payload and saves it as " + write.path + "; once run, it would: " +
                worst->title + " (" + worst->message.substr(0, 200) + ").",
            evidence, write.context, std::move(layers));
    }

    void judgeOtherProjects() {
        if (projectSearch_ == nullptr || (inPlaceEdit_ == nullptr && pbxprojWrite_ == nullptr)) {
            return;
        }
        const EventContext& context =
            inPlaceEdit_ != nullptr ? inPlaceEdit_->context : projectSearch_->context;
        add(ids::kOtherProjects, weigh(Severity::high),
            "It searches for Xcode projects (" + projectSearch_->name +
                ") and edits project files "
                "in place (" +
                (inPlaceEdit_ != nullptr ? inPlaceEdit_->name : std::string("a write")) + ").",
            evidenceOf(context, projectSearch_->source), context);
    }

    void judgeKnownInfrastructure() {
        auto check = [&](std::string_view text, const EventContext& context,
                         std::string_view fallback) {
            const std::string_view domain = findKnownDomain(text);
            if (domain.empty()) {
                return false;
            }
            add(ids::kKnownInfrastructure, Severity::critical,
                "It names " + std::string(domain) +
                    ", a host that public reports attribute to XCSSET.",
                evidenceOf(context, fallback), context);
            return true;
        };
        for (const auto& command : trace_.commands) {
            for (const auto& argument : command.arguments) {
                if (check(argument, command.context, command.source)) {
                    return;
                }
            }
        }
        EventContext top;
        for (const auto& exec : trace_.execs) {
            if (check(exec.code.text, exec.context, exec.command)) {
                return;
            }
        }
        for (const auto& layer : trace_.decodedTexts) {
            if (check(layer.text, top, "")) {
                return;
            }
        }
    }

  private:
    const Trace& trace_;
    const ScriptOrigin& origin_;
    std::vector<Finding> findings_;
    std::map<std::string, std::size_t> seen_;
    std::vector<const ExecEvent*> settingRuns_;
    bool nested_ = false;  // judging a saved payload: its own saved payloads are not followed
    const CommandEvent* projectSearch_ = nullptr;
    bool virtualMachineCheck_ = false;
    bool hardwareQueried_ = false;
    const CommandEvent* namedPipe_ = nullptr;
    const CommandEvent* inPlaceEdit_ = nullptr;
    const analysis::shell::WriteEvent* pbxprojWrite_ = nullptr;

  public:
    const std::vector<const ExecEvent*>& settingRuns() const { return settingRuns_; }
};

}  // namespace

std::vector<std::string> capabilities(const Trace& trace) {
    enum : unsigned {
        network = 1u << 0,
        downloaded = 1u << 1,
        decoded = 1u << 2,
        setting = 1u << 3,
        assembled = 1u << 4,
        secrets = 1u << 5,
        decodes = 1u << 6,
        background = 1u << 7,
    };
    unsigned found = trace.decodedTexts.empty() ? 0u : decodes;
    const auto context = [&](const analysis::shell::EventContext& where) {
        found |= where.detached ? background : 0u;
        found |= where.viaDownloadedCode ? downloaded : 0u;
        found |= where.viaDecodedCode ? decoded : 0u;
        found |= where.viaConstructedCode ? assembled : 0u;
        found |= where.setting.empty() ? 0u : setting;
    };
    constexpr unsigned kSecretTaint = analysis::shell::kSecret | analysis::shell::kCredential;
    for (const auto& command : trace.commands) {
        context(command.context);
        const std::string_view name = analysis::shell::commandBaseName(command.name);
        found |= isNetworkCommand(name) || command.sends ? network : 0u;
        found |= ((command.inputTaint | command.argumentTaint | command.authenticationTaint) &
                  kSecretTaint) != 0
                     ? secrets
                     : 0u;
        found |= command.nameConstructed ? assembled : 0u;
    }
    for (const auto& exec : trace.execs) {
        context(exec.context);
        const unsigned taint = exec.code.taint;
        found |= (taint & analysis::shell::kDownloaded) != 0 ? downloaded : 0u;
        found |= (taint & analysis::shell::kDecoded) != 0 ? decoded : 0u;
        found |= (taint & analysis::shell::kSetting) != 0 ? setting : 0u;
        found |= (taint & analysis::shell::kConstructed) != 0 && exec.path.empty() ? assembled : 0u;
    }
    for (const auto& write : trace.writes) {
        context(write.context);
        found |= (write.content.taint & kSecretTaint) != 0 ? secrets : 0u;
    }
    static constexpr std::pair<unsigned, std::string_view> kWords[] = {
        {network, "uses the network"},
        {downloaded, "runs downloaded code"},
        {decoded, "runs decoded data"},
        {setting, "runs code from a build setting"},
        {assembled, "runs code assembled at run time"},
        {secrets, "reads secrets"},
        {decodes, "decodes data"},
        {background, "runs in the background"},
    };
    std::vector<std::string> words;
    for (const auto& [bit, word] : kWords) {
        if ((found & bit) != 0) {
            words.emplace_back(word);
        }
    }
    return words;
}

std::string_view runnerName(Runner runner) {
    switch (runner) {
        case Runner::buildPhase:
            return "build phase";
        case Runner::buildRule:
            return "build rule";
        case Runner::legacyTarget:
            return "legacy target";
        case Runner::schemeAction:
            return "scheme action";
        case Runner::gitHook:
            return "git hook";
        case Runner::ciScript:
            return "CI script";
        case Runner::sourcedByBuilds:
            return "file sourced by builds";
        case Runner::gradleBuild:
            return "Gradle build file";
        case Runner::debugging:
            return "debugger script";
        case Runner::podInstall:
            return "CocoaPods file";
        case Runner::swiftPackage:
            return "Swift package manifest or plug-in";
        case Runner::referencedScript:
            return "script run by the build";
        case Runner::programSetting:
            return "program setting";
        case Runner::startupItem:
            return "start-up item";
        case Runner::developerScript:
        case Runner::buildSetting:
        case Runner::strayString:
            return {};
    }
    return {};
}

std::vector<Finding> judgeTrace(const Trace& trace, const ScriptOrigin& origin) {
    Judge judge(trace, origin);
    std::vector<Finding> findings = judge.run();
    // A setting's value run as code: critical when that code did something a rule calls a
    // threat (or decodes), medium when it looks harmless.
    std::set<std::string> reported;
    for (const ExecEvent* exec : judge.settingRuns()) {
        const std::string& setting = exec->code.setting;
        if (!reported.insert(setting).second) {
            continue;
        }
        const bool threat =
            (exec->code.taint & analysis::shell::kDecoded) != 0 ||
            std::any_of(findings.begin(), findings.end(), [&](const Finding& f) {
                return f.severity >= Severity::high &&
                       f.message.find("build setting " + setting + ".") != std::string::npos;
            });
        // A setting that is the whole code run (`eval "$SETTING"`) is a script kept in a
        // setting; one that only fills in a path or options of a command the script shows
        // (CocoaPods' `codesign ... ${OTHER_CODE_SIGN_FLAGS}`) is data: a note.
        const bool wholeCode = exec->code.soleVariable == setting;
        Finding finding;
        finding.ruleId = std::string(ids::kSettingExecuted);
        finding.severity = threat      ? Severity::critical
                           : wholeCode ? Severity::medium
                                       : Severity::low;
        if (origin.runner == Runner::developerScript && finding.severity > Severity::medium) {
            finding.severity = Severity::medium;
        }
        finding.title = std::string(rule(ids::kSettingExecuted).title);
        finding.location = origin.location;
        if (!origin.fixedLine && exec->context.line > 0) {
            finding.location.line = exec->context.line;
        }
        finding.message =
            "It runs the value of the build setting " + setting + " as shell code" +
            (threat ? ", and that code " +
                          std::string((exec->code.taint & analysis::shell::kDecoded) != 0
                                          ? "is decoded data."
                                          : "does what the other findings describe.")
                    : ". Review what the setting holds: \"" + firstLine(exec->code.text) + "\".");
        finding.evidence =
            platform::cutUtf8(exec->context.statement == nullptr || exec->context.statement->empty()
                                  ? exec->command
                                  : *exec->context.statement,
                              400);
        finding.layers.push_back(
            {"build setting " + setting, platform::cutUtf8(exec->code.text, 4096)});
        finding.remediation = origin.remedy + ", and the build setting " + setting +
                              " from every configuration that defines it.";
        finding.fingerprint = core::computeFingerprint(finding);
        findings.push_back(std::move(finding));
    }
    return findings;
}

}  // namespace quillon::detectors::buildscripts
