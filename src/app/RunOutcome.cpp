/*
 * Turns a scan's pipeline run into the monitor's outcome record. It also builds the monitor's
 * cycle as one step per analysis, each calling outcomeOf on its run.
 */
#include "app/RunOutcome.h"

#include <unistd.h>

#include "platform/LineWriter.h"
#include "report/ClassicFindings.h"
#include "report/ListingPrinter.h"
#include "scan/Analyses.h"

namespace quillon::app {

monitor::PipelineOutcome outcomeOf(scan::PipelineRun run, const platform::FileURL& folder) {
    monitor::PipelineOutcome outcome(run.clean);
    for (const auto& result : run.results) {
        // Results with a risk score of zero or less add no text lines.
        if (result.riskScore <= 0) {
            continue;
        }
        const std::string file = report::relativePath(result.file.path(), folder.path());
        for (const auto& line : result.findings) {
            outcome.textFindings.push_back(file + ": " + line);
        }
    }
    // Classic runs have their findings derived from the whole run; otherwise the run's typed
    // findings are moved out.
    outcome.findings =
        run.classic ? report::classicFindings(run, folder.path()) : std::move(run.findings);
    outcome.diagnostics = std::move(run.diagnostics);
    return outcome;
}

monitor::CyclePipelines analysisCycle(bool printListings) {
    monitor::CyclePipelines pipelines;
    for (const scan::Analysis& analysis : scan::analyses()) {
        pipelines.steps.push_back({std::string(analysis.name), analysis.onlyAfterClean,
                                   [run = analysis.run, printListings](scan::Cycle& cycle) {
                                       // Without listings, the run writes to the null sink. With
                                       // them, a writer chain on standard output is built per run
                                       // and lives only for that call.
                                       if (!printListings) {
                                           return outcomeOf(run(cycle, scan::nullSink()),
                                                            cycle.folder());
                                       }
                                       platform::BufferedLineWriter output(STDOUT_FILENO);
                                       platform::VisibleLineWriter visible(output);
                                       report::ListingPrinter listing(visible);
                                       return outcomeOf(run(cycle, listing), cycle.folder());
                                   }});
    }
    // Each cycle starts as a Cycle over the folder, taking all files and pointing at the monitor's
    // memory.
    pipelines.beginCycle = [](const platform::FileURL& folder, scan::CycleMemory& memory) {
        return std::make_unique<scan::Cycle>(folder, scan::Taking::all, &memory);
    };
    return pipelines;
}

}  // namespace quillon::app
