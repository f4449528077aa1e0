/*
 * Turns one evaluated shell trace into findings about the script it came from. run sends the
 * trace's execs, commands and writes through judgeExec, judgeCommand and judgeWrite, then runs
 * whole-trace checks, and returns what add collected. add removes duplicates by rule id and
 * evidence, fills in location, setting note, decoded layers and remediation, and fingerprints each
 * finding. Severities depend on origin_ (weigh, runByBuild, imitation) and on whole-trace signs:
 * network use, secret reads, hidden runs, decoded text. Code a script writes is evaluated and
 * judged again by a nested Judge, whose nested_ flag stops a second level.
 */
#include "detectors/buildscripts/Judge.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>

#include "analysis/shell/Decoders.h"
#include "detectors/buildscripts/OrdinaryBuilds.h"
#include "formats/startup/StartupFile.h"
#include "platform/TextEscapes.h"

namespace quillon::detectors::buildscripts {

using analysis::shell::CommandEvent;
using analysis::shell::EventContext;
using analysis::shell::ExecEvent;
using analysis::shell::Trace;
using core::Finding;
using core::Severity;

std::vector<Finding> Judge::run() {
    // Computed once over all commands before any command is judged, and passed to each
    // judgeCommand call.
    const bool downloads =
        std::any_of(trace_.commands.begin(), trace_.commands.end(),
                    [](const CommandEvent& c) { return isNetworkCommand(c.name); });
    // Execs, then commands, then writes. judgeOtherProjects reads pbxprojWrite_, which judgeWrite
    // sets, so it must follow these loops.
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
                // At most one such note per run: the first exec that is both detached and
                // silenced.
                break;
            }
        }
    }
    // After the weighing above: a note of its own, which adds no weight to the others.
    judgeUnusualHandoffs();
    return std::move(findings_);
}

// A way of handing code to a program that no ordinary build uses, running what they do not: a
// pipeline or list, code for a shell or interpreter, the text it reads, or a program none of
// them runs. The same way running a plain command of an ordinary program (rsync -e ssh, git
// submodule foreach git pull) is how builds use it.
void Judge::judgeUnusualHandoffs() {
    // Each construct string is reported at most once.
    std::set<std::string_view> noted;
    for (const auto& handoff : trace_.constructs) {
        // A construct that any surveyed ordinary build uses is never reported, whatever program it
        // hands code to.
        if (ordinary::buildsUsing(handoff.construct) > 0 || noted.contains(handoff.construct)) {
            continue;
        }
        // The branches are tried in order. A plain program that ordinary builds do run is skipped
        // without being noted. A later handoff through the same construct can still be reported.
        const std::string& program = handoff.program;
        std::string what;
        if (program.empty()) {
            what = "the text it reads";
        } else if (handoff.compound) {
            what = "a shell pipeline or list";
        } else if (handoff.interpreter) {
            what = "code for " + program;
        } else if (ordinary::buildsRunning(program) == 0) {
            what = program + ", which none of them runs";
        } else {
            continue;
        }
        noted.insert(handoff.construct);
        add(ids::kUnusualHandoff, weigh(Severity::medium),
            "It has a program run " + what + " through '" + handoff.construct +
                "', a way none of the " + std::to_string(ordinary::surveyedBuilds()) +
                " ordinary builds surveyed uses.",
            evidenceOf(handoff.context, handoff.command), handoff.context);
    }
}

bool Judge::developer() const {
    // True when the script itself is a developer's script, or when whatever started it is.
    return origin_.runner == Runner::developerScript || startedBy() == Runner::developerScript;
}

bool Judge::inTemporaryPlace(std::string_view program) {
    // Prefix match: the program must start with one of kTemporaryPlaces, unlike
    // mentionsDropperPlace, which finds a place anywhere.
    return std::any_of(std::begin(kTemporaryPlaces), std::end(kTemporaryPlaces),
                       [&](std::string_view place) { return program.starts_with(place); });
}

Severity Judge::weigh(Severity severity) const {
    // Nothing in the project runs a developer's own script: only obfuscation and known
    // infrastructure stay threats there.
    if (developer() && severity > Severity::medium) {
        return Severity::medium;
    }
    return severity;
}

std::string Judge::evidenceOf(const EventContext& context, std::string_view fallback) {
    // Uses the statement's text when there is one and it is non-empty, otherwise the fallback, cut
    // to 400.
    return platform::cutUtf8(
        context.statement == nullptr || context.statement->empty() ? fallback : *context.statement,
        400);
}

void Judge::add(std::string_view id, Severity severity, std::string message, std::string evidence,
                const EventContext& context, std::vector<core::DecodedLayer> layers) {
    // The 0x1f separator keeps the boundary between id and evidence from being ambiguous. The same
    // statement under the same rule is one finding.
    const std::string key = std::string(id) + '\x1f' + evidence;
    if (const auto known = seen_.find(key); known != seen_.end()) {
        // The same statement again, deeper in its own decoded code: keep the longer chain,
        // which explains more.
        Finding& earlier = findings_[known->second];
        // A repeat replaces only layers and message, and only when its chain is longer. The
        // earlier severity, location, evidence and fingerprint stay.
        if (layers.size() > earlier.layers.size()) {
            earlier.layers.clear();
            for (auto& layer : layers) {
                // Same layer filter as below: at most 8, and ansi-c only when it is the sole layer
                // of the new chain.
                if (earlier.layers.size() < 8 && (layer.method != "ansi-c" || layers.size() == 1)) {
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
    // Maps the key to the index the finding is about to take in findings_.
    seen_.emplace(key, findings_.size());
    const Rule& definition = rule(id);
    Finding finding;
    finding.ruleId = std::string(id);
    finding.severity = severity;
    finding.title = std::string(definition.title);
    finding.location = origin_.location;
    // With a fixed line, every finding keeps the origin's line; otherwise a positive event line
    // replaces it.
    if (!origin_.fixedLine && context.line > 0) {
        finding.location.line = context.line;
    }
    // The setting is named unless the finding's container is already a build setting, where it
    // would repeat itself.
    if (!context.setting.empty() && finding.location.containerKind != "build setting") {
        message += " The code comes from the build setting " + context.setting + ".";
    }
    if (severity >= Severity::high) {
        message += imitation();
    }
    finding.message = std::move(message);
    finding.evidence = std::move(evidence);
    // An explicit chain from the caller wins; otherwise the event's own layers are used.
    if (layers.empty()) {
        layers = context.layers;
    }
    for (auto& layer : layers) {
        // An ansi-c layer is kept only when it is the sole layer; the copy stops at 8.
        if (layer.method == "ansi-c" && layers.size() > 1) {
            continue;
        }
        finding.layers.push_back(layer);
        if (finding.layers.size() >= 8) {
            break;
        }
    }
    finding.remediation = origin_.remedy;
    // Example: remedy "Remove the phase" for a decoded-data finding becomes "Remove the phase; do
    // not run the decoded or downloaded command."
    if (id == ids::kDecodedDataExecuted || id == ids::kDownloadedContentExecuted) {
        finding.remediation += "; do not run the decoded or downloaded command";
    }
    // The period is added only when some remediation exists, so an empty one stays empty.
    if (!finding.remediation.empty()) {
        finding.remediation += ".";
    }
    // Computed last, from the finished finding.
    finding.fingerprint = core::computeFingerprint(finding);
    findings_.push_back(std::move(finding));
}

// Adds a sentence only for build phases whose name looks like a harmless or CocoaPods phase. Every
// returned text starts with a space so it can be appended to a message.
std::string Judge::imitation() const {
    const std::string& name = origin_.phaseName;
    if (origin_.runner != Runner::buildPhase) {
        return {};
    }
    if (name.starts_with("[CP]") || name.starts_with("[CP-User]")) {
        return " The phase is named '" + name +
               "' as CocoaPods names its phases, but CocoaPods does nothing like this.";
    }
    // Exact, case-sensitive names; a name with extra text does not count.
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

void Judge::judgeExec(const ExecEvent& exec) {
    const auto& code = exec.code;
    // A script-file run with no known text and no taint says nothing about what runs, so it is not
    // judged.
    const bool runsCode =
        exec.sink != ExecEvent::Sink::scriptFile || !code.text.empty() || code.taint != 0;
    if (!runsCode) {
        return;
    }
    const bool decodedCode = (code.taint & analysis::shell::kDecoded) != 0;
    const bool downloadedCode = (code.taint & analysis::shell::kDownloaded) != 0;
    // Program output run as code is judged only when it was neither decoded nor downloaded. It is
    // also skipped for a bare `set --`, and for an eval whose printed parts are only quoted
    // arguments.
    if (!decodedCode && !downloadedCode && (code.taint & analysis::shell::kCommandOutput) != 0 &&
        !setsPositionals(code.text) &&
        !(exec.sink == ExecEvent::Sink::eval && printedOnlyAsQuotedArguments(code))) {
        judgeProgramOutputRun(exec);
    }
    if (decodedCode) {
        // The context's layers come first, then any of the code's own layers not already there, in
        // order.
        std::vector<core::DecodedLayer> chain = exec.context.layers;
        for (const auto& layer : code.layers) {
            if (std::find(chain.begin(), chain.end(), layer) == chain.end()) {
                chain.push_back(layer);
            }
        }
        const std::string methods = describeLayers(chain);
        // The second form is for a step (code.via) the analysis could not follow, so the decoded
        // text may be missing.
        std::string message =
            code.via.empty() ? "The script decodes data" +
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
    // Downloads fall into three cases, tried in order. A plain https fetch on a CI service, not
    // from a developer script, is medium. A known installer address is medium. Anything else is
    // critical, capped by weigh.
    if ((code.taint & analysis::shell::kDownloaded) != 0 && !developer() && onCiService() &&
        plainFetch(exec)) {
        add(ids::kDownloadedContentExecuted, Severity::medium,
            "The script runs what it fetches from " + code.via +
                ", an https address it shows, with nothing hidden. Xcode Cloud runs it on its "
                "own throwaway machine, not on developers' machines: review it, though a "
                "build that installs tools is fragile.",
            evidenceOf(exec.context, exec.command), exec.context);
    } else if ((code.taint & analysis::shell::kDownloaded) != 0 && canonicalInstaller(code.via)) {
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
    // Case-folded search, so "Login Item" or "LaunchAgents" in the AppleScript both match.
    if (exec.sink == ExecEvent::Sink::osascript &&
        (containsFolded(code.text, "login item") || containsFolded(code.text, "launchagents"))) {
        addPersistence("It makes itself a login item (or a launch agent) through AppleScript.",
                       evidenceOf(exec.context, exec.command), exec.context, &code,
                       mentionsDropperPlace(code.text));
    }
    // Code drawn from a build setting, run by a statement that itself does not come from a
    // setting.
    if (!code.setting.empty() && exec.context.setting.empty()) {
        settingRuns_.push_back(&exec);
    }
    // Only sh -c and eval running a lone $NAME that nothing defines and that no build setting
    // supplies.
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

void Judge::judgeProgramOutputRun(const ExecEvent& exec) {
    const std::string& program = exec.code.via;
    const std::string evidence = evidenceOf(exec.context, exec.command);
    // Severity ladder. A program in a dropper place is high. Strong signs elsewhere in the script
    // are high. A weaker signal in a script the build starts is medium. Anything else is low. The
    // high levels go through weigh.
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

Judge::Signs Judge::signsOf(const EventContext& context) const {
    // `evidence` takes the first of four strong signs in order, and `signal` the first of three
    // weaker ones. Either may stay empty, and both look at the whole trace, not only this exec.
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

bool Judge::readsSecrets() const {
    // Any command reading or taking secret or credential data, or any write of such data, counts.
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

bool Judge::insecureTransfer() const {
    // --insecure or --no-check-certificate on any network command. For curl, also any short-option
    // cluster holding 'k', such as "-k" or "-sSLk".
    return std::any_of(trace_.commands.begin(), trace_.commands.end(), [](const CommandEvent& c) {
        return isNetworkCommand(c.name) &&
               std::any_of(c.arguments.begin(), c.arguments.end(), [&](const std::string& a) {
                   return a == "--insecure" || a == "--no-check-certificate" ||
                          (c.name == "curl" && a.size() > 1 && a[0] == '-' && a[1] != '-' &&
                           a.find('k') != std::string::npos);
               });
    });
}

bool Judge::plainFetch(const ExecEvent& exec) const {
    const std::string& address = exec.code.via;
    const EventContext& context = exec.context;
    // All conditions must hold. The address is https and appears literally in the script text. The
    // code is neither decoded nor constructed, and the statement is not reached through decoded,
    // constructed or downloaded code. Nothing in the trace is concealed, and the host is not bare.
    return address.starts_with("https://") &&
           origin_.scriptText.find(address) != std::string_view::npos &&
           (exec.code.taint & (analysis::shell::kDecoded | analysis::shell::kConstructed)) == 0 &&
           !context.viaDecodedCode && !context.viaConstructedCode && !context.viaDownloadedCode &&
           !concealed() && !bareHost(address);
}

bool Judge::concealed() const {
    // Trace-wide: one insecure transfer or one detached and silenced event anywhere makes every
    // fetch count as concealed.
    const auto hidden = [](const EventContext& c) { return c.detached && c.silenced; };
    return insecureTransfer() ||
           std::any_of(trace_.execs.begin(), trace_.execs.end(),
                       [&](const ExecEvent& e) { return hidden(e.context); }) ||
           std::any_of(trace_.commands.begin(), trace_.commands.end(),
                       [&](const CommandEvent& c) { return hidden(c.context); });
}

bool Judge::bareHost(std::string_view address) {
    // Without a scheme, the host is taken from the start. It ends at the first '/', ':', '?' or
    // '#'.
    const std::size_t scheme = address.find("://");
    std::string_view host = address.substr(scheme == std::string_view::npos ? 0 : scheme + 3);
    host = host.substr(0, host.find_first_of("/:?#"));
    // For "[::1]:80" the cut at ':' leaves "[", so only the bracket is seen here.
    if (host.starts_with("[")) {
        return true;  // IPv6
    }
    const bool numeric =
        !host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos;
    return numeric || containsFolded(host, "xn--");
}

bool Judge::droppersWork() const {
    // Besides named network tools, a command that sends data or whose name was assembled counts as
    // network use.
    const bool network =
        std::any_of(trace_.commands.begin(), trace_.commands.end(), [](const CommandEvent& c) {
            return isNetworkCommand(c.name) || c.sends || c.nameConstructed;
        });
    const bool unseenCode =
        std::any_of(trace_.execs.begin(), trace_.execs.end(), [](const ExecEvent& e) {
            constexpr unsigned kHidden = analysis::shell::kDecoded | analysis::shell::kDownloaded |
                                         analysis::shell::kCommandOutput;
            return (e.code.taint & kHidden) != 0 || e.context.viaConstructedCode;
        });
    return network || unseenCode || !trace_.decodedTexts.empty() || readsSecrets() || concealed();
}

Severity Judge::persistenceSeverity(const analysis::shell::Value* content, bool contentThreat,
                                    bool seen) const {
    constexpr unsigned kUnseen = analysis::shell::kDecoded | analysis::shell::kDownloaded |
                                 analysis::shell::kCommandOutput | analysis::shell::kSecret |
                                 analysis::shell::kCredential;
    // Content counts as unseen when it was not seen at all, or carries decoded, downloaded,
    // program-output, secret or credential taint.
    const bool unseen = !seen || (content != nullptr && (content->taint & kUnseen) != 0);
    // Medium only when the content is seen, harmless and nothing in the trace works like a
    // dropper; otherwise high, capped by weigh.
    return unseen || contentThreat || droppersWork() ? weigh(Severity::high) : Severity::medium;
}

void Judge::addPersistence(std::string message, std::string evidence, const EventContext& context,
                           const analysis::shell::Value* content, bool contentThreat, bool seen) {
    const Severity severity = persistenceSeverity(content, contentThreat, seen);
    // The review note is added only at medium, so it never softens a high finding.
    add(ids::kPersistence, severity, message + persistenceNote(severity), std::move(evidence),
        context);
}

bool Judge::mentionsDropperPlace(std::string_view text) {
    // Substring match anywhere in the text, so a path or argument that merely mentions a temporary
    // place counts.
    return std::any_of(
        std::begin(kTemporaryPlaces), std::end(kTemporaryPlaces),
        [&](std::string_view place) { return text.find(place) != std::string_view::npos; });
}

bool Judge::argumentsThreat(const CommandEvent& command) {
    constexpr unsigned kUnseen = analysis::shell::kDecoded | analysis::shell::kDownloaded |
                                 analysis::shell::kCommandOutput | analysis::shell::kSecret |
                                 analysis::shell::kCredential;
    return ((command.argumentTaint | command.inputTaint) & kUnseen) != 0 ||
           std::any_of(command.arguments.begin(), command.arguments.end(),
                       [](const std::string& a) { return mentionsDropperPlace(a); });
}

std::string Judge::persistenceNote(Severity severity) {
    // Matches persistenceSeverity's medium case, where nothing a dropper does was found.
    return severity == Severity::medium
               ? " It installs only what the project shows, and does nothing else a dropper "
                 "does: review it."
               : "";
}

bool Judge::runByBuild() const {
    // These four runners are not started by the build. Every other runner, including build phases,
    // is.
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

bool Judge::inDropperPlace(std::string_view program) {
    if (inTemporaryPlace(program)) {
        return true;
    }
    // The home Library written three ways; "$HOME/Library" without braces and the tilde form are
    // separate entries.
    static constexpr std::string_view kHomeLibraries[] = {"~/Library/", "$HOME/Library/",
                                                          "${HOME}/Library/"};
    if (std::any_of(std::begin(kHomeLibraries), std::end(kHomeLibraries),
                    [&](std::string_view place) { return program.starts_with(place); })) {
        return true;
    }
    if (program.starts_with("/Users/")) {
        // Searching from 7, just past "/Users/", finds the end of the user name.
        // "/Users/a/Library/x" gives true; "/Users/a" with no further '/' gives false.
        const std::size_t user = program.find('/', 7);
        return user != std::string_view::npos && program.substr(user).starts_with("/Library/");
    }
    return false;
}

void Judge::judgeWrite(const analysis::shell::WriteEvent& write) {
    // Matching uses the lowered path, while messages quote write.path as written.
    const std::string path = lowered(write.path);
    const std::string evidence = evidenceOf(write.context, write.path);
    // Runs before every early return below, so a decoded payload is judged whatever the path.
    judgeWrittenPayload(write, evidence);
    if (write.via == "socket") {
        add(ids::kRemoteShell, Severity::critical,
            "It joins a shell's input or output to " + write.path +
                ", a network connection opened by the shell itself.",
            evidence, write.context);
        return;
    }
    if (write.via == "program socket") {
        add(ids::kRemoteShell, Severity::critical,
            "It runs a program that opens a network connection and joins a shell's or its own "
            "standard input and output to it: " +
                write.path + ", driven by whoever is at the other end.",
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
                            write.via == "install" || write.via == "ditto" || write.via == "rsync";
        add(ids::kPersistence, weigh(copied ? Severity::medium : Severity::high),
            "It writes the git hook " + write.path + ", which git runs on its own" +
                (copied ? ", from a file of the project; check that file." : "."),
            evidence, write.context);
        return;
    }
    // Kept for judgeOtherProjects, which runs after all writes.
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

bool Judge::writtenCodeThreat(const analysis::shell::WriteEvent& write) const {
    // nested_ makes a judge that is itself nested skip this, so written code is evaluated one
    // level deep at most.
    if (nested_ || write.content.text.empty()) {
        return false;
    }
    const std::string path = lowered(write.path);
    std::string code;
    // Plists and any path containing "cron" are parsed with the start-up file readers; only their
    // commands, one per line, are evaluated.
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
    // 2u << 20 is 2,097,152 bytes (2 MiB); the same limits are used in judgeWrittenPayload.
    limits.bytes = 2u << 20;
    limits.depth = 4;
    const Trace started = analysis::shell::ShellEvaluator::evaluate(code, {}, limits);
    ScriptOrigin startedOrigin = origin_;
    // The nested judge sees the code as a start-up item, so runByBuild is false there, and
    // startedBy is cleared so the outer script's starter does not carry over.
    startedOrigin.runner = Runner::startupItem;
    startedOrigin.startedBy.reset();
    startedOrigin.scriptText = code;
    Judge judge(started, startedOrigin);
    judge.nested_ = true;
    const std::vector<Finding> found = judge.run();
    // A run or command naming a temporary place, or a command with unseen or dropper-place
    // arguments, is a threat even when no finding is high.
    const bool dropped =
        std::any_of(started.execs.begin(), started.execs.end(),
                    [](const ExecEvent& e) { return mentionsDropperPlace(e.path); }) ||
        std::any_of(started.commands.begin(), started.commands.end(), [](const CommandEvent& c) {
            return mentionsDropperPlace(c.name) || argumentsThreat(c);
        });
    return dropped || std::any_of(found.begin(), found.end(), [](const Finding& f) {
               // A high finding from running out of budget alone does not make the code a threat.
               return f.severity >= Severity::high && f.ruleId != ids::kBudgetExhausted;
           });
}

void Judge::judgeWrittenPayload(const analysis::shell::WriteEvent& write,
                                const std::string& evidence) {
    // Only decoded content that is at least 90% printable is taken as a script worth evaluating.
    if (nested_ || (write.content.taint & analysis::shell::kDecoded) == 0 ||
        write.content.text.empty() || analysis::shell::printableShare(write.content.text) < 0.9) {
        return;
    }
    analysis::shell::Limits limits;
    limits.steps = 5000;
    limits.bytes = 2u << 20;
    limits.depth = 4;
    const Trace saved = analysis::shell::ShellEvaluator::evaluate(write.content.text, {}, limits);
    // Unlike writtenCodeThreat, the nested judge keeps the outer runner, so it weighs as the
    // script that wrote the payload would.
    ScriptOrigin savedOrigin = origin_;
    savedOrigin.scriptText = write.content.text;
    Judge judge(saved, savedOrigin);
    judge.nested_ = true;
    const std::vector<Finding> found = judge.run();
    // The first high finding in the nested run's order is quoted, with its message cut to 200
    // bytes.
    const auto worst = std::find_if(found.begin(), found.end(), [](const Finding& f) {
        return f.severity >= Severity::high && f.ruleId != ids::kBudgetExhausted;
    });
    if (worst == found.end()) {
        return;
    }
    // The write's context layers come first, then the content's own decoding steps.
    std::vector<core::DecodedLayer> layers = write.context.layers;
    layers.insert(layers.end(), write.content.layers.begin(), write.content.layers.end());
    add(ids::kDecodedPayloadWritten, weigh(Severity::critical),
        "It decodes a payload and saves it as " + write.path +
            "; once run, it would: " + worst->title + " (" + worst->message.substr(0, 200) + ").",
        evidence, write.context, std::move(layers));
}

void Judge::judgeOtherProjects() {
    // Needs both a project search and an edit: an in-place edit or a write to a project.pbxproj.
    if (projectSearch_ == nullptr || (inPlaceEdit_ == nullptr && pbxprojWrite_ == nullptr)) {
        return;
    }
    // The in-place edit's context is preferred; the search's context is used otherwise.
    const EventContext& context =
        inPlaceEdit_ != nullptr ? inPlaceEdit_->context : projectSearch_->context;
    add(ids::kOtherProjects, weigh(Severity::high),
        "It searches for Xcode projects (" + projectSearch_->name +
            ") and edits project files "
            "in place (" +
            (inPlaceEdit_ != nullptr ? inPlaceEdit_->name : std::string("a write")) + ").",
        evidenceOf(context, projectSearch_->source), context);
}

void Judge::judgeKnownInfrastructure() {
    // Reports the first known domain and returns true, so the loops below stop after a single
    // finding. The severity is critical and does not go through weigh.
    auto check = [&](std::string_view text, const EventContext& context,
                     std::string_view fallback) {
        const std::string_view domain = findKnownDomain(text);
        if (domain.empty()) {
            return false;
        }
        add(ids::kKnownInfrastructure, Severity::critical,
            "It names " + std::string(domain) + ", a host that public reports attribute to XCSSET.",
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
    // Decoded texts carry no event of their own, so they are reported with a default context and
    // an empty fallback.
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

}  // namespace quillon::detectors::buildscripts
