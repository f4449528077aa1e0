/*
 * Turns a parsed project property list into a ProjectModel: targets with their shell-script
 * phases, build rules and configurations, the project's own configurations, and script phases that
 * no target lists. readProjectModel sends XML text to the XML reader; for old-style text it first
 * searches the raw text for the ids that baseConfigurationReference names, so the reader can step
 * over build files, unneeded phase kinds and file references no configuration names. Builder
 * indexes the "objects" dictionary by id, keeps file order and a child-to-group map, then build()
 * follows ids from the root object to targets, phases, rules and configuration lists. One budget,
 * shared by the whole build, caps copies of shared phases and settings, and buildProjectModel
 * reports running out of it.
 */
#include "formats/pbxproj/ProjectModel.h"

#include "formats/pbxproj/XmlPlist.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <unordered_set>

namespace quillon::formats::pbxproj {

// The return after the switch covers a value outside the enum's three names.
std::string_view targetKindName(Target::Kind kind) {
    switch (kind) {
        case Target::Kind::native:
            return "native";
        case Target::Kind::aggregate:
            return "aggregate";
        case Target::Kind::legacy:
            return "legacy";
    }
    return "native";
}

namespace {

using Objects = std::unordered_map<std::string_view, const PlistValue*>;

// A string or data value gives its text unchanged; an array gives its string items joined by
// `separator`, skipping nested arrays and dictionaries, so ("a", ("x"), "b") with ' ' gives "a b";
// a dictionary has no items and gives "".
std::string joined(const PlistValue& value, char separator) {
    if (value.isString() || value.kind == PlistValue::Kind::data) {
        return std::string(value.text);
    }
    std::string out;
    for (const auto& item : value.items) {
        if (!item.isString()) {
            continue;
        }
        if (!out.empty()) {
            out.push_back(separator);
        }
        out.append(item.text);
    }
    return out;
}

// Null for an id with no dictionary record, so every caller below treats dangling references as
// absent.
const PlistValue* object(const Objects& objects, std::string_view id) {
    const auto found = objects.find(id);
    return found == objects.end() ? nullptr : found->second;
}

class Builder {
  public:
    explicit Builder(const PlistValue& root) {
        const PlistValue* all = root.find("objects");
        // Without an objects dictionary all indexes stay empty and rootObject_ stays null, so
        // build() returns an empty model.
        if (all == nullptr || !all->isDictionary()) {
            return;
        }
        // An object id written twice: the later record is the one Xcode reads. (Every string of
        // both records is still judged by the scan of the file's strings.)
        for (const auto& [id, value] : all->entries) {
            if (value.isDictionary()) {
                objects_.insert_or_assign(id, &value);
            }
        }
        for (const auto& [id, value] : all->entries) {
            // Only the pointer that won insert_or_assign matches, so an id written twice enters
            // ordered_ once, at its later record's place; at() cannot throw because every
            // dictionary was inserted above.
            if (value.isDictionary() && objects_.at(id) == &value) {
                ordered_.push_back({id, &value, value.string("isa")});
            }
        }
        // Parents of groups and files, for placing .xcconfig references. Objects are visited
        // in file order: the tree's memory is laid out so.
        for (const auto& [id, value, isa] : ordered_) {
            if (isa != "PBXGroup" && isa != "PBXVariantGroup" && isa != "XCVersionGroup") {
                continue;
            }
            if (const PlistValue* children = value->find("children")) {
                for (const auto& child : children->items) {
                    if (child.isString()) {
                        // emplace keeps the first group in file order that lists a child; filePath
                        // climbs through that one.
                        parents_.emplace(child.text, id);
                    }
                }
            }
        }
        // A missing rootObject key gives an empty id, which finds nothing here.
        rootObject_ = object(objects_, root.string("rootObject"));
    }

    ProjectModel build() {
        ProjectModel model;
        std::unordered_set<std::string_view> listed;
        std::vector<std::string_view> targetIds;
        if (rootObject_ != nullptr) {
            model.projectConfigurations =
                configurations(rootObject_->string("buildConfigurationList"));
            if (const PlistValue* targets = rootObject_->find("targets")) {
                // Targets come in the root's own order and may repeat or name unknown ids; the
                // loop below drops both.
                for (const auto& id : targets->items) {
                    if (id.isString()) {
                        targetIds.push_back(id.text);
                    }
                }
            }
        } else {
            // No usable root object: every target the file holds, in file order.
            for (const auto& [id, value, isa] : ordered_) {
                if (isa == "PBXNativeTarget" || isa == "PBXAggregateTarget" ||
                    isa == "PBXLegacyTarget") {
                    targetIds.push_back(id);
                }
            }
        }
        std::unordered_set<std::string_view> seenTargets;
        for (const std::string_view id : targetIds) {
            const PlistValue* value = object(objects_, id);
            // insert().second is false for an id already built, so a target listed twice appears
            // once.
            if (value == nullptr || !seenTargets.insert(id).second) {
                continue;
            }
            model.targets.push_back(target(id, *value, listed));
        }
        // A phase counts as listed even when the budget dropped its copy, so running out never
        // moves a phase into unlistedPhases.
        for (const auto& [id, value, isa] : ordered_) {
            if (isa == "PBXShellScriptBuildPhase" && !listed.contains(id)) {
                model.unlistedPhases.push_back(phase(id, *value));
            }
        }
        return model;
    }

  private:
    static ShellScriptPhase phase(std::string_view id, const PlistValue& value) {
        ShellScriptPhase phase;
        phase.id = id;
        phase.name = value.string("name");
        phase.shellPath = value.string("shellPath");
        phase.line = value.line;
        if (const PlistValue* script = value.find("shellScript")) {
            phase.script = joined(*script, '\n');
            phase.scriptLine = script->line;
        }
        // Each pair holds a key and the list it fills, so both path arrays share one loop.
        for (const auto& [key, list] :
             {std::pair{"inputPaths", &phase.inputPaths},
              std::pair{"inputFileListPaths", &phase.inputFileListPaths}}) {
            if (const PlistValue* paths = value.find(key); paths != nullptr && paths->isArray()) {
                for (const auto& item : paths->items) {
                    // Empty paths are dropped, and each list keeps at most its first 256 paths.
                    if (item.isString() && !item.text.empty() && list->size() < 256) {
                        list->emplace_back(item.text);
                    }
                }
            }
        }
        return phase;
    }

    Target target(std::string_view id, const PlistValue& value,
                  std::unordered_set<std::string_view>& listed) const {
        Target target;
        target.id = id;
        target.name = value.string("name");
        target.line = value.line;
        const std::string_view isa = value.string("isa");
        // A missing or unknown isa counts as native.
        target.kind = isa == "PBXLegacyTarget"      ? Target::Kind::legacy
                      : isa == "PBXAggregateTarget" ? Target::Kind::aggregate
                                                    : Target::Kind::native;
        if (const PlistValue* phases = value.find("buildPhases")) {
            for (const auto& phaseId : phases->items) {
                const PlistValue* phaseValue =
                    phaseId.isString() ? object(objects_, phaseId.text) : nullptr;
                if (phaseValue == nullptr ||
                    phaseValue->string("isa") != "PBXShellScriptBuildPhase") {
                    continue;
                }
                // Marked before spend() so budget-dropped phases stay out of unlistedPhases too.
                listed.insert(phaseId.text);
                // Cost is one per phase plus one per 16 script bytes: a 100-byte script costs 1 +
                // 6 = 7 of the 4,000,000.
                if (!spend(1 + phaseValue->string("shellScript").size() / 16)) {
                    continue;
                }
                target.phases.push_back(phase(phaseId.text, *phaseValue));
            }
        }
        if (const PlistValue* rules = value.find("buildRules")) {
            for (const auto& ruleId : rules->items) {
                const PlistValue* rule =
                    ruleId.isString() ? object(objects_, ruleId.text) : nullptr;
                // Rules are not charged against the budget; only records whose isa is PBXBuildRule
                // are kept.
                if (rule == nullptr || rule->string("isa") != "PBXBuildRule") {
                    continue;
                }
                BuildRule entry;
                entry.id = ruleId.text;
                entry.name = rule->string("name");
                entry.fileType = rule->string("fileType");
                entry.line = rule->line;
                if (const PlistValue* patterns = rule->find("filePatterns")) {
                    entry.filePatterns = joined(*patterns, ' ');
                }
                if (const PlistValue* script = rule->find("script")) {
                    entry.script = joined(*script, '\n');
                    entry.scriptLine = script->line;
                }
                target.rules.push_back(std::move(entry));
            }
        }
        target.buildToolPath = value.string("buildToolPath");
        if (const PlistValue* arguments = value.find("buildArgumentsString")) {
            target.buildArgumentsString = joined(*arguments, ' ');
            target.buildArgumentsLine = arguments->line;
        }
        target.configurations = configurations(value.string("buildConfigurationList"));
        return target;
    }

    // Follows the list id to its buildConfigurations array, then each configuration id; an unknown
    // list gives an empty vector and unknown ids are skipped.
    std::vector<BuildConfiguration> configurations(std::string_view listId) const {
        std::vector<BuildConfiguration> out;
        const PlistValue* list = object(objects_, listId);
        const PlistValue* ids = list != nullptr ? list->find("buildConfigurations") : nullptr;
        if (ids == nullptr) {
            return out;
        }
        for (const auto& id : ids->items) {
            const PlistValue* value = id.isString() ? object(objects_, id.text) : nullptr;
            if (value == nullptr) {
                continue;
            }
            BuildConfiguration configuration;
            configuration.id = id.text;
            configuration.name = value->string("name");
            configuration.line = value->line;
            const PlistValue* settings = value->find("buildSettings");
            // Settings cost one plus one per entry; when the budget cannot cover them the
            // configuration is kept without settings.
            if (settings != nullptr && spend(1 + settings->entries.size())) {
                for (const auto& [key, setting] : settings->entries) {
                    configuration.settings.push_back(
                        {std::string(key), joined(setting, ' '), setting.line});
                }
            }
            configuration.baseConfigurationPath =
                filePath(value->string("baseConfigurationReference"));
            out.push_back(std::move(configuration));
        }
        return out;
    }

    // A file reference's path relative to the project's folder, climbing its groups.
    std::string filePath(std::string_view id) const {
        // Each step prepends the current object's path: a file "Base.xcconfig" in group "Config",
        // itself in a path-less main group with no parent, gives "Config/Base.xcconfig".
        std::string path;
        std::unordered_set<std::string_view> seen;
        std::string_view current = id;
        // Stops after 64 steps, on an empty id, or on an id already visited, so a cycle of groups
        // cannot loop.
        for (int step = 0; step < 64 && !current.empty() && seen.insert(current).second; ++step) {
            const PlistValue* value = object(objects_, current);
            if (value == nullptr) {
                break;
            }
            const std::string_view piece = value->string("path");
            const std::string_view tree = value->string("sourceTree");
            if (!piece.empty()) {
                path = path.empty() ? std::string(piece) : std::string(piece) + "/" + path;
            }
            // The climb stops at any object whose sourceTree is set and is not "<group>"; an empty
            // sourceTree keeps climbing like "<group>".
            if (tree == "SOURCE_ROOT" || tree == "<absolute>" ||
                (!tree.empty() && tree != "<group>")) {
                break;
            }
            const auto parent = parents_.find(current);
            if (parent == parents_.end()) {
                break;
            }
            current = parent->second;
        }
        return path;
    }

    // Targets may share phases and configuration lists; copies beyond this are dropped so that a
    // small file cannot make a model of quadratic size.
    bool spend(std::size_t count) const {
        // A refused request deducts nothing, so a later smaller one can still pass; exhausted_
        // stays set once any request fails.
        if (budget_ < count) {
            exhausted_ = true;
            return false;
        }
        budget_ -= count;
        return true;
    }

  public:
    bool exhausted() const { return exhausted_; }

  private:
    // Mutable because target() and configurations() are const yet must spend it.
    mutable std::size_t budget_ = 4'000'000;
    mutable bool exhausted_ = false;
    struct Ordered {
        std::string_view id;
        const PlistValue* value;
        std::string_view isa;
    };
    Objects objects_;
    std::vector<Ordered> ordered_;  // in file order
    // Child id to the first group id that lists it; filled for group kinds only.
    std::unordered_map<std::string_view, std::string_view> parents_;
    const PlistValue* rootObject_ = nullptr;
};

}  // namespace

ProjectModel buildProjectModel(const PlistDocument& document) {
    Builder builder(document.root);
    ProjectModel model = builder.build();
    model.error = document.error;
    model.errorLine = document.errorLine;
    // A reader error takes precedence; the budget message appears only when the whole file was
    // read.
    if (builder.exhausted() && model.error.empty()) {
        model.error = "too many shared phases or settings; the rest were not read";
    }
    return model;
}

ProjectModel readProjectModel(std::string_view text) {
    // XML text is read in full, with no records skipped.
    if (isXmlPlist(text)) {
        const PlistDocument document = readXmlPlist(text);
        return buildProjectModel(document);
    }
    // Build files and the other phase kinds say nothing about scripts or settings; of the file
    // references only those that configurations name as their .xcconfig are needed. Those ids
    // are found with a plain search first, so the rest need not be kept.
    std::unordered_set<std::string_view> configurationFiles;
    static constexpr std::string_view kBase = "baseConfigurationReference";
    for (std::size_t at = text.find(kBase); at != std::string_view::npos;
         at = text.find(kBase, at + kBase.size())) {
        std::size_t start = at + kBase.size();
        while (start < text.size() && (text[start] == ' ' || text[start] == '\t' ||
                                       text[start] == '=' || text[start] == '"')) {
            ++start;
        }
        std::size_t end = start;
        while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) {
            ++end;
        }
        // Matches inside comments or strings add ids too; extra ids only make the reader keep more
        // file references.
        configurationFiles.insert(text.substr(start, end - start));
    }
    static const std::unordered_set<std::string_view> kUnneeded = {
        "PBXSourcesBuildPhase",
        "PBXFrameworksBuildPhase",
        "PBXResourcesBuildPhase",
        "PBXHeadersBuildPhase",
        "PBXContainerItemProxy",
        "PBXTargetDependency",
        "XCSwiftPackageProductDependency",
        "PBXCopyFilesBuildPhase"};
    // Called by the reader with the record's key in objects and its isa; true leaves the record
    // out.
    const auto skip = [&](std::string_view key, std::string_view isa) {
        if (isa == "PBXBuildFile") {
            return true;  // most of the records of any project: compared before any look-up
        }
        if (isa == "PBXFileReference") {
            // A file reference is kept only when its own id was found by the search above.
            return configurationFiles.empty() || !configurationFiles.contains(key);
        }
        return kUnneeded.contains(isa);
    };
    // The lambda borrows configurationFiles, which lives until read() returns, as SkipRule
    // requires.
    return buildProjectModel(PlistReader::read(text, skip));
}

namespace {

// Counts struct sizes plus string lengths; string capacity and container overhead are not counted.
std::size_t bytesOf(const BuildConfiguration& configuration) {
    std::size_t bytes = sizeof configuration + configuration.id.size() + configuration.name.size() +
                        configuration.baseConfigurationPath.size();
    for (const auto& setting : configuration.settings) {
        bytes += sizeof setting + setting.key.size() + setting.value.size();
    }
    return bytes;
}

std::size_t bytesOf(const ShellScriptPhase& phase) {
    std::size_t bytes = sizeof phase + phase.id.size() + phase.name.size() +
                        phase.shellPath.size() + phase.script.size();
    for (const auto* list : {&phase.inputPaths, &phase.inputFileListPaths}) {
        for (const auto& path : *list) {
            bytes += sizeof path + path.size();
        }
    }
    return bytes;
}

}  // namespace

// Sums the same estimate over targets, their phases, rules and configurations, the project's
// configurations and unlisted phases.
std::size_t approximateBytes(const ProjectModel& model) {
    std::size_t bytes = sizeof model + model.error.size();
    for (const auto& target : model.targets) {
        bytes += sizeof target + target.id.size() + target.name.size() +
                 target.buildToolPath.size() + target.buildArgumentsString.size();
        for (const auto& phase : target.phases) {
            bytes += bytesOf(phase);
        }
        for (const auto& rule : target.rules) {
            bytes += sizeof rule + rule.id.size() + rule.name.size() + rule.filePatterns.size() +
                     rule.fileType.size() + rule.script.size();
        }
        for (const auto& configuration : target.configurations) {
            bytes += bytesOf(configuration);
        }
    }
    for (const auto& configuration : model.projectConfigurations) {
        bytes += bytesOf(configuration);
    }
    for (const auto& phase : model.unlistedPhases) {
        bytes += bytesOf(phase);
    }
    return bytes;
}

}  // namespace quillon::formats::pbxproj
