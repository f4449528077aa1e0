#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/shell/ShellEvaluator.h"
#include "formats/pbxproj/PlistValue.h"
#include "formats/pbxproj/ProjectModel.h"

// What the project-file row shares: the digest another scan of the cycle may hand it, and the
// names advice gives targets and packages.
namespace quillon::detectors::buildscripts::sources {

// A project file's model, whether its text held replacement characters, and the quoted
// strings that may run code, wherever they sit (listed objects or not).
struct ProjectDigest {
    formats::pbxproj::ProjectModel model;
    bool replaced = false;
    std::vector<formats::pbxproj::QuotedString> strings;
};

std::shared_ptr<ProjectDigest> makeDigest(std::string_view text, bool replaced);
// About the bytes a digest holds in memory.
std::size_t digestBytes(const ProjectDigest& digest);

// A target as advice names it: its name, and the platform it builds for when its settings
// say (two targets of one name, for iOS and for macOS, are told apart).
std::string targetLabel(const std::string& name, const analysis::shell::Environment& settings);
// The project package a project file belongs to, as advice names it: "App.xcodeproj".
std::string packageOf(const std::string& file);

}  // namespace quillon::detectors::buildscripts::sources
