#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "core/FileDiscovery.h"
#include "scan/Cycle.h"
#include "scan/ScanPipelines.h"

// The analyses a cycle runs, each declared once. The monitor's cycle, quillon-scan's
// --pipeline choices and JSON output, and the single-project window all take them from here,
// in this order.
namespace quillon::scan {

// The XCSSET scan's files, also the single-project window's. Built once, thread-safe.
const core::DiscoveryConfiguration& xcssetDiscoveryConfiguration();
// The XcodeSpy scan's files. Built once, thread-safe.
const core::DiscoveryConfiguration& xcodeSpyDiscoveryConfiguration();
// The build-script analysis's files: project, scheme, settings and shell files, and the git
// hooks of the folder's repositories. Built once, thread-safe.
const core::DiscoveryConfiguration& buildScriptsDiscoveryConfiguration();

struct Analysis {
    std::string_view name;  // as --pipeline and the JSON output call it
    // The files it takes; a cycle walks once for all of them.
    const core::DiscoveryConfiguration& (*files)();
    // Which of those it reads; null: all but directories.
    core::SharedWalk::Reads reads;
    // Which of them it takes as a digest of another's read, and how it is made.
    core::SharedWalk::Digestion digestion;
    // The pipeline over a cycle's folder and files, showing its run to the sink, with log records.
    PipelineRun (*run)(Cycle& cycle, RunSink& sink);
    // The single-project window's form (no log records), or null when the window leaves it out.
    PipelineRun (*runInWindow)(Cycle& cycle, RunSink& sink);
    // The rules its findings name, in a fixed order.
    const std::vector<core::RuleDescription>& (*rules)();
    // Runs in a cycle only when every analysis before it was clean.
    bool onlyAfterClean = false;
    // Part of the classic cycle (--pipeline classic): the two scans the monitor always ran.
    bool classic = false;
};

// In cycle order: the XCSSET scan, the XcodeSpy scan (only after a clean XCSSET scan), the
// build-script analysis.
const std::vector<Analysis>& analyses();
// The analysis of that name, or null.
const Analysis* findAnalysis(std::string_view name);
// Whether a rule is one of the classic scans' (their findings score a file; the build-script
// analysis's judge what a build runs).
bool isClassicRule(std::string_view ruleId);

}  // namespace quillon::scan
