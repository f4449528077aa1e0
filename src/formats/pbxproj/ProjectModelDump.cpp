/*
 * Renders a ProjectModel as indented text through a private Dump helper that appends to one
 * string. heading() writes a record's kind, id and line. field() writes one quoted value per line.
 * configurations() and phases() write the repeated records that targets and the project share.
 * dumpProjectModel walks the targets first, then the project configurations, the unlisted phases
 * and the error, and take() hands over the text.
 */
#include "formats/pbxproj/ProjectModelDump.h"

#include "platform/TextEscapes.h"

namespace quillon::formats::pbxproj {

namespace {

class Dump {
  public:
    // Writes two spaces per indent level, then name: "value", with the value escaped by
    // showControls so it stays on its line. The @line suffix is left off when line is 0, so fields
    // with no recorded line, such as names, carry none. Example: field(1, "name", "App") appends
    // two spaces, name: "App" and a line feed.
    void field(int indent, std::string_view name, std::string_view value, std::uint32_t line = 0) {
        out_.append(static_cast<std::size_t>(indent) * 2, ' ');
        out_.append(name);
        out_.append(": \"");
        out_.append(platform::showControls(value, false));
        out_.push_back('"');
        if (line > 0) {
            out_.append(" @");
            out_.append(std::to_string(line));
        }
        out_.push_back('\n');
    }
    // Unlike field(), this always prints @line, even when it is 0, so the project heading below
    // prints as project @0. The id and its space are left out when the id is empty.
    void heading(int indent, std::string_view name, std::string_view id, std::uint32_t line) {
        out_.append(static_cast<std::size_t>(indent) * 2, ' ');
        out_.append(name);
        if (!id.empty()) {
            out_.append(" ");
            out_.append(id);
        }
        out_.append(" @");
        out_.append(std::to_string(line));
        out_.push_back('\n');
    }
    // The base path is printed only when it is set, so an empty one leaves no line. Settings
    // follow in their stored order, each printed under its own key as the field name.
    void configurations(int indent, const std::vector<BuildConfiguration>& list) {
        for (const auto& configuration : list) {
            heading(indent, "configuration", configuration.id, configuration.line);
            field(indent + 1, "name", configuration.name);
            if (!configuration.baseConfigurationPath.empty()) {
                field(indent + 1, "base", configuration.baseConfigurationPath);
            }
            for (const auto& setting : configuration.settings) {
                field(indent + 1, setting.key, setting.value, setting.line);
            }
        }
    }
    void phases(int indent, std::string_view name, const std::vector<ShellScriptPhase>& list) {
        for (const auto& phase : list) {
            heading(indent, name, phase.id, phase.line);
            field(indent + 1, "name", phase.name);
            field(indent + 1, "shellPath", phase.shellPath);
            field(indent + 1, "script", phase.script, phase.scriptLine);
            for (const auto& path : phase.inputPaths) {
                field(indent + 1, "input", path);
            }
            for (const auto& path : phase.inputFileListPaths) {
                field(indent + 1, "input list", path);
            }
        }
    }
    // Moves the text out and leaves out_ in a moved-from state; each dumpProjectModel call builds
    // its own Dump and takes from it once.
    std::string take() { return std::move(out_); }

  private:
    std::string out_;
};

}  // namespace

std::string dumpProjectModel(const ProjectModel& model) {
    Dump dump;
    for (const auto& target : model.targets) {
        dump.heading(0, "target", target.id, target.line);
        dump.field(1, "name", target.name);
        dump.field(1, "kind", targetKindName(target.kind));
        // Tool and arguments are printed only for legacy targets; other kinds leave those fields
        // unused.
        if (target.kind == Target::Kind::legacy) {
            dump.field(1, "buildToolPath", target.buildToolPath);
            dump.field(1, "buildArgumentsString", target.buildArgumentsString,
                       target.buildArgumentsLine);
        }
        dump.phases(1, "phase", target.phases);
        for (const auto& rule : target.rules) {
            dump.heading(1, "rule", rule.id, rule.line);
            dump.field(2, "name", rule.name);
            dump.field(2, "filePatterns", rule.filePatterns);
            dump.field(2, "fileType", rule.fileType);
            dump.field(2, "script", rule.script, rule.scriptLine);
        }
        dump.configurations(1, target.configurations);
    }
    // The project heading is written only when there are project configurations; unlisted phases
    // and the error likewise print nothing when empty.
    if (!model.projectConfigurations.empty()) {
        dump.heading(0, "project", "", 0);
        dump.configurations(1, model.projectConfigurations);
    }
    dump.phases(0, "unlisted phase", model.unlistedPhases);
    if (!model.error.empty()) {
        dump.field(0, "error", model.error, model.errorLine);
    }
    return dump.take();
}

}  // namespace quillon::formats::pbxproj
