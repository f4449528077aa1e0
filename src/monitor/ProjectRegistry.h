#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "monitor/AcceptedFindings.h"
#include "monitor/ChangeWatcher.h"
#include "monitor/LoopScheduler.h"
#include "monitor/LoopServices.h"
#include "monitor/MainQueue.h"
#include "monitor/Notifier.h"
#include "monitor/ProjectMonitor.h"
#include "monitor/ProjectTimeline.h"
#include "monitor/URLStore.h"
#include "platform/Bookmarks.h"
#include "platform/LineWriter.h"

namespace quillon::monitor {

// What the registry asks of the dashboard. Called on the main thread only.
class Dashboard {
  public:
    virtual ~Dashboard() = default;
    virtual void rebuildDashboard() = 0;
    virtual void setLoading(bool show) = 0;
    // The user asked, through an alert, to see what was found in a project.
    virtual void showDetails(const std::shared_ptr<ProjectMonitor>& monitor) { (void)monitor; }
    // The user asked, through an alert about several projects, to see them all.
    virtual void showDashboard() {}
};

// A modal folder chooser. Returns the chosen folder, or nothing when cancelled.
class FolderChooser {
  public:
    virtual ~FolderChooser() = default;
    virtual std::optional<platform::FileURL> chooseFolder(const std::string& title,
                                                          const std::string& message) = 0;
};

// Whether a folder holds an Xcode project or workspace at any depth: an entry whose extension
// is exactly "xcodeproj" or "xcworkspace", hidden entries skipped. The folder itself is not
// tested. The one check both windows use.
bool containsXcodeProject(const platform::FileURL& folder);

// The dashboard's bookkeeping of monitored projects: the `projects` list (newest first),
// restoring stored folders, adding a chosen one, and one endless scan loop per started
// monitor. Owned through a shared pointer, because each running loop keeps it alive.
//
// Everything but the loops runs on the main thread; the loops run on the scheduler's workers
// and reach the record and the dashboard only through tasks posted to the main queue. A loop
// keeps the registry alive only during a cycle: a loop whose registry is gone ends.
class ProjectRegistry : public std::enable_shared_from_this<ProjectRegistry> {
  public:
    static constexpr double kPauseSeconds = 15.0;
    // A watched project's timed cycles trust its watcher, but every this many cycles look at
    // every file anyway: a change a watcher was never told of is judged within two minutes.
    static constexpr std::int64_t kVerifyEvery = 8;
    // How long a cycle runs before its card says it is scanning.
    static constexpr std::chrono::milliseconds kScanningShownAfter{300};

    struct Services {
        std::shared_ptr<MainQueue> mainQueue;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<LoopScheduler> scheduler;
        CyclePipelines pipelines;
        std::shared_ptr<URLStore> store;
        const platform::Bookmarks* bookmarks = nullptr;
        FolderChooser* chooser = nullptr;
        platform::LineWriter* output = nullptr;  // where restoration prints the stored list
        // Findings the user accepted; none are when absent.
        std::shared_ptr<AcceptedFindings> accepted;
        // Alerts when a project turns to a threat, or its threats change; none when absent.
        Notifier* notifier = nullptr;
        // Wakes a project's loop when its files change; timed cycles alone when absent.
        ChangeWatcher* watcher = nullptr;
        // Each project's incidents over time; kept nowhere when absent.
        std::shared_ptr<ProjectTimeline> timeline = nullptr;
    };

    static std::shared_ptr<ProjectRegistry> create(Services services);

    // Main thread. The dashboard must call detachDashboard() before it goes away.
    void attachDashboard(Dashboard* dashboard) { dashboard_ = dashboard; }
    void detachDashboard() { dashboard_ = nullptr; }

    const std::vector<std::shared_ptr<ProjectMonitor>>& projects() const { return projects_; }
    // The folder chooser the services gave; may be null.
    FolderChooser* chooser() const { return services_.chooser; }

    void restoreProjects();
    // How many projects the stored list holds, before it is restored.
    std::size_t storedProjectCount() const;
    // Monitoring paused until `until`: the loops keep their turns and scan nothing, and each
    // project keeps what it last showed. Resuming rescans every project at once. Main thread.
    void pauseMonitoring(std::chrono::system_clock::time_point until);
    void resumeMonitoring();
    // When monitoring resumes by itself; nothing when it is not paused. Any thread.
    std::optional<std::chrono::system_clock::time_point> pausedUntil() const;
    void addProject();
    // What adding does once a folder is chosen (also for folders named on the command line):
    // false, and nothing changes, when it holds no Xcode project or is monitored already.
    bool addFolder(const platform::FileURL& folder);
    void startAllMonitors();
    // Starts one more loop for the monitor; there is no guard against starting it twice. When
    // no thread can be had, the monitor's diagnostics say it is not watched.
    void startMonitoring(const std::shared_ptr<ProjectMonitor>& monitor);

    // Cuts the pause of the monitor's loops short, so a cycle starts now (or right after the
    // one under way), one that looks at every file rather than trusting a watcher. Starts no
    // loop. Also what a change notification does.
    void rescan(const std::shared_ptr<ProjectMonitor>& monitor);
    // Ends the monitor's loops after their cycle under way, takes it off the list and out of the
    // store, and rebuilds. Its accepted findings are kept, for when it is added again.
    void removeProject(const std::shared_ptr<ProjectMonitor>& monitor);

    // Accepting a finding or taking it back: stored at once, the card's verdict follows from
    // the last cycle's findings, and a rescan confirms it (an accepted XCSSET threat lets the
    // XcodeSpy scan run).
    void acceptFinding(const std::shared_ptr<ProjectMonitor>& monitor, const core::Finding& finding,
                       const std::string& reason);
    // The project's threat incidents as the timeline follows them, accepted or not.
    std::vector<IncidentState> incidentStates(const ProjectMonitor& monitor) const;
    // Several findings at once (an incident's), with one reason, one verdict and one rescan.
    void acceptFindings(const std::shared_ptr<ProjectMonitor>& monitor,
                        const std::vector<core::Finding>& findings, const std::string& reason);
    void restoreFinding(const std::shared_ptr<ProjectMonitor>& monitor,
                        const std::string& fingerprint);
    std::set<std::string> acceptedFingerprints(const ProjectMonitor& monitor) const;
    AcceptedFindings* accepted() const { return services_.accepted.get(); }
    ProjectTimeline* timeline() const { return services_.timeline.get(); }

  private:
    explicit ProjectRegistry(Services services) : services_(std::move(services)) {}

    struct LoopContext;
    // One cycle of a loop, and whether the loop goes on.
    static bool runLoopCycle(const std::weak_ptr<ProjectRegistry>& weakSelf, LoopContext& context);
    static void runCycle(ProjectRegistry& registry, LoopContext& context, std::int64_t cycle);
    // Posted from inside a main-queue task, so the rebuild runs on a later turn; coalesces with
    // a rebuild already asked for and not yet run.
    void requestRebuild();
    void rebuild();
    // Acceptances of version 1 that the cycle's findings met take the findings' fingerprints.
    void upgradeAcceptances(const ProjectMonitor& monitor);
    // After a cycle's outcome reached the record: alerts when an open threat is new, or open
    // again after it was gone; threats found within kAlertGather of each other give one alert.
    void recordTimeline(const ProjectMonitor& monitor);
    void alertIfNew(const std::shared_ptr<ProjectMonitor>& monitor);
    void sendAlerts();
    static constexpr std::chrono::milliseconds kAlertGather{2000};
    // The verdict the last cycle's findings give with the current acceptances.
    void refreshVerdict(ProjectMonitor& monitor);
    // Hands the paths the monitor's last cycle looked at to the watcher.
    void watchPaths(const std::shared_ptr<ProjectMonitor>& monitor,
                    const std::vector<std::string>& paths);

    // Main-thread bookkeeping per monitor.
    struct MonitorState {
        std::vector<std::weak_ptr<LoopControl>> loops;
        std::string alerted;        // the open threats last alerted, by fingerprint
        bool alertedKnown = false;  // `alerted` was read from the timeline
        bool watchRefused = false;  // the watcher could not watch every path; logged once
    };

    Services services_;
    Dashboard* dashboard_ = nullptr;
    bool rebuildPending_ = false;
    std::vector<std::weak_ptr<ProjectMonitor>> alertsDue_;  // gathered for one alert
    std::atomic<std::int64_t> pausedUntil_{0};  // seconds since the epoch; 0: not paused
    std::vector<std::shared_ptr<ProjectMonitor>> projects_;
    std::map<const ProjectMonitor*, MonitorState> states_;
};

}  // namespace quillon::monitor
