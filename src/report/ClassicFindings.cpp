#include "report/ClassicFindings.h"

namespace quillon::report {

std::string relativePath(std::string_view path, std::string_view folder) {
    if (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/') {
        return std::string(path.substr(folder.size() + 1));
    }
    return std::string(path);
}

std::vector<core::Finding> classicFindings(const scan::PipelineRun& run,
                                           const std::string& folder) {
    std::vector<core::Finding> out;
    for (const auto& result : run.results) {
        for (core::Finding finding : result.typed) {
            finding.location.file = relativePath(finding.location.file, folder);
            // The evidence is the rule line, then the file's line that made it fire where the
            // detector knows it: fingerprints take the rule line alone, people read the file's.
            std::string line = finding.evidence;
            std::string shown = finding.evidence;
            if (const std::size_t newline = line.find('\n');
                finding.ruleId == "xcsset-chmod" && newline != std::string::npos) {
                shown = line.substr(newline + 1);
                line.resize(newline);
            }
            if (!result.contentDigest.empty()) {
                // The file's text stands in the fingerprint by its digest: a changed script is
                // a new finding.
                finding.message = line + " (score " + std::to_string(result.riskScore) + ")";
                if (!result.legacyContentDigest.empty()) {
                    finding.evidence = line + "\n" + result.legacyContentDigest;
                    finding.legacyFingerprint = core::computeFingerprint(finding);
                }
                finding.evidence = line + "\n" + result.contentDigest;
            } else {
                finding.evidence = line;
            }
            finding.fingerprint = core::computeFingerprint(finding);
            finding.evidence = shown;
            out.push_back(std::move(finding));
        }
    }
    return out;
}

}  // namespace quillon::report
