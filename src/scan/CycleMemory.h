#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/ScanResult.h"
#include "detectors/buildscripts/ProjectModels.h"
#include "platform/FileStamp.h"
#include "platform/FileURL.h"
#include "platform/Log.h"
#include "platform/TextFile.h"
#include "scan/ScanPipelines.h"

namespace quillon::scan {

// What a project's earlier cycles walked, read and found, kept between cycles by the loop that
// runs them, so that a cycle reads and analyses again only what changed since:
// - the walk, reused while no folder it listed and no path it probed changed (a folder's stamp
//   changes with every entry added, removed or renamed in it);
// - a classic scan's results for one file, reused while the file's stamp stays;
// - a whole run of an analysis that draws on many files at once (a phase's scripts, included
//   settings, schemes), reused only when the walk was and no path it read or probed changed.
// A reused result makes its log records, read failures and listing again, so that a cycle
// that reuses shows exactly what a full cycle would. Only stamps settled when taken are kept
// (platform::isSettled): a file changed in the tick it was read is read again next time.
// A memory starts empty, so a loop's first cycle is full.
//
// Used by one cycle at a time, on the thread that runs it (a loop's cycles never overlap);
// not thread-safe. Holds the results of the files it was last asked about and no others.
class CycleMemory {
  public:
    // A result whose log records hold more text than this is not kept (it is made afresh each
    // cycle): a debug log of a hostile project's scripts must not stay in memory.
    static constexpr std::size_t kLargestKeptLog = std::size_t{1} << 20;

    // `fileClock`: now, by the clock file times are set from (a fake in tests).
    explicit CycleMemory(std::function<std::int64_t()> fileClock = platform::fileClockNow)
        : fileClock_(std::move(fileClock)) {}

    // What the last cycle reused, for tests and benchmarks.
    struct Reuse {
        bool walk = false;
        int filesRecalled = 0;
        int filesJudged = 0;
        std::vector<std::string> runsReplayed;
        int runsFresh = 0;
    };
    const Reuse& lastCycle() const { return reuse_; }

    // Called by the cycle: a new cycle of `folder` begins now.
    void beginCycle(const std::string& folder);
    // The next cycle may trust that nothing it remembers changed, without a stat: a change
    // notification that covers every path it looked at said nothing changed since. Settled
    // records are then reused as they stand. Only for the next cycle.
    void trustNextCycle() { trustNext_ = true; }
    bool trusted() const { return trusted_; }

    // The lists of a walk, by analysis; fresh ones are made by `walk` under the memory's
    // watch. `key` tells walks of different sets of analyses apart.
    using Lists = std::vector<std::vector<platform::FileURL>>;
    const Lists& walk(int key, const std::function<Lists()>& walk);
    bool walkReused() const { return reuse_.walk; }

    // The build-script analysis's project-file models, kept by stamp for its next run: a run
    // made again because a script changed reads only the project files that changed too.
    detectors::buildscripts::ProjectModels& projectModels() { return projectModels_; }

    // Before a classic scan reads its files: stamps them all at once, so that each stamp is
    // taken before its file is read (a change after it changes the stamp), and forgets the files
    // no longer listed. `files` must outlive the scan's calls of recall().
    void prepare(std::string_view analysis, const std::vector<platform::FileURL>& files);
    // A classic scan's results for one file (scored 0 included, unvisited), asked in the order
    // prepare() was given: remembered ones when the file has not changed, else what `scan`
    // makes.
    // Valid until the next call.
    const std::vector<core::ScanResult>& recall(
        std::string_view analysis, const platform::FileURL& file, bool fingerprints,
        const std::function<std::vector<core::ScanResult>()>& scan);

    // Every path the remembered results depend on: the folders the walk listed and the paths
    // the analyses read or probed, settled or not. What a change notification should watch.
    std::vector<std::string> watchPaths() const;
    // Whether the last cycle looked at anything afresh, so that watchPaths() may differ from
    // what it was after the cycle before.
    bool lookedAfresh() const {
        return !reuse_.walk || reuse_.filesJudged > 0 || reuse_.runsFresh > 0;
    }

    // A whole run of `analysis`: replayed to `sink` when the walk was reused and nothing it
    // looked at changed, else made by `run` (showing itself to the sink it is given).
    PipelineRun rememberRun(std::string_view analysis, bool fingerprints, RunSink& sink,
                            const std::function<PipelineRun(RunSink&)>& run);

  private:
    using Inputs = std::vector<std::pair<std::string, platform::FileStamp>>;
    struct FileRecords;
    FileRecords& recordsOf(std::string_view analysis);
    // Whether the paths still have their stamps (always, in a trusted cycle).
    bool unchanged(const Inputs& inputs) const;
    // The paths' stamps, and whether every one is settled.
    std::pair<Inputs, bool> stampsOf(const std::unordered_set<std::string>& paths) const;

    // A record whose stamps were not all settled when taken is kept for watchPaths(), never
    // reused.
    struct WalkRecord {
        int key = -1;
        bool settled = false;
        Inputs inputs;
        Lists lists;
        std::vector<platform::ReadFailureLog::Failure> failures;
    };
    struct FileRecord {
        platform::FileStamp stamp;
        bool settled = false;
        bool fingerprints = true;
        std::uint64_t seen = 0;  // the last cycle that asked
        std::vector<core::ScanResult> results;
        std::vector<platform::LogRecord> logs;
        std::vector<platform::ReadFailureLog::Failure> failures;
    };
    struct RunRecord {
        bool settled = false;
        bool fingerprints = true;
        Inputs inputs;
        std::vector<platform::LogRecord> logs;
        std::vector<platform::ReadFailureLog::Failure> failures;
        std::vector<platform::FileURL> started;
        std::vector<core::ScanResult> judged;
        PipelineRun run;
    };
    struct FileRecords {
        std::string analysis;
        std::unordered_map<std::string, FileRecord> byPath;
        std::uint64_t cycle = 0;  // the last cycle that prepared
        // This cycle's list and its stamps, taken before any of it was read.
        const std::vector<platform::FileURL>* list = nullptr;
        std::vector<platform::FileStamp> stamps;
        std::size_t next = 0;
    };

    std::function<std::int64_t()> fileClock_;
    std::string folder_;
    std::uint64_t cycle_ = 0;
    std::int64_t began_ = 0;
    detectors::buildscripts::ProjectModels projectModels_;
    bool trustNext_ = false;
    bool trusted_ = false;
    Reuse reuse_;
    WalkRecord walk_;
    std::vector<FileRecords> files_;  // by analysis, a handful
    std::unordered_map<std::string, RunRecord> runs_;
};

}  // namespace quillon::scan
