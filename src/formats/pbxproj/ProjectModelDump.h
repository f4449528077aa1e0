#pragma once

#include <string>

#include "formats/pbxproj/ProjectModel.h"

namespace quillon::formats::pbxproj {

// The model as indented text, one field per line with its source line (@N), for golden files and
// for reading what the analysis saw. Values are quoted with escapes, so a dump is one line per
// field whatever a project holds. Pure.
std::string dumpProjectModel(const ProjectModel& model);

}  // namespace quillon::formats::pbxproj
