#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/Finding.h"
#include "core/ScanResult.h"
#include "scan/ScanPipelines.h"

// The classic detectors' results as typed findings, for the outputs that need rule ids,
// levels and fingerprints (SARIF, baselines). Their own text findings stay as they are.
namespace quillon::report {

// The typed findings the detectors made, one per rule line of each result, with paths below
// `folder` and fingerprints. An XCSSET finding's fingerprint covers its rule line and the
// digest of the file's text as the detector read it, so that an accepted finding comes back
// when the file changes; an XcodeSpy finding's covers the scripts it quotes. Reads no file.
std::vector<core::Finding> classicFindings(const scan::PipelineRun& run, const std::string& folder);

// The path below `folder`, '/'-separated; the path itself when it is not below it.
std::string relativePath(std::string_view path, std::string_view folder);

}  // namespace quillon::report
