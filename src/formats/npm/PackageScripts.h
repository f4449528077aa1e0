#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The scripts of a package.json, which npm, yarn and pnpm hand to a shell: the ones a command
// names (`npm run build` runs prebuild, build and postbuild) and the lifecycle scripts an
// install runs (preinstall, install, postinstall, prepare).
namespace quillon::formats::npm {

struct PackageScript {
    std::string name;
    std::string command;
    std::uint32_t line = 1;  // of its key in the file
};

// Every script of the file; none, with `error` set, when the text is not a JSON object. Linear
// in the text; nesting is bounded by the JSON reader. Thread-safe.
std::vector<PackageScript> readPackageScripts(std::string_view text, std::string& error);

// The scripts a package manager's command runs, in the order it runs them: "install" for an
// install, otherwise the named script with its pre and post scripts.
std::vector<PackageScript> scriptsRunBy(const std::vector<PackageScript>& scripts,
                                        std::string_view what);

}  // namespace quillon::formats::npm
