// Runs the desktop's dashboard (offscreen unless QT_QPA_PLATFORM says otherwise), with every
// project's details open, over copies of the bundled samples with the real
// analyses, its loops pausing not at all (unless asked), until every project has had its cycles;
// prints the process's memory every tenth of the way. A leak or a cache that never stops growing
// shows as a rising column; run under LeakSanitizer (soak.sh --asan) it also names any leak at
// exit.
//
//   quillon_desktop_soak [--cycles N] [--projects N] [--samples DIR] [--thread-per-loop]
//                        [--interval SECONDS] [--no-teardown]
//
// With an interval, loops pause as the desktop's do and never wait for the main thread: a main
// thread that cannot keep up shows as a growing heap and a late end.
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "monitor/AcceptedFindings.h"
#include "monitor/LoopScheduler.h"
#include "monitor/ProjectRegistry.h"
#include "app/RunOutcome.h"
#include "platform/Allocator.h"
#include "platform/Bookmarks.h"
#include "platform/Defaults.h"
#include "platform/LineWriter.h"
#include "platform/Log.h"
#include "ui/QtFolderChooser.h"
#include "ui/QtMainQueue.h"
#include "ui/ScannerViewController.h"

namespace {

using namespace quillon;
namespace fs = std::filesystem;

// The desktop's pool with no pause between cycles, each loop ending after `cycles` of them.
// A cycle ends once the main thread has applied what it posted, as it has long before the
// next cycle in the desktop; otherwise the workers would outrun the main thread and the
// backlog would be measured instead.
class SoakLoops final : public monitor::LoopScheduler {
  public:
    SoakLoops(int cycles, double interval, bool threadPerLoop,
              std::shared_ptr<monitor::MainQueue> mainQueue, std::function<void()> cycleDone)
        : cycles_(cycles),
          interval_(interval),
          mainQueue_(std::move(mainQueue)),
          cycleDone_(std::move(cycleDone)) {
        if (threadPerLoop) {
            scheduler_ = std::make_unique<monitor::ThreadPerLoop>(
                monitor::detachedThreads(), std::make_shared<monitor::ThreadPause>());
        } else {
            scheduler_ = std::make_unique<monitor::WorkerPool>(
                monitor::WorkerPool::defaultThreads(), monitor::detachedThreads());
        }
    }
    void start(monitor::ScanLoop loop) override {
        loop.interval = interval_;
        auto done = std::make_shared<int>(0);
        loop.cycle = [cycle = std::move(loop.cycle), done, this] {
            const bool goOn = cycle();
            if (interval_ == 0) {
                std::promise<void> applied;
                mainQueue_->post([&applied] { applied.set_value(); });
                applied.get_future().wait();
            }
            cycleDone_();
            return goOn && ++*done < cycles_;
        };
        scheduler_->start(std::move(loop));
    }

  private:
    int cycles_;
    double interval_;
    std::shared_ptr<monitor::MainQueue> mainQueue_;
    std::function<void()> cycleDone_;
    std::unique_ptr<monitor::LoopScheduler> scheduler_;
};

class CountingNotifier final : public monitor::Notifier {
  public:
    void notify(const monitor::Alert&, std::function<void()>) override { ++alerts; }
    std::atomic<int> alerts{0};
};

double mebibytes(std::size_t bytes) {
    return double(bytes) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    int cycles = 1000;
    int projects = 8;
    bool teardown = true;
    bool threadPerLoop = false;
    double interval = 0;
    std::string samples = QUILLON_SOURCE_DIR "/samples";
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--no-teardown") {  // for heap profilers: what is live at the end stays
            teardown = false;
            continue;
        }
        if (option == "--thread-per-loop") {  // the desktop's scheduler before the pool
            threadPerLoop = true;
            continue;
        }
        if (i + 1 == argc) {
            break;
        }
        ++i;
        if (option == "--cycles") {
            cycles = std::atoi(argv[i]);
        } else if (option == "--projects") {
            projects = std::atoi(argv[i]);
        } else if (option == "--interval") {
            interval = std::atof(argv[i]);
        } else if (option == "--samples") {
            samples = argv[i];
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    // Every cycle of an infected sample logs its threat; only memory is of interest here.
    platform::setLogSink(nullptr);

    // Copies, so that each project is its own folder with its own cycle.
    std::vector<fs::path> sources;
    for (const auto& entry : fs::directory_iterator(samples)) {
        if (entry.is_directory()) {
            sources.push_back(entry.path());
        }
    }
    std::sort(sources.begin(), sources.end());
    if (sources.empty()) {
        std::fprintf(stderr, "no sample projects in %s\n", samples.c_str());
        return 2;
    }
    const fs::path root = fs::temp_directory_path() / ("quillon-soak-" + std::to_string(getpid()));
    std::vector<platform::FileURL> folders;
    for (int i = 0; i < projects; ++i) {
        const fs::path& source = sources[std::size_t(i) % sources.size()];
        const fs::path copy = root / (std::to_string(i) + "-" + source.filename().string());
        fs::create_directories(copy);
        fs::copy(source, copy, fs::copy_options::recursive);
        folders.emplace_back(copy.string(), true);
    }

    const long total = long(cycles) * projects;
    std::atomic<long> done{0};
    auto queue = std::make_shared<ui::QtMainQueue>();
    struct Sample {
        long cycles;
        platform::MemoryUse use;
    };
    std::vector<Sample> samplesTaken;
    const auto sample = [&](long cyclesDone) {
        samplesTaken.push_back({cyclesDone, platform::currentMemoryUse()});
        const auto& last = samplesTaken.back();
        std::printf("%8ld %12.1f %12.1f %8zu\n", last.cycles / projects,
                    mebibytes(last.use.residentBytes), mebibytes(last.use.allocatedBytes),
                    last.use.threads);
        std::fflush(stdout);
    };
    const auto cycleDone = [&] {
        const long now = ++done;
        if (now % (total / 10 > 0 ? total / 10 : 1) == 0 || now == total) {
            queue->post([&, now] {
                sample(now);
                if (now == total) {
                    QApplication::quit();
                }
            });
        }
    };

    platform::MemoryDefaults defaults;
    auto store = std::make_shared<monitor::URLStore>(defaults, platform::systemBookmarks());
    auto accepted = std::make_shared<monitor::AcceptedFindings>(defaults);
    CountingNotifier notifier;
    ui::QtFolderChooser chooser;
    auto registry = monitor::ProjectRegistry::create({
        queue,
        std::make_shared<monitor::SystemClock>(),
        std::make_shared<SoakLoops>(cycles, interval, threadPerLoop, queue, cycleDone),
        app::analysisCycle(false),
        store,
        &platform::systemBookmarks(),
        &chooser,
        &platform::nullOutput(),
        accepted,
        &notifier,
    });
    ui::ScannerViewController::Options options;
    options.restoreDelay = std::chrono::milliseconds(0);
    options.openUrl = [](const QUrl&) {};
    options.confirm = [](const QString&) { return true; };
    options.addAfterRestore = folders;
    ui::ScannerViewController dashboard(registry, queue, std::move(options));
    dashboard.resize(1000, 800);
    dashboard.show();

    std::printf("%d projects, %d cycles each, %s\n%8s %12s %12s %8s\n", projects, cycles,
                threadPerLoop ? "a thread per loop"
                              : ("a pool of " +
                                 std::to_string(monitor::WorkerPool::defaultThreads()) + " workers")
                                    .c_str(),
                "cycle", "RSS MiB", "heap MiB", "threads");
    sample(0);
    while (registry->projects().size() < folders.size()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    // Every project's details stay open, following its record through every cycle.
    for (const auto& monitor : registry->projects()) {
        dashboard.showDetails(monitor);
    }
    const auto started = std::chrono::steady_clock::now();
    const int status = application.exec();
    std::printf("all cycles applied after %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());

    const auto& first = samplesTaken.size() > 2 ? samplesTaken[2] : samplesTaken.front();
    const auto& last = samplesTaken.back();
    std::printf("heap from the %ldth cycle to the last: %+.1f KiB; alerts: %d\n",
                first.cycles / projects,
                (double(last.use.allocatedBytes) - double(first.use.allocatedBytes)) / 1024.0,
                notifier.alerts.load());
    // What one rebuild of the dashboard costs the main thread at this many projects.
    const auto rebuildStart = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        dashboard.rebuildDashboard();
        QApplication::processEvents();
    }
    std::printf(
        "one rebuild of %zu cards: %.1f ms\n", registry->projects().size(),
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - rebuildStart)
                .count() /
            20.0);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    if (!teardown) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
