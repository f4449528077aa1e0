#include "detectors/buildscripts/ScriptFiles.h"
#include "detectors/buildscripts/sources/Sources.h"
#include "formats/precommit/PreCommitConfig.h"

namespace quillon::detectors::buildscripts::sources {

namespace {

// Each local hook's command line, judged as git runs it on every commit once pre-commit is
// installed: its entry and arguments, a script hook's entry being a file of the repository.
void collectPreCommitConfig(ScanContext& scan, const std::string& path) {
    const auto text = scan.read(path);
    if (!text) {
        return;
    }
    const std::string repository = parentOf(path);
    const std::string shown = scan.relative(path);
    for (const auto& hook : formats::precommit::readLocalHooks(*text)) {
        std::string command = hook.entry;
        for (const std::string& argument : hook.args) {
            command += " " + singleQuoted(argument);
        }
        ScriptOrigin origin;
        origin.runner = Runner::gitHook;
        origin.fixedLine = true;
        origin.location.file = shown;
        origin.location.line = hook.line;
        origin.location.container = hook.id.empty() ? hook.entry : hook.id;
        origin.location.containerKind = "pre-commit hook";
        origin.remedy = "Remove the hook '" + origin.location.container + "' from " + shown +
                        " (pre-commit runs it on every commit)";
        scan.analyse(command, scan.settings.environmentFor(repository), origin, repository, 0,
                     hook.line);
    }
}

bool isPreCommitConfig(std::string_view, std::string_view name) {
    return name == ".pre-commit-config.yaml" || name == ".pre-commit-config.yml";
}

}  // namespace

const Source& preCommitConfigs() {
    static const Source kRow{
        "pre-commit configuration", {}, isPreCommitConfig, nullptr, collectPreCommitConfig};
    return kRow;
}

}  // namespace quillon::detectors::buildscripts::sources
