#pragma once

#include <string>
#include <vector>

#include "report/FolderReport.h"

namespace quillon::report {

// {"folder": ..., "clean": ..., "pipelines": [{"name", "clean", "results": [...]}]}; the
// build-script entry adds "findings" and "diagnostics", and the document adds "incidents" (the
// findings grouped by object, each naming its findings by fingerprint). Several folders: {"clean",
// "folders": [one such document each]}. Human-readable texts are defanged.
std::string renderJson(const std::vector<FolderReport>& folders);

}  // namespace quillon::report
