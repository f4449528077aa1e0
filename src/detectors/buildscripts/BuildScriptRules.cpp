/*
 * Holds the build-script rule table and the helpers that turn a traced shell script into typed
 * findings, capability words and runner names. rules() and rule() give fixed rule descriptions,
 * and findKnownDomain searches text for a fixed list of domains on host-name boundaries.
 * capabilities folds a trace's commands, execs and writes into a bit set, then into fixed words in
 * a fixed order. judgeTrace runs the Judge, then adds one finding for each build setting whose
 * value the trace ran as code, graded by its taint and by the other findings.
 */
#include "detectors/buildscripts/BuildScriptRules.h"

#include "detectors/buildscripts/CommandKinds.h"
#include "detectors/buildscripts/Judge.h"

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
    // A function-local static, built once on first use; rule() and the rule listings read this
    // order.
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
        {ids::kUnusualHandoff, Severity::medium,
         "Code handed to a program in a way ordinary builds never use",
         "The script has a program run a list or pipeline, code for a shell or interpreter, "
         "the lines it reads, or a program no ordinary build runs, through an option, "
         "subcommand or script escape of its own (ssh's ProxyCommand, tar's --to-command, "
         "git's core.sshCommand, sed's e command) that none of the ordinary open-source builds "
         "surveyed uses. Code run that way sits where a reviewer does not look. The command it "
         "runs is judged as well.",
         "T1059"},
        {ids::kBudgetExhausted, Severity::low, "Analysis stopped following a script",
         "Following the script went past the analysis's limits: nesting, decoding depth, size "
         "or steps. What lies beyond is still read by a plainer pass over the rest of the text; "
         "on its own this is no threat.",
         "T1027"},
    };
    return kRules;
}

// Linear search by id; an unknown id silently yields the first entry instead of failing, so a
// misspelt id gets that rule's title.
const Rule& rule(std::string_view id) {
    for (const auto& entry : rules()) {
        if (entry.id == id) {
            return entry;
        }
    }
    return rules().front();
}

const std::vector<std::string_view>& knownXcssetDomains() {
    // Entries are lower-case, matching the folded text findKnownDomain searches.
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

std::string_view findKnownDomain(std::string_view text) {
    // Every entry contains a dot, so text without one cannot match and skips the copy below.
    if (text.find('.') == std::string_view::npos) {
        return {};
    }
    const std::string folded = lowered(text);
    for (const std::string_view domain : knownXcssetDomains()) {
        std::size_t at = 0;
        // Each occurrence of each entry is tried in turn; the first that stands alone as a host
        // name wins, in list order.
        while ((at = folded.find(domain, at)) != std::string::npos) {
            const std::size_t end = at + domain.size();
            // The match must not continue a longer name on the left, so it stands at the start or
            // after a non-host character; a preceding dot still counts, so a subdomain of an entry
            // matches.
            const bool startsHost = at == 0 || !isHostChar(folded[at - 1]);
            // On the right it must end the text or be followed by neither a host character nor a
            // dot that starts another label; a sentence-ending dot therefore still matches, while
            // "entry.more" does not.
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

std::vector<std::string> capabilities(const Trace& trace) {
    // One bit per capability word; the bits are gathered over the whole trace and only then turned
    // into words.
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
    // Any decoded text sets "decodes data", even when nothing decoded is run.
    unsigned found = trace.decodedTexts.empty() ? 0u : decodes;
    // Flags every event can carry through its context: run detached, reached through downloaded,
    // decoded or assembled code, or inside a build setting.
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
        // Authentication taint counts here, so a keychain password used only for curl -u still
        // yields "reads secrets", though the secrets rule leaves that case out.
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
        // Constructed code counts as assembled only when the exec runs no path.
        found |= (taint & analysis::shell::kConstructed) != 0 && exec.path.empty() ? assembled : 0u;
    }
    for (const auto& write : trace.writes) {
        context(write.context);
        // A write adds only its context flags and whether its content carries secret taint.
        found |= (write.content.taint & kSecretTaint) != 0 ? secrets : 0u;
    }
    // The words come out in this table's order, whatever order the bits were found in.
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

// Three runners have no printed name and give an empty view, which callers must accept.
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
    // The Judge's findings come first; setting findings are appended after them.
    Judge judge(trace, origin);
    std::vector<Finding> findings = judge.run();
    // A setting's value run as code: critical when that code did something a rule calls a
    // threat (or decodes), medium when it looks harmless.
    std::set<std::string> reported;
    for (const ExecEvent* exec : judge.settingRuns()) {
        const std::string& setting = exec->code.setting;
        // The set keeps one finding per setting name: later runs of the same setting are skipped,
        // even with other taint.
        if (!reported.insert(setting).second) {
            continue;
        }
        // A threat if the run code is decoded, or if any high or critical finding's message
        // contains "build setting NAME." with its period, so this depends on the other findings
        // wording their messages that way.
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
        // Trace: decoded or tied to a threat gives critical; otherwise the whole code being the
        // setting gives medium; a setting that only fills in part of a command gives low.
        finding.severity = threat      ? Severity::critical
                           : wholeCode ? Severity::medium
                                       : Severity::low;
        // Scripts run by developers are capped at medium, whatever the setting run did.
        if (origin.runner == Runner::developerScript && finding.severity > Severity::medium) {
            finding.severity = Severity::medium;
        }
        finding.title = std::string(rule(ids::kSettingExecuted).title);
        finding.location = origin.location;
        // The exec's own line replaces the origin's unless the origin fixes its line or the exec
        // has no line (0).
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
        // Evidence is the whole statement when there is one and it is not empty, otherwise the
        // exec's command, cut to 400 by cutUtf8.
        finding.evidence =
            platform::cutUtf8(exec->context.statement == nullptr || exec->context.statement->empty()
                                  ? exec->command
                                  : *exec->context.statement,
                              400);
        // The setting's value goes in as its own layer, cut to 4096, so the value can be read
        // beside the statement that ran it.
        finding.layers.push_back(
            {"build setting " + setting, platform::cutUtf8(exec->code.text, 4096)});
        finding.remediation = origin.remedy + ", and the build setting " + setting +
                              " from every configuration that defines it.";
        // Computed last, once rule id, location and evidence are set; the line is not hashed, so
        // the same run moved to another line keeps its fingerprint.
        finding.fingerprint = core::computeFingerprint(finding);
        findings.push_back(std::move(finding));
    }
    return findings;
}

}  // namespace quillon::detectors::buildscripts
