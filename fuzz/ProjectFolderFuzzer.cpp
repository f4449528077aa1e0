// The whole build-script analysis over a small project folder made from the input: sections
// headed "=== NAME" become the folder's files (a project file, a settings file, a scheme, a
// script, a git hook, named by the first letter of NAME). No crash, no unbounded memory, every
// finding placed in a file of the folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/FileDiscovery.h"
#include "detectors/buildscripts/BuildScriptScanner.h"
#include "platform/FileURL.h"
#include "scan/Analyses.h"

namespace {

const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        std::filesystem::path made =
            std::filesystem::temp_directory_path() / ("quillon-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(made);
        return made;
    }();
    return path;
}

std::string fileFor(char letter) {
    switch (letter) {
        case 'p':
            return "App.xcodeproj/project.pbxproj";
        case 'x':
            return "Config/Base.xcconfig";
        case 'i':
            return "Config/Shared.xcconfig";
        case 's':
            return "App.xcodeproj/xcshareddata/xcschemes/App.xcscheme";
        case 'h':
            return ".git/hooks/pre-commit";
        case 'b':
            return "Scripts/bootstrap.sh";
        default:
            return "Scripts/build.sh";
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillon;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::filesystem::remove_all(folder());
    std::filesystem::create_directories(folder());
    std::size_t at = 0;
    std::string name = fileFor('p');
    while (at <= input.size()) {
        const std::size_t next = input.find("\n=== ", at);
        const std::size_t end = next == std::string_view::npos ? input.size() : next;
        const std::filesystem::path path = folder() / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(input.data() + at, static_cast<std::streamsize>(end - at));
        if (next == std::string_view::npos) {
            break;
        }
        name = fileFor(next + 5 < input.size() ? input[next + 5] : 'p');
        const std::size_t lineEnd = input.find('\n', next + 5);
        at = lineEnd == std::string_view::npos ? input.size() : lineEnd + 1;
    }
    const platform::FileURL url(folder().string(), true);
    const auto files =
        core::FileDiscovery().discoverFiles(url, scan::buildScriptsDiscoveryConfiguration());
    const auto report = detectors::buildscripts::BuildScriptScanner().scan(url, files);
    for (const auto& finding : report.findings) {
        if (finding.location.file.empty() || finding.location.file.starts_with("/") ||
            finding.fingerprint.size() != 16) {
            std::abort();
        }
    }
    return 0;
}
