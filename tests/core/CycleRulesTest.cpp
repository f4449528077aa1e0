/*
 * Table-driven tests pin two decision rules from core against fixed rows. cleanAfterAcceptance
 * decides whether a scan's verdict holds once some findings are accepted by fingerprint.
 * runCycleSteps runs a list of steps through a callback and skips steps marked onlyAfterClean
 * after an unclean step. Each row carries its inputs and the outcome the rule must give.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/CycleRules.h"
#include "support/RowName.h"

namespace quillon::core {
namespace {

// Builds a minimal Finding in which only severity and fingerprint vary, because the acceptance
// callback below looks findings up by fingerprint alone; every finding shares the same rule id.
Finding finding(Severity severity, std::string fingerprint) {
    Finding out;
    out.ruleId = "r";
    out.severity = severity;
    out.fingerprint = std::move(fingerprint);
    return out;
}

// One acceptance case: clean is the verdict before acceptance, findings are what the scan
// reported, accepted holds the fingerprints the user accepted, and expected is the verdict the
// rule must return.
struct Row {
    const char* name;
    bool clean;
    std::vector<Finding> findings;
    std::set<std::string> accepted;
    bool expected;
};

class AcceptanceVerdict : public ::testing::TestWithParam<Row> {};

// The CLI's --baseline and the desktop's accepted findings decide through this one rule.
TEST_P(AcceptanceVerdict, FollowsTheAcceptedThreats) {
    const Row& row = GetParam();
    // The rule gets a per-finding predicate rather than the set itself, so it can only ask whether
    // each finding's fingerprint was accepted.
    EXPECT_EQ(cleanAfterAcceptance(
                  row.clean, row.findings,
                  [&](const Finding& f) { return row.accepted.contains(f.fingerprint); }),
              row.expected);
}

// The rows require that a true verdict stays true even beside an open critical finding, and that a
// false one turns true only when it has at least one high or critical finding and every such
// finding is accepted. In EveryThreatAccepted the open low finding "c" does not block the flip. In
// OnlyLowFindingsAccepted the accepted finding is medium, so there is no threat to accept and the
// verdict stays false, as it does with no findings at all.
INSTANTIATE_TEST_SUITE_P(
    Verdicts, AcceptanceVerdict,
    ::testing::Values(
        Row{"CleanStaysClean", true, {finding(Severity::critical, "a")}, {}, true},
        Row{"EveryThreatAccepted",
            false,
            {finding(Severity::critical, "a"), finding(Severity::high, "b"),
             finding(Severity::low, "c")},
            {"a", "b"},
            true},
        Row{"OneThreatOpen",
            false,
            {finding(Severity::critical, "a"), finding(Severity::high, "b")},
            {"a"},
            false},
        // A threat verdict with nothing typed to accept stands.
        Row{"BareVerdictStands", false, {}, {}, false},
        Row{"OnlyLowFindingsAccepted", false, {finding(Severity::medium, "m")}, {"m"}, false}),
    testing::RowName());

// name becomes one character of the run record; onlyAfterClean marks a step that the rule may skip
// after an unclean step.
struct Step {
    char name;
    bool onlyAfterClean;
    bool clean;  // its verdict after acceptance
};

struct StepsRow {
    const char* name;
    std::vector<Step> steps;
    std::string ran;
    bool clean;
};

class CycleSteps : public ::testing::TestWithParam<StepsRow> {};

// quillon-scan's cycles and the desktop's loops run their analyses through this one rule.
TEST_P(CycleSteps, SkipWhatFollowsOnlyCleanOnes) {
    const StepsRow& row = GetParam();
    std::string ran;
    // The callback appends each step it is handed, so ran records which steps ran and in what
    // order, and its return value is that step's verdict.
    const bool clean = runCycleSteps(row.steps, [&](const Step& step) {
        ran.push_back(step.name);
        return step.clean;
    });
    EXPECT_EQ(ran, row.ran);
    EXPECT_EQ(clean, row.clean);
}

// In LaterStepsStillRun, b is unclean, so c (onlyAfterClean) is skipped while d still runs, giving
// "abd"; the overall result is false once any step ran unclean, and true when there are no steps.
INSTANTIATE_TEST_SUITE_P(
    Cycles, CycleSteps,
    ::testing::Values(
        StepsRow{
            "AllClean", {{'a', false, true}, {'b', true, true}, {'c', false, true}}, "abc", true},
        StepsRow{"UncleanSkipsTheNextOnlyAfterClean",
                 {{'a', false, false}, {'b', true, true}, {'c', false, true}},
                 "ac",
                 false},
        StepsRow{"LaterStepsStillRun",
                 {{'a', false, true}, {'b', false, false}, {'c', true, true}, {'d', false, true}},
                 "abd",
                 false},
        StepsRow{"NoSteps", {}, "", true}),
    testing::RowName());

}  // namespace
}  // namespace quillon::core
