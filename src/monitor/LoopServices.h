#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Finding.h"
#include "platform/FileURL.h"
#include "scan/Cycle.h"

namespace quillon::monitor {

// Wall-clock readings. Thread-safe.
class Clock {
  public:
    virtual ~Clock() = default;
    // Seconds on a continuous scale, for measuring how long a cycle took.
    virtual double absoluteTime() const = 0;
    // The current date and time, for the last-scan date.
    virtual std::chrono::system_clock::time_point now() const = 0;
};

// What the main thread can ask of one running loop: to cut its pause short for a rescan, or to
// end (its project was removed). A rescan asked for during a cycle cuts the next pause, and
// several asked for before it coalesce into one. Thread-safe.
class LoopControl {
  public:
    void wake();
    void stop();
    bool stopped() const;
    // Blocks until woken, stopped or `seconds` have passed; a wake is used up by the wait it
    // ends. False when stopped.
    bool wait(double seconds);
    // Uses up a pending wake, if there is one; for pauses that wait on something else.
    bool takeWake();
    // Called, outside the control's lock, after every wake and stop: for a pause that waits on
    // something else. Empty for none.
    void setListener(std::function<void()> listener);

    // Change notification for the loop's project. `setWatched`: whether a watcher now covers
    // every path the last cycle looked at; the next cycle looks at its files all the same, since
    // a change between its reads and the watch went unnoticed. `noteChange`: something under
    // it changed: wakes the loop, and its next cycle looks rather than trusting that nothing
    // changed.
    void setWatched(bool watched);
    void noteChange();
    // Whether the coming cycle may trust that nothing changed: the project is watched and no
    // change was noted since the last time this was asked. Uses up the noted change.
    bool takeQuiet();

  private:
    void notifyListener();

    mutable std::mutex mutex_;
    std::function<void()> listener_;
    std::condition_variable changed_;
    bool woken_ = false;
    bool stopped_ = false;
    bool watched_ = false;
    bool changeNoted_ = true;
};

// The pause between two cycles of a scan loop. Blocks the calling thread and ends early when
// `control` is woken or stopped. Returns false when the loop is to end: its project was removed,
// or a fake ends a test.
class Pause {
  public:
    virtual ~Pause() = default;
    virtual bool sleep(double seconds, LoopControl& control) = 0;
};

// Starts a long-lived worker thread per call; throws std::system_error when the system gives
// none.
using WorkerStarter = std::function<void(std::function<void()>)>;

// What one pipeline found in a folder: its verdict, and what the project's details show. A
// bare verdict (a pipeline that keeps no details) converts from bool.
struct PipelineOutcome {
    PipelineOutcome(bool verdict = true) : clean(verdict) {}  // NOLINT: a verdict is an outcome

    bool clean;
    // "file: finding" lines of the classic results that found something.
    std::vector<std::string> textFindings;
    // Typed findings; a classic pipeline's verdict finding is high or critical, as every
    // finding that makes a verdict is.
    std::vector<core::Finding> findings;
    std::vector<core::ScanDiagnostic> diagnostics;
};

// The analyses one cycle runs, in order, on a loop's own thread: each step runs unless it is
// marked to run only after clean ones and one before it was not clean. The cycle's verdict is
// clean when every step that ran was.
struct CycleStep {
    // Runs over the cycle's folder, taking its files from the cycle.
    using Pipeline = std::function<PipelineOutcome(scan::Cycle&)>;
    std::string name;
    bool onlyAfterClean = false;
    Pipeline run;
};

struct CyclePipelines {
    std::vector<CycleStep> steps;
    // The cycle the steps run in, made before the first step and released after the last, on
    // the loop's thread: one that shares one walk and one read of each file, and draws on the
    // memory the loop keeps of its earlier cycles. When empty, a cycle in which each step
    // walks and reads on its own.
    std::function<std::unique_ptr<scan::Cycle>(const platform::FileURL&, scan::CycleMemory&)>
        beginCycle;
};

class SystemClock final : public Clock {
  public:
    double absoluteTime() const override;
    std::chrono::system_clock::time_point now() const override;
};

class ThreadPause final : public Pause {
  public:
    bool sleep(double seconds, LoopControl& control) override;
};

// A detached thread per worker.
WorkerStarter detachedThreads();

}  // namespace quillon::monitor
