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
            if (!result.contentDigest.empty()) {
                // The file's text stands in the fingerprint by its digest: a changed script is
                // a new finding. People read the rule line alone.
                const std::string line = finding.evidence;
                finding.message = line + " (score " + std::to_string(result.riskScore) + ")";
                finding.evidence = line + "\n" + result.contentDigest;
                finding.fingerprint = core::computeFingerprint(finding);
                finding.evidence = line;
            } else {
                finding.fingerprint = core::computeFingerprint(finding);
            }
            out.push_back(std::move(finding));
        }
    }
    return out;
}

}  // namespace quillon::report
