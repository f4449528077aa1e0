#pragma once

#include <array>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileDiscovery.h"
#include "core/Finding.h"
#include "platform/FileURL.h"
#include "platform/PersistencePlaces.h"
#include "platform/TextFile.h"

namespace quillon::detectors::buildscripts {

class ProjectModels;

struct BuildScriptReport {
    std::vector<core::Finding> findings;  // most severe first
    std::vector<core::ScanDiagnostic> diagnostics;
    std::size_t scripts = 0;  // scripts analysed
    // Every script a build runs, in the order analysed, with what it can do.
    std::vector<core::ScriptRun> runs;
    // Files the project names that the build makes (under a build or generated folder, or one
    // git ignores) and the checkout lacks: no hole in the judgement, named for the curious.
    std::vector<core::ScanDiagnostic> madeAtBuildTime = {};
    // What its scripts do, by name, for surveys of ordinary builds: the programs they run, and
    // the ways they hand code to a program ("find -exec", "ssh -o proxycommand"). Filled only
    // by a scanner made with Options::survey.
    std::set<std::string> commands = {};
    std::set<std::string> ways = {};
};

// The build-script analysis of one project folder. It reads the project files (targets, their
// script phases, build rules, legacy targets and build settings, with the .xcconfig files they
// name), the schemes' pre- and post-actions, the shell files these run, the git hooks and the
// remaining shell files, and judges every script by what it would do and by who runs it.
//
// Reads only the given files and the files their scripts run inside the folder; never writes,
// never runs anything. A file it cannot read or judge whole becomes a diagnostic. Each script
// has its own budget, with a share guaranteed in proportion to its size, so that no script can
// starve the ones after it. Stateless; any thread.
class BuildScriptScanner {
  public:
    struct Options {
        bool survey = false;  // fill BuildScriptReport::commands and ::ways
    };
    BuildScriptScanner() = default;
    explicit BuildScriptScanner(Options options) : options_(options) {}

    static constexpr std::size_t kMaxFileBytes = 32u << 20;
    // The extensions of the shell scripts it reads beside project, scheme and settings files.
    static constexpr std::array<std::string_view, 4> kScriptExtensions = {"sh", "bash", "zsh",
                                                                          "command"};

    // The files it reads: every kind of input's (sources/), by extension and by name.
    static const core::DiscoveryConfiguration& discovery();

    // The project files, of which the analysis takes a digest (their model) when another scan
    // of the cycle read them first (see platform::SharedReads), and the digest.
    static bool takesDigest(const platform::FileURL& file);
    static platform::Digest digest(std::string_view text);

    // `models`: the project-file models of the folder's earlier scans, drawn on and kept up to
    // date (see ProjectModels); null: every project file is read.
    BuildScriptReport scan(const platform::FileURL& folder,
                           const std::vector<platform::FileURL>& files,
                           ProjectModels* models = nullptr) const;

    // A machine's start-up places (platform::persistencePlaces), each judged as the scripts it
    // starts, with the same rules: a shell start-up file or ~/.ssh/rc as a script, the commands
    // of a user service, autostart entry, crontab or launch agent each as a command line, a git
    // configuration as in a repository (its hooks folder, aliases, filters), an Xcode template
    // folder as a project folder. Scripts they run are followed inside `home`; findings name
    // files there as "~/...". A store it cannot read (a binary property list) is a diagnostic.
    // Reads only; stateless; any thread.
    BuildScriptReport scanStartupPlaces(
        const std::string& home, const std::vector<platform::PersistencePlace>& places) const;

  private:
    Options options_;
};

}  // namespace quillon::detectors::buildscripts
