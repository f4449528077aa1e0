/*
 * Judges a machine's start-up places, each by what it starts. collectStartupPlaces notes every
 * place as walked in a first pass, then dispatches by kind: shell start-up and ssh rc files are
 * analysed whole, git configs go to the git row, units, autostart entries, crontabs and launch
 * agents are parsed into commands, binary stores only get a diagnostic, and Xcode extension
 * folders are scanned by a BuildScriptScanner of their own. Each command is analysed with just the
 * assignments it names, and startupRemedy tells how to take it out by its line.
 */
#include "detectors/buildscripts/sources/Sources.h"

#include <cctype>
#include <string_view>
#include <unordered_map>

#include "detectors/buildscripts/BuildScriptScanner.h"
#include "detectors/buildscripts/ScriptFiles.h"
#include "formats/startup/StartupFile.h"
#include "platform/DirectoryWalker.h"

namespace quillon::detectors::buildscripts::sources {

namespace shell = analysis::shell;

namespace {

// How to take one command out of where it starts, by the line that holds it. A crontab is
// the user's whole table, edited with crontab -e; a unit, an autostart entry or a launch
// agent is a file of its own, whose line is edited or which goes whole.
std::string startupRemedy(const platform::PersistencePlace& place, const std::string& shown,
                          const formats::startup::StartupCommand& command) {
    // The command's line is cited in every kind of advice.
    const std::string line = std::to_string(command.line);
    // A crontab is edited whole through crontab -e; units and launch agents are stopped first and
    // then edited or deleted; any other kind, autostart entries among them, is only edited or
    // deleted.
    switch (place.kind) {
        case platform::PlaceKind::crontab:
            return "If you did not put it there, run `crontab -e` and delete line " + line +
                   " of your crontab (" + shown + "); keep the jobs you know";
        case platform::PlaceKind::systemdUnit:
            return "If you did not put it there, stop the unit (`systemctl --user disable "
                   "--now " +
                   std::string(shell::commandBaseName(place.path)) + "`), then edit " +
                   command.name + " on line " + line + " of " + shown + " or delete that file";
        case platform::PlaceKind::launchAgent:
            // bootout takes the agent's plist in the current user's gui domain.
            return "If you did not put it there, unload it (`launchctl bootout gui/$(id -u) " +
                   shown + "`), then edit " + command.name + " on line " + line + " of " + shown +
                   " or delete that file";
        default:
            return "If you did not put it there, edit " + command.name + " on line " + line +
                   " of " + shown + " or delete that file";
    }
}

void scanStartupCommands(ScanContext& scan, const platform::PersistencePlace& place,
                         const std::string& kind) {
    namespace startup = formats::startup;
    const auto text = scan.read(place.path);
    // An unreadable place ends here, with no commands analysed.
    if (!text) {
        return;
    }
    startup::StartupFile file;
    // The reader follows the kind; collectStartupPlaces sends only launch agents besides the three
    // named kinds, so the default reads a launchd plist.
    switch (place.kind) {
        case platform::PlaceKind::systemdUnit:
            file = startup::readSystemdUnit(*text);
            break;
        case platform::PlaceKind::autostartEntry:
            file = startup::readDesktopEntry(*text);
            break;
        case platform::PlaceKind::crontab:
            file = startup::readCrontab(*text);
            break;
        default:
            file = startup::readLaunchdPlist(*text);
            break;
    }
    // A parse error is reported, yet the commands parsed are still analysed.
    if (!file.error.empty()) {
        scan.diagnose(place.path, file.error);
    }
    // Each command gets the assignments it names, not all of them: a file of many
    // assignments and many commands must not cost their product.
    std::unordered_map<std::string_view, std::string_view> assignments;
    // A name assigned twice keeps its later value; the views point into file, which outlives the
    // loop.
    for (const auto& [name, value] : file.environment) {
        assignments[name] = value;
    }
    const std::string shown = scan.relative(place.path);
    for (const auto& command : file.commands) {
        shell::Environment environment;
        const std::string_view line = command.command;
        // Stops at once when there are no assignments. For "run ${HOME}/x $TOOL" the names HOME
        // and TOOL are looked up, and each one found is copied into this command's environment.
        for (std::size_t at = line.find('$'); at != std::string_view::npos && !assignments.empty();
             at = line.find('$', at + 1)) {
            std::size_t start = at + 1;
            // The brace is skipped so ${NAME} and $NAME look up the same name; the closing brace
            // just ends the run of name bytes.
            if (start < line.size() && line[start] == '{') {
                ++start;
            }
            std::size_t end = start;
            // The cast keeps isalnum defined for bytes above 127.
            while (end < line.size() &&
                   (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_')) {
                ++end;
            }
            if (const auto found = assignments.find(line.substr(start, end - start));
                found != assignments.end()) {
                shell::Value assigned;
                assigned.text = found->second;
                // The environment is built anew for each command, so one command's assignments
                // never reach the next.
                environment[std::string(found->first)] = std::move(assigned);
            }
        }
        ScriptOrigin origin;
        origin.runner = Runner::startupItem;
        origin.fixedLine = true;
        origin.location.file = shown;
        origin.location.line = command.line;
        origin.location.container = command.name;
        origin.location.containerKind = kind;
        origin.remedy = startupRemedy(place, shown, command);
        // The place's folder is passed where other rows pass the project folder.
        scan.analyse(command.command, environment, origin, parentOf(place.path), 0, command.line);
    }
    // runQueue is called once, after every command of the file.
    scan.runQueue();
}

// A folder of templates or plug-ins: what it holds is copied into projects, so it is read
// as a project folder would be.
void scanFolderWithin(ScanContext& scan, const std::string& folder) {
    std::vector<platform::FileURL> files;
    platform::DirectoryWalker::walk(folder, {}, [&](const platform::DirectoryWalker::Entry& entry) {
        // The walk stops at 100000 entries, so a larger folder is scanned only in part.
        if (files.size() >= 100000) {
            return platform::DirectoryWalker::Next::stop;
        }
        files.push_back(platform::FileURL(entry.path(), entry.isDirectory));
        return platform::DirectoryWalker::Next::proceed;
    });
    // The scanner takes the folder as its root, so its paths are relative to it and are prefixed
    // below.
    BuildScriptReport found = BuildScriptScanner().scan(platform::FileURL(folder, true), files);
    const std::string shown = scan.relative(folder);
    for (auto& finding : found.findings) {
        finding.location.file = shown + "/" + finding.location.file;
        // The fingerprint is computed again because it is derived from the finding, whose file
        // path just changed.
        finding.fingerprint = core::computeFingerprint(finding);
        scan.report.findings.push_back(std::move(finding));
    }
    for (auto& diagnostic : found.diagnostics) {
        // Diagnostics get the same prefix as findings.
        scan.report.diagnostics.push_back(
            {shown + "/" + diagnostic.file, std::move(diagnostic.message)});
    }
    scan.report.scripts += found.scripts;
}

}  // namespace

void collectStartupPlaces(ScanContext& scan,
                          const std::vector<platform::PersistencePlace>& places) {
    using platform::PlaceKind;
    // Called before any place is noted or read.
    scan.judgeStartupPlaces();
    for (const auto& place : places) {
        scan.noteWalked(place.path);  // named by the machine's own list, inside home or not
    }
    for (const auto& place : places) {
        const std::string kind(platform::placeKindName(place.kind));
        const std::string shown = scan.relative(place.path);
        switch (place.kind) {
            case PlaceKind::shellStartup:
            case PlaceKind::sshRc:
                // A file already analysed is not analysed a second time; it is read with an empty
                // environment.
                if (!scan.isAnalysed(place.path)) {
                    scan.analyseFile(place.path, Runner::startupItem, {}, kind,
                                     "Remove from " + shown + " what you did not put there");
                }
                break;
            case PlaceKind::gitConfig:
                collectGitConfig(scan, place.path);
                break;
            case PlaceKind::systemdUnit:
            case PlaceKind::autostartEntry:
            case PlaceKind::crontab:
            case PlaceKind::launchAgent:
                scanStartupCommands(scan, place, kind);
                break;
            case PlaceKind::loginItems:
            case PlaceKind::dockSettings:
                // These stores are not read; the diagnostic points the user to System Settings.
                scan.diagnose(place.path,
                              "a binary store the check does not read; review it in "
                              "System Settings");
                break;
            case PlaceKind::xcodeExtension:
                // The folder's contents are copied into projects, so it is scanned as a project
                // folder.
                scanFolderWithin(scan, place.path);
                break;
        }
    }
}

}  // namespace quillon::detectors::buildscripts::sources
