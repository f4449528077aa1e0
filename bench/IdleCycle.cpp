// What watching a project costs while nothing in it changes: the monitor's cycle with the
// memory of the cycles before (every log record made and every listing printed, to nowhere),
// repeated over an unchanged folder, as CPU time per cycle and as the share of one core it
// takes at the monitor's 15-second interval. Also the full first cycle, and a cycle after one
// file's times changed (read and judged again, the rest reused).
//
//   quillon_idle_cycle FOLDER [CYCLES] [--no-listing]
//
// --no-listing leaves the listing out, as the desktop's cycle would without its standard
// output.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "monitor/ProjectRegistry.h"
#include "platform/LineWriter.h"
#include "report/ListingPrinter.h"
#include "scan/CycleMemory.h"
#include "scan/ScanPipelines.h"

namespace {

double cpuSeconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quillon;
    bool printing = true;
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--no-listing") {
            printing = false;
        } else {
            arguments.emplace_back(argv[i]);
        }
    }
    if (arguments.empty() || arguments.size() > 2) {
        std::fprintf(stderr, "usage: quillon_idle_cycle FOLDER [CYCLES] [--no-listing]\n");
        return 2;
    }
    const platform::FileURL folder(arguments[0], true);
    const int cycles = arguments.size() == 2 ? std::atoi(arguments[1].c_str()) : 100;
    report::ListingPrinter printer(platform::nullOutput());
    scan::RunSink& listing = printing ? static_cast<scan::RunSink&>(printer) : scan::nullSink();
    scan::CycleMemory memory;

    double wall = wallSeconds();
    double cpu = cpuSeconds();
    scan::runScanCycle(folder, listing, memory);
    const double fullWall = wallSeconds() - wall;
    const double fullCpu = cpuSeconds() - cpu;
    // Files written within the last two seconds are read again each cycle until they settle.
    for (int tries = 0; tries < 5; ++tries) {
        const auto& reuse = memory.lastCycle();
        if (reuse.walk && reuse.filesJudged == 0 && !reuse.runsReplayed.empty()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        scan::runScanCycle(folder, listing, memory);
    }

    // Unchanged cycles: every path stamped; then those a watcher vouches for, as the monitor
    // runs all but one in every kVerifyEvery while its watcher saw nothing.
    const auto measure = [&](bool trusted, double& perCycleWall, int& reused) {
        const double wallStart = wallSeconds();
        const double cpuStart = cpuSeconds();
        reused = 0;
        for (int i = 0; i < cycles; ++i) {
            if (trusted) {
                memory.trustNextCycle();
            }
            scan::runScanCycle(folder, listing, memory);
            reused += memory.lastCycle().filesJudged == 0 ? 1 : 0;
        }
        perCycleWall = (wallSeconds() - wallStart) / cycles;
        return (cpuSeconds() - cpuStart) / cycles;
    };
    double idleWall = 0;
    double trustedWall = 0;
    int reused = 0;
    int trustedReused = 0;
    const double idleCpu = measure(false, idleWall, reused);
    const double trustedCpu = measure(true, trustedWall, trustedReused);
    constexpr auto kEvery = static_cast<double>(monitor::ProjectRegistry::kVerifyEvery);
    const double watchedCpu = (idleCpu + (kEvery - 1) * trustedCpu) / kEvery;
    const auto paths = memory.watchPaths().size();

    std::printf("folder: %s\n", folder.path().c_str());
    std::printf("full first cycle:       %8.2f ms wall, %8.2f ms CPU\n", fullWall * 1e3,
                fullCpu * 1e3);
    std::printf(
        "unchanged cycle:        %8.3f ms wall, %8.3f ms CPU (mean of %d, %d read nothing)\n",
        idleWall * 1e3, idleCpu * 1e3, cycles, reused);
    std::printf("paths stamped per cycle: %zu\n", paths);
    std::printf(
        "trusted cycle:          %8.3f ms wall, %8.3f ms CPU (mean of %d, %d read nothing)\n",
        trustedWall * 1e3, trustedCpu * 1e3, cycles, trustedReused);
    std::printf("share of a core at 15 s, stamping every cycle: %.4f %%\n", idleCpu / 15.0 * 100.0);
    std::printf(
        "share of a core at 15 s, watched (1 in %d stamps): %.4f %%  (target <= 0.01 %% per "
        "project)\n",
        static_cast<int>(kEvery), watchedCpu / 15.0 * 100.0);
    std::printf("unchanged / full:        %.4f\n", idleCpu / fullCpu);
    std::printf("project models kept:     %zu files, %.1f MiB\n", memory.projectModels().size(),
                static_cast<double>(memory.projectModels().bytes()) / (1 << 20));

    // One file's times changed, as a save without an edit leaves it: the file is read and judged
    // again, and so is every analysis that draws on it whole. A project file is the costliest.
    std::vector<std::string> watched = memory.watchPaths();
    std::sort(watched.begin(), watched.end());
    for (const char* suffix : {".pbxproj", ".sh", ".swift"}) {
        // A file there is: the analyses also look for files that are not (a phase's script).
        const auto touched = std::find_if(watched.begin(), watched.end(), [&](const auto& path) {
            struct stat info {};
            return path.ends_with(suffix) && ::stat(path.c_str(), &info) == 0 &&
                   S_ISREG(info.st_mode);
        });
        if (touched == watched.end()) {
            continue;
        }
        ::utimensat(AT_FDCWD, touched->c_str(), nullptr, 0);
        // Settled, so that the cycle after reuses it again.
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        const double start = cpuSeconds();
        scan::runScanCycle(folder, listing, memory);
        std::printf("after touching a %-8s %8.3f ms CPU (%d files judged again, %s)\n", suffix,
                    (cpuSeconds() - start) * 1e3, memory.lastCycle().filesJudged,
                    memory.lastCycle().runsReplayed.empty() ? "the build-script analysis again"
                                                            : "the build-script run reused");
    }
    return 0;
}
