/*
 * Checks that WorkerPool runs many ScanLoops on a capped number of threads, each loop repeating a
 * cycle that returns whether to go on, pausing for its interval between runs, and answering to its
 * shared LoopControl's wake and stop. The fixture passes fakes::Workers' starter to the pool, so
 * every worker thread is one the fixture can join. Because of that, the pool has to be destroyed
 * before the join. Counters let each test block until cycles have run a given number of times.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "monitor/LoopScheduler.h"
#include "support/MonitorFakes.h"

namespace quillon::monitor {
namespace {

using fakes::Counter;

constexpr double kNever = 3600.0;  // an interval no test waits out

class WorkerPoolTest : public ::testing::Test {
  protected:
    // The pool goes first, so its workers end before the test joins them.
    void TearDown() override {
        pool.reset();
        workers.join();
    }

    WorkerPool& makePool(std::size_t threads) {
        // Replaces any earlier pool; the count given is the most threads it may start, which the
        // first test checks.
        pool = std::make_unique<WorkerPool>(threads, workers.starter());
        return *pool;
    }

    static ScanLoop loopOf(std::function<bool()> cycle, double interval = kNever,
                           std::function<void()> ended = {}) {
        // Each loop gets its own LoopControl; a test that wants to wake or stop a loop copies this
        // shared pointer before moving the loop into the pool.
        return {std::make_shared<LoopControl>(), interval, std::move(cycle), std::move(ended)};
    }

    fakes::Workers workers;
    std::unique_ptr<WorkerPool> pool;
};

TEST_F(WorkerPoolTest, AThousandLoopsShareABoundedPool) {
    WorkerPool& workerPool = makePool(3);
    Counter ran;
    std::mutex idsMutex;
    std::set<std::thread::id> ids;
    // With an interval no test waits out, each of the 1000 loops runs once and then stays parked,
    // so more than 3 threads would show up as more ids.
    for (int i = 0; i < 1000; ++i) {
        workerPool.start(loopOf([&] {
            {
                // Up to three workers insert at once, hence the lock.
                std::lock_guard lock(idsMutex);
                ids.insert(std::this_thread::get_id());
            }
            ran.increment();
            return true;
        }));
    }
    ran.waitFor(1000);
    EXPECT_LE(workerPool.threads(), 3u);
    std::lock_guard lock(idsMutex);
    EXPECT_LE(ids.size(), 3u);
}

TEST_F(WorkerPoolTest, AWakeCutsThePauseAndAWakeDuringACycleRunsOneMore) {
    WorkerPool& workerPool = makePool(2);
    Counter ran;
    Counter entered;
    Counter proceed;
    // The first cycle blocks on `proceed`, so the first wake is sure to land while a cycle is
    // running.
    ScanLoop loop = loopOf([&] {
        entered.increment();
        if (entered.value() == 1) {
            proceed.waitFor(1);
        }
        ran.increment();
        return true;
    });
    const auto control = loop.control;
    workerPool.start(std::move(loop));
    entered.waitFor(1);
    // The interval is kNever, so `ran` can only reach 2 if the pool keeps this wake and runs one
    // more cycle once the first ends.
    control->wake();  // during the first cycle
    proceed.increment();
    ran.waitFor(2);
    control->wake();  // during the pause
    ran.waitFor(3);
}

TEST_F(WorkerPoolTest, LoopsEndWhenStoppedOrWhenTheirCycleSaysSo) {
    WorkerPool& workerPool = makePool(2);
    Counter ended;
    std::atomic<int> stoppedRuns{0};
    ScanLoop stopped =
        loopOf([&] { return ++stoppedRuns, true; }, kNever, [&] { ended.increment(); });
    const auto control = stopped.control;
    workerPool.start(std::move(stopped));
    std::atomic<int> finishedRuns{0};
    workerPool.start(
        loopOf([&] { return ++finishedRuns, false; }, 0.0, [&] { ended.increment(); }));
    ended.waitFor(1);  // the loop whose cycle said to end
    // With interval 0, one false return still ends the loop after exactly one run.
    EXPECT_EQ(finishedRuns.load(), 1);
    // Spin until the first cycle ran, so the stop lands in the pause.
    while (stoppedRuns.load() == 0) {
        std::this_thread::yield();
    }
    control->stop();
    ended.waitFor(2);
    // A wake after the stop must not start another cycle.
    control->wake();
    EXPECT_EQ(stoppedRuns.load(), 1);
}

TEST_F(WorkerPoolTest, ABlockedCycleHoldsOneWorkerAndTheOthersServeTheRest) {
    WorkerPool& workerPool = makePool(2);
    Counter blocked;
    Counter release;
    Counter ended;
    // Holds one of the two workers until `release` is counted.
    workerPool.start(loopOf(
        [&] {
            blocked.increment();
            release.waitFor(1);
            return false;
        },
        kNever, [&] { ended.increment(); }));
    blocked.waitFor(1);
    Counter ran;
    for (int i = 0; i < 20; ++i) {
        workerPool.start(loopOf([&] { return ran.increment(), true; }));
    }
    ran.waitFor(20);
    // Without this, the blocked worker would never return and the loop would never end.
    release.increment();
    ended.waitFor(1);
}

TEST_F(WorkerPoolTest, AnIntervalRunsTheLoopAgainAndAThrowingCycleDoesNotEndIt) {
    WorkerPool& workerPool = makePool(1);
    Counter ran;
    Counter ended;
    // Run 1 throws, then runs 2, 3 and 4 return true and run 5 returns false. The loop therefore
    // ends only if the throw did not end it.
    workerPool.start(loopOf(
        [&] {
            ran.increment();
            if (ran.value() == 1) {
                throw std::runtime_error("a failed cycle");
            }
            return ran.value() < 5;
        },
        0.0, [&] { ended.increment(); }));
    ended.waitFor(1);
    EXPECT_EQ(ran.value(), 5);
}

TEST_F(WorkerPoolTest, NoThreadAtAllIsAnErrorForTheCaller) {
    // A starter that always fails: start must pass the error on and leave no thread counted.
    pool = std::make_unique<WorkerPool>(2, [](std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    EXPECT_THROW(pool->start(loopOf([] { return true; })), std::system_error);
    EXPECT_EQ(pool->threads(), 0u);
}

// Later workers refused: the one there is serves every loop.
TEST_F(WorkerPoolTest, ARefusedExtraWorkerLeavesTheLoopsToTheOthers) {
    int allowed = 1;
    // `allowed` lets the first start through (1 becomes 0) and makes each later start throw. So
    // the pool stays at one thread although four are allowed.
    pool = std::make_unique<WorkerPool>(4, [&](std::function<void()> work) {
        if (allowed-- <= 0) {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        workers.starter()(std::move(work));
    });
    Counter ran;
    for (int i = 0; i < 10; ++i) {
        pool->start(loopOf([&] { return ran.increment(), true; }));
    }
    ran.waitFor(10);
    EXPECT_EQ(pool->threads(), 1u);
    pool.reset();  // before `allowed` goes
    workers.join();
}

TEST_F(WorkerPoolTest, DestroyingThePoolEndsItsWorkersAndDropsItsLoops) {
    WorkerPool& workerPool = makePool(2);
    Counter ran;
    std::atomic<int> ended{0};
    for (int i = 0; i < 4; ++i) {
        // All four loops park after their first run.
        workerPool.start(loopOf([&] { return ran.increment(), true; }, kNever, [&] { ++ended; }));
    }
    ran.waitFor(4);
    pool.reset();
    workers.join();
    // The workers ended, yet no loop's ended callback ran.
    EXPECT_EQ(ended.load(), 0);
}

}  // namespace
}  // namespace quillon::monitor
