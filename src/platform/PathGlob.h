#pragma once

#include <string_view>

namespace quillon::platform {

// Whether a path relative to a scanned folder is excluded by a glob, as --exclude takes them,
// the way .gitignore reads a pattern: `*`, `?` and `[...]` never match a `/`; a glob without a
// `/` matches any one name along the path ("Pods", "*.generated.swift"); one with a `/` matches
// the path from the folder or any folder along it ("Vendor/*/Scripts"); a glob that matches a
// folder excludes everything below it. A leading "./" and a trailing "/" or "/**" are ignored.
// Thread-safe.
bool excludedByGlob(std::string_view relativePath, std::string_view glob);

}  // namespace quillon::platform
