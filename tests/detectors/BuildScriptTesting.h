#pragma once

// What the build-script analysis's test tables share: payload encodings, project files with an
// extra record, a folder scanned as the cycle scans it, and a report told in words.
#include <map>
#include <string>
#include <string_view>

#include "core/FileDiscovery.h"
#include "detectors/buildscripts/BuildScriptScanner.h"
#include "scan/Analyses.h"
#include "support/ProjectText.h"
#include "support/TempTree.h"

namespace quillon::detectors::buildscripts {

inline std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
        out.push_back(kDigits[static_cast<unsigned char>(c) & 0xF]);
    }
    return out;
}

inline std::string rot13(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>('a' + (c - 'a' + 13) % 26);
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>('A' + (c - 'A' + 13) % 26);
        }
    }
    return text;
}

// A project file of `layout` with one more record, which no target lists.
inline std::string withRecord(const quillon::testing::ProjectLayout& layout,
                              const std::string& record) {
    std::string text = quillon::testing::projectText(layout);
    const std::size_t at = text.find("/* End PBXFileReference section */");
    return text.insert(at, "\t\t" + record + "\n");
}

// A folder with `project` as its project file (none when empty) and `files`, scanned.
inline BuildScriptReport scanFolder(const std::string& project,
                                    const std::map<std::string, std::string>& files) {
    quillon::testing::TempTree tree;
    if (!project.empty()) {
        tree.write("App.xcodeproj/project.pbxproj", project);
    }
    for (const auto& [path, content] : files) {
        tree.write(path, content);
    }
    const auto discovered =
        core::FileDiscovery().discoverFiles(tree.url(), scan::buildScriptsDiscoveryConfiguration());
    return BuildScriptScanner().scan(tree.url(), discovered);
}

inline std::string describe(const BuildScriptReport& report) {
    std::string out;
    for (const auto& finding : report.findings) {
        out += std::string(core::severityName(finding.severity)) + " " + finding.ruleId + ": " +
               finding.message + "\n";
    }
    for (const auto& diagnostic : report.diagnostics) {
        out += "diagnostic " + diagnostic.file + ": " + diagnostic.message + "\n";
    }
    return out.empty() ? "nothing\n" : out;
}

}  // namespace quillon::detectors::buildscripts
