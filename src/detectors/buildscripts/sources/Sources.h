#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "detectors/buildscripts/ScanContext.h"
#include "platform/PersistencePlaces.h"

// The kinds of input the build-script analysis reads, one row each: which files a row takes,
// and how it hands what they run to the scan's script queue. A new kind of input is its reader
// (formats/ or analysis/), one file here and one row in Sources.cpp.
namespace quillon::detectors::buildscripts::sources {

struct Source {
    std::string_view name;
    // The files discovery lists for it: by extension (lowercase, no dot), and whatever their
    // extension by `named` (folder and name); null: none by name.
    std::span<const std::string_view> extensions;
    bool (*named)(std::string_view folder, std::string_view name) = nullptr;
    // Which of the listed files are its own, by the whole path; null: every file listed for
    // it. A file is the first matching row's.
    bool (*takes)(std::string_view path) = nullptr;
    // Reads one of its files and hands the scan what it runs.
    void (*collect)(ScanContext& scan, const std::string& path) = nullptr;
};

// In the order the scan reads them: projects first, for the settings every other script is
// read with; then what they name; then git's and the debugger's files, hooks, and the scripts
// nothing named.
std::span<const Source> all();

// Whether any row takes a file by its name, whatever its extension.
bool namedByAny(std::string_view folder, std::string_view name);

// The rows.
const Source& projects();
const Source& schemes();
const Source& settingsFiles();
const Source& gitConfigs();
const Source& debuggerFiles();
const Source& gitHooks();
const Source& preCommitConfigs();
const Source& scripts();

// What the rows share with each other and with the machine check.
void collectGitConfig(ScanContext& scan, const std::string& path);
void collectDebuggerFile(ScanContext& scan, const std::string& path);
// A machine's start-up places, each judged as what it starts.
void collectStartupPlaces(ScanContext& scan, const std::vector<platform::PersistencePlace>& places);

// Names the rows go by.
// Whether a path is a live git hook: its folder is ".git/hooks" and its name is no ".sample".
bool isGitHookPath(std::string_view parent, std::string_view name);
// Whether a path is a repository's git config: ".git/config", which can name commands git runs.
bool isGitConfigPath(std::string_view parent, std::string_view name);
// Whether a file name is an LLDB init file that has no extension: ".lldbinit", ".lldbinit-Xcode".
bool isDebuggerInitName(std::string_view name);
// Whether a file name is a CocoaPods Podfile: Ruby that `pod install` runs whole.
bool isPodfileName(std::string_view name);
// A CocoaPods pod's description, Ruby or JSON: X.podspec, X.podspec.json.
bool isPodspecName(std::string_view name);
// A Swift package's manifest (Package.swift, Package@swift-5.9.swift) or the source of one of
// its plug-ins (a .swift file below a Plugins folder): Swift that SwiftPM runs.
bool isSwiftPackageCode(std::string_view parent, std::string_view name);

}  // namespace quillon::detectors::buildscripts::sources
