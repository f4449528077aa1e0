#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/Finding.h"
#include "core/ScanResult.h"
#include "platform/FileURL.h"
#include "scan/Cycle.h"

// The scan pipelines: each turns a project folder into a verdict by composing discovery, one
// detector and the engine. They keep no state, create everything per run, and may run on
// several threads at once for different folders. Logs go to "com.quillon" / "BackgroundScan";
// what the run shows goes to the given sink.
namespace quillon::scan {

struct PipelineRun {
    std::string name;  // the analysis's name: "xcsset", "xcodespy", "buildscripts"
    bool clean = true;
    // A classic scan's run: its results are text findings, and its typed findings are made from
    // them by the classic rule tables (report::classicFindings) when a printer needs them.
    bool classic = false;
    // Every result the engine returned, also those after the one that decided the verdict.
    std::vector<core::ScanResult> results;
    // The build-script analysis's typed findings (most severe first) and the files it could
    // not read. The classic pipelines leave both empty; callers that need their results as
    // typed findings may keep them here.
    std::vector<core::Finding> findings;
    std::vector<core::ScanDiagnostic> diagnostics;
    // The build-script analysis's inventory of the scripts a build runs.
    std::vector<core::ScriptRun> runs = {};
    // Files it found named but made at build time, missing from the checkout.
    std::vector<core::ScanDiagnostic> madeAtBuildTime = {};
};

// What a pipeline's run shows, told as it happens so that a listing appears as the scan goes and
// nothing judged is held longer than its block takes to print (the printers in report/
// implement it). Called on the pipeline's thread, in order: started, judged for each file read,
// finished once.
class RunSink {
  public:
    virtual ~RunSink() = default;
    // The files the analysis `name` takes, before it judges any.
    virtual void started(std::string_view name, const std::vector<platform::FileURL>& files) = 0;
    // A file a classic scan read and judged, scored 0 or not; its previews are dropped after.
    virtual void judged(std::string_view name, const core::ScanResult& result) = 0;
    // The whole run: its verdict, results, findings and diagnostics.
    virtual void finished(const PipelineRun& run) = 0;
};

// Shows nothing.
RunSink& nullSink();

// Passes a run on to another sink and keeps the path of every file an analysis took, each once
// (read or not: what a summary counts, and what a result may depend on).
class TakenFiles final : public RunSink {
  public:
    explicit TakenFiles(RunSink& inner = nullSink()) : inner_(inner) {}
    void started(std::string_view name, const std::vector<platform::FileURL>& files) override;
    void judged(std::string_view name, const core::ScanResult& result) override;
    void finished(const PipelineRun& run) override;
    const std::unordered_set<std::string>& paths() const { return paths_; }

  private:
    RunSink& inner_;
    std::unordered_set<std::string> paths_;
};

// Each pipeline takes its folder and files from the cycle it runs in; the forms given a folder
// run in a cycle of their own.

// Threat exactly when a finding contains "chmod detected".
PipelineRun runXCSSETPipeline(Cycle& cycle, RunSink& sink);
PipelineRun runXCSSETPipeline(const platform::FileURL& folder, RunSink& sink);
// Threat when the joined findings hold a critical indicator or a score reaches 50.
PipelineRun runXcodeSecurityPipeline(Cycle& cycle, RunSink& sink);
PipelineRun runXcodeSecurityPipeline(const platform::FileURL& folder, RunSink& sink);

// Threat when a finding is high or critical. Logs its start and, on a threat, the most severe
// finding.
PipelineRun runBuildScriptsPipeline(Cycle& cycle, RunSink& sink);
PipelineRun runBuildScriptsPipeline(const platform::FileURL& folder, RunSink& sink);

// The single-project window's forms: without log records.
PipelineRun runXCSSETInWindow(Cycle& cycle, RunSink& sink);
PipelineRun runBuildScriptsInWindow(Cycle& cycle, RunSink& sink);

// The verdicts alone; true means clean.
bool scanXCSSETFinal(const platform::FileURL& folder, RunSink& sink = nullSink());
bool scanXcodeSecurityFinal(const platform::FileURL& folder, RunSink& sink = nullSink());
bool scanBuildScriptsFinal(const platform::FileURL& folder, RunSink& sink = nullSink());

// The single-project window's scan: the analyses the window runs, in the list's order, each in
// its window form, one walk. Clean when all were.
bool runSingleProjectScan(const platform::FileURL& folder, RunSink& sink);

struct CycleRun {
    bool clean = true;
    std::vector<PipelineRun> pipelines;
    std::size_t excludedFiles = 0;  // the files the exclusion globs left out
};

// How a cycle's analyses find their files: from one walk with shared reads, or each walking
// and reading on its own (the way every analysis ran before they shared; kept to show that
// both give the same output).
enum class Walks { shared, separate };

// The classic cycle: the XCSSET pipeline and, only when it was clean, the XcodeSpy pipeline.
CycleRun runClassicCycle(const platform::FileURL& folder, RunSink& sink,
                         Walks walks = Walks::shared);
// What one monitoring cycle runs: every analysis in the list's order, those marked so only
// after clean ones. Clean when every analysis that ran was clean.
CycleRun runScanCycle(const platform::FileURL& folder, RunSink& sink, Walks walks = Walks::shared);
// The same cycle drawing on the memory of the folder's earlier cycles: it walks, reads and
// analyses again only what changed since, and shows and logs exactly what a full cycle would.
CycleRun runScanCycle(const platform::FileURL& folder, RunSink& sink, CycleMemory& memory);

// The fixed indicators searched in the lowercased, space-joined findings of a result.
extern const std::vector<std::string_view> kCriticalIndicators;

// Why one XcodeSpy result is a threat: the first critical indicator in its lowercased,
// space-joined findings, or else a score of 50 or more. Nothing when neither holds.
struct XcodeSpyThreat {
    enum class Kind { criticalIndicator, highRisk } kind;
    std::string_view indicator;  // for criticalIndicator
};
std::optional<XcodeSpyThreat> judgeXcodeSpyResult(const core::ScanResult& result);

// Index of the result that decides the XCSSET verdict, if any.
std::optional<std::size_t> firstChmodResult(const std::vector<core::ScanResult>& results);

}  // namespace quillon::scan
