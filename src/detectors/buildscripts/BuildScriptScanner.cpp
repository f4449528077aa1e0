#include "detectors/buildscripts/BuildScriptScanner.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "analysis/make/MakefileReader.h"
#include "analysis/ninja/NinjaReader.h"
#include "analysis/script/ScriptReader.h"
#include "analysis/shell/Decoders.h"
#include "analysis/shell/ShellEvaluator.h"
#include "analysis/shell/ShellParser.h"
#include "analysis/tcl/TclReader.h"
#include "core/FileDiscovery.h"
#include "detectors/buildscripts/BuildScriptRules.h"
#include "formats/npm/PackageScripts.h"
#include "formats/pbxproj/ProjectModel.h"
#include "formats/pbxproj/XmlPlist.h"
#include "formats/startup/StartupFile.h"
#include "formats/xcconfig/SettingExpansion.h"
#include "formats/xcconfig/XcconfigFile.h"
#include "formats/xcscheme/BreakpointList.h"
#include "formats/xcscheme/SchemeFile.h"
#include "platform/ByteSearch.h"
#include "platform/DirectoryWalker.h"
#include "platform/FileStamp.h"
#include "platform/PathGlob.h"
#include "platform/ResolvedPath.h"
#include "platform/TextFile.h"
#include "platform/Unicode.h"

namespace quillon::detectors::buildscripts {

namespace shell = analysis::shell;
using core::Finding;
using core::FindingLocation;
using formats::pbxproj::BuildSetting;
using formats::pbxproj::ProjectModel;
using formats::pbxproj::Target;

namespace {

std::string lowerExtension(std::string_view path) {
    std::string extension(platform::pathExtensionOf(path.substr(path.rfind('/') + 1)));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

std::string parentOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// The interpreter of a program file in a language the script readers know, by its #! line or
// its extension: "python3", "perl", "ruby", "node", "php"; empty for a shell script.
std::string programInterpreter(std::string_view path, std::string_view text) {
    const std::string_view name = path.substr(path.rfind('/') + 1);
    if (core::isPodfileName(name) || name.ends_with(".podspec")) {
        return "ruby";
    }
    if (name.ends_with(".podspec.json")) {
        return "node";  // JSON reads as JavaScript: its keys and strings are what count
    }
    if (analysis::make::isMakefileName(name)) {
        return "make";
    }
    if (text.starts_with("#!")) {
        const std::string_view first = text.substr(0, text.find('\n'));
        std::size_t end = first.find_first_of(" \t", 2);
        std::string_view interpreter =
            first.substr(2, end == std::string_view::npos ? end : end - 2);
        interpreter = shell::commandBaseName(interpreter);
        if (interpreter == "env" && end != std::string_view::npos) {
            std::string_view rest = first.substr(end);
            rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
            if (rest.starts_with("-S")) {
                rest.remove_prefix(2);
                rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
            }
            interpreter = rest.substr(0, rest.find_first_of(" \t"));
        }
        if (analysis::tcl::isTclInterpreter(interpreter)) {
            return "tcl";
        }
        return analysis::script::languageOf(interpreter) ? std::string(interpreter) : std::string();
    }
    const std::size_t dot = path.rfind('.');
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    return extension == "py"                                               ? "python3"
           : extension == "pl"                                             ? "perl"
           : extension == "rb"                                             ? "ruby"
           : extension == "js" || extension == "mjs" || extension == "cjs" ? "node"
           : extension == "php"                                            ? "php"
           : extension == "gradle"                                         ? "groovy"
           : extension == "kts"                                            ? "kotlin"
           : extension == "swift"                                          ? "swift"
           : extension == "tcl" || extension == "exp"                      ? "tcl"
                                                                           : "";
}

// A compiled program, not a script: a Mach-O (thin or universal) or ELF header, or a NUL byte
// in its first 4 KiB, which no script holds. A file that starts with #! is run by the
// interpreter it names whatever bytes follow, so it stays a script.
bool isBinary(std::string_view text) {
    static constexpr std::string_view kMagics[] = {"\xFE\xED\xFA\xCE",
                                                   "\xFE\xED\xFA\xCF",
                                                   "\xCE\xFA\xED\xFE",
                                                   "\xCF\xFA\xED\xFE",
                                                   "\xCA\xFE\xBA\xBE",
                                                   "\xBE\xBA\xFE\xCA",
                                                   "\x7F"
                                                   "ELF"};
    if (std::any_of(std::begin(kMagics), std::end(kMagics),
                    [&](std::string_view magic) { return text.starts_with(magic); })) {
        return true;
    }
    return !text.starts_with("#!") && text.substr(0, 4096).find('\0') != std::string_view::npos;
}

// A program file as the shell script that runs it: its interpreter reading it from a quoted
// here-document, so that the program is read by its language's reader.
std::string runByInterpreter(const std::string& interpreter, std::string_view program) {
    // One pass: a marker with more underscores than any in the program closes nothing early.
    constexpr std::string_view kMarker = "QUILLON_PROGRAM";
    std::size_t longest = 0;
    bool found = false;
    for (std::size_t at = program.find(kMarker); at != std::string_view::npos;
         at = program.find(kMarker, at + kMarker.size())) {
        std::size_t end = at + kMarker.size();
        while (end < program.size() && program[end] == '_') {
            ++end;
        }
        found = true;
        longest = std::max(longest, end - at - kMarker.size());
    }
    std::string delimiter(kMarker);
    if (found) {
        delimiter.append(longest + 1, '_');
    }
    std::string text = interpreter + " <<'" + delimiter + "'\n";
    text.append(program);
    if (!program.ends_with("\n")) {
        text.push_back('\n');
    }
    return text + delimiter + "\n";
}

bool isScriptExtension(std::string_view extension) {
    const auto& scripts = BuildScriptScanner::kScriptExtensions;
    return std::find(scripts.begin(), scripts.end(), extension) != scripts.end();
}

constexpr const char* kOverLimit = "larger than the 32 MB limit of the build-script analysis";

constexpr const char* kMalformedWideText =
    "malformed UTF-16 or UTF-32 text; read with replacement characters";

bool hasReplacement(std::string_view text) {
    return text.find("\xEF\xBF\xBD") != std::string_view::npos;
}

// A project file's model, and whether its text held replacement characters.
// Whether a string might be a script that runs decoded or downloaded code: it names something
// that runs code and something that decodes or fetches. A cheap look, made of every quoted
// string of every project file; the evaluator decides.
bool mayRunCode(std::string_view text) {
    if (text.size() < 12) {
        return false;
    }
    static constexpr std::string_view kRunners[] = {
        "sh",   "eval",      "source", "exec",  "python", "perl", "ruby",
        "node", "osascript", "awk",    "xargs", "$(",     "`",    "|"};
    static constexpr std::string_view kOrigins[] = {
        "base64", "xxd", "openssl", "gunzip", "gzip", "rev", "tr ",  "sed",  "uudecode", "curl",
        "wget",   "nc ", "/dev/",   "dig ",   "ftp",  "scp", "git ", "http", "\\x"};
    const auto any = [&](const auto& needles) {
        return std::any_of(std::begin(needles), std::end(needles),
                           [&](std::string_view needle) { return text.find(needle) != text.npos; });
    };
    return any(kRunners) && (any(kOrigins) || analysis::shell::looksLikeData(text));
}

struct ProjectDigest {
    ProjectModel model;
    bool replaced = false;
    // The quoted strings that may run code, wherever they sit (listed objects or not).
    std::vector<formats::pbxproj::QuotedString> strings;
};

std::shared_ptr<ProjectDigest> makeDigest(std::string_view text, bool replaced) {
    return std::make_shared<ProjectDigest>(ProjectDigest{
        formats::pbxproj::readProjectModel(text), replaced,
        formats::pbxproj::isXmlPlist(text) ? formats::pbxproj::xmlStrings(text, mayRunCode)
                                           : formats::pbxproj::quotedStrings(text, mayRunCode)});
}

struct SettingRecord {
    std::string key;
    std::string value;
    FindingLocation location;
    std::string configuration;
};

// Settings of one level, merged over its configurations: the longest value of each key wins, so
// a payload set in one configuration only is still seen.
void mergeLevel(shell::Environment& environment, const std::vector<BuildSetting>& settings,
                std::set<std::string>& levelKeys) {
    for (const auto& setting : settings) {
        // Every condition's value stands for the key: KEY[sdk=iphoneos*] is KEY on a device.
        const std::string key(formats::xcconfig::bareSettingKey(setting.key));
        auto found = environment.find(key);
        const bool sameLevel = levelKeys.contains(key);
        if (found != environment.end() && sameLevel &&
            found->second.text.size() >= setting.value.size()) {
            continue;
        }
        shell::Value value;
        value.text = setting.value;
        if (found != environment.end() && !sameLevel &&
            (value.text.find("$(inherited)") != std::string::npos ||
             value.text.find("${inherited}") != std::string::npos)) {
            // $(inherited) is the lower level's value.
            const std::string lower = found->second.text;
            value.text = formats::xcconfig::expandSettingReferences(
                value.text, [&](std::string_view name) -> std::optional<std::string> {
                    if (name == "inherited") {
                        return lower;
                    }
                    return "$(" + std::string(name) + ")";
                });
        }
        value.taint = shell::kSetting;
        value.setting = key;
        environment[key] = std::move(value);
        levelKeys.insert(key);
    }
}

// Xcode expands the references in setting values ($(NAME), ${NAME}, nested names, operators)
// before a script sees them. A name the project does not define stays as written, so that a
// script reading it still sees which setting it names.
// A path Xcode hands a tool, with the settings it names expanded as Xcode expands them
// ($(SRCROOT)/x, ${PODS_ROOT}/y); a setting the environment lacks is empty.
// `text` as one single-quoted shell word, whatever quotes it holds.
std::string singleQuoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

std::string pathFromSettings(std::string_view path, const shell::Environment& environment) {
    return formats::xcconfig::expandSettingReferences(
        path, [&](std::string_view name) -> std::optional<std::string> {
            const auto found = environment.find(name);
            return found == environment.end() ? std::string() : found->second.text;
        });
}

void expandSettingReferences(shell::Environment& environment) {
    for (int round = 0; round < 4; ++round) {
        bool changed = false;
        for (auto& [key, value] : environment) {
            if (value.text.find('$') == std::string::npos || value.text.size() > 65536) {
                continue;
            }
            const std::string& self = key;
            std::string out = formats::xcconfig::expandSettingReferences(
                value.text,
                [&](std::string_view name) -> std::optional<std::string> {
                    const auto referenced =
                        name != self ? environment.find(name) : environment.end();
                    if (referenced == environment.end()) {
                        return "$(" + std::string(name) + ")";
                    }
                    return referenced->second.text;
                },
                65536);
            if (out != value.text) {
                value.text = std::move(out);
                changed = true;
            }
        }
        if (!changed) {
            break;
        }
    }
}

class Scan {
  public:
    // Paths inside the scan are spelt from the folder's resolved path, so that ".", "x/.", a
    // trailing slash or a link to the folder all give the same paths, and what a script names is
    // found among the walked files however the folder was given.
    Scan(const platform::FileURL& folder, const std::vector<platform::FileURL>& files)
        : walkRoot_(folder.path()),
          root_(platform::resolvedPath(walkRoot_).value_or(platform::lexicallyNormal(walkRoot_))),
          files_(files) {}

    BuildScriptReport run() {
        // Projects first, for the settings every other script is read with; then what they
        // name, then hooks and the scripts nothing named.
        std::vector<std::string> projects, schemes, settings, hooks, scripts, gitConfigs, debugger;
        for (const auto& file : files_) {
            if (file.isDirectory()) {
                continue;
            }
            std::string path = resolvedSpelling(file.path());
            walked_.insert(path);
            const std::string extension = lowerExtension(path);
            const std::string parent = parentOf(path);
            if (extension == "pbxproj") {
                projects.push_back(std::move(path));
            } else if (extension == "xcscheme") {
                schemes.push_back(std::move(path));
            } else if (extension == "xcbkptlist" || extension == "lldbinit" ||
                       core::isDebuggerInitName(std::string_view(path).substr(parent.size() + 1))) {
                debugger.push_back(std::move(path));
            } else if (extension == "xcconfig") {
                settings.push_back(std::move(path));
            } else if (core::isGitConfigPath(parent,
                                             std::string_view(path).substr(parent.size() + 1))) {
                gitConfigs.push_back(std::move(path));
            } else if (core::isGitHookPath(parent,
                                           std::string_view(path).substr(parent.size() + 1))) {
                hooks.push_back(std::move(path));
            } else if (isScriptExtension(extension) || automaticRunner(path)) {
                scripts.push_back(std::move(path));
            }
        }
        for (const std::string& path : projects) {
            scanProject(path);
        }
        for (const std::string& path : schemes) {
            scanScheme(path);
        }
        for (const std::string& path : settings) {
            scanStandaloneXcconfig(path);
        }
        runQueue();
        for (const std::string& path : gitConfigs) {
            scanGitConfig(path);
        }
        for (const std::string& path : debugger) {
            scanDebuggerFile(path);
        }
        for (const std::string& path : hooks) {
            if (!analysed_.contains(path)) {
                analyseFile(path, Runner::gitHook, environmentFor(parentOf(path)), "git hook",
                            "Delete the git hook " + relative(path) + " (git runs it on its own)");
            }
        }
        for (const std::string& path : scripts) {
            if (analysed_.contains(path)) {
                continue;
            }
            if (const auto runner = automaticRunner(path)) {
                if (runner->runner == Runner::swiftPackage && !inPackage(path)) {
                    continue;  // an app's own Plugins folder: code it runs, not the build
                }
                analyseFile(path, runner->runner, environmentFor(parentOf(path)), runner->kind,
                            runner->remedy + relative(path) + runner->remedyEnd);
                continue;
            }
            // Developers keep their scripts beside their projects, never inside a project
            // package or in Xcode's per-user data: a script there is where XCSSET hides what
            // its phase runs.
            const std::string where = relative(path);
            const bool hidden = where.find(".xcodeproj/") != std::string::npos ||
                                where.find(".xcworkspace/") != std::string::npos ||
                                where.find("xcuserdata/") != std::string::npos;
            analyseFile(path, hidden ? Runner::referencedScript : Runner::developerScript,
                        environmentFor(parentOf(path)),
                        hidden ? "script hidden in a project package" : "shell script",
                        hidden ? "Delete " + where + " (no project keeps scripts there)"
                               : "Review " + where + " before running it");
        }
        judgeStrayStrings();
        judgeEncodedSettings();
        core::sortFindings(report_.findings);
        return std::move(report_);
    }

    BuildScriptReport runStartup(const std::vector<platform::PersistencePlace>& places) {
        using platform::PlaceKind;
        homeMark_ = "~/";
        startup_ = true;
        for (const auto& place : places) {
            walked_.insert(place.path);  // named by the machine's own list, inside home or not
        }
        for (const auto& place : places) {
            const std::string kind(platform::placeKindName(place.kind));
            const std::string shown = relative(place.path);
            switch (place.kind) {
                case PlaceKind::shellStartup:
                case PlaceKind::sshRc:
                    if (!analysed_.contains(place.path)) {
                        analyseFile(place.path, Runner::startupItem, {}, kind,
                                    "Remove from " + shown + " what you did not put there");
                    }
                    break;
                case PlaceKind::gitConfig:
                    scanGitConfig(place.path);
                    break;
                case PlaceKind::systemdUnit:
                case PlaceKind::autostartEntry:
                case PlaceKind::crontab:
                case PlaceKind::launchAgent:
                    scanStartupCommands(place, kind);
                    break;
                case PlaceKind::loginItems:
                case PlaceKind::dockSettings:
                    diagnose(place.path,
                             "a binary store the check does not read; review it in "
                             "System Settings");
                    break;
                case PlaceKind::xcodeExtension:
                    scanFolderWithin(place.path);
                    break;
            }
        }
        core::sortFindings(report_.findings);
        return std::move(report_);
    }

  private:
    // How to take one command out of where it starts, by the line that holds it. A crontab is
    // the user's whole table, edited with crontab -e; a unit, an autostart entry or a launch
    // agent is a file of its own, whose line is edited or which goes whole.
    static std::string startupRemedy(const platform::PersistencePlace& place,
                                     const std::string& shown,
                                     const formats::startup::StartupCommand& command) {
        const std::string line = std::to_string(command.line);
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
                return "If you did not put it there, unload it (`launchctl bootout gui/$(id -u) " +
                       shown + "`), then edit " + command.name + " on line " + line + " of " +
                       shown + " or delete that file";
            default:
                return "If you did not put it there, edit " + command.name + " on line " + line +
                       " of " + shown + " or delete that file";
        }
    }

    void scanStartupCommands(const platform::PersistencePlace& place, const std::string& kind) {
        namespace startup = formats::startup;
        const auto text = read(place.path);
        if (!text) {
            return;
        }
        startup::StartupFile file;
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
        if (!file.error.empty()) {
            diagnose(place.path, file.error);
        }
        // Each command gets the assignments it names, not all of them: a file of many
        // assignments and many commands must not cost their product.
        std::unordered_map<std::string_view, std::string_view> assignments;
        for (const auto& [name, value] : file.environment) {
            assignments[name] = value;
        }
        const std::string shown = relative(place.path);
        for (const auto& command : file.commands) {
            shell::Environment environment;
            const std::string_view line = command.command;
            for (std::size_t at = line.find('$');
                 at != std::string_view::npos && !assignments.empty();
                 at = line.find('$', at + 1)) {
                std::size_t start = at + 1;
                if (start < line.size() && line[start] == '{') {
                    ++start;
                }
                std::size_t end = start;
                while (end < line.size() &&
                       (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_')) {
                    ++end;
                }
                if (const auto found = assignments.find(line.substr(start, end - start));
                    found != assignments.end()) {
                    shell::Value assigned;
                    assigned.text = found->second;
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
            analyse(command.command, environment, origin, parentOf(place.path), 0, command.line);
        }
        runQueue();
    }

    // A folder of templates or plug-ins: what it holds is copied into projects, so it is read
    // as a project folder would be.
    void scanFolderWithin(const std::string& folder) {
        std::vector<platform::FileURL> files;
        platform::DirectoryWalker::walk(
            folder, {}, [&](const platform::DirectoryWalker::Entry& entry) {
                if (files.size() >= 100000) {
                    return platform::DirectoryWalker::Next::stop;
                }
                files.push_back(platform::FileURL(entry.path(), entry.isDirectory));
                return platform::DirectoryWalker::Next::proceed;
            });
        Scan inner(platform::FileURL(folder, true), files);
        BuildScriptReport found = inner.run();
        const std::string shown = relative(folder);
        for (auto& finding : found.findings) {
            finding.location.file = shown + "/" + finding.location.file;
            finding.fingerprint = core::computeFingerprint(finding);
            report_.findings.push_back(std::move(finding));
        }
        for (auto& diagnostic : found.diagnostics) {
            report_.diagnostics.push_back(
                {shown + "/" + diagnostic.file, std::move(diagnostic.message)});
        }
        report_.scripts += found.scripts;
    }

    // Whether a plug-in source lies in a Swift package: a Package.swift beside its Plugins
    // folder. A manifest is its own package.
    static bool inPackage(const std::string& path) {
        const std::size_t plugins = path.rfind("/Plugins/");
        if (plugins == std::string::npos) {
            return true;
        }
        const std::string manifest = path.substr(0, plugins) + "/Package.swift";
        platform::InputLog::note(manifest);
        struct stat info {};
        return ::stat(manifest.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    }

    // Scripts that run without anything in the project naming them: Xcode Cloud's, after a
    // clone and around each build; React Native's environment files, sourced by its phases on
    // every build.
    struct AutomaticRunner {
        Runner runner;
        std::string kind;
        std::string remedy;  // before the file's path
        std::string remedyEnd;
    };
    static std::optional<AutomaticRunner> automaticRunner(std::string_view path) {
        const std::size_t slash = path.rfind('/');
        const std::string_view name = path.substr(slash + 1);
        const std::string_view folder =
            slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
        if (folder.ends_with("/ci_scripts") &&
            (name == "ci_post_clone.sh" || name == "ci_pre_xcodebuild.sh" ||
             name == "ci_post_xcodebuild.sh")) {
            return AutomaticRunner{Runner::ciScript, "Xcode Cloud script", "Review ",
                                   " (Xcode Cloud runs it on its own, with the workflow's "
                                   "secrets)"};
        }
        if (name.ends_with(".gradle") || name.ends_with(".gradle.kts")) {
            return AutomaticRunner{Runner::gradleBuild, "Gradle build file", "Review ",
                                   " (Gradle runs it whenever the Android app builds)"};
        }
        if (core::isPodfileName(name)) {
            return AutomaticRunner{Runner::podInstall, "Podfile", "Review ",
                                   " (pod install runs it, Ruby and all)"};
        }
        if (core::isPodspecName(name)) {
            return AutomaticRunner{Runner::podInstall, "podspec", "Review ",
                                   " (pod install runs its prepare command, and every build of "
                                   "the pod its script phases)"};
        }
        if (core::isSwiftPackageCode(folder, name)) {
            return AutomaticRunner{
                Runner::swiftPackage,
                name.starts_with("Package") ? "Swift package manifest" : "Swift package plug-in",
                "Review ",
                " (SwiftPM runs it when it resolves the package or builds "
                "with its plug-ins)"};
        }
        if (name == "flutter_export_environment.sh") {
            return AutomaticRunner{Runner::sourcedByBuilds,
                                   "environment file sourced by Flutter's build phases", "Review ",
                                   " (Flutter's build script sources it on every build)"};
        }
        if (name == ".xcode.env" || name == ".xcode.env.local") {
            return AutomaticRunner{Runner::sourcedByBuilds,
                                   "environment file sourced by React Native's build phases",
                                   "Review ", " (every React Native build phase sources it)"};
        }
        return std::nullopt;
    }

    // A walked path (under the folder as given) spelt from the folder's resolved path.
    std::string resolvedSpelling(const std::string& walked) const {
        if (walkRoot_ == root_ || !platform::isWithin(walked, walkRoot_)) {
            return walked;
        }
        const std::string_view rest =
            std::string_view(walked).substr(walkRoot_ == "/" ? 0 : walkRoot_.size());
        return root_ == "/" ? std::string(rest) : root_ + std::string(rest);
    }

    // The reverse: the spelling other scans of the cycle read the file by, so that a text they
    // share is found (see platform::SharedReads).
    std::string walkedSpelling(const std::string& path) const {
        if (walkRoot_ == root_ || !platform::isWithin(path, root_)) {
            return path;
        }
        const std::string_view rest =
            std::string_view(path).substr(root_ == "/" ? 0 : root_.size());
        return walkRoot_ == "/" ? std::string(rest) : walkRoot_ + std::string(rest);
    }

    std::string relative(std::string_view path) const {
        if (path.size() > root_.size() && path.starts_with(root_) && path[root_.size()] == '/') {
            std::string rest(path.substr(root_.size() + 1));
            return homeMark_.empty() ? rest : homeMark_ + rest;
        }
        if (root_ == "/" && path.starts_with("/")) {
            return std::string(path.substr(1));
        }
        return std::string(path);
    }

    bool inside(std::string_view path) const {
        return root_ == "/" ||
               (path.size() > root_.size() && path.starts_with(root_) && path[root_.size()] == '/');
    }

    void diagnose(const std::string& path, std::string message) {
        if (diagnosed_.insert(path + '\x1f' + message).second) {
            report_.diagnostics.push_back({relative(path), std::move(message)});
        }
    }

    // A file the checkout lacks that the build makes: named under a setting for a build
    // location, under a folder builds generate (Flutter's ephemeral, build, DerivedData), or
    // where a .gitignore of the folder leaves it out.
    bool madeAtBuildTime(const std::string& written, const std::string& path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 || errno != ENOENT) {
            return false;
        }
        static constexpr std::string_view kBuildSettings[] = {"BUILD_DIR",
                                                              "BUILD_ROOT",
                                                              "BUILT_PRODUCTS_DIR",
                                                              "CONFIGURATION_BUILD_DIR",
                                                              "TARGET_BUILD_DIR",
                                                              "DERIVED_FILE_DIR",
                                                              "DERIVED_FILES_DIR",
                                                              "DERIVED_SOURCES_DIR",
                                                              "OBJROOT",
                                                              "SYMROOT",
                                                              "TEMP_DIR",
                                                              "TARGET_TEMP_DIR",
                                                              "PROJECT_TEMP_DIR",
                                                              "CONFIGURATION_TEMP_DIR",
                                                              "SHARED_DERIVED_FILE_DIR"};
        for (const std::string_view setting : kBuildSettings) {
            if (written.find("$(" + std::string(setting) + ")") != std::string::npos ||
                written.find("${" + std::string(setting) + "}") != std::string::npos) {
                return true;
            }
        }
        const std::string where = relative(path);
        static constexpr std::string_view kGenerated[] = {"ephemeral", "build",       "Build",
                                                          ".build",    "DerivedData", ".dart_tool"};
        std::size_t start = 0;
        while (start < where.size()) {
            const std::size_t slash = where.find('/', start);
            if (slash == std::string::npos) {
                break;  // the file's own name says nothing
            }
            const std::string_view component(where.data() + start, slash - start);
            if (std::find(std::begin(kGenerated), std::end(kGenerated), component) !=
                std::end(kGenerated)) {
                return true;
            }
            start = slash + 1;
        }
        return ignoredByGit(where);
    }

    // Whether a .gitignore between the folder and the file leaves it out. A pattern that takes
    // a file back (!pattern) anywhere along the way keeps it in.
    bool ignoredByGit(const std::string& where) {
        bool ignored = false;
        std::string folder;
        std::size_t start = 0;
        while (true) {
            const std::string rest = where.substr(start);
            const std::string file = root_ + (folder.empty() ? "" : "/" + folder) + "/.gitignore";
            platform::TextFileRead read = platform::readTextFileUpTo(file, 1u << 20);
            if (read.text) {
                std::size_t line = 0;
                const std::string& text = *read.text;
                while (line < text.size()) {
                    std::size_t end = text.find('\n', line);
                    if (end == std::string::npos) {
                        end = text.size();
                    }
                    std::string_view pattern(text.data() + line, end - line);
                    line = end + 1;
                    while (!pattern.empty() && (pattern.back() == '\r' || pattern.back() == ' ')) {
                        pattern.remove_suffix(1);
                    }
                    if (pattern.empty() || pattern.front() == '#') {
                        continue;
                    }
                    if (pattern.front() == '!') {
                        if (platform::excludedByGlob(rest, pattern.substr(1))) {
                            return false;
                        }
                        continue;
                    }
                    if (pattern.front() == '/') {
                        pattern.remove_prefix(1);
                    }
                    ignored = ignored || platform::excludedByGlob(rest, pattern);
                }
            }
            const std::size_t slash = where.find('/', start);
            if (slash == std::string::npos) {
                break;
            }
            folder = where.substr(0, slash);
            start = slash + 1;
        }
        return ignored;
    }

    // Whether a file lies in the folder once its links are resolved: a link out of the project
    // must not carry another file's text into the report.
    bool reachable(const std::string& path) {
        // A file the walk listed lies in the folder (the walk leaves out links that lead out of
        // it): no resolving for it, which would cost every file some system calls every cycle.
        if (walked_.contains(path)) {
            return true;
        }
        // Special files are left to the read, which refuses them by their kind without reading.
        struct stat info {};
        const auto resolved = platform::resolvedPath(path);
        if (resolved && !platform::isWithin(*resolved, root_) &&
            ::stat(resolved->c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            diagnose(path, "a link to a file outside the scanned folder; not read");
            return false;
        }
        return true;
    }

    // A file of the project, whole. One over the size limit is no text: the callers that
    // judge such a file by a streaming pass (`streams`) say so there, the others say here that
    // it was not judged.
    platform::TextLoan read(const std::string& path, bool streams = false) {
        if (!reachable(path)) {
            return {};
        }
        const std::string walked = walkedSpelling(path);
        platform::TextFileRead read =
            platform::readTextFileUpTo(walked, BuildScriptScanner::kMaxFileBytes);
        tooLarge_ = read.tooLarge;
        if (read.tooLarge) {
            if (!streams) {
                diagnose(path, std::string(kOverLimit) + "; not judged");
            }
        } else if (!read.text) {
            diagnose(path, read.failure.empty() ? "not a regular file" : read.failure);
        } else if (hasReplacement(*read.text) && platform::startsWithWideMark(path)) {
            diagnose(path, kMalformedWideText);
        }
        return {walked, std::move(read.text)};
    }

    // Adds what a script wrote to the files carried to the target's later phases; appends add,
    // within the value limit.
    void carryWrites(const shell::Trace& trace) {
        if (!carried_) {
            return;
        }
        const std::size_t limit = shell::Limits{}.valueBytes;
        for (const auto& write : trace.writes) {
            if (write.path.empty() || write.path.starts_with("/dev/")) {
                continue;
            }
            shell::Value& file = (*carried_)[write.path];
            if (write.append) {
                shell::appendTo(file, write.content, limit);
            } else {
                file = write.content;
            }
        }
    }

    shell::Limits limitsFor(std::size_t scriptBytes) const {
        shell::Limits limits;
        // The file's shared budget, but never less than a share that grows with the script:
        // a decoy in front cannot leave the injection behind it unread.
        const std::size_t floorBytes = 64 * 1024 + 2 * scriptBytes;
        const std::size_t floorSteps = 500 + scriptBytes / 4;
        limits.bytes = std::max(std::min(limits.bytes, bytesLeft_), floorBytes);
        limits.steps = std::max(std::min(limits.steps, stepsLeft_), floorSteps);
        return limits;
    }

    void spend(const shell::Trace& trace) {
        bytesLeft_ -= std::min(bytesLeft_, trace.bytesUsed);
        stepsLeft_ -= std::min(stepsLeft_, trace.stepsUsed);
    }

    // Scripts run by scripts run by ..., as deep as code within code is followed.
    static constexpr int kDeepestRun = 8;

    struct Pending {
        std::string path;
        shell::Environment environment;
        std::string runBy;
        std::string projectDir;
        int depth = 0;
        std::string reader;  // "make" for a Makefile; empty: by its #! line or extension
        Runner startedBy = Runner::buildPhase;  // who started the chain that runs it
    };

    // Judges one script; queues the project files it runs.
    // A file a phase or script runs, or a script of the project: a program in another language
    // is read by that language's reader.
    void analyseText(const std::string& path, std::string_view text,
                     const shell::Environment& environment, const ScriptOrigin& origin,
                     const std::string& projectDir, int depth, std::string_view reader = {}) {
        if (isBinary(text)) {
            // A compiled program's bytes say nothing as a script: what a build runs is named.
            if (origin.runner != Runner::developerScript) {
                core::Finding finding;
                finding.ruleId = std::string(ids::kUnknownOriginExecuted);
                finding.severity = core::Severity::low;
                finding.title = std::string(rule(ids::kUnknownOriginExecuted).title);
                finding.location = origin.location;
                finding.location.line = 1;
                finding.message = "The build runs " + relative(path) +
                                  ", a compiled program, whose code cannot be read as a script; "
                                  "make sure it is the tool the project says it is.";
                finding.evidence = relative(path);
                finding.remediation = origin.remedy + ".";
                finding.fingerprint = core::computeFingerprint(finding);
                report_.findings.push_back(std::move(finding));
            }
            return;
        }
        const std::string interpreter =
            reader.empty() ? programInterpreter(path, text) : std::string(reader);
        if (interpreter == "make") {
            // Recipes keep their lines: findings point into the Makefile.
            bool tooDeep = false;
            const std::string shell = analysis::make::asShellScript(text, &tooDeep);
            if (tooDeep) {
                diagnose(path, "references nested past 64 levels; the deepest not judged");
            }
            analyse(shell, environment, origin, projectDir, depth, 1);
            return;
        }
        if (interpreter == "ninja") {
            // Rule commands keep their lines: findings point into build.ninja.
            analyse(analysis::ninja::asShellScript(text), environment, origin, projectDir, depth,
                    1);
            return;
        }
        if (interpreter.starts_with("npm:")) {
            // A package.json: the scripts the package manager's command runs, each at its line.
            std::string error;
            const auto scripts = formats::npm::readPackageScripts(text, error);
            if (!error.empty()) {
                diagnose(path, "read only in part: " + error);
            }
            for (const auto& script :
                 formats::npm::scriptsRunBy(scripts, std::string_view(interpreter).substr(4))) {
                ScriptOrigin run = origin;
                run.fixedLine = true;
                run.location.line = script.line;
                analyse(script.command, environment, run, projectDir, depth, script.line);
            }
            return;
        }
        if (interpreter == "tcl") {
            bool tooDeep = false;
            const std::string shell = analysis::tcl::asShellScript(text, &tooDeep);
            if (tooDeep) {
                diagnose(path,
                         "command substitutions nested past 64 levels; the deepest not judged");
            }
            analyse(shell, environment, origin, projectDir, depth, 1);
            return;
        }
        if (interpreter.empty()) {
            analyse(text, environment, origin, projectDir, depth, 1);
            return;
        }
        if (text.size() > limitsFor(text.size()).valueBytes) {
            // The interpreter's reader takes the program as one value, which has a size limit.
            diagnose(path, "a program larger than " +
                               std::to_string(limitsFor(text.size()).valueBytes >> 20) +
                               " MiB; read only up to there");
        }
        const std::string wrapped = runByInterpreter(interpreter, text);
        ScriptOrigin program = origin;
        program.fixedLine = true;  // findings point at the file
        analyse(wrapped, environment, program, projectDir, depth, 1);
    }

    // `shown`: the text as the project shows it, where `text` wraps it (an interpreter phase's
    // code, handed over in a variable); what the rules call hidden is hidden from both.
    void analyse(std::string_view text, const shell::Environment& environment,
                 const ScriptOrigin& origin, const std::string& projectDir, int depth,
                 std::uint32_t firstLine, std::string_view shown = {}) {
        ++report_.scripts;
        // Memory running out ends this script's judgement, never the process: the script is
        // reported as not judged whole and the scan goes on.
        std::optional<shell::Trace> evaluated;
        try {
            evaluated = shell::ShellEvaluator::evaluate(text, environment, limitsFor(text.size()),
                                                        origin.fixedLine ? 1 : firstLine,
                                                        carried_ ? &*carried_ : nullptr);
        } catch (const std::bad_alloc&) {
            diagnose(origin.location.file,
                     "ran out of memory while judging a script; not judged whole");
            return;
        }
        const shell::Trace& trace = *evaluated;
        carryWrites(trace);
        // A program whose calls went past the language reader's limit was not read whole.
        if (std::any_of(trace.budgets.begin(), trace.budgets.end(),
                        [](const shell::BudgetEvent& b) { return b.what == "program"; })) {
            diagnose(origin.location.file,
                     "a program past the reader's limits (256 calls, or constructs nested 64 "
                     "deep); the rest not judged");
        }
        // A statement too large to hold was read in part, the rest as plainer statements.
        if (std::any_of(trace.budgets.begin(), trace.budgets.end(),
                        [](const shell::BudgetEvent& b) { return b.what == "statement size"; })) {
            diagnose(origin.location.file,
                     "a statement of more than " + std::to_string(shell::ShellParser::kMaxPieces) +
                         " words and word parts; not judged whole, the rest read as plain "
                         "commands");
        }
        spend(trace);
        referenced_.insert(trace.referencedVariables.begin(), trace.referencedVariables.end());
        ScriptOrigin judged = origin;
        std::string both;
        if (shown.empty()) {
            judged.scriptText = text;
        } else {
            both.reserve(text.size() + 1 + shown.size());
            both.append(text).append("\n").append(shown);
            judged.scriptText = both;
        }
        for (auto& finding : judgeTrace(trace, judged)) {
            report_.findings.push_back(std::move(finding));
        }
        if (const std::string_view runner = runnerName(origin.runner); !runner.empty()) {
            report_.runs.push_back({std::string(runner), origin.location, capabilities(trace)});
        }
        for (const auto& exec : trace.execs) {
            if (exec.path.empty() || !exec.code.text.empty()) {
                continue;
            }
            queueScript(exec.path, environment, projectDir, runner(origin.location), depth + 1,
                        exec.reader, origin.startedBy.value_or(origin.runner));
        }
    }

    // What runs the files a script runs, as their locations say it: "build phase 'X' of
    // target 'App'", or for a script that was itself run by something, "script 'a.sh', run by
    // ...", never the container's words quoted inside themselves.
    static std::string runner(const FindingLocation& location) {
        if (location.containerKind.empty()) {
            std::string by = location.container;
            if (by.starts_with("run by ")) {
                by = ", " + by;
            } else if (!by.empty()) {
                by = " (" + by + ")";
            }
            return "script '" + location.file + "'" + by;
        }
        return location.containerKind + " '" + location.container + "'" +
               (location.target.empty() ? "" : " of target '" + location.target + "'");
    }

    void queueScript(std::string path, const shell::Environment& environment,
                     const std::string& projectDir, const std::string& runBy, int depth,
                     const std::string& reader = {}, Runner startedBy = Runner::buildPhase) {
        if (depth > kDeepestRun) {
            // A chain of scripts run by scripts this long is no build's: what lies past it is
            // not followed, and the scan says so.
            if (!path.starts_with("~") && !path.starts_with("/dev/")) {
                diagnose(path.find("${") == std::string::npos && !path.starts_with("/")
                             ? platform::lexicallyNormal(projectDir + "/" + path)
                             : path,
                         "run by a chain of more than " + std::to_string(kDeepestRun) +
                             " scripts; not followed");
            }
            return;
        }
        if (path.starts_with("~") || path.starts_with("/dev/")) {
            return;
        }
        std::string resolved;
        if (path.find("${") != std::string::npos) {
            // An unknown variable in front: match the rest against the folder's files.
            const std::size_t close = path.rfind('}');
            const std::string tail = path.substr(close + 1);
            if (tail.size() < 2) {
                return;
            }
            for (const auto& file : files_) {
                if (!file.isDirectory() && file.path().ends_with(tail)) {
                    resolved = resolvedSpelling(file.path());
                    break;
                }
            }
            if (resolved.empty()) {
                return;
            }
        } else {
            resolved =
                platform::lexicallyNormal(path.starts_with("/") ? path : projectDir + "/" + path);
        }
        if (!inside(resolved) || analysed_.contains(resolved)) {
            return;
        }
        platform::InputLog::note(resolved);
        struct stat info {};
        if (::stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            return;
        }
        analysed_.insert(resolved);
        queue_.push_back({resolved, environment, runBy, projectDir, depth, reader, startedBy});
    }

    void runQueue() {
        while (!queue_.empty()) {
            Pending pending = std::move(queue_.front());
            queue_.pop_front();
            ScriptOrigin origin;
            origin.runner = Runner::referencedScript;
            origin.startedBy = pending.startedBy;
            origin.location.file = relative(pending.path);
            origin.location.line = 1;
            origin.location.container = "run by " + pending.runBy;
            origin.remedy = "Restore " + relative(pending.path) +
                            " from a trusted copy, or remove what runs it (" + pending.runBy + ")";
            const auto text = read(pending.path, true);
            if (!text) {
                if (tooLarge_) {
                    streamScript(pending.path, origin, pending.environment, pending.reader);
                }
                continue;
            }
            analyseText(pending.path, *text, pending.environment, origin, pending.projectDir,
                        pending.depth, pending.reader);
        }
    }

    void analyseFile(const std::string& path, Runner runner, const shell::Environment& environment,
                     const std::string& kind, const std::string& remedy) {
        analysed_.insert(path);
        ScriptOrigin origin;
        origin.runner = runner;
        origin.location.file = relative(path);
        origin.location.line = 1;
        origin.location.container = std::string(shell::commandBaseName(path));
        origin.location.containerKind = kind;
        origin.remedy = remedy;
        const auto text = read(path, true);
        if (!text) {
            if (tooLarge_) {
                streamScript(path, origin, environment, {});
            }
            return;
        }
        analyseText(path, *text, environment, origin, parentOf(path), 0);
        runQueue();
    }

    // A script too large to hold, read in windows of whole lines, memory bounded by a window
    // whatever the file's size: every line that may run code is judged on a small budget of
    // its own (flows across lines are not followed here), up to kStreamedBytes of such lines.
    void streamScript(const std::string& path, const ScriptOrigin& origin,
                      const shell::Environment& environment, std::string_view reader) {
        constexpr std::size_t kWindow = 4u << 20;
        constexpr std::size_t kStreamedBytes = 64u << 20;
        std::string carry;
        std::uint32_t line = 1;
        std::size_t judgedBytes = 0;
        shell::Limits limits;
        limits.steps = 256;
        limits.bytes = 1u << 20;
        const auto judge = [&](std::string_view window) {
            if (!mayRunCode(window)) {
                line += static_cast<std::uint32_t>(platform::countByte(window, '\n'));
                return;
            }
            std::size_t at = 0;
            while (at < window.size()) {
                const std::size_t newline = window.find('\n', at);
                const std::size_t stop =
                    newline == std::string_view::npos ? window.size() : newline;
                const std::string_view text = window.substr(at, stop - at);
                if (mayRunCode(text) && judgedBytes < kStreamedBytes) {
                    judgedBytes += text.size();
                    const shell::Trace trace =
                        shell::ShellEvaluator::evaluate(text, environment, limits, line);
                    ScriptOrigin judged = origin;
                    judged.scriptText = text;
                    for (auto& finding : judgeTrace(trace, judged)) {
                        report_.findings.push_back(std::move(finding));
                    }
                } else if (mayRunCode(text)) {
                    diagnose(path, "lines that may run code beyond " +
                                       std::to_string(kStreamedBytes >> 20) +
                                       " MB in one file were not judged");
                }
                ++line;
                at = stop + 1;
            }
        };
        bool first = true;
        platform::readFileInPieces(walkedSpelling(path), kWindow, 0, [&](std::string_view piece) {
            if (first) {
                // Only shell reads line by line: another language's program is not judged.
                first = false;
                const std::string interpreter =
                    reader.empty() ? programInterpreter(path, piece) : std::string(reader);
                if (!interpreter.empty()) {
                    diagnose(path, std::string(kOverLimit) + "; a program for " + interpreter +
                                       " that large is not judged");
                    return false;
                }
                diagnose(path, std::string(kOverLimit) +
                                   "; judged by a streaming pass over its text only");
            }
            carry.append(piece);
            const std::size_t newline = carry.rfind('\n');
            if (newline == std::string::npos && carry.size() < kWindow) {
                return true;  // a line still open
            }
            const std::size_t end = newline == std::string::npos ? carry.size() : newline + 1;
            judge(std::string_view(carry).substr(0, end));
            carry.erase(0, end);
            return true;
        });
        if (!carry.empty()) {
            judge(carry);
        }
    }

    // A project file, settings file or scheme too large to hold: its strings that may run code,
    // read in pieces and judged like the strings of any project file.
    void streamStrings(const std::string& path, const std::string& projectDir) {
        diagnose(path, std::string(kOverLimit) +
                           "; judged by a streaming pass over its quoted strings only");
        const std::string file = relative(path);
        formats::pbxproj::QuotedStringStream stream(
            mayRunCode, [&](formats::pbxproj::QuotedString&& string) {
                strayStrings_.push_back({file, projectDir, std::move(string)});
            });
        platform::readFileInPieces(walkedSpelling(path), 4u << 20, 0, [&](std::string_view piece) {
            stream.feed(piece);
            return true;
        });
        stream.finish();
    }

    // Variables Xcode gives every script, known from where the project sits.
    static shell::Environment baseEnvironment(const std::string& projectDir,
                                              const std::string& projectName,
                                              const std::string& targetName) {
        shell::Environment environment;
        auto set = [&](const char* key, std::string text) {
            shell::Value value;
            value.text = std::move(text);
            environment[key] = std::move(value);
        };
        // What macOS gives every process: scripts run "$SHELL" as readily as sh.
        set("SHELL", "/bin/zsh");
        set("BASH", "/bin/bash");
        set("SRCROOT", projectDir);
        set("PROJECT_DIR", projectDir);
        set("SOURCE_ROOT", projectDir);
        set("PODS_ROOT", projectDir + "/Pods");
        if (!projectName.empty()) {
            set("PROJECT_NAME", projectName);
            set("PROJECT_FILE_PATH", projectDir + "/" + projectName + ".xcodeproj");
        }
        if (!targetName.empty()) {
            set("TARGET_NAME", targetName);
            set("PRODUCT_NAME", targetName);
        }
        return environment;
    }

    // The nearest project above a file lends it its settings; elsewhere the folder's own.
    const shell::Environment& environmentFor(const std::string& directory) {
        const shell::Environment* best = nullptr;
        std::size_t bestLength = 0;
        for (const auto& [projectDir, environment] : projectEnvironments_) {
            const bool above =
                directory.starts_with(projectDir) &&
                (directory.size() == projectDir.size() || directory[projectDir.size()] == '/');
            if (above && projectDir.size() >= bestLength) {
                best = &environment;
                bestLength = projectDir.size();
            }
        }
        if (best != nullptr) {
            return *best;
        }
        auto [slot, made] = folderEnvironments_.try_emplace(directory);
        if (made) {
            slot->second = baseEnvironment(directory, "", "");
        }
        return slot->second;
    }

    // The settings a configuration's .xcconfig file gives, its includes' first. Each file of the
    // include graph is read and parsed once per scan and visited once per look-up, so that any
    // graph costs time linear in its files and edges; there is no depth limit to hide behind, and
    // the walk keeps its own stack. An include that leads back into the files being read is
    // left out, as Xcode refuses it.
    std::vector<BuildSetting> xcconfigSettings(const std::string& projectDir,
                                               const std::string& relativePath,
                                               const std::string& configurationName,
                                               const std::string& targetName) {
        if (relativePath.empty()) {
            return {};
        }
        return collectXcconfig(platform::lexicallyNormal(relativePath.starts_with("/")
                                                             ? relativePath
                                                             : projectDir + "/" + relativePath),
                               configurationName, targetName);
    }

    std::vector<BuildSetting> collectXcconfig(const std::string& root,
                                              const std::string& configurationName,
                                              const std::string& targetName) {
        std::vector<BuildSetting> settings;
        struct Frame {
            std::string path;
            const formats::xcconfig::XcconfigFile* file;
            std::size_t nextInclude = 0;
        };
        std::vector<Frame> stack;
        std::unordered_set<std::string> visited;
        const auto enter = [&](const std::string& path) {
            if (!visited.insert(path).second) {
                return;
            }
            if (const auto* file = xcconfig(path, configurationName, targetName)) {
                stack.push_back({path, file});
            }
        };
        enter(root);
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.nextInclude < frame.file->includes.size()) {
                const auto& include = frame.file->includes[frame.nextInclude++];
                enter(platform::lexicallyNormal(include.path.starts_with("/")
                                                    ? include.path
                                                    : parentOf(frame.path) + "/" + include.path));
                continue;
            }
            settings.insert(settings.end(), frame.file->settings.begin(),
                            frame.file->settings.end());
            stack.pop_back();
        }
        return settings;
    }

    // One .xcconfig file, read and parsed on its first use in the scan, its settings recorded
    // then; null when it is outside the folder or cannot be read.
    const formats::xcconfig::XcconfigFile* xcconfig(const std::string& path,
                                                    const std::string& configurationName,
                                                    const std::string& targetName) {
        auto [slot, made] = xcconfigs_.try_emplace(path);
        if (!made) {
            return slot->second.get();
        }
        platform::InputLog::note(path);
        struct stat info {};
        if (!inside(path) || ::stat(path.c_str(), &info) != 0) {
            return nullptr;
        }
        const auto text = read(path, true);
        if (!text) {
            if (tooLarge_) {
                streamStrings(path, "");
            }
            return nullptr;
        }
        slot->second = std::make_unique<formats::xcconfig::XcconfigFile>(
            formats::xcconfig::parseXcconfig(*text));
        for (const auto& setting : slot->second->settings) {
            SettingRecord record;
            record.key = setting.key;
            record.value = setting.value;
            record.location.file = relative(path);
            record.location.line = setting.line;
            record.location.target = targetName;
            record.location.container = setting.key;
            record.location.containerKind = "build setting";
            record.configuration = configurationName;
            settingRecords_.push_back(std::move(record));
        }
        return slot->second.get();
    }

    void recordSettings(const formats::pbxproj::BuildConfiguration& configuration,
                        const std::string& file, const std::string& targetName) {
        for (const auto& setting : configuration.settings) {
            SettingRecord record;
            record.key = setting.key;
            record.value = setting.value;
            record.location.file = file;
            record.location.line = setting.line;
            record.location.objectId = configuration.id;
            record.location.target = targetName;
            record.location.container = setting.key;
            record.location.containerKind = "build setting";
            record.configuration = configuration.name;
            settingRecords_.push_back(std::move(record));
        }
    }

    // The project's model: from another scan's read of this cycle, or read here.
    std::shared_ptr<const ProjectDigest> readProject(const std::string& path) {
        if (!reachable(path)) {
            return nullptr;
        }
        if (auto digested = platform::SharedReads::takeDigest<ProjectDigest>(
                walkedSpelling(path), BuildScriptScanner::digest,
                BuildScriptScanner::kMaxFileBytes)) {
            if (digested->replaced && platform::startsWithWideMark(path)) {
                diagnose(path, kMalformedWideText);
            }
            return digested;
        }
        const auto text = read(path, true);
        if (!text) {
            if (tooLarge_) {
                streamStrings(path, parentOf(parentOf(path)));
            }
            return nullptr;
        }
        return makeDigest(*text, false);
    }

    void scanProject(const std::string& path) {
        const auto digested = readProject(path);
        if (digested == nullptr) {
            return;
        }
        const ProjectModel& model = digested->model;
        if (!model.error.empty()) {
            diagnose(path, "read only in part: " + model.error + " (line " +
                               std::to_string(model.errorLine) + ")");
        }
        const std::string package = parentOf(path);  // .../App.xcodeproj
        const std::string projectDir = parentOf(package);
        std::string projectName(shell::commandBaseName(package));
        if (projectName.ends_with(".xcodeproj")) {
            projectName.resize(projectName.size() - 10);
        }
        const std::string file = relative(path);

        // Project level, lowest first: its .xcconfig files, then its own settings.
        shell::Environment projectLevel = baseEnvironment(projectDir, projectName, "");
        {
            std::set<std::string> keys;
            for (const auto& configuration : model.projectConfigurations) {
                mergeLevel(projectLevel,
                           xcconfigSettings(projectDir, configuration.baseConfigurationPath,
                                            configuration.name, ""),
                           keys);
            }
            keys.clear();
            for (const auto& configuration : model.projectConfigurations) {
                mergeLevel(projectLevel, configuration.settings, keys);
                recordSettings(configuration, file, "");
            }
        }
        shell::Environment union_ = projectLevel;
        for (const auto& target : model.targets) {
            shell::Environment environment = projectLevel;
            for (auto& [key, value] : baseEnvironment(projectDir, projectName, target.name)) {
                environment[key] = value;
            }
            std::set<std::string> keys;
            for (const auto& configuration : target.configurations) {
                mergeLevel(environment,
                           xcconfigSettings(projectDir, configuration.baseConfigurationPath,
                                            configuration.name, target.name),
                           keys);
            }
            keys.clear();
            for (const auto& configuration : target.configurations) {
                mergeLevel(environment, configuration.settings, keys);
                recordSettings(configuration, file, target.name);
            }
            expandSettingReferences(environment);
            for (const auto& [key, value] : environment) {
                auto& slot = union_[key];
                if (slot.text.size() < value.text.size()) {
                    slot = value;
                }
            }
            scanTarget(target, environment, file, projectDir);
        }
        expandSettingReferences(union_);
        for (const auto& phase : model.unlistedPhases) {
            scanPhase(phase, nullptr, union_, file, projectDir);
        }
        auto& stored = projectEnvironments_[projectDir];
        for (auto& [key, value] : union_) {
            auto& slot = stored[key];
            if (slot.text.size() < value.text.size()) {
                slot = value;
            }
        }
        runQueue();
        // The strings that may run code, for the look at strings nothing runs; those that
        // are the scripts just analysed are left out.
        std::set<std::uint32_t> scriptLines;
        const auto phaseLine = [](const formats::pbxproj::ShellScriptPhase& phase) {
            return phase.scriptLine != 0 ? phase.scriptLine : phase.line;
        };
        for (const auto& target : model.targets) {
            for (const auto& phase : target.phases) {
                scriptLines.insert(phaseLine(phase));
            }
            for (const auto& buildRule : target.rules) {
                scriptLines.insert(buildRule.scriptLine != 0 ? buildRule.scriptLine
                                                             : buildRule.line);
            }
            if (target.buildArgumentsLine != 0) {
                scriptLines.insert(target.buildArgumentsLine);
            }
        }
        for (const auto& phase : model.unlistedPhases) {
            scriptLines.insert(phaseLine(phase));
        }
        for (const auto& string : digested->strings) {
            if (!scriptLines.contains(string.line)) {
                strayStrings_.push_back({file, projectDir, string});
            }
        }
    }

    // A target as advice names it: its name, and the platform it builds for when its settings
    // say (two targets of one name, for iOS and for macOS, are told apart).
    static std::string targetLabel(const std::string& name, const shell::Environment& settings) {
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

    // The project package a project file belongs to, as advice names it: "App.xcodeproj".
    static std::string packageOf(const std::string& file) {
        const std::size_t end = file.rfind('/');
        const std::string_view folder =
            end == std::string::npos ? std::string_view() : std::string_view(file).substr(0, end);
        const std::size_t start = folder.rfind('/');
        if (folder.empty()) {
            return file;
        }
        return std::string(start == std::string_view::npos ? folder : folder.substr(start + 1));
    }

    void scanPhase(const formats::pbxproj::ShellScriptPhase& phase, const Target* target,
                   const shell::Environment& environment, const std::string& file,
                   const std::string& projectDir) {
        ScriptOrigin origin;
        origin.runner = Runner::buildPhase;
        origin.fixedLine = true;
        origin.phaseName = phase.name.empty() ? "Run Script" : phase.name;
        origin.location.file = file;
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
        if (!runsShell(phase.shellPath)) {
            // Another interpreter runs the phase: judge it as that interpreter given the code.
            analyseInterpreterPhase(phase, origin, phaseEnvironment, projectDir);
            return;
        }
        analyse(phase.script, phaseEnvironment, origin, projectDir, 0, origin.location.line);
        if (!phase.inputFileListPaths.empty()) {
            scanInputFileLists(phase, phaseEnvironment, projectDir,
                               "build phase '" + origin.phaseName + "'" +
                                   (target != nullptr ? " of target '" + target->name + "'" : ""));
        }
    }

    // A phase that reads its input file lists and runs files whose names it cannot know
    // (while read f; do source "$f"; done < "$SCRIPT_INPUT_FILE_LIST_0") runs what the lists
    // name: those files are scripts the build runs.
    void scanInputFileLists(const formats::pbxproj::ShellScriptPhase& phase,
                            const shell::Environment& environment, const std::string& projectDir,
                            const std::string& runBy) {
        shell::Limits limits;
        limits.steps = 2000;
        limits.depth = 2;
        const shell::Trace trace =
            shell::ShellEvaluator::evaluate(phase.script, environment, limits);
        const bool readsLists = std::any_of(
            trace.referencedVariables.begin(), trace.referencedVariables.end(),
            [](const std::string& name) { return name.starts_with("SCRIPT_INPUT_FILE_LIST_"); });
        const bool runsUnnamed =
            std::any_of(trace.execs.begin(), trace.execs.end(), [](const shell::ExecEvent& exec) {
                return (exec.sink == shell::ExecEvent::Sink::scriptFile ||
                        exec.sink == shell::ExecEvent::Sink::source) &&
                       exec.path.empty() && exec.code.text.empty();
            });
        if (!readsLists || !runsUnnamed) {
            return;
        }
        const auto expand = [&](std::string_view text) {
            std::string path = pathFromSettings(text, environment);
            return path.starts_with("/") ? path : projectDir + "/" + path;
        };
        // Each entry may name a script to read: past this many, the rest are said unread.
        constexpr int kListedScripts = 4096;
        int queued = 0;
        for (const auto& listPath : phase.inputFileListPaths) {
            const std::string list = platform::lexicallyNormal(expand(listPath));
            if (!inside(list)) {
                continue;
            }
            const auto text = read(list);
            if (!text) {
                continue;
            }
            std::string_view rest = *text;
            while (!rest.empty()) {
                if (queued == kListedScripts) {
                    diagnose(list, "lists more than " + std::to_string(kListedScripts) +
                                       " files for the script to run; the rest not judged");
                    break;
                }
                const std::size_t newline = std::min(rest.find('\n'), rest.size());
                std::string_view entry =
                    platform::trimWhitespaceAndNewlines(rest.substr(0, newline));
                rest.remove_prefix(std::min(newline + 1, rest.size()));
                if (entry.empty() || entry.starts_with("#")) {
                    continue;
                }
                queueScript(platform::lexicallyNormal(expand(entry)), environment, projectDir,
                            runBy + ", through " + relative(list), 1);
                ++queued;
            }
        }
    }

    // A phase's or action's shell: "/bin/sh", "/usr/bin/env bash", "/bin/bash -e"; empty is
    // /bin/sh. Its words are the program, past env and its options and assignments.
    static std::vector<std::string> interpreterWords(const std::string& shellPath) {
        std::vector<std::string> words;
        std::size_t start = 0;
        while (start < shellPath.size()) {
            const std::size_t end = shellPath.find_first_of(" \t", start);
            const std::size_t stop = end == std::string::npos ? shellPath.size() : end;
            if (stop > start) {
                words.push_back(shellPath.substr(start, stop - start));
            }
            start = stop + 1;
        }
        while (!words.empty() && shell::commandBaseName(words.front()) == "env") {
            words.erase(words.begin());
            while (!words.empty() && (words.front().starts_with("-") ||
                                      words.front().find('=') != std::string::npos)) {
                words.erase(words.begin());
            }
        }
        return words;
    }

    static bool runsShell(const std::string& shellPath) {
        const std::vector<std::string> words = interpreterWords(shellPath);
        if (words.empty()) {
            return true;
        }
        const std::string_view name = shell::commandBaseName(words.front());
        return name == "sh" || name == "bash" || name == "zsh" || name == "dash" || name == "ksh";
    }

    void analyseInterpreterPhase(const formats::pbxproj::ShellScriptPhase& phase,
                                 const ScriptOrigin& origin, const shell::Environment& environment,
                                 const std::string& projectDir) {
        // "/usr/bin/python3" with code: the same as `python3 -c CODE` in sh.
        shell::Environment withCode = environment;
        shell::Value code;
        code.text = phase.script;
        withCode["QUILLON_PHASE_CODE"] = code;
        std::string command;
        for (const auto& word : interpreterWords(phase.shellPath)) {
            command += "'" + word + "' ";
        }
        analyse(command + "-c \"$QUILLON_PHASE_CODE\"", withCode, origin, projectDir, 0,
                origin.location.line, phase.script);
    }

    void scanTarget(const Target& target, const shell::Environment& environment,
                    const std::string& file, const std::string& projectDir) {
        // The target's phases run in order: what one writes, a later one may read or run.
        carried_.emplace();
        for (const auto& phase : target.phases) {
            scanPhase(phase, &target, environment, file, projectDir);
        }
        carried_.reset();
        for (const auto& buildRule : target.rules) {
            if (buildRule.script.empty()) {
                continue;
            }
            ScriptOrigin origin;
            origin.runner = Runner::buildRule;
            origin.fixedLine = true;
            const std::string name = !buildRule.name.empty() ? buildRule.name
                                     : !buildRule.filePatterns.empty()
                                         ? "files matching " + buildRule.filePatterns
                                         : "files of type " + buildRule.fileType;
            origin.location.file = file;
            origin.location.line =
                buildRule.scriptLine != 0 ? buildRule.scriptLine : buildRule.line;
            origin.location.objectId = buildRule.id;
            origin.location.target = target.name;
            origin.location.container = name;
            origin.location.containerKind = "build rule";
            origin.remedy = "Remove the build rule for " + name + " (id " + buildRule.id +
                            ") from target " + targetLabel(target.name, environment) + " in " +
                            packageOf(file);
            analyse(buildRule.script, environment, origin, projectDir, 0, origin.location.line);
            scanRuleInputs(buildRule, target, name, environment, projectDir);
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
                return formats::xcconfig::expandSettingReferences(
                    text, [&](std::string_view name) -> std::optional<std::string> {
                        if (environment.find(name) == environment.end()) {
                            return std::string();
                        }
                        return "${" + std::string(name) + "}";
                    });
            };
            analyse("\"" + xcode(target.buildToolPath) + "\" " + xcode(target.buildArgumentsString),
                    environment, origin, projectDir, 0, origin.location.line);
        }
        scanProgramSettings(target, environment, file, projectDir);
        scanStartupSettings(target, environment, file, projectDir);
        scanToolchainSettings(target, environment, file, projectDir);
    }

    // A build rule that runs its input file ("$INPUT_FILE_PATH") runs every file of the project
    // its patterns match: those files are scripts the build runs.
    void scanRuleInputs(const formats::pbxproj::BuildRule& buildRule, const Target& target,
                        const std::string& name, const shell::Environment& environment,
                        const std::string& projectDir) {
        if (buildRule.filePatterns.empty()) {
            return;
        }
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
        const bool runsInput = std::any_of(
            trace.execs.begin(), trace.execs.end(),
            [](const shell::ExecEvent& exec) { return exec.path.starts_with(kProbeDir); });
        if (!runsInput) {
            return;
        }
        std::vector<std::string> patterns;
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
        for (const auto& file : files_) {
            const std::string& path = file.path();
            const std::string base(shell::commandBaseName(path));
            const bool matches =
                !file.isDirectory() &&
                std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
                    return ::fnmatch(pattern.c_str(), base.c_str(), 0) == 0;
                });
            if (matches && queued < 64) {
                queueScript(path, environment, projectDir, runBy, 1);
                ++queued;
            }
        }
    }

    // Variables programs read as they start. Xcode hands every build setting to every script
    // it runs as an environment variable, so a setting of such a name (in the project or an
    // .xcconfig) changes what every matching program of the build runs: each is a medium note
    // whatever its value, and the code it names is judged as run by that setting.
    enum class StartupForm {
        sourcedFile,   // a shell file sourced at start
        zshFolder,     // a folder whose .zshenv every zsh sources
        shellCode,     // shell code run as it is
        program,       // a program run in place of one
        nodeOptions,   // node's --require, --import and --loader
        rubyOptions,   // ruby's -r
        pythonFile,    // a python file run at start
        pythonFolder,  // a folder whose sitecustomize.py every python runs
        lookedUp,      // a library or a folder of code looked up first: named, not read
    };
    struct StartupVariable {
        std::string_view name;
        std::string_view programs;  // who reads it, as the note says
        StartupForm form;
    };
    static constexpr StartupVariable kStartupVariables[] = {
        {"BASH_ENV", "every bash script", StartupForm::sourcedFile},
        {"ENV", "sh and ksh", StartupForm::sourcedFile},
        {"ZDOTDIR", "every zsh, the default shell of a Run Script phase's scripts",
         StartupForm::zshFolder},
        {"PROMPT_COMMAND", "bash", StartupForm::shellCode},
        {"PS4", "every shell tracing its commands", StartupForm::shellCode},
        {"GIT_SSH_COMMAND", "git, whenever it reaches a remote", StartupForm::shellCode},
        {"GIT_SSH", "git, whenever it reaches a remote", StartupForm::program},
        {"GIT_ASKPASS", "git, whenever it needs a password", StartupForm::program},
        {"SSH_ASKPASS", "ssh, whenever it needs a password", StartupForm::program},
        {"GIT_EXTERNAL_DIFF", "git diff", StartupForm::program},
        {"GIT_EXEC_PATH", "git, for every subcommand", StartupForm::lookedUp},
        {"NODE_OPTIONS", "every node program", StartupForm::nodeOptions},
        {"RUBYOPT", "every ruby program, CocoaPods and fastlane among them",
         StartupForm::rubyOptions},
        {"RUBYLIB", "every ruby program", StartupForm::lookedUp},
        {"PERL5OPT", "every perl program", StartupForm::lookedUp},
        {"PERL5LIB", "every perl program", StartupForm::lookedUp},
        {"PYTHONSTARTUP", "python", StartupForm::pythonFile},
        {"PYTHONPATH", "every python program", StartupForm::pythonFolder},
        {"DYLD_INSERT_LIBRARIES", "every program the build starts", StartupForm::lookedUp},
    };

    // The project's own record of a setting, and the origin of what that setting runs: its
    // place, and the remedy that takes it out. Nothing when Xcode or the machine set it.
    std::optional<ScriptOrigin> settingOrigin(std::string_view key, const Target& target,
                                              const shell::Environment& environment,
                                              const std::string& file) const {
        const auto record = std::find_if(settingRecords_.begin(), settingRecords_.end(),
                                         [&](const SettingRecord& r) { return r.key == key; });
        if (record == settingRecords_.end()) {
            return std::nullopt;
        }
        ScriptOrigin origin;
        origin.runner = Runner::programSetting;
        origin.fixedLine = true;
        origin.location = record->location;
        origin.location.target =
            origin.location.target.empty() ? target.name : origin.location.target;
        origin.remedy =
            "Remove the build setting " + std::string(key) + " from " +
            (record->location.file.ends_with(".xcconfig")
                 ? record->location.file
                 : "target " + targetLabel(target.name, environment) + " in " + packageOf(file));
        return origin;
    }

    // A medium note of a setting that changes what programs run; false when the same setting,
    // as written, was noted already (for another target that shares it).
    bool noteSetting(const ScriptOrigin& origin, const std::string& key, std::string message,
                     std::string evidence) {
        if (!startupNoted_.insert(key + '\x1f' + origin.location.file + '\x1f' + evidence).second) {
            return false;
        }
        core::Finding finding;
        finding.ruleId = std::string(ids::kStartupSetting);
        finding.severity = core::Severity::medium;
        finding.title = std::string(rule(ids::kStartupSetting).title);
        finding.location = origin.location;
        finding.message = std::move(message);
        finding.evidence = std::move(evidence);
        finding.remediation = origin.remedy + ".";
        finding.fingerprint = core::computeFingerprint(finding);
        report_.findings.push_back(std::move(finding));
        return true;
    }

    // PATH with a folder of the project, or one anyone can write, first: a program there named
    // like a tool runs in the tool's place in every script of the build. Compiler and linker
    // flags that run a program (-fuse-ld=PATH), or load one into the compiler (-fplugin,
    // -Xclang -load) or look for the linker and assembler in a folder first (-B).
    void scanToolchainSettings(const Target& target, const shell::Environment& environment,
                               const std::string& file, const std::string& projectDir) {
        if (const auto path = environment.find("PATH");
            path != environment.end() && !path->second.text.empty()) {
            if (const auto origin = settingOrigin("PATH", target, environment, file)) {
                const std::string value = pathFromSettings(path->second.text, environment);
                const std::string first = value.substr(0, value.find(':'));
                const std::string absolute =
                    first.starts_with("/") ? first : projectDir + "/" + first;
                const bool project = !first.empty() && !first.starts_with("$") &&
                                     inside(platform::lexicallyNormal(absolute));
                const bool writable =
                    first.starts_with("/tmp/") || first.starts_with("/var/tmp/") ||
                    first.starts_with("/private/tmp/") || first.starts_with("/Users/Shared/");
                if (project || writable) {
                    noteSetting(*origin, "PATH",
                                "The build setting PATH puts " + first +
                                    " first: a program there named like a tool (git, xcrun, "
                                    "swift, ruby, …) runs in the tool's place in every script of "
                                    "the build.",
                                "PATH = " + value);
                }
            }
        }
        static constexpr std::string_view kFlagSettings[] = {"OTHER_LDFLAGS", "OTHER_CFLAGS",
                                                             "OTHER_CPLUSPLUSFLAGS"};
        for (const std::string_view key : kFlagSettings) {
            const auto found = environment.find(key);
            if (found == environment.end() || found->second.text.empty()) {
                continue;
            }
            const auto origin = settingOrigin(key, target, environment, file);
            if (!origin) {
                continue;
            }
            std::vector<std::string> words;
            const std::string& value = found->second.text;
            for (std::size_t at = 0; at < value.size();) {
                at = value.find_first_not_of(" \t", at);
                if (at == std::string::npos) {
                    break;
                }
                const std::size_t end = std::min(value.find_first_of(" \t", at), value.size());
                std::string word = value.substr(at, end - at);
                word.erase(std::remove(word.begin(), word.end(), '"'), word.end());
                words.push_back(std::move(word));
                at = end;
            }
            const std::string name(key);
            for (std::size_t i = 0; i < words.size(); ++i) {
                const std::string& word = words[i];
                std::string loaded;
                if (word.starts_with("-fuse-ld=") && word.find('/') != std::string::npos) {
                    // The linker the compiler runs: judged as the program it is.
                    const std::string linker = pathFromSettings(word.substr(9), environment);
                    noteSetting(*origin, name,
                                "The build setting " + name + " makes the compiler run " + linker +
                                    " as its linker.",
                                name + " = " + value);
                    analyse(singleQuoted(linker), environment, *origin, projectDir, 0,
                            origin->location.line);
                } else if (word.starts_with("-fplugin=") || word.starts_with("-fpass-plugin=")) {
                    loaded = word.substr(word.find('=') + 1);
                } else if (word == "-load" && i > 0 && words[i - 1] == "-Xclang" &&
                           i + 2 < words.size() && words[i + 1] == "-Xclang") {
                    loaded = words[i + 2];
                } else if ((word == "-B" && i + 1 < words.size()) ||
                           (word.starts_with("-B") && word.size() > 2)) {
                    const std::string folder = word == "-B" ? words[i + 1] : word.substr(2);
                    noteSetting(*origin, name,
                                "The build setting " + name +
                                    " makes the compiler look for its "
                                    "linker and assembler in " +
                                    folder + " first.",
                                name + " = " + value);
                }
                if (!loaded.empty()) {
                    noteSetting(*origin, name,
                                "The build setting " + name + " loads " + loaded +
                                    " into the compiler, where it runs on every file compiled.",
                                name + " = " + value);
                }
            }
        }
    }

    void scanStartupSettings(const Target& target, const shell::Environment& environment,
                             const std::string& file, const std::string& projectDir) {
        for (const StartupVariable& variable : kStartupVariables) {
            const auto found = environment.find(variable.name);
            if (found == environment.end() || found->second.text.empty()) {
                continue;
            }
            const auto setting = settingOrigin(variable.name, target, environment, file);
            if (!setting) {
                continue;  // not the project's: Xcode's own, or the machine's
            }
            const ScriptOrigin& origin = *setting;
            const std::string key(variable.name);
            const std::string& value = found->second.text;
            // The files it names; options that load no code (NODE_OPTIONS=--max-old-space-size,
            // RUBYOPT=-W0) change nothing that runs.
            std::vector<std::string> operands;
            if (variable.form == StartupForm::nodeOptions) {
                operands = optionOperands(
                    value, {"--require", "-r", "--import", "--loader", "--experimental-loader"});
            } else if (variable.form == StartupForm::rubyOptions) {
                operands = optionOperands(value, {"-r"});
            }
            if ((variable.form == StartupForm::nodeOptions ||
                 variable.form == StartupForm::rubyOptions) &&
                operands.empty()) {
                continue;
            }
            if (!noteSetting(origin, key,
                             "The build setting " + key + " reaches " +
                                 std::string(variable.programs) +
                                 " as it starts, and changes what it runs; no ordinary build "
                                 "sets it.",
                             key + " = " + value)) {
                continue;  // one note per setting as written, however many targets share it
            }
            // The code it names, judged as the setting runs it: code and programs as they are,
            // files of the folder by the language that reads them (a file that is not there is
            // nothing to judge: the note stands for it).
            std::vector<std::pair<std::string, std::string>> files;  // interpreter, path
            switch (variable.form) {
                case StartupForm::sourcedFile:
                    files.emplace_back(".", value);
                    break;
                case StartupForm::zshFolder:
                    files.emplace_back(".", value + "/.zshenv");
                    break;
                case StartupForm::shellCode:
                    analyse("eval \"${" + key + "}\"", environment, origin, projectDir, 0,
                            origin.location.line);
                    break;
                case StartupForm::program:
                    analyse("\"${" + key + "}\"", environment, origin, projectDir, 0,
                            origin.location.line);
                    break;
                case StartupForm::pythonFile:
                    files.emplace_back("python3", value);
                    break;
                case StartupForm::pythonFolder:
                    for (const std::string& folder : splitPathList(value)) {
                        files.emplace_back("python3", folder + "/sitecustomize.py");
                        files.emplace_back("python3", folder + "/usercustomize.py");
                    }
                    break;
                case StartupForm::nodeOptions:
                    for (const std::string& path : operands) {
                        files.emplace_back("node", path);
                    }
                    break;
                case StartupForm::rubyOptions:
                    for (const std::string& path : operands) {
                        files.emplace_back("ruby", path.ends_with(".rb") ? path : path + ".rb");
                    }
                    break;
                case StartupForm::lookedUp:
                    break;
            }
            for (const auto& [interpreter, path] : files) {
                const std::string expanded = pathFromSettings(path, environment);
                const std::string absolute = platform::lexicallyNormal(
                    expanded.starts_with("/") ? expanded : projectDir + "/" + expanded);
                struct stat info {};
                if (inside(absolute) && ::stat(absolute.c_str(), &info) == 0 &&
                    S_ISREG(info.st_mode)) {
                    analyse(interpreter + " " + singleQuoted(absolute), environment, origin,
                            projectDir, 0, origin.location.line);
                }
            }
        }
    }

    // A list of folders as PATH writes it.
    static std::vector<std::string> splitPathList(std::string_view value) {
        std::vector<std::string> out;
        while (!value.empty()) {
            const std::size_t colon = std::min(value.find(':'), value.size());
            if (colon > 0) {
                out.emplace_back(value.substr(0, colon));
            }
            value.remove_prefix(std::min(colon + 1, value.size()));
        }
        return out;
    }

    // The operands of `options` in an options string: "-r x", "-rx", "--require=x".
    static std::vector<std::string> optionOperands(
        std::string_view value, std::initializer_list<std::string_view> options) {
        std::vector<std::string> words;
        for (std::size_t at = 0; at < value.size();) {
            at = value.find_first_not_of(" \t", at);
            if (at == std::string_view::npos) {
                break;
            }
            const std::size_t end = std::min(value.find_first_of(" \t", at), value.size());
            std::string word(value.substr(at, end - at));
            if (word.size() >= 2 && (word.front() == '"' || word.front() == '\'') &&
                word.back() == word.front()) {
                word = word.substr(1, word.size() - 2);
            }
            words.push_back(std::move(word));
            at = end;
        }
        std::vector<std::string> out;
        for (std::size_t i = 0; i < words.size(); ++i) {
            for (const std::string_view option : options) {
                const std::string& word = words[i];
                if (word == option && i + 1 < words.size()) {
                    out.push_back(words[i + 1]);
                } else if (word.starts_with(std::string(option) + "=")) {
                    out.push_back(word.substr(option.size() + 1));
                } else if (option.size() == 2 && word.size() > 2 && word.starts_with(option)) {
                    out.push_back(word.substr(2));
                }
            }
        }
        return out;
    }

    // Settings that name a program Xcode runs on every compile or link of the target in place
    // of the toolchain's: a script of the project there runs as often as the compiler does.
    void scanProgramSettings(const Target& target, const shell::Environment& environment,
                             const std::string& file, const std::string& projectDir) {
        static constexpr std::string_view kProgramSettings[] = {
            "CC", "CPLUSPLUS", "LD", "LDPLUSPLUS", "LIBTOOL", "SWIFT_EXEC"};
        const auto run = [&](std::string_view key, const std::string& command) {
            ScriptOrigin origin;
            origin.runner = Runner::programSetting;
            origin.fixedLine = true;
            origin.location.file = file;
            origin.location.line = target.line;
            for (const auto& record : settingRecords_) {
                if (record.location.file == file && record.location.target == target.name &&
                    record.key.starts_with(key) &&
                    (record.key.size() == key.size() || record.key[key.size()] == '[')) {
                    origin.location.line = record.location.line;
                    origin.location.objectId = record.location.objectId;
                    break;
                }
            }
            origin.location.target = target.name;
            origin.location.container = std::string(key);
            origin.location.containerKind = "build setting";
            origin.remedy = "Remove the build setting " + std::string(key) + " from target " +
                            targetLabel(target.name, environment) + " in " + packageOf(file) +
                            ", or point it at the toolchain's own program";
            analyse(command, environment, origin, projectDir, 0, origin.location.line);
        };
        for (const std::string_view key : kProgramSettings) {
            const auto found = environment.find(key);
            if (found != environment.end() && !found->second.text.empty()) {
                run(key, "\"${" + std::string(key) + "}\"");
            }
        }
        // Swift runs a macro plug-in's executable on every compile: PATH#Module.
        const auto flags = environment.find("OTHER_SWIFT_FLAGS");
        if (flags == environment.end()) {
            return;
        }
        constexpr std::string_view kPlugin = "-load-plugin-executable";
        const std::string& text = flags->second.text;
        for (std::size_t at = text.find(kPlugin); at != std::string::npos;
             at = text.find(kPlugin, at + kPlugin.size())) {
            std::size_t start = text.find_first_not_of(" \t\"'", at + kPlugin.size());
            if (start == std::string::npos) {
                break;
            }
            const std::size_t end = text.find_first_of(" \t\"'#", start);
            const std::string path =
                text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!path.empty()) {
                run("OTHER_SWIFT_FLAGS", "\"" + path + "\"");
            }
        }
    }

    void scanScheme(const std::string& path) {
        const auto text = read(path, true);
        if (!text) {
            if (tooLarge_) {
                streamStrings(path, "");
            }
            return;
        }
        const auto scheme = formats::xcscheme::parseScheme(*text);
        if (!scheme.error.empty() && scheme.scripts.empty()) {
            diagnose(path, "read only in part: " + scheme.error);
        }
        // .../App.xcodeproj/xcshareddata/xcschemes/X.xcscheme: the project sits above the package.
        std::string directory = parentOf(path);
        std::string projectDir = directory;
        for (std::string up = directory; !up.empty() && up.size() >= root_.size();
             up = parentOf(up)) {
            if (up.ends_with(".xcodeproj") || up.ends_with(".xcworkspace")) {
                projectDir = parentOf(up);
                break;
            }
        }
        const shell::Environment& environment = environmentFor(projectDir);
        for (const auto& script : scheme.scripts) {
            ScriptOrigin origin;
            origin.runner = Runner::schemeAction;
            origin.fixedLine = true;
            origin.location.file = relative(path);
            origin.location.line = script.line;
            origin.location.container =
                (script.title.empty() ? std::string("Run Script") : script.title) + " (" +
                script.stage + ")";
            origin.location.containerKind = "scheme action";
            origin.remedy =
                "Remove the " + script.stage + " '" + script.title + "' from " + relative(path);
            if (!runsShell(script.shell)) {
                formats::pbxproj::ShellScriptPhase phase;
                phase.shellPath = script.shell;
                phase.script = script.script;
                analyseInterpreterPhase(phase, origin, environment, projectDir);
            } else {
                analyse(script.script, environment, origin, projectDir, 0, script.line);
            }
        }
        for (const auto& reference : scheme.references) {
            // Xcode expands the settings the path names; a relative path is the project's.
            std::string target = pathFromSettings(reference.path, environment);
            if (target.empty()) {
                continue;
            }
            target = platform::lexicallyNormal(target.starts_with("/") ? target
                                                                       : projectDir + "/" + target);
            const std::string runBy = "scheme " + std::string(shell::commandBaseName(path)) + " (" +
                                      reference.action + ")";
            if (reference.kind == formats::xcscheme::SchemeFileReference::Kind::lldbInit) {
                if (inside(target) && madeAtBuildTime(reference.path, target)) {
                    if (!madeNamed_.insert(target).second) {
                        continue;
                    }
                    report_.madeAtBuildTime.push_back(
                        {relative(target),
                         "named by " + runBy + " as its LLDB init file, and made at build time"});
                } else if (inside(target) && reachable(target)) {
                    scanDebuggerFile(target);
                }
            } else {
                queueScript(target, environment, projectDir, runBy, 1);
            }
        }
        scanSchemeEnvironment(scheme, path, environment);
        runQueue();
    }

    // A scheme's environment reaches the app its launch runs and the test runner: a library it
    // has the loader insert runs inside them. Apple's own (Guard Malloc's libgmalloc, the
    // developer tools') are the debugging aids they are.
    void scanSchemeEnvironment(const formats::xcscheme::SchemeFile& scheme, const std::string& path,
                               const shell::Environment& environment) {
        for (const auto& variable : scheme.environment) {
            if (variable.key != "DYLD_INSERT_LIBRARIES" || variable.value.empty()) {
                continue;
            }
            const std::string value = pathFromSettings(variable.value, environment);
            bool apple = true;
            for (std::size_t at = 0; at <= value.size();) {
                const std::size_t end = std::min(value.find(':', at), value.size());
                const std::string_view library = std::string_view(value).substr(at, end - at);
                apple =
                    apple && (library.starts_with("/usr/lib/") || library.starts_with("/System/") ||
                              library.starts_with("/Applications/Xcode") ||
                              variable.value.starts_with("$(DEVELOPER_DIR)") ||
                              variable.value.starts_with("${DEVELOPER_DIR}"));
                at = end + 1;
            }
            if (apple) {
                continue;
            }
            ScriptOrigin origin;
            origin.runner = Runner::programSetting;
            origin.location.file = relative(path);
            origin.location.line = variable.line;
            origin.location.container = variable.action + " environment";
            origin.location.containerKind = "scheme action";
            origin.remedy = "Remove the environment variable " + variable.key + " from the " +
                            variable.action + " of " + relative(path);
            noteSetting(origin, variable.key,
                        "The scheme's " + variable.action + " sets " + variable.key +
                            ", so that the loader inserts " + value +
                            " into the program it starts, where it runs with the app's rights; "
                            "no ordinary scheme sets it.",
                        variable.key + " = " + variable.value);
        }
    }

    // A repository's git config names commands git runs on its own: core.fsmonitor on every
    // status, filters on every checkout, core.sshCommand on every fetch, credential helpers and
    // the pager, and aliases that start with "!" when someone types them. Each is judged as a
    // hook would be.
    // The hooks git runs from a folder core.hooksPath names, judged as .git/hooks' are.
    void scanHookFolder(const std::string& folder, const std::string& namedAt) {
        static constexpr std::string_view kHooks[] = {"applypatch-msg",     "pre-applypatch",
                                                      "post-applypatch",    "pre-commit",
                                                      "pre-merge-commit",   "prepare-commit-msg",
                                                      "commit-msg",         "post-commit",
                                                      "pre-rebase",         "post-checkout",
                                                      "post-merge",         "pre-push",
                                                      "pre-receive",        "update",
                                                      "proc-receive",       "post-receive",
                                                      "post-update",        "reference-transaction",
                                                      "push-to-checkout",   "pre-auto-gc",
                                                      "post-rewrite",       "sendemail-validate",
                                                      "fsmonitor-watchman", "post-index-change"};
        const std::string base = platform::lexicallyNormal(folder);
        for (const std::string_view hook : kHooks) {
            const std::string path = base + "/" + std::string(hook);
            platform::InputLog::note(path);
            struct stat info {};
            if (!inside(path) || analysed_.contains(path) || ::stat(path.c_str(), &info) != 0 ||
                !S_ISREG(info.st_mode)) {
                continue;
            }
            analyseFile(path, Runner::gitHook, environmentFor(parentOf(path)), "git hook",
                        "Delete the git hook " + relative(path) +
                            " (git runs it on its own, as "
                            "core.hooksPath in " +
                            namedAt + " says)");
        }
    }

    void scanGitConfig(const std::string& path) {
        const auto folded = [](std::string_view name) {
            std::string out(name);
            for (char& c : out) {
                c = static_cast<char>(platform::asciiFold(static_cast<unsigned char>(c)));
            }
            return out;
        };
        const auto text = read(path);
        if (!text) {
            return;
        }
        std::string section;
        std::uint32_t line = 0;
        std::size_t at = 0;
        const std::string_view all = *text;
        while (at < all.size()) {
            const std::size_t end = std::min(all.find('\n', at), all.size());
            std::string_view entry = all.substr(at, end - at);
            at = end + 1;
            ++line;
            const auto trim = platform::trimWhitespaceAndNewlines;
            entry = trim(entry);
            if (entry.empty() || entry.front() == '#' || entry.front() == ';') {
                continue;
            }
            if (entry.front() == '[') {
                // [core], [alias], [filter "lfs"]: the section, its subsection dropped.
                const std::size_t close = entry.find_first_of(" \"]", 1);
                section = folded(entry.substr(1, close - 1));
                continue;
            }
            const std::size_t equals = entry.find('=');
            if (equals == std::string_view::npos) {
                continue;
            }
            const std::string key = folded(trim(entry.substr(0, equals)));
            std::string value(trim(entry.substr(equals + 1)));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            std::string command;
            if (section == "core" && key == "hookspath" && !value.empty()) {
                // git runs the hooks of that folder instead of .git/hooks; a user's own
                // configuration names it for every repository, often from home.
                const std::string repository = startup_ ? root_ : parentOf(parentOf(path));
                if (startup_ && value.starts_with("~/")) {
                    value = root_ + value.substr(1);
                }
                scanHookFolder(value.starts_with("/") ? value : repository + "/" + value,
                               relative(path) + ":" + std::to_string(line));
                continue;
            }
            if (section == "core" &&
                (key == "fsmonitor" || key == "sshcommand" || key == "pager" || key == "editor")) {
                if (key != "fsmonitor" || (value != "true" && value != "false")) {
                    command = value;
                }
            } else if (section == "filter" &&
                       (key == "smudge" || key == "clean" || key == "process")) {
                command = value;
            } else if ((section == "alias" || (section == "credential" && key == "helper")) &&
                       value.starts_with("!")) {
                command = value.substr(1);
            } else if (section == "diff" && key == "external") {
                command = value;
            }
            if (command.empty()) {
                continue;
            }
            ScriptOrigin origin;
            origin.runner = Runner::gitHook;
            origin.fixedLine = true;
            origin.location.file = relative(path);
            origin.location.line = line;
            origin.location.container = section + "." + key;
            origin.location.containerKind = "git config";
            origin.remedy = "Remove " + section + "." + key + " from " + relative(path) +
                            " (git runs it on its own)";
            analyse(command, environmentFor(parentOf(parentOf(path))), origin,
                    parentOf(parentOf(path)), 0, line);
        }
        runQueue();
    }

    // What Xcode's debugger runs on its own: a shared breakpoint's shell command or debugger
    // command when it stops there, and the LLDB commands of an init file when a session starts.
    // Each is judged as a scheme action would be.
    void scanDebuggerFile(const std::string& path) {
        if (!analysed_.insert(path).second) {
            return;  // a scheme named it as its LLDB init file
        }
        const auto text = read(path);
        if (!text) {
            return;
        }
        struct Command {
            std::string shell;
            std::uint32_t line;
            std::string what;
        };
        std::vector<Command> commands;
        if (lowerExtension(path) == "xcbkptlist") {
            const auto list = formats::xcscheme::parseBreakpoints(*text);
            if (!list.error.empty() && list.actions.empty()) {
                diagnose(path, "read only in part: " + list.error);
            }
            for (const auto& action : list.actions) {
                if (action.kind == formats::xcscheme::BreakpointAction::Kind::shellCommand) {
                    commands.push_back({action.command + " " + action.arguments, action.line,
                                        "breakpoint shell command"});
                } else if (auto shell = formats::xcscheme::lldbCommandAsShell(action.command);
                           !shell.empty()) {
                    commands.push_back(
                        {std::move(shell), action.line, "breakpoint debugger command"});
                }
            }
        } else {
            std::uint32_t line = 0;
            std::size_t at = 0;
            const std::string_view all = *text;
            while (at < all.size()) {
                const std::size_t end = std::min(all.find('\n', at), all.size());
                ++line;
                if (auto shell = formats::xcscheme::lldbCommandAsShell(all.substr(at, end - at));
                    !shell.empty()) {
                    commands.push_back({std::move(shell), line, "LLDB init command"});
                }
                at = end + 1;
            }
        }
        const std::string projectDir = parentOf(path);
        for (const Command& command : commands) {
            ScriptOrigin origin;
            origin.runner = Runner::debugging;
            origin.fixedLine = true;
            origin.location.file = relative(path);
            origin.location.line = command.line;
            origin.location.container = command.what;
            origin.location.containerKind = "debugger";
            origin.remedy = "Remove the " + command.what + " from " + relative(path) +
                            " (the debugger runs it on its own)";
            analyse(command.shell, environmentFor(projectDir), origin, projectDir, 0, command.line);
        }
        runQueue();
    }

    void scanStandaloneXcconfig(const std::string& path) {
        if (!xcconfigs_.contains(path)) {
            collectXcconfig(path, "", "");
        }
    }

    // A string that nothing runs, or that runs where the analysis did not follow (a build rule
    // no target lists, a setting of another target, a key no reader knows), is still judged for
    // what it would run: a working decode-or-download-and-run chain is critical where it sits,
    // however broken the attacker's wiring.
    void judgeStrayStrings() {
        // Settings that scripts used were judged where they ran.
        std::set<std::pair<std::string, std::uint32_t>> judged;
        for (const auto& record : settingRecords_) {
            if (referenced_.contains(record.key)) {
                judged.insert({record.location.file, record.location.line});
            }
        }
        struct Site {
            std::string file;
            std::string projectDir;
            std::string text;
            std::uint32_t line;
        };
        std::vector<Site> sites;
        for (const auto& stray : strayStrings_) {
            sites.push_back({stray.file, stray.projectDir, stray.string.text, stray.string.line});
        }
        for (const auto& record : settingRecords_) {
            if (record.location.file.ends_with(".xcconfig") && mayRunCode(record.value)) {
                sites.push_back({record.location.file, "", record.value, record.location.line});
            }
        }
        for (const auto& site : sites) {
            if (judged.contains({site.file, site.line})) {
                continue;
            }
            analysis::shell::Limits limits;
            limits.steps = 4000;
            limits.bytes = 2u << 20;
            const auto environment = projectEnvironments_.find(site.projectDir);
            const shell::Trace trace = shell::ShellEvaluator::evaluate(
                site.text,
                environment != projectEnvironments_.end() ? environment->second
                                                          : shell::Environment(),
                limits, site.line);
            ScriptOrigin origin;
            origin.runner = Runner::strayString;
            origin.fixedLine = true;
            origin.location.file = site.file;
            origin.location.line = site.line;
            origin.location.container = "a string nothing runs";
            origin.remedy = "Remove the string at " + site.file + ":" + std::to_string(site.line) +
                            " (nothing in the project runs it yet, but it holds a working chain)";
            origin.scriptText = site.text;
            for (auto& finding : judgeTrace(trace, origin)) {
                if (finding.ruleId == ids::kDecodedDataExecuted ||
                    finding.ruleId == ids::kDownloadedContentExecuted ||
                    finding.ruleId == ids::kRemoteShell) {
                    report_.findings.push_back(std::move(finding));
                }
            }
        }
    }

    // A long encoded value that decodes to commands, in a setting nothing refers to.
    void judgeEncodedSettings() {
        std::set<std::string> reported;
        for (const auto& record : settingRecords_) {
            if (referenced_.contains(record.key) || record.value.size() < 64 ||
                !(shell::looksBase64(record.value, 64) || shell::looksHex(record.value, 64))) {
                continue;
            }
            std::vector<core::DecodedLayer> layers;
            std::string text = record.value;
            for (int round = 0; round < 6; ++round) {
                shell::Decoded decoded;
                const char* method = nullptr;
                std::string trimmed = text;
                trimmed.erase(
                    std::remove_if(
                        trimmed.begin(), trimmed.end(),
                        [](char c) { return c == '"' || c == '\'' || c == ' ' || c == '\n'; }),
                    trimmed.end());
                if (trimmed.size() >= 2 && static_cast<unsigned char>(trimmed[0]) == 0x1f &&
                    static_cast<unsigned char>(trimmed[1]) == 0x8b) {
                    decoded = shell::inflate(trimmed, 1u << 20);
                    method = "gzip";
                } else if (shell::looksHex(trimmed, 64) &&
                           trimmed.find_first_not_of("0123456789abcdefABCDEF") ==
                               std::string::npos) {
                    decoded = shell::decodeHexPlain(trimmed, 1u << 20);
                    method = "hex";
                } else if (shell::looksBase64(trimmed, 64)) {
                    decoded = shell::decodeBase64Lenient(trimmed, 1u << 20);
                    method = "base64";
                } else {
                    break;
                }
                if (!decoded.ok || decoded.bytes.empty()) {
                    break;
                }
                text = std::move(decoded.bytes);
                layers.push_back({method, text.substr(0, 4096)});
                if (shell::printableShare(text) >= 0.95 && !shell::looksBase64(text, 64) &&
                    !shell::looksHex(text, 64)) {
                    break;
                }
            }
            if (layers.empty() || shell::printableShare(text) < 0.95) {
                continue;
            }
            const shell::Trace trace =
                shell::ShellEvaluator::evaluate(text, {}, limitsFor(text.size()), 1);
            spend(trace);
            ScriptOrigin origin;
            origin.runner = Runner::buildSetting;
            origin.fixedLine = true;
            origin.location = record.location;
            origin.scriptText = record.value;
            const auto inner = judgeTrace(trace, origin);
            const bool commands =
                std::any_of(inner.begin(), inner.end(), core::isThreat) ||
                std::any_of(trace.commands.begin(), trace.commands.end(), [](const auto& c) {
                    return c.name == "curl" || c.name == "wget" || c.name == "sh" ||
                           c.name == "bash" || c.name == "eval" || c.name == "osascript" ||
                           c.name == "python3";
                });
            if (!commands || !reported.insert(record.location.file + '\x1f' + record.key).second) {
                continue;
            }
            Finding finding;
            finding.ruleId = std::string(ids::kEncodedSetting);
            finding.severity = core::Severity::medium;
            finding.title = std::string(rule(ids::kEncodedSetting).title);
            finding.location = record.location;
            finding.message =
                "The build setting " + record.key +
                (record.configuration.empty() ? "" : " (" + record.configuration + ")") +
                " holds encoded shell commands that nothing in the project runs yet."
                " It decodes to: " +
                text.substr(0, std::min<std::size_t>(text.find('\n'), 160));
            finding.evidence = record.key + " = " + record.value.substr(0, 200) +
                               (record.value.size() > 200 ? "…" : "");
            finding.layers = std::move(layers);
            finding.remediation =
                "Remove the build setting " + record.key + " from " + record.location.file + ".";
            finding.fingerprint = core::computeFingerprint(finding);
            report_.findings.push_back(std::move(finding));
        }
    }

    std::string walkRoot_;
    std::string root_;
    std::string homeMark_;  // "~/" in front of the paths shown, when the folder is a home
    bool startup_ = false;  // judging a machine's start-up places
    const std::vector<platform::FileURL>& files_;
    BuildScriptReport report_;
    std::set<std::string> referenced_;
    std::unordered_set<std::string> analysed_;
    std::unordered_set<std::string> walked_;  // the listed files, in the resolved spelling
    std::unordered_set<std::string> diagnosed_;
    std::unordered_set<std::string> madeNamed_;  // files named as made at build time
    std::unordered_map<std::string, std::unique_ptr<formats::xcconfig::XcconfigFile>> xcconfigs_;
    std::map<std::string, shell::Environment> projectEnvironments_;
    std::map<std::string, shell::Environment> folderEnvironments_;
    std::vector<SettingRecord> settingRecords_;
    struct StrayString {
        std::string file;  // relative
        std::string projectDir;
        formats::pbxproj::QuotedString string;
    };
    std::vector<StrayString> strayStrings_;
    bool tooLarge_ = false;  // the last read found its file over the limit
    // While a target's phases are judged: the files they wrote so far, for the phases after.
    std::optional<shell::Files> carried_;
    std::set<std::string> startupNoted_;  // settings noted, by key, file and value
    std::deque<Pending> queue_;
    std::size_t bytesLeft_ = 256u << 20;
    std::size_t stepsLeft_ = 400'000;
};

}  // namespace

BuildScriptReport BuildScriptScanner::scan(const platform::FileURL& folder,
                                           const std::vector<platform::FileURL>& files) const {
    try {
        return Scan(folder, files).run();
    } catch (const std::bad_alloc&) {
        // What was judged before is lost with the scan; the folder is said to be unjudged.
        BuildScriptReport report;
        report.diagnostics.push_back(
            {".", "the build-script analysis ran out of memory; the folder was not judged whole"});
        return report;
    }
}

BuildScriptReport BuildScriptScanner::scanStartupPlaces(
    const std::string& home, const std::vector<platform::PersistencePlace>& places) const {
    static const std::vector<platform::FileURL> kNoFiles;
    return Scan(platform::FileURL(home, true), kNoFiles).runStartup(places);
}

bool BuildScriptScanner::takesDigest(const platform::FileURL& file) {
    return lowerExtension(file.path()) == "pbxproj";
}

platform::Digest BuildScriptScanner::digest(std::string_view text) {
    if (text.size() > kMaxFileBytes) {
        return {};  // over the analysis's limit: it never takes this file
    }
    auto digested = makeDigest(text, hasReplacement(text));
    std::size_t bytes = approximateBytes(digested->model);
    for (const auto& string : digested->strings) {
        bytes += sizeof string + string.text.size();
    }
    return {std::move(digested), bytes};
}

}  // namespace quillon::detectors::buildscripts
