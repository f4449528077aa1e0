/*
 * Runs every configured scanner that accepts a file over it, file by file and in scanner order on
 * the calling thread, either returning all results for one file or filtering a whole list through
 * an optional visitor.
 */
#include "core/ScanEngine.h"

namespace quillon::core {

std::vector<ScanResult> ScanEngine::scanFile(const platform::FileURL& file) const {
    std::vector<ScanResult> results;
    // No filtering here: results scored 0 or below are returned too.
    for (const auto& scanner : scanners_) {
        if (scanner->canScan(file)) {
            results.push_back(scanner->scan(file));
        }
    }
    return results;
}

std::vector<ScanResult> ScanEngine::scanFiles(const std::vector<platform::FileURL>& files,
                                              const Visitor& visit) const {
    std::vector<ScanResult> results;
    for (const auto& file : files) {
        for (const auto& scanner : scanners_) {
            if (!scanner->canScan(file)) {
                continue;
            }
            ScanResult result = scanner->scan(file);
            // The visitor sees and may change each result before the score test, so it also sees
            // results that are then dropped.
            if (visit) {
                visit(result);
            }
            // Only positive scores are kept; zero and negative results are discarded after the
            // visit.
            if (result.riskScore > 0) {
                results.push_back(std::move(result));
            }
        }
    }
    return results;
}

}  // namespace quillon::core
