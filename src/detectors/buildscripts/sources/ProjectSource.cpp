/*
 * Reads Xcode project files and hands everything in them that the build runs to the scan's
 * analysis. A project's model is taken from the models kept across scans while the file's stamp is
 * unchanged, from a digest another scan made this cycle, or read here and then kept. Settings are
 * resolved per target: project xcconfig files, then the project's own settings, then the target's.
 * With those settings, each target's run-script phases, build rules, legacy build tool and
 * settings are judged. Files named by a phase's input file lists, and files matched by a rule that
 * runs its input, are queued as scripts. Once the queue has run, quoted strings that may run code
 * are kept for a later look, unless they sit on a line where an analysed script starts.
 */
#include "detectors/buildscripts/sources/Sources.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>

#include "detectors/buildscripts/ProjectModels.h"
#include "detectors/buildscripts/ScriptFiles.h"
#include "detectors/buildscripts/SettingsResolver.h"
#include "detectors/buildscripts/sources/ProgramSettings.h"
#include "detectors/buildscripts/sources/ProjectSource.h"
#include "formats/pbxproj/XmlPlist.h"
#include "formats/xcconfig/SettingExpansion.h"
#include "platform/FileStamp.h"
#include "platform/ResolvedPath.h"
#include "platform/TextFile.h"
#include "platform/Unicode.h"

namespace quillon::detectors::buildscripts::sources {

namespace shell = analysis::shell;

using formats::pbxproj::ProjectModel;
using formats::pbxproj::Target;

namespace {

// The project's model: from another scan's read of this cycle, or read here.
// The project's model: kept from an earlier scan while the file is unchanged, from another
// scan's read of this cycle, or read here. A model made in this scan is kept for the next.
std::shared_ptr<const ProjectDigest> readProject(ScanContext& scan, const std::string& path) {
    // An unreachable path gives null, so collectProject does nothing for it.
    if (!scan.reachable(path)) {
        return nullptr;
    }
    const std::string walked = scan.walkedSpelling(path);
    ProjectModels* models = scan.models();
    // The stamp is set only when models exists; remember dereferences it under that same
    // condition.
    std::optional<platform::FileStamp> stamp;  // taken before the read it vouches for
    if (models != nullptr) {
        stamp = platform::stampPath(walked);
        if (auto kept =
                std::static_pointer_cast<const ProjectDigest>(models->find(walked, *stamp))) {
            platform::InputLog::note(walked);  // what the scan found depends on it as on a read
            // A kept model was digested without a read now, so the wide-text diagnosis is raised
            // again from its stored replaced flag, and only when the path begins with a wide mark.
            if (kept->replaced && platform::startsWithWideMark(path)) {
                scan.diagnose(path, kMalformedWideText);
            }
            return kept;
        }
    }
    const auto remember = [&](std::shared_ptr<const ProjectDigest> digest) {
        if (models != nullptr) {
            models->keep(walked, *stamp, digest, digestBytes(*digest));
        }
        return digest;
    };
    // A digest that another scan of this cycle made of the same walked spelling is used unread,
    // and is also kept for later scans.
    if (auto digested = platform::SharedReads::takeDigest<ProjectDigest>(
            walked, BuildScriptScanner::digest, BuildScriptScanner::kMaxFileBytes)) {
        if (digested->replaced && platform::startsWithWideMark(path)) {
            scan.diagnose(path, kMalformedWideText);
        }
        return remember(std::move(digested));
    }
    const auto text = scan.read(path, true);
    if (!text) {
        // A file too large to read still has its strings streamed, with the folder above its
        // .xcodeproj as project folder. Null is still returned, so no phase, rule or setting of it
        // is judged.
        if (scan.lastReadTooLarge()) {
            scan.streamStrings(path, parentOf(parentOf(path)));
        }
        return nullptr;
    }
    // Whether it held replacement characters, for a later scan that takes the model unread.
    return remember(makeDigest(*text, hasReplacement(*text)));
}

// A phase that reads its input file lists and runs files whose names it cannot know
// (while read f; do source "$f"; done < "$SCRIPT_INPUT_FILE_LIST_0") runs what the lists
// name: those files are scripts the build runs.
void scanInputFileLists(ScanContext& scan, const formats::pbxproj::ShellScriptPhase& phase,
                        const shell::Environment& environment, const std::string& projectDir,
                        const std::string& runBy) {
    // The trace is bounded to 2000 steps and depth 2; it is only used to decide whether the lists
    // matter.
    shell::Limits limits;
    limits.steps = 2000;
    limits.depth = 2;
    const shell::Trace trace = shell::ShellEvaluator::evaluate(phase.script, environment, limits);
    const bool readsLists = std::any_of(
        trace.referencedVariables.begin(), trace.referencedVariables.end(),
        [](const std::string& name) { return name.starts_with("SCRIPT_INPUT_FILE_LIST_"); });
    // Both tests must hold: the script mentions a SCRIPT_INPUT_FILE_LIST_ variable, and it runs or
    // sources a file the evaluator could give neither a path nor code for, as `source "$f"` in a
    // read loop does.
    const bool runsUnnamed =
        std::any_of(trace.execs.begin(), trace.execs.end(), [](const shell::ExecEvent& exec) {
            return (exec.sink == shell::ExecEvent::Sink::scriptFile ||
                    exec.sink == shell::ExecEvent::Sink::source) &&
                   exec.path.empty() && exec.code.text.empty();
        });
    if (!readsLists || !runsUnnamed) {
        return;
    }
    // Setting references are expanded first, and a relative result is taken from projectDir:
    // "lists/run.txt" becomes projectDir + "/lists/run.txt".
    const auto expand = [&](std::string_view text) {
        std::string path = pathFromSettings(text, environment);
        return path.starts_with("/") ? path : projectDir + "/" + path;
    };
    // Each entry may name a script to read: past this many, the rest are said unread.
    constexpr int kListedScripts = 4096;
    int queued = 0;
    for (const auto& listPath : phase.inputFileListPaths) {
        const std::string list = platform::lexicallyNormal(expand(listPath));
        // A list for which scan.inside is false is neither read nor followed.
        if (!scan.inside(list)) {
            continue;
        }
        const auto text = scan.read(list);
        if (!text) {
            continue;
        }
        std::string_view rest = *text;
        while (!rest.empty()) {
            // The cap counts entries across every list of the phase. Once it is reached, each
            // later non-empty list gets the same diagnosis and queues nothing.
            if (queued == kListedScripts) {
                scan.diagnose(list, "lists more than " + std::to_string(kListedScripts) +
                                        " files for the script to run; the rest not judged");
                break;
            }
            // With no newline left, find gives npos and the min turns the whole rest into the last
            // entry. Capping newline + 1 keeps remove_prefix within the view.
            const std::size_t newline = std::min(rest.find('\n'), rest.size());
            std::string_view entry = platform::trimWhitespaceAndNewlines(rest.substr(0, newline));
            rest.remove_prefix(std::min(newline + 1, rest.size()));
            // Blank lines and lines starting with # name no script.
            if (entry.empty() || entry.starts_with("#")) {
                continue;
            }
            // The origin names the phase, then the list's relative path, so a finding in a listed
            // file can be traced back to both.
            scan.queueScript(platform::lexicallyNormal(expand(entry)), environment, projectDir,
                             runBy + ", through " + scan.relative(list), 1);
            ++queued;
        }
    }
}

void scanPhase(ScanContext& scan, const formats::pbxproj::ShellScriptPhase& phase,
               const Target* target, const shell::Environment& environment, const std::string& file,
               const std::string& projectDir) {
    ScriptOrigin origin;
    origin.runner = Runner::buildPhase;
    origin.fixedLine = true;
    origin.phaseName = phase.name.empty() ? "Run Script" : phase.name;
    origin.location.file = file;
    // A script line of 0 means none was recorded, so the phase's own line is used.
    origin.location.line = phase.scriptLine != 0 ? phase.scriptLine : phase.line;
    origin.location.objectId = phase.id;
    origin.location.target = target != nullptr ? target->name : "";
    origin.location.container = origin.phaseName;
    origin.location.containerKind = "build phase";
    origin.remedy = "Remove build phase '" + origin.phaseName + "' (id " + phase.id + ") " +
                    (target != nullptr ? "from target " + targetLabel(target->name, environment)
                                       : "from the project file") +
                    " in " + packageOf(file);
    // Xcode hands the phase its input files: a script that runs "$SCRIPT_INPUT_FILE_0"
    // runs the file the phase lists.
    std::optional<shell::Environment> withInputs;
    // The environment is copied only for a phase with inputs. Each kind is numbered from 0 and
    // gets a count: two input paths give SCRIPT_INPUT_FILE_0, SCRIPT_INPUT_FILE_1 and
    // SCRIPT_INPUT_FILE_COUNT set to "2".
    if (!phase.inputPaths.empty() || !phase.inputFileListPaths.empty()) {
        withInputs = environment;
        const auto expand = [&](const std::string& path) {
            shell::Value value;
            value.text = pathFromSettings(path, environment);
            return value;
        };
        for (const auto& [prefix, list] :
             {std::pair{std::string("SCRIPT_INPUT_FILE_"), &phase.inputPaths},
              std::pair{std::string("SCRIPT_INPUT_FILE_LIST_"), &phase.inputFileListPaths}}) {
            for (std::size_t n = 0; n < list->size(); ++n) {
                (*withInputs)[prefix + std::to_string(n)] = expand((*list)[n]);
            }
            (*withInputs)[prefix + "COUNT"].text = std::to_string(list->size());
        }
    }
    const shell::Environment& phaseEnvironment = withInputs ? *withInputs : environment;
    // A phase judged as another interpreter returns here, so its input file lists are not
    // followed.
    if (!runsShell(phase.shellPath)) {
        // Another interpreter runs the phase: judge it as that interpreter given the code.
        scan.analyseInterpreterPhase(phase.shellPath, phase.script, origin, phaseEnvironment,
                                     projectDir);
        return;
    }
    scan.analyse(phase.script, phaseEnvironment, origin, projectDir, 0, origin.location.line);
    // The lists are scanned with phaseEnvironment so the trace there sees the same
    // SCRIPT_INPUT_FILE_LIST_ values the phase script got.
    if (!phase.inputFileListPaths.empty()) {
        scanInputFileLists(scan, phase, phaseEnvironment, projectDir,
                           "build phase '" + origin.phaseName + "'" +
                               (target != nullptr ? " of target '" + target->name + "'" : ""));
    }
}

// A build rule that runs its input file ("$INPUT_FILE_PATH") runs every file of the project
// its patterns match: those files are scripts the build runs.
void scanRuleInputs(ScanContext& scan, const formats::pbxproj::BuildRule& buildRule,
                    const Target& target, const std::string& name,
                    const shell::Environment& environment, const std::string& projectDir) {
    if (buildRule.filePatterns.empty()) {
        return;
    }
    // Every input variable points into this probe folder, so any exec whose path starts with it
    // shows the rule runs its own input file.
    static constexpr std::string_view kProbeDir = "/__quillon_rule_input__";
    shell::Environment probe = environment;
    probe["INPUT_FILE_DIR"].text = kProbeDir;
    probe["INPUT_FILE_NAME"].text = "input.x";
    probe["INPUT_FILE_BASE"].text = "input";
    probe["INPUT_FILE_SUFFIX"].text = ".x";
    probe["INPUT_FILE_PATH"].text = std::string(kProbeDir) + "/input.x";
    probe["SCRIPT_INPUT_FILE"] = probe["INPUT_FILE_PATH"];
    shell::Limits limits;
    limits.steps = 2000;
    limits.depth = 2;
    const shell::Trace trace = shell::ShellEvaluator::evaluate(buildRule.script, probe, limits);
    const bool runsInput =
        std::any_of(trace.execs.begin(), trace.execs.end(),
                    [](const shell::ExecEvent& exec) { return exec.path.starts_with(kProbeDir); });
    if (!runsInput) {
        return;
    }
    std::vector<std::string> patterns;
    // filePatterns is split on single spaces, and empty pieces are dropped: "*.sh  *.py" gives
    // {"*.sh", "*.py"}. When no space is left, end is the size and at moves past it, ending the
    // loop.
    for (std::size_t at = 0; at < buildRule.filePatterns.size();) {
        const std::size_t end =
            std::min(buildRule.filePatterns.find(' ', at), buildRule.filePatterns.size());
        if (end > at) {
            patterns.push_back(buildRule.filePatterns.substr(at, end - at));
        }
        at = end + 1;
    }
    const std::string runBy = "build rule for " + name + " of target '" + target.name + "'";
    int queued = 0;
    // Each non-directory file whose base name fnmatch accepts for any pattern is queued, at most
    // 64 per rule. Later matches are passed over without a diagnosis.
    for (const auto& file : scan.files()) {
        const std::string& path = file.path();
        const std::string base(shell::commandBaseName(path));
        const bool matches =
            !file.isDirectory() &&
            std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
                return ::fnmatch(pattern.c_str(), base.c_str(), 0) == 0;
            });
        if (matches && queued < 64) {
            scan.queueScript(path, environment, projectDir, runBy, 1);
            ++queued;
        }
    }
}

void scanTarget(ScanContext& scan, const Target& target, const shell::Environment& environment,
                const std::string& file, const std::string& projectDir) {
    // The target's phases run in order: what one writes, a later one may read or run.
    scan.carried.emplace();
    for (const auto& phase : target.phases) {
        scanPhase(scan, phase, &target, environment, file, projectDir);
    }
    // Reset after the phases, so the build rules, the legacy tool and the next target start
    // without what the phases carried.
    scan.carried.reset();
    for (const auto& buildRule : target.rules) {
        // A rule with no script is skipped entirely, including the look at its matched input
        // files.
        if (buildRule.script.empty()) {
            continue;
        }
        ScriptOrigin origin;
        origin.runner = Runner::buildRule;
        origin.fixedLine = true;
        // The rule is named by its own name when set, else by its patterns, else by its file type.
        const std::string name = !buildRule.name.empty() ? buildRule.name
                                 : !buildRule.filePatterns.empty()
                                     ? "files matching " + buildRule.filePatterns
                                     : "files of type " + buildRule.fileType;
        origin.location.file = file;
        origin.location.line = buildRule.scriptLine != 0 ? buildRule.scriptLine : buildRule.line;
        origin.location.objectId = buildRule.id;
        origin.location.target = target.name;
        origin.location.container = name;
        origin.location.containerKind = "build rule";
        origin.remedy = "Remove the build rule for " + name + " (id " + buildRule.id +
                        ") from target " + targetLabel(target.name, environment) + " in " +
                        packageOf(file);
        scan.analyse(buildRule.script, environment, origin, projectDir, 0, origin.location.line);
        scanRuleInputs(scan, buildRule, target, name, environment, projectDir);
    }
    if (target.kind == Target::Kind::legacy && !target.buildToolPath.empty()) {
        ScriptOrigin origin;
        origin.runner = Runner::legacyTarget;
        origin.fixedLine = true;
        origin.location.file = file;
        origin.location.line =
            target.buildArgumentsLine != 0 ? target.buildArgumentsLine : target.line;
        origin.location.objectId = target.id;
        origin.location.target = target.name;
        origin.location.container = target.name;
        origin.location.containerKind = "legacy target";
        origin.remedy = "Remove the legacy target '" + target.name + "' (id " + target.id +
                        ") or restore its build tool and arguments";
        // Xcode expands its setting references in the tool and its arguments ($(ACTION) is
        // a setting, not a command substitution), then runs the tool with the arguments
        // split as a shell would split them. A known setting stays a reference, so that its
        // value is followed as a setting's.
        const auto xcode = [&](const std::string& text) {
            // A name the environment lacks expands to nothing: with only ACTION known, "$(ACTION)
            // $(EXTRA)" becomes "${ACTION} ".
            return formats::xcconfig::expandSettingReferences(
                text, [&](std::string_view name) -> std::optional<std::string> {
                    if (environment.find(name) == environment.end()) {
                        return std::string();
                    }
                    return "${" + std::string(name) + "}";
                });
        };
        // The tool path is quoted so it stays one word even with spaces, while the arguments are
        // left bare to be split as a shell splits them.
        scan.analyse(
            "\"" + xcode(target.buildToolPath) + "\" " + xcode(target.buildArgumentsString),
            environment, origin, projectDir, 0, origin.location.line);
    }
    // The target's settings are judged after its scripts, with the same resolved environment.
    judgeTargetSettings(scan, target, environment, file, projectDir);
}

void collectProject(ScanContext& scan, const std::string& path) {
    const auto digested = readProject(scan, path);
    if (digested == nullptr) {
        return;
    }
    const ProjectModel& model = digested->model;
    // A model read only in part is still used: the diagnosis records where reading stopped, and
    // what was read is judged.
    if (!model.error.empty()) {
        scan.diagnose(path, "read only in part: " + model.error + " (line " +
                                std::to_string(model.errorLine) + ")");
    }
    // For ".../App.xcodeproj/project.pbxproj" the package is the .xcodeproj folder and projectDir
    // its parent. Dropping 10 characters turns "App.xcodeproj" into "App".
    const std::string package = parentOf(path);  // .../App.xcodeproj
    const std::string projectDir = parentOf(package);
    std::string projectName(shell::commandBaseName(package));
    if (projectName.ends_with(".xcodeproj")) {
        projectName.resize(projectName.size() - 10);
    }
    const std::string file = scan.relative(path);

    // Project level, lowest first: its .xcconfig files, then its own settings.
    shell::Environment projectLevel =
        SettingsResolver::baseEnvironment(projectDir, projectName, "");
    {
        // One key set is shared by every configuration at a level and cleared between the xcconfig
        // level and the settings level, so mergeLevel sees each level's configurations together.
        std::set<std::string> keys;
        for (const auto& configuration : model.projectConfigurations) {
            mergeLevel(projectLevel,
                       scan.settings.xcconfigSettings(
                           projectDir, configuration.baseConfigurationPath, configuration.name, ""),
                       keys);
        }
        keys.clear();
        for (const auto& configuration : model.projectConfigurations) {
            mergeLevel(projectLevel, configuration.settings, keys);
            scan.settings.recordSettings(configuration, file, "");
        }
    }
    // The union keeps, for each key, the longest text any target resolved it to: with PATH "a" in
    // one target and "a:b" in another, it holds "a:b". Phases of no target are judged with it, and
    // it is kept as the project environment.
    shell::Environment union_ = projectLevel;
    for (const auto& target : model.targets) {
        // Per target, lowest first: project level, the target's base environment overriding it,
        // the target's xcconfig files, then its own settings. References are expanded only once
        // all are merged.
        shell::Environment environment = projectLevel;
        for (auto& [key, value] :
             SettingsResolver::baseEnvironment(projectDir, projectName, target.name)) {
            environment[key] = value;
        }
        std::set<std::string> keys;
        for (const auto& configuration : target.configurations) {
            mergeLevel(
                environment,
                scan.settings.xcconfigSettings(projectDir, configuration.baseConfigurationPath,
                                               configuration.name, target.name),
                keys);
        }
        keys.clear();
        for (const auto& configuration : target.configurations) {
            mergeLevel(environment, configuration.settings, keys);
            scan.settings.recordSettings(configuration, file, target.name);
        }
        expandSettingReferences(environment);
        for (const auto& [key, value] : environment) {
            auto& slot = union_[key];
            if (slot.text.size() < value.text.size()) {
                slot = value;
            }
        }
        scanTarget(scan, target, environment, file, projectDir);
    }
    // Expanded after every target's values are gathered, since a reference may resolve to a value
    // another target supplied.
    expandSettingReferences(union_);
    for (const auto& phase : model.unlistedPhases) {
        scanPhase(scan, phase, nullptr, union_, file, projectDir);
    }
    scan.settings.keepProjectEnvironment(projectDir, union_);
    // The queue runs once per project, after all targets and unlisted phases have queued their
    // listed and matched scripts.
    scan.runQueue();
    // The strings that may run code, for the look at strings nothing runs; those that
    // are the scripts just analysed are left out.
    std::set<std::uint32_t> scriptLines;
    // The same fallback as scanPhase: a phase's line is its script line when recorded, else its
    // own line.
    const auto phaseLine = [](const formats::pbxproj::ShellScriptPhase& phase) {
        return phase.scriptLine != 0 ? phase.scriptLine : phase.line;
    };
    for (const auto& target : model.targets) {
        for (const auto& phase : target.phases) {
            scriptLines.insert(phaseLine(phase));
        }
        for (const auto& buildRule : target.rules) {
            scriptLines.insert(buildRule.scriptLine != 0 ? buildRule.scriptLine : buildRule.line);
        }
        // A legacy target's line counts only when its build arguments had a line of their own.
        if (target.buildArgumentsLine != 0) {
            scriptLines.insert(target.buildArgumentsLine);
        }
    }
    for (const auto& phase : model.unlistedPhases) {
        scriptLines.insert(phaseLine(phase));
    }
    for (const auto& string : digested->strings) {
        if (!scriptLines.contains(string.line)) {
            scan.strayStrings.push_back({file, projectDir, string});
        }
    }
}

}  // namespace

// The strings that may run code are taken from the XML form when the text is an XML plist, else
// from the quoted strings of the plain form.
std::shared_ptr<ProjectDigest> makeDigest(std::string_view text, bool replaced) {
    return std::make_shared<ProjectDigest>(ProjectDigest{
        formats::pbxproj::readProjectModel(text), replaced,
        formats::pbxproj::isXmlPlist(text) ? formats::pbxproj::xmlStrings(text, mayRunCode)
                                           : formats::pbxproj::quotedStrings(text, mayRunCode)});
}

// An estimate used as the kept model's cost: the model's approximate size plus, for each string,
// its struct size and text length.
std::size_t digestBytes(const ProjectDigest& digest) {
    std::size_t bytes = approximateBytes(digest.model);
    for (const auto& string : digest.strings) {
        bytes += sizeof string + string.text.size();
    }
    return bytes;
}

// The first SDKROOT prefix that matches adds a platform: SDKROOT "iphoneos" gives "'App' (iOS)".
// With no SDKROOT, or no match, the label is just the quoted name.
std::string targetLabel(const std::string& name, const shell::Environment& settings) {
    static constexpr std::pair<std::string_view, std::string_view> kPlatforms[] = {
        {"iphoneos", "iOS"},    {"macosx", "macOS"},  {"appletvos", "tvOS"},
        {"watchos", "watchOS"}, {"xros", "visionOS"}, {"driverkit", "DriverKit"}};
    std::string label = "'" + name + "'";
    const auto sdk = settings.find("SDKROOT");
    if (sdk != settings.end()) {
        for (const auto& [prefix, platform] : kPlatforms) {
            if (sdk->second.text.starts_with(prefix)) {
                label += " (" + std::string(platform) + ")";
                break;
            }
        }
    }
    return label;
}

// Gives the name of the folder holding file: "a/App.xcodeproj/project.pbxproj" gives
// "App.xcodeproj", and "x/f" gives "x". A path with no folder part, as "f" or "/f", is returned
// whole.
std::string packageOf(const std::string& file) {
    const std::size_t end = file.rfind('/');
    const std::string_view folder =
        end == std::string::npos ? std::string_view() : std::string_view(file).substr(0, end);
    const std::size_t start = folder.rfind('/');
    if (folder.empty()) {
        return file;
    }
    return std::string(start == std::string_view::npos ? folder : folder.substr(start + 1));
}

// Files ending in pbxproj are handed to collectProject under the label "project file".
const Source& projects() {
    static constexpr std::string_view kExtensions[] = {"pbxproj"};
    static const Source kRow{"project file", kExtensions, nullptr, nullptr, collectProject};
    return kRow;
}

}  // namespace quillon::detectors::buildscripts::sources
