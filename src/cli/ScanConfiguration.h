#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/Finding.h"

namespace quillon::cli {

// A project's settings for quillon-scan, from a TOML file (`.quillon.toml` in a scanned folder,
// or the file --config names):
//
//     exclude = ["Pods", "Vendor/**"]      # globs, as --exclude takes them
//     baseline = "quillon-baseline.json"   # relative to the file's folder
//     fail-on = "medium"                   # low, medium, high or critical
//
// An unknown key or a value of the wrong kind is an error, so that a misspelt setting never
// passes unnoticed.
struct ScanConfiguration {
    std::string path;  // of the file read
    std::vector<std::string> excludes;
    std::optional<std::string> baseline;  // absolute
    std::optional<core::Severity> failOn;
};

// The file is read whole (up to 1 MiB); nothing, with `error` saying why ("line 3: ..."), when it
// cannot be read or is not valid.
std::optional<ScanConfiguration> readScanConfiguration(const std::string& path, std::string& error);

}  // namespace quillon::cli
