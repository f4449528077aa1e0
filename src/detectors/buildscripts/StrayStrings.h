#pragma once

#include "detectors/buildscripts/ScanContext.h"

namespace quillon::detectors::buildscripts {

// A string that nothing runs, or that runs where the analysis did not follow (a build rule no
// target lists, a setting of another target, a key no reader knows), is still judged for what
// it would run: a working decode-or-download-and-run chain is critical where it sits, however
// broken the attacker's wiring. Run after every source.
void judgeStrayStrings(ScanContext& scan);

// A long encoded value that decodes to commands, in a setting nothing refers to.
void judgeEncodedSettings(ScanContext& scan);

}  // namespace quillon::detectors::buildscripts
