/*
 * Records what a cycle run makes visible and compares two such records. observeCycle sets up a log
 * capture, a read-failure log and an in-memory listing, runs the given cycle against that listing,
 * then turns log records and read failures into strings. expectSameCycle checks each part in turn
 * and then the runs pairwise by index, so order counts everywhere.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/LineWriter.h"
#include "platform/TextFile.h"
#include "report/ListingPrinter.h"
#include "scan/ScanPipelines.h"
#include "support/LogCapture.h"

namespace quillon::testing {

// Everything anyone can see of a cycle: the listing, the log records, the files it could not
// read, the verdict and every run. For tests that hold two ways of running a cycle to one
// another.
struct ObservedCycle {
    std::vector<std::string> output;
    std::vector<std::string> log;
    std::vector<std::string> failures;
    bool clean = true;
    std::vector<scan::PipelineRun> runs;
};

// The captures are declared before the cycle is called, so anything it logs, fails to read or
// prints during the call lands in them.
inline ObservedCycle observeCycle(const std::function<scan::CycleRun(scan::RunSink&)>& cycle) {
    LogCapture log;
    platform::ReadFailureLog failures;
    platform::MemoryLineWriter output;
    report::ListingPrinter listing(output);
    const scan::CycleRun run = cycle(listing);
    ObservedCycle observed{output.lines(), {}, {}, run.clean, run.pipelines};
    for (const auto& record : log.records()) {
        // Level is written as its integer so each record compares as one string; two records
        // differ if any of level, subsystem, category or message does.
        observed.log.push_back(std::to_string(static_cast<int>(record.level)) + " " +
                               record.subsystem + " " + record.category + " " + record.message);
    }
    for (const auto& failure : failures.failures()) {
        observed.failures.push_back(failure.path + ": " + failure.reason);
    }
    return observed;
}

inline void expectSameCycle(const ObservedCycle& actual, const ObservedCycle& expected) {
    EXPECT_EQ(actual.output, expected.output);
    EXPECT_EQ(actual.log, expected.log);
    EXPECT_EQ(actual.failures, expected.failures);
    EXPECT_EQ(actual.clean, expected.clean);
    // ASSERT ends the check on a count mismatch, so the loop below never indexes past the shorter
    // list.
    ASSERT_EQ(actual.runs.size(), expected.runs.size());
    for (std::size_t i = 0; i < expected.runs.size(); ++i) {
        SCOPED_TRACE(expected.runs[i].name);
        EXPECT_EQ(actual.runs[i].name, expected.runs[i].name);
        EXPECT_EQ(actual.runs[i].clean, expected.runs[i].clean);
        EXPECT_EQ(actual.runs[i].results, expected.runs[i].results);
        EXPECT_EQ(actual.runs[i].findings, expected.runs[i].findings);
        EXPECT_EQ(actual.runs[i].diagnostics, expected.runs[i].diagnostics);
    }
}

}  // namespace quillon::testing
