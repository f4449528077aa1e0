// The files a run is configured with: a project's .quillon.toml (the first byte even) and a
// baseline (odd), on any text. No crash, no unbounded memory; a configuration read has only
// known severities and absolute baseline paths.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/ScanConfiguration.h"
#include "report/Baseline.h"

namespace {

const std::string& configurationPath() {
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("quillon-fuzz-" + std::to_string(::getpid()) + ".toml"))
                                        .string();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillon;
    if (size == 0) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 1) {
        std::string error;
        bool ok = false;
        const report::Baseline baseline = report::parseBaseline(text, error, ok);
        if (ok && baseline.fingerprints.size() < baseline.entries.size()) {
            std::abort();  // every entry's own fingerprint is indexed
        }
        return 0;
    }
    {
        std::ofstream out(configurationPath(), std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::string error;
    if (const auto configuration = cli::readScanConfiguration(configurationPath(), error)) {
        if (configuration->baseline && !configuration->baseline->starts_with("/")) {
            std::abort();
        }
    }
    return 0;
}
