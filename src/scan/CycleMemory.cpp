/*
 * Keeps, across the cycles of one folder, three kinds of records: the walk's file lists, each
 * classic scan's results per file, and whole analysis runs, each with the stamps of the paths it
 * depended on. Every fresh computation runs inside scoped captures (InputLog, LogCapture,
 * ReadFailureLog) that gather the paths touched, the log output and the read failures, so a later
 * reuse can replay the logs and note the failures again. beginCycle must open each cycle: it
 * advances the cycle count, takes the time that settled stamps are judged against, and uses up the
 * trust flag. prepare must come before recall, and rememberRun reuses a run only after walk() was
 * reused in the same cycle.
 */
#include "scan/CycleMemory.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace quillon::scan {

using platform::FileStamp;
using platform::ReadFailureLog;

namespace {

using Failures = std::vector<ReadFailureLog::Failure>;

// Hands failures noted in an inner log to the thread's log outside it, as if noted there.
void noteAgain(const Failures& failures) {
    // The failures go to whatever ReadFailureLog is current once the capturing scope has closed,
    // so they are noted in the caller's log in their recorded order.
    for (const auto& failure : failures) {
        ReadFailureLog::note(failure.path, failure.reason);
    }
}

// Passes a run's showing on and keeps it, to be shown again when the run is reused.
class RecordingSink final : public RunSink {
  public:
    // `next` is held by reference: the recording sink lives only inside rememberRun, within the
    // lifetime of the sink it wraps.
    explicit RecordingSink(RunSink& next) : next_(next) {}
    void started(std::string_view name, const std::vector<platform::FileURL>& files) override {
        // The list is copied so that a replay can show the same files, and rememberRun also stamps
        // each of them.
        started_ = files;
        next_.started(name, files);
    }
    void judged(std::string_view name, const core::ScanResult& result) override {
        // Kept in the order judged, which is the order rememberRun replays them.
        judged_.push_back(result);
        next_.judged(name, result);
    }
    // Not recorded here: rememberRun keeps the run that `run` returns.
    void finished(const PipelineRun& run) override { next_.finished(run); }

    // Public so that rememberRun can move both lists into its record.
    std::vector<platform::FileURL> started_;
    std::vector<core::ScanResult> judged_;

  private:
    RunSink& next_;
};

}  // namespace

// Moving to another folder drops every record and the project models. The same folder keeps them,
// and they are then checked against their stamps.
void CycleMemory::beginCycle(const std::string& folder) {
    if (folder != folder_) {
        walk_ = {};
        files_.clear();
        runs_.clear();
        projectModels_ = {};
        folder_ = folder;
    }
    // Bumped on every call, so a record stamped `seen` in an earlier cycle always compares lower
    // than the current one.
    ++cycle_;
    // Stamps are judged settled against this moment; a file changed in the same tick is not reused
    // later.
    began_ = fileClock_();
    projectModels_.setReadingBegan(began_);
    // Trust lasts exactly one cycle: the flag is read here and cleared.
    trusted_ = std::exchange(trustNext_, false);
    // Reset so that lastCycle() and lookedAfresh() describe this cycle only.
    reuse_ = {};
}

// Empty inputs count as unchanged. Otherwise all paths are stamped in one batch, and the first
// stamp that differs answers false.
bool CycleMemory::unchanged(const Inputs& inputs) const {
    if (trusted_) {
        return true;
    }
    std::vector<std::string_view> paths;
    paths.reserve(inputs.size());
    for (const auto& input : inputs) {
        paths.push_back(input.first);
    }
    // Indexed alongside `inputs`: now[i] is compared with the stamp kept for inputs[i].
    const std::vector<FileStamp> now = platform::stampPaths(paths);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (!(now[i] == inputs[i].second)) {
            return false;
        }
    }
    return true;
}

// In path order, so that the paths of one folder are stamped, and later checked, together.
std::pair<CycleMemory::Inputs, bool> CycleMemory::stampsOf(
    const std::unordered_set<std::string>& paths) const {
    // The views point into `paths`, which outlives this call. An empty set gives no inputs and
    // counts as settled.
    std::vector<std::string_view> sorted(paths.begin(), paths.end());
    std::sort(sorted.begin(), sorted.end());
    const std::vector<FileStamp> stamps = platform::stampPaths(sorted);
    std::pair<Inputs, bool> made{{}, true};
    made.first.reserve(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        // A single unsettled stamp makes the whole record unreusable; it is still kept so that
        // watchPaths() covers it.
        made.second = made.second && platform::isSettled(stamps[i], began_);
        made.first.emplace_back(std::string(sorted[i]), stamps[i]);
    }
    return made;
}

// A set removes paths shared between records; the returned order is unspecified.
std::vector<std::string> CycleMemory::watchPaths() const {
    std::unordered_set<std::string> paths;
    for (const auto& [path, stamp] : walk_.inputs) {
        paths.insert(path);
    }
    for (const auto& records : files_) {
        for (const auto& [path, record] : records.byPath) {
            // Only files asked about in their analysis's latest prepared cycle count; older
            // leftovers are skipped.
            if (record.seen == records.cycle) {
                paths.insert(path);
            }
        }
    }
    for (const auto& [analysis, record] : runs_) {
        for (const auto& [path, stamp] : record.inputs) {
            paths.insert(path);
        }
    }
    return {paths.begin(), paths.end()};
}

// Reuse needs a settled record with the same key whose inputs are unchanged; in a trusted cycle
// the stamp check is skipped.
const CycleMemory::Lists& CycleMemory::walk(int key, const std::function<Lists()>& walk) {
    if (walk_.settled && walk_.key == key && unchanged(walk_.inputs)) {
        reuse_.walk = true;
        noteAgain(walk_.failures);
        return walk_.lists;
    }
    // The captures are scoped around walk() alone, so they record only its probes and failures.
    // Closing them before noteAgain sends the failures to the outer log.
    WalkRecord record;
    std::unordered_set<std::string> paths;
    {
        platform::InputLog inputs;
        ReadFailureLog failures;
        record.lists = walk();
        record.failures = failures.failures();
        paths = inputs.paths();
    }
    noteAgain(record.failures);
    record.key = key;
    // Stamps are taken after the walk. An unsettled record still replaces the old one, so the next
    // cycle walks again.
    std::tie(record.inputs, record.settled) = stampsOf(paths);
    walk_ = std::move(record);
    return walk_.lists;
}

// A linear search over the few analyses. An analysis first asked about gets an empty record, and
// emplace_back may move the others, so an earlier reference must not be kept across it.
CycleMemory::FileRecords& CycleMemory::recordsOf(std::string_view analysis) {
    const auto found = std::find_if(files_.begin(), files_.end(), [&](const FileRecords& kept) {
        return kept.analysis == analysis;
    });
    if (found != files_.end()) {
        return *found;
    }
    FileRecords& made = files_.emplace_back();
    made.analysis = analysis;
    return made;
}

// Entries not seen in the previous prepared cycle are erased before records.cycle moves on.
// Example: with records.cycle 5, a file last seen in 5 stays and one last seen in 3 goes.
void CycleMemory::prepare(std::string_view analysis, const std::vector<platform::FileURL>& files) {
    FileRecords& records = recordsOf(analysis);
    // Files the analysis's last run did not ask about are gone from its list.
    std::erase_if(records.byPath,
                  [last = records.cycle](const auto& kept) { return kept.second.seen != last; });
    records.cycle = cycle_;
    // Only a pointer is kept, so `files` must stay alive while recall() runs.
    records.list = &files;
    records.next = 0;
    records.stamps.clear();
    // A trusted cycle takes no stamps. recall() then finds no pre-taken stamp and reuses settled
    // records without any stat.
    if (trusted_) {
        return;
    }
    std::vector<std::string_view> paths;
    paths.reserve(files.size());
    for (const auto& file : files) {
        paths.push_back(file.path());
    }
    records.stamps = platform::stampPaths(paths);
}

const std::vector<core::ScanResult>& CycleMemory::recall(
    std::string_view analysis, const platform::FileURL& file, bool fingerprints,
    const std::function<std::vector<core::ScanResult>()>& scan) {
    FileRecords& records = recordsOf(analysis);
    const std::string& path = file.path();
    std::optional<FileStamp> now;
    // The pre-taken stamp is used only when the file is the next one in the prepared list.
    // Example: for list [a,b,c], asking a and then c leaves `next` at 1, so c is stamped on its
    // own.
    if (records.cycle == cycle_ && records.next < records.stamps.size() &&
        (*records.list)[records.next].path() == path) {
        now = records.stamps[records.next++];
    }
    const auto found = records.byPath.find(path);
    if (found != records.byPath.end()) {
        FileRecord& record = found->second;
        // Reuse also needs the same fingerprints mode, because results made without fingerprints
        // do not serve a cycle that wants them.
        if (record.settled && record.fingerprints == fingerprints &&
            (trusted_ || (now ? *now : platform::stampPath(path)) == record.stamp)) {
            // Replays the logs and failures so that a reused file shows the same as a fresh scan.
            platform::replayLog(record.logs);
            noteAgain(record.failures);
            record.seen = cycle_;
            ++reuse_.filesRecalled;
            return record.results;
        }
    }
    ++reuse_.filesJudged;
    FileRecord record;
    // Before the read: a change after it shows as a changed stamp next time.
    record.stamp = now ? *now : platform::stampPath(path);
    record.settled = platform::isSettled(record.stamp, began_);
    {
        // Scoped to the one scan, so that only this file's logs and failures are kept with it.
        platform::LogCapture logs;
        ReadFailureLog failures;
        record.results = scan();
        if (logs.bytes() <= kLargestKeptLog) {
            record.logs = logs.take();
        } else {
            // A log too large to keep makes the record unsettled. The file is then scanned afresh
            // every cycle, but watchPaths() still includes it.
            record.settled = false;
        }
        record.failures = failures.failures();
    }
    noteAgain(record.failures);
    record.fingerprints = fingerprints;
    record.seen = cycle_;
    // Replaces any stale record for the path; the returned results live in the map entry.
    return records.byPath.insert_or_assign(path, std::move(record)).first->second.results;
}

PipelineRun CycleMemory::rememberRun(std::string_view analysis, bool fingerprints, RunSink& sink,
                                     const std::function<PipelineRun(RunSink&)>& run) {
    const std::string name(analysis);
    if (const auto found = runs_.find(name); found != runs_.end()) {
        const RunRecord& record = found->second;
        // Requiring a reused walk means the run's file lists are the ones it was recorded with.
        if (record.settled && reuse_.walk && record.fingerprints == fingerprints &&
            unchanged(record.inputs)) {
            platform::replayLog(record.logs);
            noteAgain(record.failures);
            // The replay calls started, judged and finished in the same order a live run calls
            // them.
            sink.started(name, record.started);
            for (const auto& result : record.judged) {
                sink.judged(name, result);
            }
            sink.finished(record.run);
            reuse_.runsReplayed.push_back(name);
            return record.run;
        }
        // A stale record is erased before the run is made afresh below.
        runs_.erase(found);
    }
    RunRecord record;
    // Wraps `sink` so that the files and results are recorded while still being passed through.
    RecordingSink recording(sink);
    PipelineRun made;
    bool logsFit = true;
    std::unordered_set<std::string> paths;
    {
        platform::InputLog inputs;
        platform::LogCapture logs;
        ReadFailureLog failures;
        made = run(recording);
        // Measured while the capture is still open.
        logsFit = logs.bytes() <= kLargestKeptLog;
        paths = inputs.paths();
        if (logsFit) {
            record.logs = logs.take();
        }
        record.failures = failures.failures();
    }
    noteAgain(record.failures);
    // Also the listed files it did not open: their content may matter next time.
    for (const auto& file : recording.started_) {
        paths.insert(file.path());
    }
    ++reuse_.runsFresh;
    // A record counts as settled only when all its stamps are settled and its log fit; otherwise
    // it is kept for watching only.
    std::tie(record.inputs, record.settled) = stampsOf(paths);
    record.settled = record.settled && logsFit;
    record.fingerprints = fingerprints;
    record.started = std::move(recording.started_);
    record.judged = std::move(recording.judged_);
    record.run = made;
    runs_.emplace(name, std::move(record));
    return made;
}

}  // namespace quillon::scan
