#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/FileDiscovery.h"
#include "platform/FileURL.h"

namespace quillon::scan {

class CycleMemory;

// Which analyses a shared cycle serves: every one, the classic cycle's, or the single-project
// window's. An analysis left out is never prepared for (no text kept, no digest made for it).
enum class Taking { all, classic, window };

// One cycle of analyses over one folder, handed to each analysis it runs: the folder, and the
// files each analysis takes. A shared cycle walks once for all the analyses it serves and
// reads each file once (core::SharedWalk); an unshared one lets each analysis walk and read on
// its own. Made per cycle on the thread that runs it and used on that thread only. A cycle
// given the memory of the cycles before it walks, reads and analyses again only what changed
// since (CycleMemory); without one, every cycle walks and reads afresh.
class Cycle {
  public:
    // Unshared: each analysis walks on its own.
    explicit Cycle(platform::FileURL folder);
    // One walk and shared reads for the analyses `taking` names.
    Cycle(platform::FileURL folder, Taking taking);
    // The same, drawing on and adding to `memory`, which must outlive the cycle.
    Cycle(platform::FileURL folder, Taking taking, CycleMemory* memory);
    ~Cycle();
    Cycle(const Cycle&) = delete;
    Cycle& operator=(const Cycle&) = delete;

    const platform::FileURL& folder() const { return folder_; }
    // Whether the cycle's results are made into typed findings with fingerprints (the desktop,
    // JSON, SARIF, baselines). Without, the XCSSET scan does not digest the texts it flags, which
    // costs more than its whole scan of a project file. Yes unless turned off.
    bool fingerprints() const { return fingerprints_; }
    void setFingerprints(bool fingerprints) { fingerprints_ = fingerprints; }
    // Files that acceptances of version 1 name, relative to the folder: their classic findings
    // also carry the fingerprints that version made, which costs a slower digest of their text.
    // `legacyDigests` gives them as absolute paths; null when there are none.
    std::shared_ptr<const std::unordered_set<std::string>> legacyDigests() const {
        return legacyDigests_;
    }
    void setLegacyDigests(const std::vector<std::string>& files) {
        if (files.empty()) {
            legacyDigests_ = nullptr;
            return;
        }
        auto paths = std::make_shared<std::unordered_set<std::string>>();
        for (const auto& file : files) {
            paths->insert(folder_.path() + "/" + file);
        }
        legacyDigests_ = std::move(paths);
    }
    // Globs (platform::excludedByGlob) whose files no analysis of the cycle takes from the walk.
    // A file a build runs is still followed when a project names it.
    void setExcludes(std::vector<std::string> globs) { excludes_ = std::move(globs); }
    // Globs whose files the classic scans alone do not take: the build-script analysis, which
    // judges what the build runs, still takes every file it would.
    void setClassicExcludes(std::vector<std::string> globs) { classicExcludes_ = std::move(globs); }
    // The files of one configuration in the folder: from the shared walk the first time it is
    // asked for, walked afresh otherwise.
    std::vector<platform::FileURL> files(const core::DiscoveryConfiguration& configuration);
    // How many shared walks the cycle made: 0 or 1.
    int walks() const;
    // The files the globs left out of any analysis so far, each once.
    std::size_t excludedFiles() const { return excluded_.size(); }
    // The memory the cycle draws on, or null.
    CycleMemory* memory() const { return memory_; }

  private:
    std::vector<platform::FileURL> walkedFiles(const core::DiscoveryConfiguration& configuration);

    platform::FileURL folder_;
    std::unique_ptr<core::SharedWalk> walk_;
    std::vector<const core::DiscoveryConfiguration*> configurations_;  // of the shared walk
    Taking taking_ = Taking::all;
    CycleMemory* memory_ = nullptr;
    // The walk's lists, by configuration, as the memory holds them for this cycle.
    const std::vector<std::vector<platform::FileURL>>* lists_ = nullptr;
    bool fingerprints_ = true;
    std::shared_ptr<const std::unordered_set<std::string>> legacyDigests_;
    std::vector<std::string> excludes_;
    std::vector<std::string> classicExcludes_;
    std::unordered_set<std::string> excluded_;
};

}  // namespace quillon::scan
