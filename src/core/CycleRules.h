#pragma once

#include <vector>

#include "core/Finding.h"

// The rules every scan cycle follows, wherever it runs (quillon-scan, the desktop's loops):
// which steps run, and what a verdict is once the user has accepted findings.
namespace quillon::core {

// A run's verdict once the user's accepted findings are left out. A clean run stays clean. A
// run that is not clean turns clean only when it has threat findings and every one of them is
// accepted: a bare verdict, with no typed threat to accept, stands.
template <typename Accepted>
bool cleanAfterAcceptance(bool clean, const std::vector<Finding>& findings, Accepted&& accepted) {
    if (clean) {
        return true;
    }
    bool anyThreat = false;
    for (const Finding& finding : findings) {
        if (isThreat(finding)) {
            if (!accepted(finding)) {
                return false;
            }
            anyThreat = true;
        }
    }
    return anyThreat;
}

// Runs a cycle's steps in order: a step that runs only after clean ones (its `onlyAfterClean`)
// is skipped once a step before it was not clean. `run(step)` runs one and returns its verdict,
// after acceptance. The cycle is clean when every step that ran was.
template <typename Steps, typename Run>
bool runCycleSteps(const Steps& steps, Run&& run) {
    bool clean = true;
    for (const auto& step : steps) {
        if (step.onlyAfterClean && !clean) {
            continue;
        }
        const bool stepClean = run(step);
        clean = clean && stepClean;
    }
    return clean;
}

}  // namespace quillon::core
