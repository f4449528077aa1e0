/*
 * Writes the whole text of a project file in the property-list form Xcode uses, built from a
 * ProjectLayout. Every object gets a fixed identifier from id(): 2 and 3 for file references, 4
 * for the target, 7 for the project, 8 and 10 for configuration lists, 9, 11 and 12 for
 * configurations, 20 and 21 for groups, 100+i for phases and 200+i for rules. The sections refer
 * to each other through these numbers, so they must agree across the text. plistQuoted escapes
 * text for a quoted string and plistString leaves simple tokens bare. The output is appended
 * section by section in file order.
 */
#include "support/ProjectText.h"

#include <algorithm>
#include <cctype>

namespace quillon::testing {

// Example: a"b becomes "a\"b" with its outer quotes. Other control characters pass through
// unchanged.
std::string plistQuoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out.push_back(c);
        }
    }
    return out + "\"";
}

namespace {

// As Xcode writes a string: bare when it can be, quoted otherwise.
std::string plistString(const std::string& text) {
    // An empty string is never bare, so it comes out as a quoted empty string. Example:
    // Debug-iphoneos stays bare, while My App is quoted because of its space.
    const bool bare = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '/' ||
               c == ':' || c == '.' || c == '-';
    });
    return bare ? text : plistQuoted(text);
}

// Pads to 22 digits behind "AA", making 24 characters. Example: id(7) is AA, then 21 zeros, then
// 7. Any int is short enough for the padding.
std::string id(int n) {
    std::string digits = std::to_string(n);
    return "AA" + std::string(22 - digits.size(), '0') + digits;
}

}  // namespace

std::string projectText(const ProjectLayout& layout) {
    // A non-empty legacyTool switches the target kind and adds the tool, its arguments and the
    // build-settings flag.
    const bool legacy = !layout.legacyTool.empty();
    std::string out =
        "// !$*UTF8*$!\n{\n\tarchiveVersion = 1;\n\tclasses = {\n\t};\n\tobjectVersion = "
        "56;\n\tobjects = {\n\n";
    out += "/* Begin PBXFileReference section */\n";
    out += "\t\t" + id(2) +
           " /* AppDelegate.swift */ = {isa = PBXFileReference; path = AppDelegate.swift; "
           "sourceTree = \"<group>\"; };\n";
    // The file reference takes only the name after the last slash; the folder part goes on group
    // 21.
    if (!layout.baseConfiguration.empty()) {
        // Example: Config/Base.xcconfig gives the name Base.xcconfig.
        const std::size_t slash = layout.baseConfiguration.rfind('/');
        const std::string name =
            layout.baseConfiguration.substr(slash == std::string::npos ? 0 : slash + 1);
        out += "\t\t" + id(3) + " /* " + name +
               " */ = {isa = PBXFileReference; lastKnownFileType = text.xcconfig; path = " +
               plistQuoted(name) + "; sourceTree = \"<group>\"; };\n";
    }
    out += "/* End PBXFileReference section */\n\n/* Begin PBXGroup section */\n";
    // The main group 20 holds only group 21.
    out += "\t\t" + id(20) + " = {\n\t\t\tisa = PBXGroup;\n\t\t\tchildren = (\n\t\t\t\t" + id(21) +
           ",\n\t\t\t);\n\t\t\tsourceTree = \"<group>\";\n\t\t};\n";
    std::string folder;
    // Example: Config/Base.xcconfig gives the folder Config; a bare Base.xcconfig gives an empty
    // folder, so the group gets no path line.
    if (!layout.baseConfiguration.empty()) {
        const std::size_t slash = layout.baseConfiguration.rfind('/');
        folder = slash == std::string::npos ? "" : layout.baseConfiguration.substr(0, slash);
    }
    // Group 21 holds the AppDelegate reference and, when a base configuration is given, reference
    // 3; its path puts that reference in the right folder.
    out += "\t\t" + id(21) +
           " /* Config */ = {\n\t\t\tisa = PBXGroup;\n\t\t\tchildren = (\n\t\t\t\t" + id(2) +
           ",\n" + (layout.baseConfiguration.empty() ? "" : "\t\t\t\t" + id(3) + ",\n") +
           "\t\t\t);\n" + (folder.empty() ? "" : "\t\t\tpath = " + plistQuoted(folder) + ";\n") +
           "\t\t\tsourceTree = \"<group>\";\n\t\t};\n";
    out += "/* End PBXGroup section */\n\n";
    const std::string kind = legacy ? "PBXLegacyTarget" : "PBXNativeTarget";
    out += "/* Begin " + kind + " section */\n\t\t" + id(4) + " /* " + layout.targetName +
           " */ = {\n\t\t\tisa = " + kind + ";\n";
    if (legacy) {
        out += "\t\t\tbuildArgumentsString = " + plistQuoted(layout.legacyArguments) + ";\n";
        out += "\t\t\tbuildToolPath = " + plistString(layout.legacyTool) + ";\n";
        out += "\t\t\tpassBuildSettingsInEnvironment = 1;\n";
    }
    // The target lists phases as 100+i and rules as 200+i, the same numbers the later sections
    // define.
    out += "\t\t\tbuildConfigurationList = " + id(8) + ";\n\t\t\tbuildPhases = (\n";
    for (std::size_t i = 0; i < layout.phases.size(); ++i) {
        out +=
            "\t\t\t\t" + id(100 + static_cast<int>(i)) + " /* " + layout.phases[i].name + " */,\n";
    }
    out += "\t\t\t);\n\t\t\tbuildRules = (\n";
    for (std::size_t i = 0; i < layout.rules.size(); ++i) {
        out += "\t\t\t\t" + id(200 + static_cast<int>(i)) + ",\n";
    }
    // Name and product name are always quoted, even when they could be bare.
    out += "\t\t\t);\n\t\t\tname = " + plistQuoted(layout.targetName) +
           ";\n\t\t\tproductName = " + plistQuoted(layout.targetName) + ";\n\t\t};\n";
    out += "/* End " + kind + " section */\n\n/* Begin PBXProject section */\n";
    // Project object 7 uses configuration list 10 and main group 20, and lists target 4.
    out += "\t\t" + id(7) +
           " /* Project object */ = {\n\t\t\tisa = PBXProject;\n\t\t\tbuildConfigurationList = " +
           id(10) + ";\n\t\t\tmainGroup = " + id(20) + ";\n\t\t\ttargets = (\n\t\t\t\t" + id(4) +
           ",\n\t\t\t);\n\t\t};\n";
    out += "/* End PBXProject section */\n\n";
    // The build-rule section is written only when there are rules; the shell-phase section is
    // always written, empty when there are no phases.
    if (!layout.rules.empty()) {
        out += "/* Begin PBXBuildRule section */\n";
        for (std::size_t i = 0; i < layout.rules.size(); ++i) {
            out += "\t\t" + id(200 + static_cast<int>(i)) +
                   " /* PBXBuildRule */ = {\n\t\t\tisa = PBXBuildRule;\n\t\t\tcompilerSpec = "
                   "com.apple.compilers.proxy.script;\n\t\t\tfilePatterns = " +
                   plistQuoted(layout.rules[i].filePatterns) +
                   ";\n\t\t\tfileType = pattern.proxy;\n\t\t\tisEditable = 1;\n\t\t\tscript = " +
                   plistQuoted(layout.rules[i].script) + ";\n\t\t};\n";
        }
        out += "/* End PBXBuildRule section */\n\n";
    }
    out += "/* Begin PBXShellScriptBuildPhase section */\n";
    for (std::size_t i = 0; i < layout.phases.size(); ++i) {
        // shellPath is inserted without quoting, so it must already be a bare token, as the
        // default /bin/sh is.
        out += "\t\t" + id(100 + static_cast<int>(i)) + " /* " + layout.phases[i].name +
               " */ = {\n\t\t\tisa = PBXShellScriptBuildPhase;\n\t\t\tbuildActionMask = "
               "2147483647;\n\t\t\tfiles = (\n\t\t\t);\n\t\t\tinputFileListPaths = (\n" +
               [&] {
                   std::string paths;
                   for (const auto& path : layout.phases[i].inputFileListPaths) {
                       paths += "\t\t\t\t" + plistQuoted(path) + ",\n";
                   }
                   return paths;
               }() +
               "\t\t\t);\n\t\t\tinputPaths = (\n" +
               [&] {
                   std::string paths;
                   for (const auto& path : layout.phases[i].inputPaths) {
                       paths += "\t\t\t\t" + plistQuoted(path) + ",\n";
                   }
                   return paths;
               }() +
               "\t\t\t);\n\t\t\tname = " + plistQuoted(layout.phases[i].name) +
               ";\n\t\t\trunOnlyForDeploymentPostprocessing = 0;\n\t\t\tshellPath = " +
               layout.phases[i].shellPath +
               ";\n\t\t\tshellScript = " + plistQuoted(layout.phases[i].script) + ";\n\t\t};\n";
    }
    out +=
        "/* End PBXShellScriptBuildPhase section */\n\n/* Begin XCBuildConfiguration section */\n";
    // Writes one XCBuildConfiguration. `base` adds the reference to file 3, and only when a base
    // configuration exists. Keys are bare when they can be, values are always quoted.
    auto configuration = [&](int n, const char* name,
                             const std::vector<std::pair<std::string, std::string>>& settings,
                             bool base) {
        out += "\t\t" + id(n) + " /* " + name + " */ = {\n\t\t\tisa = XCBuildConfiguration;\n";
        if (base && !layout.baseConfiguration.empty()) {
            out += "\t\t\tbaseConfigurationReference = " + id(3) + ";\n";
        }
        out += "\t\t\tbuildSettings = {\n";
        for (const auto& [key, value] : settings) {
            out += "\t\t\t\t" + plistString(key) + " = " + plistQuoted(value) + ";\n";
        }
        out += "\t\t\t};\n\t\t\tname = " + std::string(name) + ";\n\t\t};\n";
    };
    // Debug 9 and Release 11 belong to the target's list 8 and may use the base configuration; 12
    // is the project's only configuration, empty and without a base.
    configuration(9, "Debug", layout.settings, true);
    configuration(11, "Release", layout.releaseSettings, true);
    configuration(12, "Debug", {}, false);
    out += "/* End XCBuildConfiguration section */\n\n/* Begin XCConfigurationList section */\n";
    out += "\t\t" + id(8) +
           " = {\n\t\t\tisa = XCConfigurationList;\n\t\t\tbuildConfigurations = (\n\t\t\t\t" +
           id(9) + ",\n\t\t\t\t" + id(11) + ",\n\t\t\t);\n\t\t};\n";
    out += "\t\t" + id(10) +
           " = {\n\t\t\tisa = XCConfigurationList;\n\t\t\tbuildConfigurations = (\n\t\t\t\t" +
           id(12) + ",\n\t\t\t);\n\t\t};\n";
    // The root object points at project object 7.
    out += "/* End XCConfigurationList section */\n\t};\n\trootObject = " + id(7) +
           " /* Project object */;\n}\n";
    return out;
}

}  // namespace quillon::testing
