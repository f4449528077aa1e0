/*
 * Runs one analysis per call: a fresh Evaluator, built over the environment, limits and earlier
 * files, records into a local Trace, runs the script from `firstLine`, and hands that trace back;
 * beside it sits the helper that drops a command's folder.
 */
#include "analysis/shell/ShellEvaluator.h"

#include "analysis/shell/Evaluator.h"

namespace quillon::analysis::shell {

std::string_view commandBaseName(std::string_view name) {
    // Only the last slash counts, so a name ending in a slash gives an empty name: "/usr/bin/"
    // gives "".
    const std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

Trace ShellEvaluator::evaluate(std::string_view script, const Environment& environment,
                               const Limits& limits, std::uint32_t firstLine, const Files* files) {
    Trace trace;
    Evaluator evaluator(environment, limits, trace, files);
    evaluator.runTop(script, firstLine);
    return trace;
}

}  // namespace quillon::analysis::shell
