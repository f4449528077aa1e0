/*
 * Reads Xcode scheme files and hands the scan what they run: the scripts of their actions, the
 * files they point at, and a loader-insertion variable in their environment. collectScheme parses
 * the scheme, walks up to the folder above its project package to pick the build settings every
 * script here is read with, then analyses each action script, records or queues each referenced
 * file, and checks the environment. runQueue is called last, after every queueScript call.
 * schemes() is the row that takes every listed .xcscheme file.
 */
#include "detectors/buildscripts/sources/Sources.h"

#include <string_view>

#include "detectors/buildscripts/ScriptFiles.h"
#include "detectors/buildscripts/sources/ProgramSettings.h"
#include "formats/xcscheme/SchemeFile.h"
#include "platform/ResolvedPath.h"

namespace quillon::detectors::buildscripts::sources {

namespace shell = analysis::shell;

namespace {

// A scheme's environment reaches the app its launch runs and the test runner: a library it
// has the loader insert runs inside them. Apple's own (Guard Malloc's libgmalloc, the
// developer tools') are the debugging aids they are.
void scanSchemeEnvironment(ScanContext& scan, const formats::xcscheme::SchemeFile& scheme,
                           const std::string& path, const shell::Environment& environment) {
    // Only DYLD_INSERT_LIBRARIES with a nonempty value is judged; every other variable, and an
    // empty value, is passed over.
    for (const auto& variable : scheme.environment) {
        if (variable.key != "DYLD_INSERT_LIBRARIES" || variable.value.empty()) {
            continue;
        }
        // The value is expanded with the project's settings first, so the prefixes below are
        // tested against the expanded paths.
        const std::string value = pathFromSettings(variable.value, environment);
        bool apple = true;
        // Splits the colon-separated list; the bound includes value.size() so the last piece is
        // tested too. "/usr/lib/libgmalloc.dylib:/tmp/x.dylib" gives two pieces, and the second
        // sets apple to false.
        for (std::size_t at = 0; at <= value.size();) {
            // find gives npos for the last piece; min clamps it to the end, so substr stays in
            // range and at moves past the end, ending the loop.
            const std::size_t end = std::min(value.find(':', at), value.size());
            const std::string_view library = std::string_view(value).substr(at, end - at);
            // The DEVELOPER_DIR tests look at the unexpanded value, so when the variable starts
            // with that setting every piece passes.
            apple = apple && (library.starts_with("/usr/lib/") || library.starts_with("/System/") ||
                              library.starts_with("/Applications/Xcode") ||
                              variable.value.starts_with("$(DEVELOPER_DIR)") ||
                              variable.value.starts_with("${DEVELOPER_DIR}"));
            at = end + 1;
        }
        // Only a variable whose every piece passed is let go.
        if (apple) {
            continue;
        }
        ScriptOrigin origin;
        origin.runner = Runner::programSetting;
        origin.location.file = scan.relative(path);
        origin.location.line = variable.line;
        origin.location.container = variable.action + " environment";
        origin.location.containerKind = "scheme action";
        origin.remedy = "Remove the environment variable " + variable.key + " from the " +
                        variable.action + " of " + scan.relative(path);
        // The explanation quotes the expanded value; the last argument shows the assignment as the
        // scheme writes it.
        noteSetting(scan, origin, variable.key,
                    "The scheme's " + variable.action + " sets " + variable.key +
                        ", so that the loader inserts " + value +
                        " into the program it starts, where it runs with the app's rights; "
                        "no ordinary scheme sets it.",
                    variable.key + " = " + variable.value);
    }
}

void collectScheme(ScanContext& scan, const std::string& path) {
    const auto text = scan.read(path, true);
    // A read that failed because the file is too large still has its strings streamed; any other
    // failure returns with nothing more.
    if (!text) {
        if (scan.lastReadTooLarge()) {
            scan.streamStrings(path, "");
        }
        return;
    }
    const auto scheme = formats::xcscheme::parseScheme(*text);
    // A parse error is reported only when no script was recovered; a partly read scheme that
    // yielded scripts is used without a diagnostic.
    if (!scheme.error.empty() && scheme.scripts.empty()) {
        scan.diagnose(path, "read only in part: " + scheme.error);
    }
    // .../App.xcodeproj/xcshareddata/xcschemes/X.xcscheme: the project sits above the package.
    std::string directory = parentOf(path);
    // Without a package above it, the scheme's own folder stands as the project folder.
    std::string projectDir = directory;
    // Climbs no shorter than the scan root; the first folder ending in .xcodeproj or .xcworkspace
    // decides, so Pods/Pods.xcodeproj/xcshareddata/xcschemes/P.xcscheme gives Pods.
    for (std::string up = directory; !up.empty() && up.size() >= scan.root().size();
         up = parentOf(up)) {
        if (up.ends_with(".xcodeproj") || up.ends_with(".xcworkspace")) {
            projectDir = parentOf(up);
            break;
        }
    }
    // Projects are read before schemes, so the settings found for projectDir are already known
    // here.
    const shell::Environment& environment = scan.settings.environmentFor(projectDir);
    for (const auto& script : scheme.scripts) {
        ScriptOrigin origin;
        origin.runner = Runner::schemeAction;
        origin.fixedLine = true;
        origin.location.file = scan.relative(path);
        origin.location.line = script.line;
        // An untitled script shows as "Run Script" followed by its stage in parentheses.
        origin.location.container =
            (script.title.empty() ? std::string("Run Script") : script.title) + " (" +
            script.stage + ")";
        origin.location.containerKind = "scheme action";
        origin.remedy =
            "Remove the " + script.stage + " '" + script.title + "' from " + scan.relative(path);
        // A script whose shell runsShell rejects goes to the interpreter analysis, which is told
        // the interpreter; the others are analysed as shell.
        if (!runsShell(script.shell)) {
            scan.analyseInterpreterPhase(script.shell, script.script, origin, environment,
                                         projectDir);
        } else {
            scan.analyse(script.script, environment, origin, projectDir, 0, script.line);
        }
    }
    for (const auto& reference : scheme.references) {
        // Xcode expands the settings the path names; a relative path is the project's.
        std::string target = pathFromSettings(reference.path, environment);
        // A path that expands to nothing is skipped.
        if (target.empty()) {
            continue;
        }
        // A relative path resolves against projectDir, not the scheme's folder, and normalising
        // folds "." and ".." so madeNamed sees one spelling of each file.
        target =
            platform::lexicallyNormal(target.starts_with("/") ? target : projectDir + "/" + target);
        const std::string runBy =
            "scheme " + std::string(shell::commandBaseName(path)) + " (" + reference.action + ")";
        if (reference.kind == formats::xcscheme::SchemeFileReference::Kind::lldbInit) {
            // An LLDB init file inside the scan that the build makes is listed in madeAtBuildTime
            // rather than read.
            if (scan.inside(target) && scan.madeAtBuildTime(reference.path, target)) {
                // A second scheme naming the same made file adds no second entry.
                if (!scan.madeNamed.insert(target).second) {
                    continue;
                }
                scan.report.madeAtBuildTime.push_back(
                    {scan.relative(target),
                     "named by " + runBy + " as its LLDB init file, and made at build time"});
            } else if (scan.inside(target) && scan.reachable(target)) {
                collectDebuggerFile(scan, target);
            }
        } else {
            // Every other kind of reference is queued as a script, with the scheme and its action
            // as what runs it.
            scan.queueScript(target, environment, projectDir, runBy, 1);
        }
    }
    scanSchemeEnvironment(scan, scheme, path, environment);
    scan.runQueue();
}

}  // namespace

// Null named and takes: no file is taken by name, and every .xcscheme listed for this row is its
// own.
const Source& schemes() {
    static constexpr std::string_view kExtensions[] = {"xcscheme"};
    static const Source kRow{"scheme", kExtensions, nullptr, nullptr, collectScheme};
    return kRow;
}

}  // namespace quillon::detectors::buildscripts::sources
