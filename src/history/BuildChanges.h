#pragma once

#include <string>
#include <vector>

#include "core/Finding.h"
#include "history/GitRepository.h"
#include "history/IncidentHistory.h"

// What a change adds to what a build runs: the scripts that run now and did not before, the
// ones that can now do more, and the incidents that are new. The pull-request gate: it names
// a new phase that downloads and runs code whether or not anything in it is known to be bad.
namespace quillon::history {

// One side of the comparison: the inventory of scripts a build runs, and the incidents.
struct BuildPicture {
    std::vector<core::ScriptRun> runs;
    std::vector<TrackedIncident> incidents;
};

struct RunChange {
    core::ScriptRun run;              // as it stands after the change
    std::vector<std::string> gained;  // capabilities it did not have (all of them when added)
    bool added = false;               // nothing ran there before
    // The same script moved with its folder (a renamed folder): where it was before. It counts
    // as added only for what it gained.
    std::string movedFrom = {};
};

struct BuildChanges {
    std::string repository;
    std::string folder;  // below the work tree's root, "" or "Sub/App"
    CommitInfo base;
    std::vector<RunChange> runs;             // added first, in inventory order
    std::vector<TrackedIncident> incidents;  // new, or changed (another fingerprint)
};

// The identity of a script run across the change: who runs it and its object.
std::string runKey(const core::ScriptRun& run);

// Compares `before` with `after`.
void compareBuilds(const BuildPicture& before, const BuildPicture& after, BuildChanges& changes);

// Whether a capability lets a build run code from outside the project that it does not show
// (downloaded or decoded code, secrets read): what the gate fails on. Code a standard phase
// assembles from settings and its own text is listed, not failed.
bool hidesCode(std::string_view capability);

// "adds a build phase that uses the network and runs downloaded code"
std::string describeRunChange(const RunChange& change);

}  // namespace quillon::history
