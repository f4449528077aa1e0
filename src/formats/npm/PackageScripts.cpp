/*
 * Parses package.json text and returns each string-valued entry of the top-level "scripts" object,
 * with the line of its key. scriptsRunBy then selects, in run order, the scripts that an install
 * or a named command runs. Entries whose value is not a string are left out.
 */
#include "formats/npm/PackageScripts.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace quillon::formats::npm {

std::vector<PackageScript> readPackageScripts(std::string_view text, std::string& error) {
    std::vector<PackageScript> out;
    // Exceptions are disabled, so bad text yields a discarded value instead of throwing; the last
    // argument tells the reader to ignore comments.
    const nlohmann::json document =
        nlohmann::json::parse(text.begin(), text.end(), nullptr, false, true);
    if (document.is_discarded() || !document.is_object()) {
        error = "not a JSON object";
        return out;
    }
    const auto scripts = document.find("scripts");
    if (scripts == document.end() || !scripts->is_object()) {
        // A missing or non-object "scripts" gives no scripts and leaves error untouched.
        return out;
    }
    // Each key's line, looked for from the "scripts" key on (the reader keeps keys sorted).
    const std::size_t section = text.find("\"scripts\"");
    for (const auto& [name, command] : scripts->items()) {
        if (!command.is_string()) {
            continue;
        }
        PackageScript script;
        script.name = name;
        script.command = command.get<std::string>();
        const std::size_t key = section == std::string_view::npos
                                    ? std::string_view::npos
                                    : text.find("\"" + name + "\"", section);
        if (key != std::string_view::npos) {
            script.line = static_cast<std::uint32_t>(
                1 +
                std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(key), '\n'));
        }
        out.push_back(std::move(script));
    }
    return out;
}

std::vector<PackageScript> scriptsRunBy(const std::vector<PackageScript>& scripts,
                                        std::string_view what) {
    std::vector<std::string> names;
    // An install runs six scripts in this order; names the file does not define are skipped.
    if (what == "install") {
        names = {"preinstall", "install", "postinstall", "preprepare", "prepare", "postprepare"};
    } else {
        // For example, "build" gives prebuild, build and postbuild.
        names = {"pre" + std::string(what), std::string(what), "post" + std::string(what)};
    }
    std::vector<PackageScript> out;
    for (const std::string& name : names) {
        const auto found = std::find_if(scripts.begin(), scripts.end(),
                                        [&](const PackageScript& s) { return s.name == name; });
        if (found != scripts.end()) {
            out.push_back(*found);
        }
    }
    return out;
}

}  // namespace quillon::formats::npm
