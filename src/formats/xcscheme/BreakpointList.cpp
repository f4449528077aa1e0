/*
 * Reads the actions of an Xcode breakpoint list with pugixml, walking every element without
 * recursion and keeping each ActionContent that names a shell or LLDB command, with its line.
 * lldbCommandAsShell separately rewrites one LLDB command line as the shell text it amounts to.
 */
#include "formats/xcscheme/BreakpointList.h"

#include <algorithm>
#include <cstring>
#include <pugixml.hpp>

#include "formats/xml/XmlWalk.h"

namespace quillon::formats::xcscheme {

BreakpointList parseBreakpoints(std::string_view text) {
    BreakpointList list;
    pugi::xml_document document;
    const pugi::xml_parse_result result =
        document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
    // A parse error is recorded, but the walk still runs over whatever the reader built, so
    // actions before the error are kept.
    if (!result) {
        list.error = result.description();
    }
    xml::LineCounter lines(text);
    xml::visitElements(document, [&](pugi::xml_node node) {
        if (std::strcmp(node.name(), "ActionContent") != 0) {
            return;
        }
        const std::string_view kind = node.parent().attribute("ActionExtensionID").value();
        BreakpointAction action;
        // A command attribute makes it a shell action even when the parent's extension ID says
        // otherwise or is missing.
        if (kind == "Xcode.BreakpointAction.ShellCommand" || node.attribute("command")) {
            action.kind = BreakpointAction::Kind::shellCommand;
            action.command = node.attribute("command").value();
            action.arguments = node.attribute("arguments").value();
        } else if (node.attribute("consoleCommand")) {
            action.kind = BreakpointAction::Kind::debuggerCommand;
            action.command = node.attribute("consoleCommand").value();
        }
        // Actions with neither attribute, or with an empty one, leave command empty and are
        // dropped.
        if (!action.command.empty()) {
            action.line = lines.lineAt(node.offset_debug());
            list.actions.push_back(std::move(action));
        }
    });
    return list;
}

std::string lldbCommandAsShell(std::string_view command) {
    const auto skipBlanks = [](std::string_view text) {
        const std::size_t first = text.find_first_not_of(" \t");
        return first == std::string_view::npos ? std::string_view() : text.substr(first);
    };
    const auto after = [&](std::string_view text, std::string_view word) -> std::string_view {
        // A word matches only when a blank or the end follows it, so "shellcheck x" is not taken
        // for shell. A word with nothing after it yields an empty rest, which the callers treat as
        // no match.
        if (!text.starts_with(word) ||
            (text.size() > word.size() && text[word.size()] != ' ' && text[word.size()] != '\t')) {
            return {};
        }
        return skipBlanks(text.substr(word.size()));
    };
    const std::string_view line = skipBlanks(command);
    for (const std::string_view prefix : {"platform shell", "platform sh", "shell"}) {
        if (const std::string_view rest = after(line, prefix); !rest.empty()) {
            return std::string(rest);
        }
    }
    if (const std::string_view rest = after(line, "script"); !rest.empty()) {
        std::string delimiter = "QUILLON_LLDB_SCRIPT";
        // Underscores are added until the delimiter appears nowhere in the code, so the
        // here-document cannot end early. The delimiter is quoted so the shell leaves the code
        // unexpanded.
        while (rest.find(delimiter) != std::string_view::npos) {
            delimiter += "_";
        }
        return "python3 <<'" + delimiter + "'\n" + std::string(rest) + "\n" + delimiter + "\n";
    }
    if (const std::string_view rest = after(line, "command script import"); !rest.empty()) {
        return "python3 " + std::string(rest);
    }
    return {};
}

}  // namespace quillon::formats::xcscheme
