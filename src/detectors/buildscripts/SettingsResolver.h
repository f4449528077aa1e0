#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/shell/ShellEvaluator.h"
#include "core/Finding.h"
#include "formats/pbxproj/ProjectModel.h"
#include "formats/xcconfig/XcconfigFile.h"

namespace quillon::detectors::buildscripts {

class ScanContext;

// One build setting as the project or an .xcconfig file writes it, with its place.
struct SettingRecord {
    std::string key;
    std::string value;
    core::FindingLocation location;
    std::string configuration;
};

// Settings of one level, merged over its configurations: the longest value of each key wins, so
// a payload set in one configuration only is still seen. `levelKeys`: the keys this level set.
void mergeLevel(analysis::shell::Environment& environment,
                const std::vector<formats::pbxproj::BuildSetting>& settings,
                std::set<std::string>& levelKeys);

// Xcode expands the references in setting values ($(NAME), ${NAME}, nested names, operators)
// before a script sees them. A name the project does not define stays as written, so that a
// script reading it still sees which setting it names.
void expandSettingReferences(analysis::shell::Environment& environment);

// A path Xcode hands a tool, with the settings it names expanded as Xcode expands them
// ($(SRCROOT)/x, ${PODS_ROOT}/y); a setting the environment lacks is empty.
std::string pathFromSettings(std::string_view path,
                             const analysis::shell::Environment& environment);

// The build settings of one scan: the environment each script is read with, the .xcconfig
// files behind them, and the record of every setting the project writes. Each .xcconfig file
// is read and parsed once per scan. Belongs to one ScanContext, whose reads and diagnostics it
// uses; one thread.
class SettingsResolver {
  public:
    explicit SettingsResolver(ScanContext& scan) : scan_(scan) {}
    SettingsResolver(const SettingsResolver&) = delete;
    SettingsResolver& operator=(const SettingsResolver&) = delete;

    // Variables Xcode gives every script, known from where the project sits.
    static analysis::shell::Environment baseEnvironment(const std::string& projectDir,
                                                        const std::string& projectName,
                                                        const std::string& targetName);

    // The nearest project above a folder lends it its settings; elsewhere the folder's own.
    const analysis::shell::Environment& environmentFor(const std::string& directory);
    // Keeps a project's settings for the files below it, the longest value of each key.
    void keepProjectEnvironment(const std::string& projectDir,
                                const analysis::shell::Environment& environment);
    // A project's kept settings; null when no project sits in that folder.
    const analysis::shell::Environment* projectEnvironment(const std::string& projectDir) const;

    // The settings a configuration's .xcconfig file gives (`relativePath` from the project's
    // folder), its includes' first. Each file of the include graph is visited once per look-up,
    // so that any graph costs time linear in its files and edges; an include that leads back
    // into the files being read is left out, as Xcode refuses it.
    std::vector<formats::pbxproj::BuildSetting> xcconfigSettings(
        const std::string& projectDir, const std::string& relativePath,
        const std::string& configurationName, const std::string& targetName);
    std::vector<formats::pbxproj::BuildSetting> collectXcconfig(
        const std::string& root, const std::string& configurationName,
        const std::string& targetName);
    // Whether the scan has read that .xcconfig file already.
    bool hasRead(const std::string& path) const { return xcconfigs_.contains(path); }

    // Records a project configuration's own settings, as written in `file`.
    void recordSettings(const formats::pbxproj::BuildConfiguration& configuration,
                        const std::string& file, const std::string& targetName);
    // Every setting recorded so far, in the order read.
    const std::vector<SettingRecord>& records() const { return records_; }

  private:
    // One .xcconfig file, read and parsed on its first use in the scan, its settings recorded
    // then; null when it is outside the folder or cannot be read.
    const formats::xcconfig::XcconfigFile* xcconfig(const std::string& path,
                                                    const std::string& configurationName,
                                                    const std::string& targetName);

    ScanContext& scan_;
    std::unordered_map<std::string, std::unique_ptr<formats::xcconfig::XcconfigFile>> xcconfigs_;
    std::map<std::string, analysis::shell::Environment> projectEnvironments_;
    std::map<std::string, analysis::shell::Environment> folderEnvironments_;
    std::vector<SettingRecord> records_;
};

}  // namespace quillon::detectors::buildscripts
