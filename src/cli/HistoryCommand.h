#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/Finding.h"
#include "platform/LineWriter.h"

namespace quillon::cli {

// quillon-scan --history: for each folder, the incidents of its repository's history in
// `range` (empty: all of HEAD's) with the commits that brought and took them, as text or JSON
// on `output`. Each commit that matters is scanned from a mirror of its tree under TMPDIR,
// with the cycle's analyses and `excludes`. Returns the exit status: 0, or 2 when a folder is
// in no repository or the range does not resolve (said on standard error).
int runHistory(const std::vector<std::string>& folders, const std::string& range, bool json,
               const std::vector<std::string>& excludes, platform::LineWriter& output);

// quillon-scan --diff BASE: for each folder, what its files as they stand add to what the build
// runs since the commit BASE names (read from a mirror of BASE's tree): scripts a build runs
// that BASE's did not, scripts that can now do more, and new incidents; as text or JSON on
// `output`. Returns 1 when the change adds or changes a script so that it runs code from
// outside the project that it does not show (history::hidesCode), or brings a new incident at
// `failOn` (a threat when none is given); 0 otherwise; 2 when a folder is in no repository or
// BASE names no commit. A script moved whole with its folder is reported as moved.
int runDiff(const std::vector<std::string>& folders, const std::string& base, bool json,
            const std::vector<std::string>& excludes, platform::LineWriter& output,
            std::optional<core::Severity> failOn = std::nullopt);

}  // namespace quillon::cli
