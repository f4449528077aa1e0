/*
 * Runs the three analyses over a project folder and turns their results into clean-or-threat
 * verdicts. Each pipeline asks its Cycle for files under a discovery configuration, tells the sink
 * `started`, then scans them, either through a ScanEngine built around one detector or through the
 * build-script scanner. It then decides `clean` and tells the sink `finished`. scanEach and
 * runBuildScriptsPipeline draw on the cycle's CycleMemory when there is one: engine scans are
 * reused per file, and build-script runs are reused only whole. The cycle functions feed the
 * analyses() list through core::runCycleSteps, while runSingleProjectScan runs every window form
 * whatever the earlier verdicts.
 */
#include "scan/ScanPipelines.h"

#include "scan/Analyses.h"
#include "scan/CycleMemory.h"

#include <algorithm>
#include <memory>

#include "core/CycleRules.h"
#include "core/FileDiscovery.h"
#include "core/ScanEngine.h"
#include "detectors/buildscripts/BuildScriptScanner.h"
#include "detectors/xcodespy/XcodeSpyScanner.h"
#include "detectors/xcsset/XCSSETScanner.h"
#include "platform/Log.h"
#include "platform/Unicode.h"

namespace quillon::scan {

using core::FileDiscovery;
using core::Finding;
using core::ScanEngine;
using core::ScanResult;

using platform::FileURL;

// Matched as plain substrings, in this order, against lowercased text, so the first entry present
// names the threat; an entry holding an uppercase letter could never match.
const std::vector<std::string_view> kCriticalIndicators = {
    "/dev/tcp/",
    "0>&1",
    "mkfifo",
    "nc ",
    "bash &>",
    "mdbcmd",
    detectors::xcodespy::XcodeSpyScanner::kCommandAndControlDomain,
    "/private/tmp/.tag",
    "/tmp/.tag",
    "launchagents",
    "osascript",
    "curl",
    "wget",
    "de-obfuscated suspicious pattern",
    "likely malicious obfuscated shell payload",
};

namespace {

// A new logger object per call; every pipeline here logs under the same subsystem and category.
platform::Logger makeLogger() {
    return platform::Logger("com.quillon", "BackgroundScan");
}

// Ignores every event; nullSink() hands out one shared instance.
class NullSink final : public RunSink {
  public:
    void started(std::string_view, const std::vector<FileURL>&) override {}
    void judged(std::string_view, const ScanResult&) override {}
    void finished(const PipelineRun&) override {}
};

// The engine's results over the files, each file's recalled from the cycle's memory when it
// has not changed since.
std::vector<ScanResult> scanEach(Cycle& cycle, std::string_view name, const ScanEngine& engine,
                                 const std::vector<FileURL>& files,
                                 const ScanEngine::Visitor& visit = {}) {
    // Without memory, every file is scanned afresh, and the engine applies the visitor and the
    // filtering itself.
    CycleMemory* memory = cycle.memory();
    if (memory == nullptr) {
        return engine.scanFiles(files, visit);
    }
    std::vector<ScanResult> kept;
    // Lets the memory see the analysis's whole file list before any single file is recalled.
    memory->prepare(name, files);
    for (const FileURL& file : files) {
        const std::vector<ScanResult>& made =
            memory->recall(name, file, cycle.fingerprints(), [&] { return engine.scanFile(file); });
        for (const ScanResult& remembered : made) {
            // With no visitor, zero-score results are skipped before copying. With a visitor,
            // every result is visited, zero or not, so a sink can list clean files too.
            if (!visit && remembered.riskScore <= 0) {
                continue;
            }
            // A copy, so the visitor may edit it (the XCSSET one clears previews) without changing
            // what the memory keeps.
            ScanResult result = remembered;
            if (visit) {
                visit(result);
            }
            // The score is tested after the visit, so only results still above zero reach the
            // caller.
            if (result.riskScore > 0) {
                kept.push_back(std::move(result));
            }
        }
    }
    return kept;
}

PipelineRun runXCSSETScan(Cycle& cycle, RunSink& sink) {
    const std::vector<FileURL> files = cycle.files(xcssetDiscoveryConfiguration());
    // Fields in order are name, clean and classic, then empty results, findings and diagnostics;
    // runs and madeAtBuildTime take their defaults.
    PipelineRun run{"xcsset", true, true, {}, {}, {}};
    sink.started(run.name, files);
    // The scanner gets the cycle's fingerprints and legacy digests; the engine is built per run
    // and holds only this detector.
    const ScanEngine engine({std::make_shared<detectors::xcsset::XCSSETScanner>(
        cycle.fingerprints(), cycle.legacyDigests())});
    run.results = scanEach(cycle, run.name, engine, files, [&](ScanResult& result) {
        // Only results marked judged are shown to the sink; the rest still pass through and are
        // kept if scored.
        if (result.judged) {
            sink.judged(run.name, result);
        }
        // Shown once; a file of many runs would otherwise hold them to the end of the run.
        result.encodedPreviews = {};
        result.decodedPreviews = {};
    });
    // One result with "chmod detected" in any finding makes the run a threat; the scores play no
    // part in this verdict.
    run.clean = !firstChmodResult(run.results).has_value();
    sink.finished(run);
    return run;
}

}  // namespace

// A function-local static, so every caller shares one sink, created on first use.
RunSink& nullSink() {
    static NullSink sink;
    return sink;
}

void TakenFiles::started(std::string_view name, const std::vector<FileURL>& files) {
    // A set, so a file taken by several analyses, or listed twice, is recorded once.
    for (const auto& file : files) {
        paths_.insert(file.path());
    }
    // Paths are recorded before forwarding; judged and finished pass through untouched.
    inner_.started(name, files);
}

void TakenFiles::judged(std::string_view name, const ScanResult& result) {
    inner_.judged(name, result);
}

void TakenFiles::finished(const PipelineRun& run) {
    inner_.finished(run);
}

std::optional<std::size_t> firstChmodResult(const std::vector<ScanResult>& results) {
    // Walks the results in order and each result's findings in order, so the lowest index wins;
    // the match is case-sensitive.
    for (std::size_t i = 0; i < results.size(); ++i) {
        for (const auto& finding : results[i].findings) {
            if (finding.find("chmod detected") != std::string::npos) {
                return i;
            }
        }
    }
    return std::nullopt;
}

std::optional<XcodeSpyThreat> judgeXcodeSpyResult(const ScanResult& result) {
    // Findings are joined with single spaces. For findings "a nc" and "x" the text is "a nc x",
    // which holds the indicator "nc ", so a match can span two findings.
    std::string joined;
    for (std::size_t i = 0; i < result.findings.size(); ++i) {
        if (i > 0) {
            joined.push_back(' ');
        }
        joined.append(result.findings[i]);
    }
    const std::string lowered = platform::lowercase(joined);
    // Indicators are tried before the score, so a result scoring 80 that holds one is reported as
    // criticalIndicator.
    for (std::string_view indicator : kCriticalIndicators) {
        if (lowered.find(indicator) != std::string::npos) {
            return XcodeSpyThreat{XcodeSpyThreat::Kind::criticalIndicator, indicator};
        }
    }
    // Inclusive: a score of 50 is highRisk, while 49 is no threat.
    if (result.riskScore >= 50) {
        return XcodeSpyThreat{XcodeSpyThreat::Kind::highRisk, {}};
    }
    return std::nullopt;
}

PipelineRun runXCSSETPipeline(Cycle& cycle, RunSink& sink) {
    // Only this form logs its start; runXCSSETInWindow runs the same scan without the record.
    makeLogger().info("Starting scanXCSSETFinal %s", cycle.folder().absoluteString());
    return runXCSSETScan(cycle, sink);
}

PipelineRun runXCSSETPipeline(const FileURL& folder, RunSink& sink) {
    // A fresh cycle with no memory, so every file is discovered and scanned again.
    Cycle cycle(folder);
    return runXCSSETPipeline(cycle, sink);
}

PipelineRun runXCSSETInWindow(Cycle& cycle, RunSink& sink) {
    return runXCSSETScan(cycle, sink);
}

PipelineRun runXcodeSecurityPipeline(const FileURL& folder, RunSink& sink) {
    Cycle cycle(folder);
    return runXcodeSecurityPipeline(cycle, sink);
}

PipelineRun runXcodeSecurityPipeline(Cycle& cycle, RunSink& sink) {
    const platform::Logger logger = makeLogger();
    logger.info("Starting scanXcodeSecurityFinal %s", cycle.folder().path());
    const std::vector<FileURL> files = cycle.files(xcodeSpyDiscoveryConfiguration());
    PipelineRun run{"xcodespy", true, true, {}, {}, {}};
    sink.started(run.name, files);
    // No visitor is given, so sink.judged is never called here, and zero-score results are
    // dropped.
    run.results =
        scanEach(cycle, run.name,
                 ScanEngine({std::make_shared<detectors::xcodespy::XcodeSpyScanner>()}), files);
    // Stops at the first threatening result, so only that one is logged; run.results still holds
    // every scored result.
    for (const auto& result : run.results) {
        if (const auto threat = judgeXcodeSpyResult(result)) {
            if (threat->kind == XcodeSpyThreat::Kind::criticalIndicator) {
                logger.error("Critical Xcode malware indicator found: %s", threat->indicator);
            } else {
                logger.error("High risk file detected: %s", result.file.path());
            }
            run.clean = false;
            break;
        }
    }
    // Success is logged only when no result was a threat.
    if (run.clean) {
        logger.info("scanXcodeSecurityFinal completed successfully");
    }
    sink.finished(run);
    return run;
}

PipelineRun runBuildScriptsInWindow(Cycle& cycle, RunSink& sink) {
    const std::vector<FileURL> files = cycle.files(buildScriptsDiscoveryConfiguration());
    // classic stays false because this verdict comes from typed findings, not text findings.
    PipelineRun run{"buildscripts", true, false, {}, {}, {}};
    sink.started(run.name, files);
    // The scanner shares the memory's project models when the cycle has memory, and gets null
    // otherwise.
    auto report = detectors::buildscripts::BuildScriptScanner().scan(
        cycle.folder(), files, cycle.memory() ? &cycle.memory()->projectModels() : nullptr);
    run.findings = std::move(report.findings);
    run.diagnostics = std::move(report.diagnostics);
    run.runs = std::move(report.runs);
    run.madeAtBuildTime = std::move(report.madeAtBuildTime);
    // Clean unless some finding counts as a threat under core::isThreat; an empty list is clean.
    run.clean = std::none_of(run.findings.begin(), run.findings.end(),
                             [](const Finding& finding) { return core::isThreat(finding); });
    sink.finished(run);
    return run;
}

namespace {

PipelineRun runBuildScriptsFresh(Cycle& cycle, RunSink& sink) {
    const platform::Logger logger = makeLogger();
    logger.info("Starting scanBuildScripts %s", cycle.folder().path());
    PipelineRun run = runBuildScriptsInWindow(cycle, sink);
    if (!run.clean) {
        // front() is valid here because a run is unclean only when at least one finding exists.
        const Finding& top = run.findings.front();
        logger.error("Build script threat found: %s (%s)", top.title, top.location.file);
    } else {
        logger.info("scanBuildScripts completed: %ld findings",
                    static_cast<std::int64_t>(run.findings.size()));
    }
    return run;
}

}  // namespace

PipelineRun runBuildScriptsPipeline(const FileURL& folder, RunSink& sink) {
    Cycle cycle(folder);
    return runBuildScriptsPipeline(cycle, sink);
}

PipelineRun runBuildScriptsPipeline(Cycle& cycle, RunSink& sink) {
    // Its findings draw on many files at once (a phase and the scripts it runs, settings and
    // their includes), so a run is reused only whole.
    if (CycleMemory* memory = cycle.memory()) {
        // The memory decides whether to replay a stored run or compute a fresh one; the lambda
        // reports to whatever sink it is handed, not necessarily `sink`.
        return memory->rememberRun("buildscripts", cycle.fingerprints(), sink, [&](RunSink& shown) {
            return runBuildScriptsFresh(cycle, shown);
        });
    }
    return runBuildScriptsFresh(cycle, sink);
}

bool scanBuildScriptsFinal(const FileURL& folder, RunSink& sink) {
    return runBuildScriptsPipeline(folder, sink).clean;
}

bool scanXCSSETFinal(const FileURL& folder, RunSink& sink) {
    return runXCSSETPipeline(folder, sink).clean;
}

bool scanXcodeSecurityFinal(const FileURL& folder, RunSink& sink) {
    return runXcodeSecurityPipeline(folder, sink).clean;
}

namespace {

CycleRun runSteps(Cycle& cycle, RunSink& sink, bool classicOnly) {
    CycleRun run;
    // The callback hands each analysis's verdict to runCycleSteps, whose answer becomes the
    // cycle's clean flag.
    run.clean = core::runCycleSteps(analyses(), [&](const Analysis& analysis) {
        // In a classic cycle, non-classic analyses answer true, as a clean step would, and add no
        // PipelineRun.
        if (classicOnly && !analysis.classic) {
            return true;
        }
        run.pipelines.push_back(analysis.run(cycle, sink));
        // Returns the verdict of the run just pushed, so the list of runs and the answer stay in
        // step.
        return run.pipelines.back().clean;
    });
    return run;
}

CycleRun runCycle(const FileURL& folder, RunSink& sink, Walks walks, bool classicOnly) {
    // A classic cycle's shared walk takes only the files the classic analyses need.
    const Taking taking = classicOnly ? Taking::classic : Taking::all;
    // Separate walks use the single-argument Cycle constructor, the same one the folder-taking
    // pipelines use.
    Cycle cycle = walks == Walks::shared ? Cycle(folder, taking) : Cycle(folder);
    return runSteps(cycle, sink, classicOnly);
}

}  // namespace

bool runSingleProjectScan(const FileURL& folder, RunSink& sink) {
    // One shared walk over only the files the window's analyses take.
    Cycle cycle(folder, Taking::window);
    bool clean = true;
    for (const Analysis& analysis : analyses()) {
        // Analyses without a window form are skipped rather than run in another way.
        if (analysis.runInWindow != nullptr) {
            // The verdict is taken before the &&, so every window analysis runs even after an
            // unclean one.
            const bool verdict = analysis.runInWindow(cycle, sink).clean;
            clean = clean && verdict;
        }
    }
    return clean;
}

CycleRun runClassicCycle(const FileURL& folder, RunSink& sink, Walks walks) {
    return runCycle(folder, sink, walks, true);
}

CycleRun runScanCycle(const FileURL& folder, RunSink& sink, Walks walks) {
    return runCycle(folder, sink, walks, false);
}

CycleRun runScanCycle(const FileURL& folder, RunSink& sink, CycleMemory& memory) {
    // Taking::all with the caller's memory, so results from earlier cycles over this folder can be
    // reused.
    Cycle cycle(folder, Taking::all, &memory);
    return runSteps(cycle, sink, false);
}

}  // namespace quillon::scan
