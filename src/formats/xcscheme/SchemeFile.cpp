/*
 * Reads an Xcode scheme with pugixml in one non-recursive walk. It collects LLDB init files and
 * PathRunnable programs as file references, enabled EnvironmentVariable entries, and ActionContent
 * script texts. Each record carries the scheme action it belongs to, found by climbing ancestors,
 * and the line of its element from one LineCounter fed offsets in document order.
 */
#include "formats/xcscheme/SchemeFile.h"

#include <algorithm>
#include <cstring>
#include <pugixml.hpp>

#include "formats/xml/XmlWalk.h"

namespace quillon::formats::xcscheme {

namespace {

std::string stageOf(pugi::xml_node action) {
    // With ActionContent under BuildAction, PreActions and ExecutionAction in turn, list is
    // PreActions and the stage is "BuildAction pre-action". A list of any other name leaves only
    // the owner's name, and with no owner the stage is empty.
    const pugi::xml_node list = action.parent().parent();  // ExecutionAction < PreActions < X
    const pugi::xml_node owner = list.parent();
    std::string stage = owner ? owner.name() : "";
    if (std::strcmp(list.name(), "PreActions") == 0) {
        stage += " pre-action";
    } else if (std::strcmp(list.name(), "PostActions") == 0) {
        stage += " post-action";
    }
    return stage;
}

}  // namespace

SchemeFile parseScheme(std::string_view text) {
    SchemeFile file;
    pugi::xml_document document;
    const pugi::xml_parse_result result =
        document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
    if (!result) {
        file.error = result.description();
    }
    xml::LineCounter lines(text);
    // Starts at the node itself and climbs to the nearest element whose name ends in Action,
    // skipping ExecutionAction; the result is empty when none does.
    const auto ownerAction = [](pugi::xml_node node) {
        for (; node; node = node.parent()) {
            const std::string_view name = node.name();
            if (name.ends_with("Action") && name != "ExecutionAction") {
                return std::string(name);
            }
        }
        return std::string();
    };
    xml::visitElements(document, [&](pugi::xml_node node) {
        // Checked on every element whatever its name, before the name tests below.
        if (const pugi::xml_attribute init = node.attribute("customLLDBInitFile");
            init && *init.value() != '\0') {
            file.references.push_back({SchemeFileReference::Kind::lldbInit, init.value(),
                                       ownerAction(node), lines.lineAt(node.offset_debug())});
        }
        if (std::strcmp(node.name(), "PathRunnable") == 0) {
            if (const pugi::xml_attribute path = node.attribute("FilePath");
                path && *path.value() != '\0') {
                file.references.push_back({SchemeFileReference::Kind::runnable, path.value(),
                                           ownerAction(node), lines.lineAt(node.offset_debug())});
            }
        }
        if (std::strcmp(node.name(), "EnvironmentVariable") == 0) {
            const pugi::xml_attribute key = node.attribute("key");
            // Only an isEnabled of exactly NO excludes a variable; a missing attribute counts as
            // enabled.
            if (key && *key.value() != '\0' &&
                std::strcmp(node.attribute("isEnabled").value(), "NO") != 0) {
                file.environment.push_back({key.value(), node.attribute("value").value(),
                                            ownerAction(node), lines.lineAt(node.offset_debug())});
            }
            return;
        }
        if (std::strcmp(node.name(), "ActionContent") != 0) {
            return;
        }
        const pugi::xml_attribute script = node.attribute("scriptText");
        // ActionContent elements without scriptText, such as other action kinds, add no script.
        if (!script) {
            return;
        }
        SchemeScript entry;
        entry.title = node.attribute("title").value();
        // Xcode writes shellToInvoke; older files and hand edits have shellToRun.
        entry.shell = node.attribute("shellToInvoke").value();
        if (entry.shell.empty()) {
            entry.shell = node.attribute("shellToRun").value();
        }
        entry.script = script.value();
        entry.stage = stageOf(node);
        entry.line = lines.lineAt(node.offset_debug());
        file.scripts.push_back(std::move(entry));
    });
    return file;
}

}  // namespace quillon::formats::xcscheme
