#pragma once

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/shell/ShellEvaluator.h"
#include "core/Finding.h"
#include "detectors/buildscripts/BuildScriptRules.h"
#include "detectors/buildscripts/CommandKinds.h"

namespace quillon::detectors::buildscripts {

// The rules over one script's trace: each exec, command and write judged with what the rest of
// the script shows, into findings. Made per trace and run once; one thread. The command checks
// (CommandChecks.cpp) are rows of a table, one per kind of command.
class Judge {
  public:
    using CommandEvent = analysis::shell::CommandEvent;
    using EventContext = analysis::shell::EventContext;
    using ExecEvent = analysis::shell::ExecEvent;
    using Trace = analysis::shell::Trace;
    using Finding = core::Finding;
    using Severity = core::Severity;

  public:
    Judge(const Trace& trace, const ScriptOrigin& origin) : trace_(trace), origin_(origin) {}

    std::vector<Finding> run();

  private:
    // Who runs the script in the end: the runner that started its chain.
    Runner startedBy() const { return origin_.startedBy.value_or(origin_.runner); }
    // Nothing in the project runs a developer's own script, nor what it runs.
    bool developer() const;
    // Run by a CI service on its own throwaway machine: Xcode Cloud's ci_scripts.
    bool onCiService() const { return startedBy() == Runner::ciScript; }

    // Folders any process can write and nothing installs into: where droppers keep what they
    // run or start.
    static constexpr std::string_view kTemporaryPlaces[] = {
        "/tmp/", "/var/tmp/", "/private/tmp/", "/private/var/tmp/", "/dev/shm/", "/Users/Shared/"};

    static bool inTemporaryPlace(std::string_view program);

    Severity weigh(Severity severity) const;

    static std::string evidenceOf(const EventContext& context, std::string_view fallback);

    void add(std::string_view id, Severity severity, std::string message, std::string evidence,
             const EventContext& context, std::vector<core::DecodedLayer> layers = {});

    std::string imitation() const;

    void judgeExec(const ExecEvent& exec);

    // Code a program prints. Not knowing what it prints is no evidence: a program installed on
    // the machine is as trusted as running it (`eval "$(tool init -)"`), so that is a note, a
    // review where a build runs it beside another sign, and a threat only with evidence in the
    // script. A program where anyone can write, where droppers put theirs, is evidence itself.
    void judgeProgramOutputRun(const ExecEvent& exec);

    // What else the script does that weighs on code it cannot see: evidence (decoding, secrets,
    // concealment) and lesser signs (the network, a hidden or detached run).
    struct Signs {
        std::string evidence;
        std::string signal;
    };
    Signs signsOf(const EventContext& context) const;

    bool readsSecrets() const;

    bool insecureTransfer() const;

    // A download the script shows whole: an https address written in it, fetched and run in
    // plain sight (no decoding, no assembled code, no hidden run, no weakened checks, no bare
    // address).
    bool plainFetch(const ExecEvent& exec) const;

    // Concealment anywhere in the script: a run detached with its output discarded, or a
    // transfer with its certificate checks off.
    bool concealed() const;

    // A raw IP address or a punycode name: hosts nobody types, which hide who they are.
    static bool bareHost(std::string_view address);

    // What the script does beside writing where code starts: anything a dropper does. A
    // script that only puts the project's own text there is to be reviewed, not a threat.
    bool droppersWork() const;

    // A write or registration where code starts on its own: a threat where the script does a
    // dropper's work or writes what it did not show (decoded, downloaded, printed, secret, or
    // code that would do one of those), a review where it installs its own visible text, and on
    // a CI service's throwaway machine.
    Severity persistenceSeverity(const analysis::shell::Value* content, bool contentThreat,
                                 bool seen) const;

    void addPersistence(std::string message, std::string evidence, const EventContext& context,
                        const analysis::shell::Value* content = nullptr, bool contentThreat = false,
                        bool seen = true);

    // Text that names a path in one of those folders, anywhere in it.
    static bool mentionsDropperPlace(std::string_view text);

    // A command's arguments or input carry what the script did not show, or start something
    // from where droppers keep it.
    static bool argumentsThreat(const CommandEvent& command);

    static std::string persistenceNote(Severity severity);

    // Run on the developer's machine by a build, not by hand, a CI service or a login.
    bool runByBuild() const;

    // Folders any process can write and nothing installs into, and the user's Library, where
    // droppers hide their programs among caches and support files.
    static bool inDropperPlace(std::string_view program);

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

    static const std::vector<CommandCheck>& commandChecks();

    void judgeCommand(const CommandEvent& command, bool downloads);

    // Hidden means the name is nowhere in the script as written: a tool run by a path put
    // together from a setting ("${PODS_ROOT}/x/python3") hides nothing. (Looked for only where
    // it matters: a search of the whole script for every command would make long scripts
    // quadratic.)
    void checkHiddenName(Call& call);

    void checkLaunchRegistration(Call& call);

    void checkDefaultsPayload(Call& call);

    void checkGlobalGitCommand(Call& call);

    void checkDock(Call& call);

    void checkScheduledJob(Call& call);

    void checkCronJob(Call& call);

    void checkLaunchPlistEdit(Call& call);

    void checkQuarantineRemoved(Call& call);

    void checkPrivacyReset(Call& call);

    void checkGatekeeperWeakened(Call& call);

    void checkIntegrityProtection(Call& call);

    void checkSecurityToolStopped(Call& call);

    void checkXprotectLookup(Call& call);

    void checkNetcatRunsProgram(Call& call);

    void checkSocatRunsProgram(Call& call);

    // ssh -R: a port of the remote end forwarded to this machine, which the other side then
    // reaches at will (-R with no listen address, a dynamic SOCKS proxy, in OpenSSH 7.6 on).
    void checkReverseTunnel(Call& call);

    void noteNamedPipe(Call& call) { namedPipe_ = &call.command; }

    void checkSecretsSent(Call& call);

    void checkSpreads(Call& call);

    // A look at the hardware, and the comparisons after it (ioreg -l | grep -i vmware).
    void checkVirtualMachine(Call& call);

    void checkPipeShell(Call& call);

    // Only a search beyond the project reaches other projects: find from the home folder or
    // the root, or the system-wide indexes.
    void noteProjectSearch(Call& call);

    void checkInPlaceEdit(Call& call);

    // Updates and XProtect switched off.
    void checkUpdatesOff(Call& call);

    // Files whose text a build runs: project files, schemes, and the files builds source.
    static bool runsWhatItHolds(std::string_view path);

    // Text that is a script or names where one goes, as opposed to a version or a setting.
    static bool scriptText(std::string_view text);

    // sed -i, perl -pi, PlistBuddy or plutil putting script text into a project file.
    void checkProjectScriptWritten(Call& call);

    // An app in /Applications re-signed ad hoc, which hides a change to it from Gatekeeper
    // (XCSSET's way with browsers it infects).
    void checkAdHocSigning(Call& call);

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

    void judgeWrite(const analysis::shell::WriteEvent& write);

    // What a write puts where code starts on its own, judged as the code it would start: the
    // commands of a launch agent's property list or a crontab, or shell text.
    bool writtenCodeThreat(const analysis::shell::WriteEvent& write) const;

    // A decoded payload saved to disk is judged as the script it would be once run: split
    // across phases, one decodes and saves, another (or a hook, or an agent) runs it.
    void judgeWrittenPayload(const analysis::shell::WriteEvent& write, const std::string& evidence);

    void judgeOtherProjects();

    void judgeKnownInfrastructure();
    // Ways of handing code to a program that no ordinary build surveyed uses (OrdinaryBuilds).
    void judgeUnusualHandoffs();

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

}  // namespace quillon::detectors::buildscripts
