/*
 * Implements the system clock, a loop's control flags behind one mutex and condition variable, a
 * pause that waits on that control, and a starter of detached threads.
 */
#include "monitor/LoopServices.h"

#include <thread>
#include <utility>

namespace quillon::monitor {

double SystemClock::absoluteTime() const {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::chrono::system_clock::time_point SystemClock::now() const {
    return std::chrono::system_clock::now();
}

void LoopControl::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
        changed_.notify_all();
    }
    // Called after the lock is released: the pool's listener takes the pool's mutex, while a
    // worker holding that mutex calls stopped() and takeWake(), so calling it here under lock
    // would invert the lock order.
    notifyListener();
}

void LoopControl::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }
    notifyListener();
}

void LoopControl::setListener(std::function<void()> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

void LoopControl::notifyListener() {
    std::function<void()> listener;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock, so a concurrent setListener cannot replace it mid-call.
        listener = listener_;
    }
    if (listener) {
        listener();
    }
}

bool LoopControl::stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

void LoopControl::setWatched(bool watched) {
    std::lock_guard lock(mutex_);
    watched_ = watched;
    // What changed between the last cycle's reads and the watch went unnoticed: the next cycle
    // looks.
    changeNoted_ = true;
}

void LoopControl::noteChange() {
    {
        std::lock_guard lock(mutex_);
        changeNoted_ = true;
    }
    wake();
}

bool LoopControl::takeQuiet() {
    std::lock_guard lock(mutex_);
    const bool quiet = watched_ && !changeNoted_;
    // changeNoted_ starts true, so the first ask is never quiet; while watched, each later ask
    // with no noteChange since the previous one returns true.
    changeNoted_ = false;
    return quiet;
}

bool LoopControl::takeWake() {
    std::lock_guard lock(mutex_);
    return std::exchange(woken_, false);
}

bool LoopControl::wait(double seconds) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                      [&] { return stopped_ || woken_; });
    // The wake is cleared whether or not it ended the wait; the result depends only on stop.
    woken_ = false;
    return !stopped_;
}

bool ThreadPause::sleep(double seconds, LoopControl& control) {
    return control.wait(seconds);
}

WorkerStarter detachedThreads() {
    return [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
}

}  // namespace quillon::monitor
