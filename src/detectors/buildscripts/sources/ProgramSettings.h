#pragma once

#include <string>

#include "detectors/buildscripts/ScanContext.h"
#include "formats/pbxproj/ProjectModel.h"

// Settings that change what the programs of a build run: a program in the toolchain's place
// (CC, LD, SWIFT_EXEC, a macro plug-in), a variable programs read as they start (BASH_ENV,
// NODE_OPTIONS, DYLD_INSERT_LIBRARIES, ...), PATH with a project folder first, and compiler
// and linker flags that run or load a program.
namespace quillon::detectors::buildscripts::sources {

// Judges the settings of one target (`environment`, resolved) that project `file` writes.
void judgeTargetSettings(ScanContext& scan, const formats::pbxproj::Target& target,
                         const analysis::shell::Environment& environment, const std::string& file,
                         const std::string& projectDir);

// A medium note of a setting that changes what programs run; false when the same setting, as
// written, was noted already (for another target that shares it).
bool noteSetting(ScanContext& scan, const ScriptOrigin& origin, const std::string& key,
                 std::string message, std::string evidence);

}  // namespace quillon::detectors::buildscripts::sources
