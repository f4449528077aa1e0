/*
 * Turns a project's build settings into the shell environment that its scripts are read with.
 * Setting levels are merged into that environment, and references between settings are then
 * expanded. An .xcconfig include graph is walked with an explicit stack, and each file is cached
 * so it is parsed only once. Every setting read is also kept as a record with its location. For a
 * folder, environmentFor returns the longest kept project folder above it, so those projects must
 * be passed to keepProjectEnvironment before their files are looked up. Otherwise the folder gets
 * its own base environment, which is cached from then on.
 */
#include "detectors/buildscripts/SettingsResolver.h"

#include <sys/stat.h>

#include <unordered_set>

#include "detectors/buildscripts/ScanContext.h"
#include "detectors/buildscripts/ScriptFiles.h"
#include "formats/xcconfig/SettingExpansion.h"
#include "platform/FileStamp.h"
#include "platform/ResolvedPath.h"

namespace quillon::detectors::buildscripts {

namespace shell = analysis::shell;
using formats::pbxproj::BuildSetting;

// Within one level, a key keeps the longest value seen. A key from a lower level is replaced, and
// `$(inherited)` becomes the lower text: a lower "-a" with "$(inherited) -b" gives "-a -b".
void mergeLevel(shell::Environment& environment, const std::vector<BuildSetting>& settings,
                std::set<std::string>& levelKeys) {
    for (const auto& setting : settings) {
        // Every condition's value stands for the key: KEY[sdk=iphoneos*] is KEY on a device.
        const std::string key(formats::xcconfig::bareSettingKey(setting.key));
        auto found = environment.find(key);
        const bool sameLevel = levelKeys.contains(key);
        // Ties keep the first value, so equal-length values in a later configuration of the same
        // level are dropped.
        if (found != environment.end() && sameLevel &&
            found->second.text.size() >= setting.value.size()) {
            continue;
        }
        shell::Value value;
        value.text = setting.value;
        // `$(inherited)` is expanded only when overriding a lower level, never between two
        // configurations of the same level.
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
                    // Other names are returned in `$(NAME)` form, so expandSettingReferences can
                    // still resolve them later; a `${NAME}` comes out as `$(NAME)`.
                    return "$(" + std::string(name) + ")";
                });
        }
        // The taint and `setting` mark the value as coming from this build setting, named by its
        // bare key.
        value.taint = shell::kSetting;
        value.setting = key;
        environment[key] = std::move(value);
        levelKeys.insert(key);
    }
}

// Unknown names expand to empty: with SRCROOT "/p", "$(SRCROOT)/x" gives "/p/x", and "$(NOPE)/x"
// gives "/x".
std::string pathFromSettings(std::string_view path, const shell::Environment& environment) {
    return formats::xcconfig::expandSettingReferences(
        path, [&](std::string_view name) -> std::optional<std::string> {
            const auto found = environment.find(name);
            return found == environment.end() ? std::string() : found->second.text;
        });
}

void expandSettingReferences(shell::Environment& environment) {
    // At most four rounds, each pass using whatever values earlier keys in the same pass already
    // produced. A chain of references deeper than the rounds can reach keeps `$(...)` text. The
    // loop stops early once a round changes nothing.
    for (int round = 0; round < 4; ++round) {
        bool changed = false;
        for (auto& [key, value] : environment) {
            // Values with no `$` cannot change, and values over 65536 characters are left as they
            // are. The same figure is passed to the expansion as its limit.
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

// These values carry no taint or setting name. PROJECT_* and TARGET_NAME/PRODUCT_NAME are set only
// when the name is given.
shell::Environment SettingsResolver::baseEnvironment(const std::string& projectDir,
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

// A project matches only at a path boundary: "/a/b" covers "/a/b" and "/a/b/c" but not "/a/bc".
// The longest match wins.
const shell::Environment& SettingsResolver::environmentFor(const std::string& directory) {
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
    // std::map nodes stay put, so the returned reference outlives later insertions.
    auto [slot, made] = folderEnvironments_.try_emplace(directory);
    if (made) {
        slot->second = baseEnvironment(directory, "", "");
    }
    return slot->second;
}

std::vector<BuildSetting> SettingsResolver::xcconfigSettings(const std::string& projectDir,
                                                             const std::string& relativePath,
                                                             const std::string& configurationName,
                                                             const std::string& targetName) {
    // An empty path means the configuration names no .xcconfig file.
    if (relativePath.empty()) {
        return {};
    }
    return collectXcconfig(
        platform::lexicallyNormal(relativePath.starts_with("/") ? relativePath
                                                                : projectDir + "/" + relativePath),
        configurationName, targetName);
}

// Depth-first over includes. A file's own settings are appended only after all of its includes, so
// included settings come first. `visited` is local to each call, so a file reached twice, by a
// diamond or a cycle, contributes once, at its first visit.
std::vector<BuildSetting> SettingsResolver::collectXcconfig(const std::string& root,
                                                            const std::string& configurationName,
                                                            const std::string& targetName) {
    std::vector<BuildSetting> settings;
    struct Frame {
        std::string path;
        const formats::xcconfig::XcconfigFile* file;
        // Index of the next include this frame will follow.
        std::size_t nextInclude = 0;
    };
    std::vector<Frame> stack;
    std::unordered_set<std::string> visited;
    const auto enter = [&](const std::string& path) {
        // Marked visited before reading, so a file that cannot be read is not retried within this
        // look-up.
        if (!visited.insert(path).second) {
            return;
        }
        if (const auto* file = xcconfig(path, configurationName, targetName)) {
            stack.push_back({path, file});
        }
    };
    enter(root);
    while (!stack.empty()) {
        // `enter` may push_back and reallocate `stack`, so `frame` is not used after it; the loop
        // takes back() afresh.
        Frame& frame = stack.back();
        if (frame.nextInclude < frame.file->includes.size()) {
            const auto& include = frame.file->includes[frame.nextInclude++];
            // A relative include is joined to parentOf(frame.path), the including file's folder,
            // not the project's.
            enter(platform::lexicallyNormal(include.path.starts_with("/")
                                                ? include.path
                                                : parentOf(frame.path) + "/" + include.path));
            continue;
        }
        settings.insert(settings.end(), frame.file->settings.begin(), frame.file->settings.end());
        stack.pop_back();
    }
    return settings;
}

const formats::xcconfig::XcconfigFile* SettingsResolver::xcconfig(
    const std::string& path, const std::string& configurationName, const std::string& targetName) {
    // The entry is made first, so a failed read caches null and is not retried. hasRead is then
    // true for that file as well.
    auto [slot, made] = xcconfigs_.try_emplace(path);
    if (!made) {
        return slot->second.get();
    }
    platform::InputLog::note(path);
    struct stat info {};
    if (!scan_.inside(path) || ::stat(path.c_str(), &info) != 0) {
        return nullptr;
    }
    // A read refused for size is passed to streamStrings; either way that file yields no settings.
    const auto text = scan_.read(path, true);
    if (!text) {
        if (scan_.lastReadTooLarge()) {
            scan_.streamStrings(path, "");
        }
        return nullptr;
    }
    slot->second =
        std::make_unique<formats::xcconfig::XcconfigFile>(formats::xcconfig::parseXcconfig(*text));
    // Records are written only on the first parse, with that caller's configuration and target;
    // later look-ups reuse the cached file and add none.
    for (const auto& setting : slot->second->settings) {
        SettingRecord record;
        record.key = setting.key;
        record.value = setting.value;
        record.location.file = scan_.relative(path);
        record.location.line = setting.line;
        record.location.target = targetName;
        record.location.container = setting.key;
        record.location.containerKind = "build setting";
        record.configuration = configurationName;
        records_.push_back(std::move(record));
    }
    return slot->second.get();
}

void SettingsResolver::recordSettings(const formats::pbxproj::BuildConfiguration& configuration,
                                      const std::string& file, const std::string& targetName) {
    // One record per setting, carrying the configuration's object id, which .xcconfig records
    // lack.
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
        records_.push_back(std::move(record));
    }
}

void SettingsResolver::keepProjectEnvironment(const std::string& projectDir,
                                              const shell::Environment& environment) {
    // Across calls, each key keeps its longest value, and ties keep the earlier one. A new key
    // with empty text keeps the default-constructed Value rather than a copy.
    auto& stored = projectEnvironments_[projectDir];
    for (const auto& [key, value] : environment) {
        auto& slot = stored[key];
        if (slot.text.size() < value.text.size()) {
            slot = value;
        }
    }
}

// Exact folder match only; no lookup above the given folder.
const shell::Environment* SettingsResolver::projectEnvironment(
    const std::string& projectDir) const {
    const auto found = projectEnvironments_.find(projectDir);
    return found == projectEnvironments_.end() ? nullptr : &found->second;
}

}  // namespace quillon::detectors::buildscripts
