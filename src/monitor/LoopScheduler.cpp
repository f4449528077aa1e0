/*
 * Runs scan loops in one of two ways: a thread per loop that blocks in a pause between cycles, or
 * a bounded pool whose workers share a queue of waiting loops with due times. In the pool, a loop
 * is either queued or held by the one worker running its cycle, so its cycles never overlap. Each
 * loop's control listener notifies the pool's idle workers on a wake or stop. Every cycle runs
 * through runGuarded, and `ended` callbacks run outside the pool's lock.
 */
#include "monitor/LoopScheduler.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace quillon::monitor {

namespace {

// A cycle that throws is a failed cycle, not the end of the loop: nobody would watch the
// project any more.
bool runGuarded(const ScanLoop& loop) {
    try {
        return loop.cycle();
    } catch (...) {
        // Any exception yields true, so the loop pauses and tries again after its interval.
        return true;
    }
}

}  // namespace

void ThreadPerLoop::start(ScanLoop loop) {
    startWorker_([loop = std::move(loop), pause = pause_] {
        // Stop is checked before each cycle and again after it, so a stop during a cycle ends the
        // loop without one more pause.
        while (!loop.control->stopped()) {
            if (!runGuarded(loop) || loop.control->stopped()) {
                break;
            }
            if (!pause->sleep(loop.interval, *loop.control)) {
                break;
            }
        }
        if (loop.ended) {
            loop.ended();
        }
    });
}

// Each worker's lambda holds a shared_ptr to this state, so it outlives the pool while cycles are
// under way; `threads` counts started workers, `idle` those waiting on `changed`.
struct WorkerPool::State : std::enable_shared_from_this<WorkerPool::State> {
    using Clock = std::chrono::steady_clock;
    struct Waiting {
        ScanLoop loop;
        Clock::time_point due;
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::list<Waiting> waiting;
    std::size_t maxThreads = 1;
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool shuttingDown = false;
    WorkerStarter startThread;

    // Under the lock. Throws what the system said when it gave no thread.
    void addWorker() {
        startThread([self = shared_from_this()] { self->work(); });
        ++threads;
    }

    // Under the lock: another worker when every one is busy and work is due or coming.
    void growIfBusy() {
        // Only when no worker is idle: an idle one is woken by the caller's notify and takes the
        // due loop itself.
        if (idle == 0 && threads < maxThreads && !waiting.empty()) {
            try {
                addWorker();
            } catch (...) {
                // The workers there are serve the loop, later.
            }
        }
    }

    void work() {
        std::unique_lock lock(mutex);
        while (!shuttingDown) {
            const auto now = Clock::now();
            std::vector<ScanLoop> ended;
            auto next = waiting.end();
            auto earliest = Clock::time_point::max();
            // One pass drops stopped loops, turns a pending wake into "due now", picks the due
            // loop with the earliest due time, and tracks the soonest due time of all for the
            // wait.
            for (auto it = waiting.begin(); it != waiting.end();) {
                if (it->loop.control->stopped()) {
                    ended.push_back(std::move(it->loop));
                    it = waiting.erase(it);
                    continue;
                }
                if (it->loop.control->takeWake()) {
                    it->due = std::min(it->due, now);
                }
                if (it->due <= now && (next == waiting.end() || it->due < next->due)) {
                    next = it;
                }
                earliest = std::min(earliest, it->due);
                ++it;
            }
            if (!ended.empty()) {
                // The callbacks run unlocked; the queue may change meanwhile, so the pass starts
                // over.
                lock.unlock();
                for (const auto& loop : ended) {
                    if (loop.ended) {
                        loop.ended();
                    }
                }
                lock.lock();
                continue;
            }
            if (next == waiting.end()) {
                ++idle;
                if (earliest == Clock::time_point::max()) {
                    changed.wait(lock);
                } else {
                    changed.wait_until(lock, earliest);
                }
                --idle;
                continue;
            }
            ScanLoop loop = std::move(next->loop);
            waiting.erase(next);
            // The chosen loop is already out of the queue, so another due loop gets a worker of
            // its own when all are busy.
            growIfBusy();
            lock.unlock();
            const bool goOn = runGuarded(loop) && !loop.control->stopped();
            if (!goOn) {
                if (loop.ended) {
                    loop.ended();
                }
                lock.lock();
                continue;
            }
            // The next due time counts from the cycle's end: an interval of 15.0 ending at t makes
            // it t plus 15 s.
            const auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(loop.interval));
            lock.lock();
            waiting.push_back({std::move(loop), due});
        }
        --threads;
    }
};

WorkerPool::WorkerPool(std::size_t maxThreads, WorkerStarter startThread)
    : state_(std::make_shared<State>()) {
    state_->maxThreads = std::max<std::size_t>(1, maxThreads);
    state_->startThread = std::move(startThread);
}

WorkerPool::~WorkerPool() {
    std::vector<ScanLoop> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->shuttingDown = true;
        for (auto& waiting : state_->waiting) {
            dropped.push_back(std::move(waiting.loop));
        }
        state_->waiting.clear();
        // Idle workers wake, see shuttingDown and return; a busy worker sees it after its cycle.
        state_->changed.notify_all();
    }
    for (const auto& loop : dropped) {
        loop.control->setListener(nullptr);
    }
}

void WorkerPool::start(ScanLoop loop) {
    // A wake or a stop must reach an idle worker, which waits on the pool and not on the loop.
    std::weak_ptr<State> weak = state_;
    // The state is held only weakly, so a control outliving the pool does not keep it alive;
    // notify_all, since any idle worker may take the loop.
    loop.control->setListener([weak] {
        if (const auto state = weak.lock()) {
            std::lock_guard lock(state->mutex);
            state->changed.notify_all();
        }
    });
    std::lock_guard lock(state_->mutex);
    // The first worker starts with the first loop; if it cannot, the listener is removed and the
    // error propagates with the loop unqueued.
    if (state_->threads == 0) {
        try {
            state_->addWorker();
        } catch (...) {
            loop.control->setListener(nullptr);
            throw;
        }
    }
    // Due at once, so the first cycle runs as soon as a worker is free.
    state_->waiting.push_back({std::move(loop), State::Clock::now()});
    state_->growIfBusy();
    state_->changed.notify_one();
}

std::size_t WorkerPool::threads() const {
    std::lock_guard lock(state_->mutex);
    return state_->threads;
}

std::size_t WorkerPool::defaultThreads() {
    // A reported 0 is raised to 2; 8 cores give 4.
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4);
}

}  // namespace quillon::monitor
