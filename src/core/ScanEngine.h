#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/FileScanner.h"
#include "core/ScanResult.h"

namespace quillon::core {

// Runs a fixed list of detectors over files and keeps the results with a positive score, file
// by file and, within a file, in detector order. Runs on the calling thread; the detector list
// never changes after construction.
class ScanEngine {
  public:
    explicit ScanEngine(std::vector<std::shared_ptr<const FileScanner>> scanners)
        : scanners_(std::move(scanners)) {}

    // Sees every result as it is made, also one scored 0, before the engine keeps or drops it; it
    // may take from the result what no later reader needs.
    using Visitor = std::function<void(ScanResult&)>;

    // Every scanner's result for one file, those scored 0 included, unvisited: for a caller that
    // keeps them, visits them and drops the empty ones itself.
    std::vector<ScanResult> scanFile(const platform::FileURL& file) const;

    std::vector<ScanResult> scanFiles(const std::vector<platform::FileURL>& files,
                                      const Visitor& visit = {}) const;

    const std::vector<std::shared_ptr<const FileScanner>>& scanners() const { return scanners_; }

  private:
    std::vector<std::shared_ptr<const FileScanner>> scanners_;
};

}  // namespace quillon::core
