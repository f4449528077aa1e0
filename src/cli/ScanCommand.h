#pragma once

#include <string>
#include <vector>

#include "report/Baseline.h"
#include "report/FolderReport.h"
#include "scan/Analyses.h"
#include "scan/ScanPipelines.h"

namespace quillon::cli {

// cycle: what the monitor runs (every analysis, in the list's order); classic: the XCSSET scan,
// then the XcodeSpy scan when clean; or one analysis alone.
struct PipelineChoice {
    enum class Kind { cycle, classic, one } kind = Kind::cycle;
    const scan::Analysis* analysis = nullptr;  // for `one`

    static const PipelineChoice cycle;
    static const PipelineChoice classic;
    friend bool operator==(const PipelineChoice&, const PipelineChoice&) = default;
};

// Runs the chosen pipelines over a folder, showing their runs to `sink` (the text listing on
// standard output in text mode, nothing otherwise). With a baseline, accepted findings do not
// count: the XcodeSpy scan then follows an XCSSET scan whose only threats were accepted, and each
// pipeline's `clean` is its verdict after acceptance. Without `fingerprints` (and without a
// baseline), the classic results carry no text digests, so typed findings made from them would lack
// their fingerprints: for the text listing alone.
// `excludes`: globs whose files the analyses do not take (scan::Cycle::setExcludes);
// `classicExcludes`: those the classic scans alone do not take. `everyAnalysis`: each chosen
// analysis runs, also one that follows only clean ones (what a baseline written must cover).
scan::CycleRun runPipelines(PipelineChoice choice, const platform::FileURL& folder,
                            scan::RunSink& sink, const report::Baseline* baseline = nullptr,
                            bool fingerprints = true, const std::vector<std::string>& excludes = {},
                            const std::vector<std::string>& classicExcludes = {},
                            bool everyAnalysis = false);

// The whole command line; returns the exit status (0 clean, or a baseline written; 1 threat, or
// a finding at or above --fail-on; 2 usage, bad folder, an output that could not be written,
// or a scan error under --fail-on-scan-errors).
int runScanCommand(int argc, char** argv);

}  // namespace quillon::cli
