#pragma once

#include "monitor/LoopServices.h"
#include "scan/ScanPipelines.h"

namespace quillon::app {

// A pipeline's run as the record keeps it: the verdict, "file: line" for every line of each
// classic result that found something, the typed findings (classic ones converted, so that
// they can be accepted) and the files it could not read.
monitor::PipelineOutcome outcomeOf(scan::PipelineRun run, const platform::FileURL& folder);

// The monitor's cycle: every analysis of the list, in its order, sharing one walk and one read
// of each file. With `printListings`, each run's listing goes to standard output, shown
// inertly, in whole blocks when the run ends (a monorepo lists tens of thousands of files);
// otherwise nowhere.
monitor::CyclePipelines analysisCycle(bool printListings);

}  // namespace quillon::app
