// The project-file readers (old-style and XML) and model, the string scan, the .xcconfig reader,
// Xcode's setting expansion, the scheme reader and the readers of start-up files on any bytes:
// no crash, no unbounded recursion, a model whose every target came from the text, and records
// stepped over directly leaving the same document as records read first.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "formats/pbxproj/ProjectModel.h"
#include "formats/pbxproj/XmlPlist.h"
#include "formats/startup/StartupFile.h"
#include "formats/xcconfig/SettingExpansion.h"
#include "formats/xcconfig/XcconfigFile.h"
#include "formats/xcscheme/BreakpointList.h"
#include "formats/xcscheme/SchemeFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillon::formats;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const pbxproj::ProjectModel model = pbxproj::readProjectModel(text);
    for (const auto& target : model.targets) {
        if (!target.id.empty() && text.find(target.id) == std::string_view::npos) {
            std::abort();
        }
    }
    const auto skip = [](std::string_view, std::string_view isa) {
        return isa == "PBXBuildFile" || isa == "PBXFileReference";
    };
    const pbxproj::PlistDocument direct = pbxproj::PlistReader::read(text, skip);
    const pbxproj::PlistDocument stepwise = pbxproj::PlistReader::read(text, skip, false);
    if (!(direct.root == stepwise.root) || direct.error != stepwise.error ||
        direct.errorLine != stepwise.errorLine) {
        std::abort();
    }
    (void)pbxproj::readXmlPlist(text);
    (void)pbxproj::xmlStrings(text, [](std::string_view) { return true; });
    for (const auto& string : pbxproj::quotedStrings(text, [](std::string_view) { return true; })) {
        if (string.line == 0) {
            std::abort();
        }
    }
    (void)xcconfig::parseXcconfig(text);
    for (const auto read : {startup::readSystemdUnit, startup::readDesktopEntry,
                            startup::readCrontab, startup::readLaunchdPlist}) {
        for (const auto& command : read(text).commands) {
            if (command.line == 0 || command.command.size() > text.size() * 4 + 8) {
                std::abort();
            }
        }
    }
    const std::string expanded = xcconfig::expandSettingReferences(
        text, [](std::string_view name) -> std::optional<std::string> { return std::string(name); },
        1u << 16);
    if (expanded.size() > (1u << 16)) {
        std::abort();
    }
    (void)xcscheme::parseScheme(text);
    for (const auto& action : xcscheme::parseBreakpoints(text).actions) {
        (void)xcscheme::lldbCommandAsShell(action.command);
    }
    return 0;
}
