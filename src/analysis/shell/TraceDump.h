#pragma once

#include <string>

#include "analysis/shell/ShellEvaluator.h"

namespace quillon::analysis::shell {

// The trace as text, one event per line in the evaluator's order within each kind (commands,
// executions, writes, budgets), with the line, depth and context of each, for golden files
// and for reading what the analysis worked out. Texts are quoted with controls escaped. Pure.
std::string dumpTrace(const Trace& trace);

}  // namespace quillon::analysis::shell
