// The build.ninja reader on any text: no crash, and as many lines out as in, so that findings
// keep their lines; its script then read and evaluated by the shell analysis within its budgets.
#include <cstdint>
#include <string_view>

#include "SameLines.h"
#include "analysis/ninja/NinjaReader.h"
#include "analysis/shell/ShellEvaluator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillon;
    const std::string_view buildFile(reinterpret_cast<const char*>(data), size);
    const std::string script = analysis::ninja::asShellScript(buildFile);
    requireSameLines(buildFile, script);
    analysis::shell::ShellEvaluator::evaluate(script, {}, analysis::shell::Limits{});
    return 0;
}
