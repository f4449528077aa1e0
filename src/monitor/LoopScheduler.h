#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "monitor/LoopServices.h"

namespace quillon::monitor {

// One endless scan loop as a scheduler sees it: a cycle, run again `interval` seconds after the
// previous one ended, or sooner when `control` is woken.
struct ScanLoop {
    std::shared_ptr<LoopControl> control;
    double interval = 0;
    // One cycle; false ends the loop. Never runs twice at once for one loop.
    std::function<bool()> cycle;
    // Runs once, after the loop's last cycle (its control stopped, its cycle or pause said to
    // end); may be empty. Not run for loops a scheduler drops while it shuts down.
    std::function<void()> ended;
};

// Runs scan loops: each loop's first cycle as soon as it can, the next after its interval.
// Thread-safe.
class LoopScheduler {
  public:
    virtual ~LoopScheduler() = default;
    // Throws (std::system_error) when no thread could be had to run the loop at all.
    virtual void start(ScanLoop loop) = 0;
};

// A thread of its own per loop, blocked in `pause` between cycles. Loops never wait for one
// another; the cost is a thread per project. Tests step loops through a gated pause with it.
class ThreadPerLoop final : public LoopScheduler {
  public:
    ThreadPerLoop(WorkerStarter startWorker, std::shared_ptr<Pause> pause)
        : startWorker_(std::move(startWorker)), pause_(std::move(pause)) {}
    void start(ScanLoop loop) override;

  private:
    WorkerStarter startWorker_;
    std::shared_ptr<Pause> pause_;
};

// A bounded pool: at most `maxThreads` workers, started as loops need them, serve any number
// of loops. A pausing loop holds no thread. Due loops run earliest-due first; a woken loop is
// due at once, and several wakes before it runs coalesce into one cycle.
//
// A cycle that never returns holds its worker for good; the other workers go on serving every
// other loop. Destroying the pool ends its workers after their cycles under way (they keep the
// pool's state alive until then) and drops the loops.
class WorkerPool final : public LoopScheduler {
  public:
    WorkerPool(std::size_t maxThreads, WorkerStarter startThread);
    ~WorkerPool() override;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void start(ScanLoop loop) override;
    // Workers started so far (at most maxThreads).
    std::size_t threads() const;

    // The desktop's size: the machine's cores, within 2..4. Scans are mostly reading, and a
    // larger pool would mostly contend for the same disk.
    static std::size_t defaultThreads();

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace quillon::monitor
