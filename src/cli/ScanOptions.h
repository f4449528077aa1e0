#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/ScanCommand.h"
#include "core/Finding.h"

namespace quillon::cli {

// What quillon-scan was asked to do.
enum class Mode { scan, writeBaseline, history, diff, checkMachine };

// The command line, read once: every option as given, and the mode it asks for.
struct ScanOptions {
    Mode mode = Mode::scan;
    PipelineChoice pipeline = PipelineChoice::cycle;
    std::string logLevel = "off";
    std::string format = "text";
    std::string baselinePath;
    std::string writeBaselinePath;
    bool failOnScanErrors = false;
    std::optional<core::Severity> failOn;
    std::vector<std::string> excludes;
    std::string configPath;
    std::string outputPath;
    bool quiet = false;
    bool verbose = false;
    bool noColour = false;
    std::string historyRange;
    std::string diffBase;
    std::vector<std::string> folders;  // "." when none is named, except for --check-machine
};

// The options of `argv`, or the exit status when reading them ended the run (--help and
// --version print and give 0; a usage error prints why and gives 2). Checks the options against
// each other, not the files they name.
std::variant<ScanOptions, int> parseScanOptions(int argc, char** argv);

}  // namespace quillon::cli
