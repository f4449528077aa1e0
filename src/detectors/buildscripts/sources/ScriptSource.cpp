#include "detectors/buildscripts/sources/Sources.h"

#include <sys/stat.h>

#include <optional>
#include <string_view>

#include "detectors/buildscripts/BuildScriptScanner.h"
#include "detectors/buildscripts/ScriptFiles.h"
#include "platform/FileStamp.h"

namespace quillon::detectors::buildscripts::sources {

namespace shell = analysis::shell;

namespace {

// Whether a plug-in source lies in a Swift package: a Package.swift beside its Plugins
// folder. A manifest is its own package.
bool inPackage(const std::string& path) {
    const std::size_t plugins = path.rfind("/Plugins/");
    if (plugins == std::string::npos) {
        return true;
    }
    const std::string manifest = path.substr(0, plugins) + "/Package.swift";
    platform::InputLog::note(manifest);
    struct stat info {};
    return ::stat(manifest.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The build a Kotlin or Groovy source below src/main/kotlin or src/main/groovy belongs to: the
// folder above src/, whose sources Gradle compiles and runs as it configures the build when it
// is buildSrc or an included build (see isBuildLogic).
std::optional<std::string_view> gradleSourceRoot(std::string_view path) {
    if (!path.ends_with(".kt") && !path.ends_with(".groovy")) {
        return std::nullopt;
    }
    const std::size_t sources = path.rfind("/src/main/");
    if (sources == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view rest = path.substr(sources + 10);
    if (!rest.starts_with("kotlin/") && !rest.starts_with("groovy/")) {
        return std::nullopt;
    }
    return path.substr(0, sources);
}

// buildSrc; an included build (a folder with a settings file of its own); or a module whose
// build file applies Gradle's plug-in development plug-ins (`kotlin-dsl`, `java-gradle-plugin`,
// `groovy-gradle-plugin`), as build-logic/convention does. An app module's sources
// (app/src/main/kotlin) are none of these. Judged once per folder.
bool isBuildLogic(ScanContext& scan, std::string_view root) {
    const std::string folder(root);
    if (const auto known = scan.gradleBuildLogic.find(folder);
        known != scan.gradleBuildLogic.end()) {
        return known->second;
    }
    bool logic = root == "buildSrc" || root.ends_with("/buildSrc") ||
                 scan.listed(folder + "/settings.gradle.kts") ||
                 scan.listed(folder + "/settings.gradle");
    for (const char* build : {"/build.gradle.kts", "/build.gradle"}) {
        if (logic || !scan.listed(folder + build)) {
            continue;
        }
        if (const auto text = scan.read(folder + build)) {
            logic = text->find("kotlin-dsl") != std::string::npos ||
                    text->find("java-gradle-plugin") != std::string::npos ||
                    text->find("groovy-gradle-plugin") != std::string::npos;
        }
    }
    scan.gradleBuildLogic.emplace(folder, logic);
    return logic;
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

std::optional<AutomaticRunner> automaticRunner(std::string_view path) {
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
    if (gradleSourceRoot(path)) {
        return AutomaticRunner{Runner::gradleBuild, "Gradle build logic", "Review ",
                               " (Gradle compiles and runs it whenever the Android app builds)"};
    }
    if (name.ends_with(".gradle") || name.ends_with(".gradle.kts")) {
        return AutomaticRunner{Runner::gradleBuild, "Gradle build file", "Review ",
                               " (Gradle runs it whenever the Android app builds)"};
    }
    if (isPodfileName(name)) {
        return AutomaticRunner{Runner::podInstall, "Podfile", "Review ",
                               " (pod install runs it, Ruby and all)"};
    }
    if (isPodspecName(name)) {
        return AutomaticRunner{Runner::podInstall, "podspec", "Review ",
                               " (pod install runs its prepare command, and every build of "
                               "the pod its script phases)"};
    }
    if (isSwiftPackageCode(folder, name)) {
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
                               "environment file sourced by React Native's build phases", "Review ",
                               " (every React Native build phase sources it)"};
    }
    return std::nullopt;
}

void collectScript(ScanContext& scan, const std::string& path) {
    if (scan.isAnalysed(path)) {
        return;
    }
    if (const auto runner = automaticRunner(path)) {
        if (runner->runner == Runner::swiftPackage && !inPackage(path)) {
            return;  // an app's own Plugins folder: code it runs, not the build
        }
        if (const auto root = gradleSourceRoot(path); root && !isBuildLogic(scan, *root)) {
            return;  // an app's own sources
        }
        scan.analyseFile(path, runner->runner, scan.settings.environmentFor(parentOf(path)),
                         runner->kind, runner->remedy + scan.relative(path) + runner->remedyEnd);
        return;
    }
    // Developers keep their scripts beside their projects, never inside a project package or in
    // Xcode's per-user data: a script there is where XCSSET hides what its phase runs.
    const std::string where = scan.relative(path);
    const bool hidden = where.find(".xcodeproj/") != std::string::npos ||
                        where.find(".xcworkspace/") != std::string::npos ||
                        where.find("xcuserdata/") != std::string::npos;
    scan.analyseFile(path, hidden ? Runner::referencedScript : Runner::developerScript,
                     scan.settings.environmentFor(parentOf(path)),
                     hidden ? "script hidden in a project package" : "shell script",
                     hidden ? "Delete " + where + " (no project keeps scripts there)"
                            : "Review " + where + " before running it");
}

// Shell scripts by their extension, and the files that run without anything in the project
// naming them.
bool takesScript(std::string_view path) {
    return isScriptExtension(lowerExtension(path)) || automaticRunner(path).has_value();
}

}  // namespace

bool isPodfileName(std::string_view name) {
    return name == "Podfile";
}

bool isPodspecName(std::string_view name) {
    return name.size() > 8 && (name.ends_with(".podspec") || name.ends_with(".podspec.json"));
}

bool isSwiftPackageCode(std::string_view parent, std::string_view name) {
    if (!name.ends_with(".swift")) {
        return false;
    }
    return name == "Package.swift" || name.starts_with("Package@swift") ||
           parent.ends_with("/Plugins") || parent.find("/Plugins/") != std::string_view::npos;
}

const Source& scripts() {
    // The shell extensions, and the extensions of the files that run on their own: React
    // Native's .xcode.env and .xcode.env.local, the Android app's Gradle build files and build
    // logic.
    static constexpr std::string_view kExtensions[] = {
        "sh", "bash", "zsh", "command", "env", "local", "gradle", "kts", "kt", "groovy"};
    static const Source kRow{"script", kExtensions,
                             [](std::string_view folder, std::string_view name) {
                                 return isPodfileName(name) || isPodspecName(name) ||
                                        isSwiftPackageCode(folder, name);
                             },
                             takesScript, collectScript};
    return kRow;
}

}  // namespace quillon::detectors::buildscripts::sources
