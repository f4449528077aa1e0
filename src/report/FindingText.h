#pragma once

#include <string>
#include <vector>

#include "core/Finding.h"

namespace quillon::report {

// One readable block per typed finding, for people: severity and title, where, what, the
// evidence, the decoded layers and what to do. Addresses are defanged; long texts are cut.
std::vector<std::string> describeFinding(const core::Finding& finding);

// "CRITICAL", "HIGH", ...
std::string severityLabel(core::Severity severity);

// The "decoded:" lines of a decoding chain: each layer's first three lines, cut and defanged.
std::vector<std::string> describeLayers(const std::vector<core::DecodedLayer>& layers);

// "App.xcodeproj/project.pbxproj:46, target 'App', build phase 'Run Script' (id 1A2B)"
std::string describeLocation(const core::FindingLocation& location);

}  // namespace quillon::report
