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

// The command checks: a row per kind of command, each a check of the judge.
namespace quillon::detectors::buildscripts {

using analysis::shell::CommandEvent;
using analysis::shell::EventContext;
using analysis::shell::ExecEvent;
using analysis::shell::Trace;
using core::Finding;
using core::Severity;

// A row with an empty list runs for every command. A name may appear in several rows: "defaults"
// is in three and "launchctl" in two, and each of those rows runs.
const std::vector<Judge::CommandCheck>& Judge::commandChecks() {
    static const std::vector<CommandCheck> kChecks = {
        {{}, &Judge::checkHiddenName},
        {{"launchctl"}, &Judge::checkLaunchRegistration},
        {{"defaults"}, &Judge::checkDefaultsPayload},
        {{"git"}, &Judge::checkGlobalGitCommand},
        {{"dockutil", "defaults"}, &Judge::checkDock},
        {{"at", "batch", "sfltool"}, &Judge::checkScheduledJob},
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

void Judge::judgeCommand(const CommandEvent& command, bool downloads) {
    Call call{command, downloads};
    for (const CommandCheck& row : commandChecks()) {
        // The unused places of a row's list are empty, and so is a name nothing resolved.
        if (row.commands[0].empty() ||
            (!call.is.empty() &&
             std::find(row.commands.begin(), row.commands.end(), call.is) != row.commands.end())) {
            (this->*row.check)(call);
        }
    }
}

void Judge::checkHiddenName(Call& call) {
    const std::string& name = call.command.name;
    // There are two ways in. One is a sensitive name that was assembled at run time. The other is
    // a strongly sensitive name that runs inside code built at run time. In both cases the finding
    // is made only when the name never appears literally in the script's text.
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

void Judge::checkLaunchRegistration(Call& call) {
    // Only the launchctl subcommands that register or start a job count; list, print or unload
    // pass.
    if (call.first("load") || call.first("bootstrap") || call.first("enable") ||
        call.first("submit") || call.first("kickstart")) {
        addPersistence(
            "It registers a launch agent or daemon with launchctl " + call.arguments[0] + ".",
            call.evidence(), call.context, nullptr, argumentsThreat(call.command));
    }
}

void Judge::checkDefaultsPayload(Call& call) {
    if (!call.first("write")) {
        return;
    }
    const bool launchPlist = call.mentions("launchagents") || call.mentions("launchdaemons");
    // The login window runs a LoginHook's or LogoutHook's script, as root, at every login.
    const bool loginHook = call.mentions("com.apple.loginwindow") &&
                           (call.mentions("loginhook") || call.mentions("logouthook"));
    // An argument that the decoders take as base64 or hex is treated as a stored payload, whatever
    // key it is written under.
    const bool encoded =
        std::any_of(call.arguments.begin(), call.arguments.end(), [](const std::string& a) {
            return analysis::shell::looksBase64(a, 64) || analysis::shell::looksHex(a, 64);
        });
    if (launchPlist || loginHook || encoded) {
        // A launch property list takes precedence over a login hook, and a login hook over an
        // encoded value. A login hook or an encoded value always marks the persistence as a
        // threat; otherwise the arguments decide.
        addPersistence(launchPlist ? "It writes a launch agent's property list with defaults write."
                       : loginHook ? "It sets a login hook, a script the login window runs as "
                                     "root at every login."
                                   : "It stores an encoded payload in the defaults database.",
                       call.evidence(), call.context, nullptr,
                       encoded || loginHook || argumentsThreat(call.command));
    }
}

void Judge::checkGlobalGitCommand(Call& call) {
    // Only global configuration counts. Keys such as core.hookspath, or a "!" alias, make git run
    // a command of the writer's choosing in every repository.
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

void Judge::checkDock(Call& call) {
    if ((call.is == "dockutil" && (call.mentions("--add") || call.mentions("--replacing"))) ||
        (call.is == "defaults" && call.first("write") && call.mentions("com.apple.dock") &&
         call.mentions("persistent-apps"))) {
        addPersistence(
            "It changes the apps in the Dock, which the user starts without a second look.",
            call.evidence(), call.context, nullptr, argumentsThreat(call.command));
    }
}

void Judge::checkScheduledJob(Call& call) {
    // batch queues its input as at does, run when the load allows.
    const bool at = call.is == "at" || call.is == "batch";
    // at needs some argument and batch needs none. Both are skipped when the first argument is -l
    // (list) or -r (remove). For sfltool, only add-item counts. Jobs from at are always treated as
    // a threat.
    if ((at && (!call.arguments.empty() || call.is == "batch") && !call.first("-l") &&
         !call.first("-r")) ||
        (!at && call.mentions("add-item"))) {
        addPersistence(at ? "It schedules a job with at." : "It adds a login item with sfltool.",
                       call.evidence(), call.context, nullptr, at || argumentsThreat(call.command));
    }
}

void Judge::checkCronJob(Call& call) {
    // A bare crontab, or crontab -l, is left alone; any other use installs a table.
    if (!call.arguments.empty() && !call.first("-l")) {
        // What the job runs comes in on its input or from a file: not seen, so no review.
        addPersistence("It installs a cron job.", call.evidence(), call.context, nullptr, true);
    }
}

void Judge::checkLaunchPlistEdit(Call& call) {
    if (call.mentions("launchagents") || call.mentions("launchdaemons")) {
        addPersistence("It edits a launch agent's property list.", call.evidence(), call.context,
                       nullptr, argumentsThreat(call.command));
    }
}

void Judge::checkQuarantineRemoved(Call& call) {
    // The quarantine attribute must be named along with an option carrying d or c: "xattr -d
    // com.apple.quarantine App.app" matches, but "xattr -p com.apple.quarantine" does not.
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

void Judge::checkPrivacyReset(Call& call) {
    if (call.first("reset")) {
        add(ids::kDefenceTampering, weigh(Severity::high),
            "It resets privacy permissions (TCC) so that they can be granted again unseen.",
            call.evidence(), call.context);
    }
}

void Judge::checkGatekeeperWeakened(Call& call) {
    if (call.mentions("--master-disable") || call.mentions("--global-disable") ||
        call.mentions("--add") || call.mentions("--disable")) {
        add(ids::kDefenceTampering, weigh(Severity::high), "It weakens Gatekeeper with spctl.",
            call.evidence(), call.context);
    }
}

void Judge::checkIntegrityProtection(Call& call) {
    if (call.mentions("disable")) {
        add(ids::kDefenceTampering, weigh(Severity::high),
            "It disables System Integrity Protection.", call.evidence(), call.context);
    }
}

void Judge::checkSecurityToolStopped(Call& call) {
    static const char* const kTools[] = {
        "littlesnitch", "little snitch", "lulu",   "blockblock", "knockknock",  "oversight",
        "reikey",       "xprotect",      "mrt",    "santa",      "osquery",     "falcon",
        "sentinel",     "jamf",          "sophos", "avast",      "malwarebytes"};
    for (const auto& argument : call.arguments) {
        const std::string folded = lowered(argument);
        const bool tool = std::any_of(std::begin(kTools), std::end(kTools), [&](const char* t) {
            // A tool matches when the folded argument equals its name, contains the name plus
            // "agent", or, for names longer than four letters, merely contains the name. So
            // "osqueryd" matches, while "lulu-helper" does not, since "lulu" is only four letters.
            return folded == t || folded.find(std::string(t) + "agent") != std::string::npos ||
                   (std::string_view(t).size() > 4 && folded.find(t) != std::string::npos);
        });
        // killall, pkill and kill count on any use. launchctl counts only when it unloads, boots
        // out, removes or disables the job.
        if (tool && (call.is != "launchctl" || call.first("unload") || call.first("bootout") ||
                     call.first("remove") || call.first("disable"))) {
            add(ids::kDefenceTampering, weigh(Severity::high),
                "It stops the security tool '" + argument + "'.", call.evidence(), call.context);
            // A command yields at most one such finding, for the first tool it names.
            break;
        }
    }
}

void Judge::checkXprotectLookup(Call& call) {
    // Merely printing the word is not a lookup, so echo and printf are excluded.
    if (call.is != "echo" && call.is != "printf" && call.mentions("xprotect")) {
        add(ids::kDefenceTampering, weigh(Severity::high),
            "It looks up XProtect, Apple's malware signatures, to learn whether it is known.",
            call.evidence(), call.context);
    }
}

void Judge::checkNetcatRunsProgram(Call& call) {
    if (std::any_of(call.arguments.begin(), call.arguments.end(), [](const std::string& a) {
            // These are the options with which netcat variants run a program attached to the
            // connection.
            return a == "-e" || a == "-c" || a.starts_with("--exec") || a.starts_with("--sh-exec");
        })) {
        add(ids::kRemoteShell, Severity::critical,
            "It hands a program to " + call.command.name + " to run for whoever connects.",
            call.evidence(), call.context);
    }
}

void Judge::checkSocatRunsProgram(Call& call) {
    if (call.mentions("exec:") || call.mentions("system:")) {
        add(ids::kRemoteShell, Severity::critical,
            "It joins a program to a network connection with socat.", call.evidence(),
            call.context);
    }
}

void Judge::checkReverseTunnel(Call& call) {
    const auto& arguments = call.arguments;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // A bundle of single-dash options that includes R and holds only ssh's flag letters counts
        // as -R. "-NR" and "-fNR" match; "-Ro" does not, because o takes a value.
        const bool option = a.starts_with("-") && !a.starts_with("--") &&
                            a.find('R') != std::string::npos &&
                            a.find_first_not_of("-46AaCfGgKkMNnqsTtVvXxYyR") == std::string::npos;
        if (option || a.starts_with("-oRemoteForward") ||
            (a == "-o" && i + 1 < arguments.size() &&
             containsFolded(arguments[i + 1], "remoteforward"))) {
            add(ids::kRemoteShell, weigh(Severity::high),
                "It opens a reverse tunnel with ssh -R: the remote end reaches this machine "
                "through it at will.",
                call.evidence(), call.context);
            // One reverse-tunnel finding per command is enough.
            return;
        }
    }
}

void Judge::checkSecretsSent(Call& call) {
    // The evidence is built lazily, only if judgeSecretsSent asks for it.
    const auto evidence = [&] { return call.evidence(); };
    judgeSecretsSent(call.command, evidence);
}

void Judge::checkSpreads(Call& call) {
    if (call.command.spreads) {
        add(ids::kOtherProjects, weigh(Severity::high),
            "Its " + call.command.name +
                " program searches the home folder for Xcode projects and changes project "
                "files.",
            call.evidence(), call.context);
    }
}

void Judge::checkVirtualMachine(Call& call) {
    const std::string_view is = call.is;
    const bool hardwareQuery = is == "ioreg" || is == "sysctl" || is == "system_profiler";
    // hardwareQueried_ stays set for the rest of the trace. After any ioreg, sysctl or
    // system_profiler, later grep, test, [ or awk commands are searched for markers too.
    // virtualMachineCheck_ limits the trace to one such finding.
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
                // "utm" counts only as a whole three-letter argument, so words that merely contain
                // it, like "outmost", do not match.
                return m == "utm" ? argument.size() == 3 && containsFolded(argument, m)
                                  : containsFolded(argument, m);
            });
        if (marker) {
            virtualMachineCheck_ = true;
            add(ids::kAntiAnalysis, weigh(call.downloads ? Severity::high : Severity::medium),
                "It checks for a virtual machine ('" + argument + "' with " + call.command.name +
                    ")" + (call.downloads ? ", in a script that downloads." : "."),
                call.evidence(), call.context);
            break;
        }
    }
}

void Judge::checkPipeShell(Call& call) {
    // namedPipe_ is set by noteNamedPipe on an earlier mkfifo. From then on, any netcat or telnet
    // in the trace is judged a piped shell.
    if (namedPipe_ != nullptr) {
        add(ids::kRemoteShell, Severity::critical,
            "It makes a named pipe and passes a shell's input and output through " +
                call.command.name + ".",
            call.evidence(), call.context);
    }
}

void Judge::noteProjectSearch(Call& call) {
    // mdfind and locate always search beyond the project. find does so only when one of its start
    // paths lies under the home folder, /, /Users or /Volumes. Start paths are read up to the
    // first option other than -H, -L or -P.
    bool beyond = call.is != "find";
    if (call.is == "find") {
        for (const auto& argument : call.arguments) {
            // A lone "-" is not an option, so the scan goes on past it.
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
    if (beyond &&
        (call.mentions("pbxproj") || call.mentions("xcodeproj") || call.mentions("xcworkspace"))) {
        // A pointer to the command is kept rather than a finding; the trace must outlive this
        // judge's use of it.
        projectSearch_ = &call.command;
    }
}

void Judge::checkInPlaceEdit(Call& call) {
    const auto& arguments = call.arguments;
    const bool inPlace =
        ((call.is == "sed" || call.is == "gsed") &&
         std::any_of(arguments.begin(), arguments.end(),
                     [](const std::string& a) {
                         return a == "-i" || a.starts_with("-i") || a == "--in-place";
                     })) ||
        ((call.is == "perl" || call.is == "ruby") &&
         std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) {
             return a.size() > 1 && a[0] == '-' && a[1] != '-' && a.find('i') != std::string::npos;
         }));
    if (!inPlace) {
        return;
    }
    // The in-place edit is noted before the paths are looked at, so checkProjectScriptWritten sees
    // it even when no persistence place is edited.
    inPlaceEdit_ = &call.command;
    for (const auto& argument : arguments) {
        const std::string path = lowered(argument);
        // Options are skipped, and so are unexpanded variables, except ${HOME}, whose prefix still
        // shows where the file lies.
        if (argument.starts_with("-") || (path.starts_with("${") && !path.starts_with("${home}"))) {
            continue;
        }
        // Only the first argument that names a persistence place produces a finding.
        if (const std::string_view what = persistencePlace(path); !what.empty()) {
            addPersistence("It edits " + argument + " in place with " + call.command.name + ", " +
                               std::string(what) + ".",
                           call.evidence(), call.context, nullptr, argumentsThreat(call.command));
            break;
        }
    }
}

void Judge::checkUpdatesOff(Call& call) {
    if ((call.is == "softwareupdate" &&
         ((call.mentions("--schedule") && call.mentions("off")) || call.mentions("--ignore"))) ||
        (call.is == "defaults" && call.first("write") && call.mentions("softwareupdate") &&
         (call.mentions("automaticcheckenabled") || call.mentions("automaticdownload") ||
          call.mentions("configdatainstall") || call.mentions("criticalupdateinstall")))) {
        add(ids::kDefenceTampering, weigh(Severity::high),
            "It turns off software updates or the security data they install.", call.evidence(),
            call.context);
    }
}

bool Judge::runsWhatItHolds(std::string_view path) {
    const std::string folded = lowered(path);
    // A build or its scheme runs the script text these files hold, so writing into them plants
    // code that later builds run.
    return folded.ends_with(".pbxproj") || folded.ends_with(".xcscheme") ||
           folded.ends_with(".xcode.env") || folded.ends_with(".xcode.env.local");
}

bool Judge::scriptText(std::string_view text) {
    // Any one of these folded marks is enough for an argument to count as script text.
    static constexpr std::string_view kMarks[] = {
        "shellscript", "scripttext", "preactions", "postactions", "| sh",      "|sh",
        "| bash",      "|bash",      "| zsh",      "curl ",       "wget ",     "base64 -d",
        "eval ",       "osascript",  "sh -c",      "bash -c",     "python3 -c"};
    return std::any_of(std::begin(kMarks), std::end(kMarks),
                       [&](std::string_view mark) { return containsFolded(text, mark); });
}

void Judge::checkProjectScriptWritten(Call& call) {
    const auto target = std::find_if(call.arguments.begin(), call.arguments.end(),
                                     [](const std::string& a) { return runsWhatItHolds(a); });
    if (target == call.arguments.end()) {
        return;
    }
    const bool editor = call.is == "PlistBuddy" || call.is == "plutil";
    // PlistBuddy and plutil are always writers. sed, perl and ruby count only when
    // checkInPlaceEdit marked this very command. The target path itself is excluded from the
    // script-text test.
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

void Judge::checkAdHocSigning(Call& call) {
    const auto& arguments = call.arguments;
    // Both conditions are needed: a path under /Applications/ and a forced re-sign.
    if (!call.mentions("/applications/") ||
        !std::any_of(arguments.begin(), arguments.end(),
                     [](const std::string& a) { return a == "-f" || a == "--force"; })) {
        return;
    }
    // The bound n + 1 < size keeps arguments[n + 1] in range. "-s -" or "--sign -" is an ad hoc
    // identity.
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

}  // namespace quillon::detectors::buildscripts
