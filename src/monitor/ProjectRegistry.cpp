#include "monitor/ProjectRegistry.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <set>
#include <string_view>

#include "core/CycleRules.h"
#include "platform/DirectoryWalker.h"
#include "platform/Log.h"
#include "platform/TextEscapes.h"
#include "scan/CycleMemory.h"
#include "scan/Incidents.h"

namespace quillon::monitor {

using core::isThreat;

using platform::FileURL;

bool containsXcodeProject(const FileURL& folder) {
    using platform::DirectoryWalker;
    bool found = false;
    DirectoryWalker::walk(
        folder.path(), {.skipHidden = true}, [&](const DirectoryWalker::Entry& entry) {
            const std::string_view extension = platform::pathExtensionOf(entry.name);
            found = extension == "xcodeproj" || extension == "xcworkspace";
            return found ? DirectoryWalker::Next::stop : DirectoryWalker::Next::proceed;
        });
    return found;
}

struct ProjectRegistry::LoopContext {
    std::shared_ptr<ProjectMonitor> monitor;
    std::string name;
    platform::Logger logger{"com.quillon", "BackgroundScan"};
    std::shared_ptr<LoopControl> control = std::make_shared<LoopControl>();
    std::int64_t cycle = 0;  // touched by the one worker running the loop's cycle
    // What its earlier cycles read and found; touched by the worker running the cycle. Empty
    // at start, so that the first cycle is full.
    scan::CycleMemory memory;
};

namespace {

// What one cycle hands to the main thread.
struct CycleOutcome {
    std::vector<std::string> classicFindings;
    std::vector<core::Finding> findings;
    std::vector<scan::Incident> incidents;  // the findings grouped, off the main thread
    std::vector<core::ScanDiagnostic> diagnostics;
    // What a change notification should now watch; nothing when it is what it was.
    std::optional<std::vector<std::string>> watchPaths;
};

// A pipeline's verdict with accepted findings left out: a threat whose every threat finding
// was accepted is clean. A bare verdict, with no findings to accept, stands.
bool judge(PipelineOutcome outcome, const std::set<std::string>& accepted, CycleOutcome& into) {
    const bool clean = core::cleanAfterAcceptance(
        outcome.clean, outcome.findings,
        [&](const core::Finding& f) { return core::namedIn(f, accepted); });
    std::move(outcome.textFindings.begin(), outcome.textFindings.end(),
              std::back_inserter(into.classicFindings));
    std::move(outcome.findings.begin(), outcome.findings.end(), std::back_inserter(into.findings));
    std::move(outcome.diagnostics.begin(), outcome.diagnostics.end(),
              std::back_inserter(into.diagnostics));
    return clean;
}

std::string signatureOf(const std::vector<const core::Finding*>& threats) {
    std::string out;
    for (const auto* finding : threats) {
        out += finding->fingerprint + ",";
    }
    return out;
}

}  // namespace

std::shared_ptr<ProjectRegistry> ProjectRegistry::create(Services services) {
    return std::shared_ptr<ProjectRegistry>(new ProjectRegistry(std::move(services)));
}

void ProjectRegistry::rebuild() {
    if (dashboard_ != nullptr) {
        dashboard_->rebuildDashboard();
    }
}

void ProjectRegistry::requestRebuild() {
    // One pending rebuild serves every change before it runs. A rebuild per change would cost
    // the main thread more than it has with a hundred projects (each rebuild makes every card
    // afresh), and its queue would grow without end.
    if (rebuildPending_) {
        return;
    }
    rebuildPending_ = true;
    services_.mainQueue->post([self = shared_from_this()] {
        self->rebuildPending_ = false;
        self->rebuild();
    });
}

void ProjectRegistry::restoreProjects() {
    services_.store->load();
    std::string listing = "[";
    for (std::size_t i = 0; i < services_.store->urls().size(); ++i) {
        if (i > 0) {
            listing.append(", ");
        }
        listing.append(services_.store->urls()[i].absoluteString());
    }
    listing.push_back(']');
    if (services_.output != nullptr) {
        services_.output->writeLine(listing);
    }
    // A folder stored more than once is one project: one monitor, one loop. (Monitors already
    // in the list are not consulted: a second restoration adds its own, as it always has.)
    std::set<std::string> restored;
    for (const auto& url : services_.store->urls()) {
        if (!restored.insert(url.path()).second) {
            continue;
        }
        auto monitor = std::make_shared<ProjectMonitor>(url);
        // Until its first cycle ends, a project shows what it last was: a known threat stays
        // red (its rescan a small spinner), not a blue "Scanning".
        if (services_.timeline) {
            monitor->isInfected = services_.timeline->lastKnownThreat(url);
        }
        services_.bookmarks->startAccessing(url);
        projects_.insert(projects_.begin(), std::move(monitor));
    }
    services_.mainQueue->post([self = shared_from_this()] { self->startAllMonitors(); });
    rebuild();
    if (dashboard_ != nullptr) {
        dashboard_->setLoading(false);
    }
}

void ProjectRegistry::pauseMonitoring(std::chrono::system_clock::time_point until) {
    pausedUntil_ =
        std::chrono::duration_cast<std::chrono::seconds>(until.time_since_epoch()).count();
    static const platform::Logger logger("com.quillon", "BackgroundScan");
    logger.info("Monitoring paused");
    rebuild();
}

void ProjectRegistry::resumeMonitoring() {
    if (pausedUntil_.exchange(0) == 0) {
        return;
    }
    static const platform::Logger logger("com.quillon", "BackgroundScan");
    logger.info("Monitoring resumed");
    for (const auto& monitor : projects_) {
        rescan(monitor);
    }
    rebuild();
}

std::optional<std::chrono::system_clock::time_point> ProjectRegistry::pausedUntil() const {
    const std::int64_t until = pausedUntil_.load();
    const auto time = std::chrono::system_clock::time_point(std::chrono::seconds(until));
    if (until == 0 || services_.clock->now() >= time) {
        return std::nullopt;
    }
    return time;
}

std::size_t ProjectRegistry::storedProjectCount() const {
    return services_.store ? services_.store->storedCount() : 0;
}

void ProjectRegistry::startAllMonitors() {
    // A copy: starting a loop never changes the list, but a started loop's tasks could run
    // nested if a queue implementation ran tasks re-entrantly.
    const auto monitors = projects_;
    for (const auto& monitor : monitors) {
        services_.bookmarks->startAccessing(monitor->url);
        startMonitoring(monitor);
    }
}

void ProjectRegistry::addProject() {
    if (services_.chooser == nullptr) {
        return;
    }
    const std::optional<FileURL> chosen = services_.chooser->chooseFolder(
        "Select Xcode Project Folder", "Choose a folder containing an Xcode project or workspace.");
    if (chosen) {
        addFolder(*chosen);
    }
}

bool ProjectRegistry::addFolder(const FileURL& folder) {
    if (!containsXcodeProject(folder)) {
        return false;
    }
    const bool known = std::any_of(projects_.begin(), projects_.end(),
                                   [&](const auto& monitor) { return monitor->url == folder; });
    if (known) {
        return false;
    }
    auto monitor = std::make_shared<ProjectMonitor>(folder);
    projects_.insert(projects_.begin(), monitor);
    services_.store->add(folder);
    rebuild();
    startMonitoring(monitor);
    return true;
}

void ProjectRegistry::startMonitoring(const std::shared_ptr<ProjectMonitor>& monitor) {
    auto context = std::make_shared<LoopContext>();
    context->monitor = monitor;
    states_[monitor.get()].loops.push_back(context->control);
    context->name = monitor->url.lastPathComponent();
    context->logger.info("Starting background scan loop for project: %s", context->name);
    std::weak_ptr<ProjectRegistry> weakSelf = weak_from_this();
    ScanLoop loop;
    loop.control = context->control;
    loop.interval = kPauseSeconds;
    loop.cycle = [weakSelf, context] { return runLoopCycle(weakSelf, *context); };
    loop.ended = [context] {
        if (context->control->stopped()) {
            context->logger.info("Stopped background scan loop for project: %s", context->name);
        }
    };
    try {
        services_.scheduler->start(std::move(loop));
    } catch (const std::exception& failure) {
        // No thread to be had (the system's limit): the project is not watched, and says so
        // rather than looking protected.
        context->logger.error("Could not start the scan loop for %s: %s", context->name,
                              failure.what());
        monitor->diagnostics = {{"", std::string("not watched: no scan thread could be started (") +
                                         failure.what() + ")"}};
        rebuild();
    }
}

void ProjectRegistry::runCycle(ProjectRegistry& registry, LoopContext& context,
                               std::int64_t cycle) {
    const std::shared_ptr<ProjectRegistry> self = registry.shared_from_this();
    const platform::Logger& logger = context.logger;
    const std::string& name = context.name;
    const auto& monitor = context.monitor;
    const Services& services = registry.services_;
    const double started = services.clock->absoluteTime();
    logger.info("Scan cycle %ld started for %s", cycle, name);
    // The card says it is scanning only once the cycle has run a moment: a cycle that ends
    // before then (an unchanged project's, a few milliseconds) shows only its result, and the
    // dashboard is not redrawn twice for nothing. Touched on the main thread only.
    auto ended = std::make_shared<bool>(false);
    services.mainQueue->postAfter(kScanningShownAfter,
                                  [weak = std::weak_ptr<ProjectRegistry>(self), monitor, ended] {
                                      const auto owner = weak.lock();
                                      if (owner && !*ended) {
                                          monitor->isScanning = true;
                                          owner->requestRebuild();
                                      }
                                  });
    logger.debug("Scanning project at path: %s", monitor->url.path());

    std::optional<bool> clean;
    auto outcome = std::make_shared<CycleOutcome>();
    try {
        const std::set<std::string> accepted = services.accepted
                                                   ? services.accepted->fingerprints(monitor->url)
                                                   : std::set<std::string>{};
        // A timed cycle of a project whose watcher saw nothing change trusts its memory, but
        // every kVerifyEvery-th cycle looks anyway: a watcher can miss what it was never told
        // (a write through a memory map, a network file system).
        if (context.control->takeQuiet() && cycle % kVerifyEvery != 0) {
            context.memory.trustNextCycle();
        }
        const std::unique_ptr<scan::Cycle> scanCycle =
            services.pipelines.beginCycle
                ? services.pipelines.beginCycle(monitor->url, context.memory)
                : std::make_unique<scan::Cycle>(monitor->url);
        // Acceptances of version 1 are met by the fingerprints that version made.
        if (services.accepted != nullptr) {
            scanCycle->setLegacyDigests(services.accepted->legacyFiles(monitor->url));
        }
        clean = core::runCycleSteps(services.pipelines.steps, [&](const CycleStep& step) {
            return judge(step.run(*scanCycle), accepted, *outcome);
        });
        core::sortFindings(outcome->findings);
        outcome->incidents = scan::groupIncidents(outcome->findings);
        if (services.watcher != nullptr && context.memory.lookedAfresh()) {
            outcome->watchPaths = context.memory.watchPaths();
        }
    } catch (const std::exception& failure) {
        logger.error("Scan cycle %ld failed for %s: %s", cycle, name, failure.what());
    } catch (...) {
        logger.error("Scan cycle %ld failed for %s: %s", cycle, name, "unknown error");
    }
    const double elapsed = services.clock->absoluteTime() - started;

    if (clean) {
        const bool verdict = *clean;
        services.mainQueue->post(
            [self, monitor, verdict, outcome, ended, control = context.control] {
                *ended = true;
                monitor->isInfected = !verdict;
                monitor->isScanning = false;
                monitor->lastScanDate = self->services_.clock->now();
                monitor->classicFindings = std::move(outcome->classicFindings);
                monitor->findings = std::move(outcome->findings);
                monitor->incidents = std::move(outcome->incidents);
                self->upgradeAcceptances(*monitor);
                monitor->diagnostics = std::move(outcome->diagnostics);
                if (!control->stopped()) {
                    self->recordTimeline(*monitor);
                    self->alertIfNew(monitor);
                    if (outcome->watchPaths) {
                        self->watchPaths(monitor, *outcome->watchPaths);
                    }
                }
                self->requestRebuild();
            });
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", elapsed);
        if (verdict) {
            logger.info("Scan cycle %ld completed: CLEAN (%s) in %ss", cycle, name, seconds);
        } else {
            logger.error("Scan cycle %ld completed: THREAT DETECTED (%s) in %ss", cycle, name,
                         seconds);
        }
    } else {
        // A failed cycle proves nothing: the previous verdict and date stand.
        services.mainQueue->post([self, monitor, ended] {
            *ended = true;
            monitor->isScanning = false;
            self->requestRebuild();
        });
    }
}

bool ProjectRegistry::runLoopCycle(const std::weak_ptr<ProjectRegistry>& weakSelf,
                                   LoopContext& context) {
    const platform::Logger& logger = context.logger;
    const std::shared_ptr<ProjectRegistry> self = weakSelf.lock();
    if (!self) {
        if (context.cycle == 0) {
            logger.error("Self deallocated before scan loop started for %s", context.name);
        }
        return false;
    }
    if (context.control->stopped()) {
        return false;
    }
    if (self->pausedUntil()) {
        logger.debug("Monitoring paused; no scan for %s", context.name);
        return true;
    }
    ++context.cycle;
    try {
        runCycle(*self, context, context.cycle);
    } catch (...) {
        // Not even bookkeeping may end a loop: nobody would watch the project any more.
        logger.error("Scan cycle %ld failed for %s: %s", context.cycle, context.name,
                     "internal error");
    }
    if (context.control->stopped()) {
        return false;
    }
    logger.debug("Next scan scheduled in 15s for %s", context.name);
    return true;
}

void ProjectRegistry::watchPaths(const std::shared_ptr<ProjectMonitor>& monitor,
                                 const std::vector<std::string>& paths) {
    const auto state = states_.find(monitor.get());
    if (state == states_.end() || services_.watcher == nullptr) {
        return;
    }
    std::weak_ptr<ProjectRegistry> weakSelf = weak_from_this();
    std::weak_ptr<ProjectMonitor> weakMonitor = monitor;
    const bool watched = services_.watcher->watch(monitor->url, paths, [weakSelf, weakMonitor] {
        const auto self = weakSelf.lock();
        const auto changed = weakMonitor.lock();
        if (self && changed) {
            self->rescan(changed);
        }
    });
    for (const auto& weak : state->second.loops) {
        if (const auto control = weak.lock()) {
            control->setWatched(watched);
        }
    }
    if (!watched && !state->second.watchRefused) {
        static const platform::Logger logger("com.quillon", "BackgroundScan");
        logger.error(
            "Change notification unavailable for %s (watch limit reached); rescanning "
            "every 15s",
            monitor->url.lastPathComponent());
    }
    state->second.watchRefused = !watched;
}

void ProjectRegistry::rescan(const std::shared_ptr<ProjectMonitor>& monitor) {
    const auto found = states_.find(monitor.get());
    if (found == states_.end()) {
        return;
    }
    for (const auto& weak : found->second.loops) {
        if (const auto control = weak.lock()) {
            control->noteChange();
        }
    }
}

void ProjectRegistry::removeProject(const std::shared_ptr<ProjectMonitor>& monitor) {
    const auto listed = std::find(projects_.begin(), projects_.end(), monitor);
    if (listed == projects_.end()) {
        return;
    }
    projects_.erase(listed);
    if (const auto found = states_.find(monitor.get()); found != states_.end()) {
        for (const auto& weak : found->second.loops) {
            if (const auto control = weak.lock()) {
                control->stop();
            }
        }
        states_.erase(found);
    }
    static const platform::Logger logger("com.quillon", "BackgroundScan");
    logger.info("Removed project: %s", monitor->url.lastPathComponent());
    // Another monitor of the same folder (restored twice) keeps it in the store.
    const bool stillListed =
        std::any_of(projects_.begin(), projects_.end(),
                    [&](const auto& other) { return other->url == monitor->url; });
    if (!stillListed) {
        if (services_.watcher != nullptr) {
            services_.watcher->unwatch(monitor->url);
        }
        services_.store->remove(monitor->url);
        if (services_.timeline) {
            services_.timeline->forget(monitor->url);
        }
    }
    rebuild();
}

std::set<std::string> ProjectRegistry::acceptedFingerprints(const ProjectMonitor& monitor) const {
    return services_.accepted ? services_.accepted->fingerprints(monitor.url)
                              : std::set<std::string>{};
}

void ProjectRegistry::refreshVerdict(ProjectMonitor& monitor) {
    const bool hasThreatFindings =
        std::any_of(monitor.findings.begin(), monitor.findings.end(), isThreat);
    if (!hasThreatFindings) {
        return;  // a bare verdict: nothing to accept, the cycle's word stands
    }
    const auto open = openThreats(monitor, acceptedFingerprints(monitor));
    monitor.isInfected = !open.empty();
    // The user's own choice is no news to alert about.
    states_[&monitor].alerted = signatureOf(open);
}

void ProjectRegistry::acceptFinding(const std::shared_ptr<ProjectMonitor>& monitor,
                                    const core::Finding& finding, const std::string& reason) {
    if (!services_.accepted) {
        return;
    }
    services_.accepted->accept(monitor->url, finding, reason, services_.clock->now());
    refreshVerdict(*monitor);
    rebuild();
    rescan(monitor);
}

std::vector<IncidentState> ProjectRegistry::incidentStates(const ProjectMonitor& monitor) const {
    std::vector<IncidentState> states;
    for (const auto& [incident, taken] : incidentsOf(monitor, acceptedFingerprints(monitor))) {
        if (incident.severity < core::Severity::high) {
            continue;  // the timeline follows threats
        }
        const auto& where = monitor.findings[incident.where].location;
        states.push_back(
            {core::objectKey(where), monitor.findings[incident.lead].title, where.file, taken});
    }
    return states;
}

void ProjectRegistry::upgradeAcceptances(const ProjectMonitor& monitor) {
    if (services_.accepted == nullptr || services_.accepted->legacyFiles(monitor.url).empty()) {
        return;
    }
    // A finding without a fingerprint of the old version has the same one in both.
    for (const auto& finding : monitor.findings) {
        services_.accepted->upgrade(
            monitor.url,
            finding.legacyFingerprint.empty() ? finding.fingerprint : finding.legacyFingerprint,
            finding.fingerprint);
    }
}

void ProjectRegistry::recordTimeline(const ProjectMonitor& monitor) {
    if (services_.timeline) {
        services_.timeline->observe(monitor.url, incidentStates(monitor), services_.clock->now());
    }
}

void ProjectRegistry::acceptFindings(const std::shared_ptr<ProjectMonitor>& monitor,
                                     const std::vector<core::Finding>& findings,
                                     const std::string& reason) {
    if (!services_.accepted || findings.empty()) {
        return;
    }
    if (services_.timeline) {
        // The threat incident the first accepted finding belongs to.
        for (const auto& [incident, taken] :
             incidentsOf(*monitor, acceptedFingerprints(*monitor))) {
            const bool holds = std::any_of(
                incident.members.begin(), incident.members.end(), [&](std::size_t member) {
                    return monitor->findings[member].fingerprint == findings.front().fingerprint;
                });
            if (holds) {
                if (incident.severity >= core::Severity::high) {
                    const auto& where = monitor->findings[incident.where].location;
                    services_.timeline->accepted(
                        monitor->url,
                        {core::objectKey(where), monitor->findings[incident.lead].title, where.file,
                         taken},
                        reason, services_.clock->now());
                }
                break;
            }
        }
    }
    // One acceptance, one moment: the findings of an incident accepted together share it.
    const auto now = services_.clock->now();
    for (const auto& finding : findings) {
        services_.accepted->accept(monitor->url, finding, reason, now);
    }
    refreshVerdict(*monitor);
    rebuild();
    rescan(monitor);
}

void ProjectRegistry::restoreFinding(const std::shared_ptr<ProjectMonitor>& monitor,
                                     const std::string& fingerprint) {
    if (!services_.accepted || !services_.accepted->restore(monitor->url, fingerprint)) {
        return;
    }
    refreshVerdict(*monitor);
    rebuild();
    rescan(monitor);
}

void ProjectRegistry::alertIfNew(const std::shared_ptr<ProjectMonitor>& monitor) {
    const auto listed = std::find(projects_.begin(), projects_.end(), monitor);
    if (listed == projects_.end()) {
        return;
    }
    MonitorState& state = states_[monitor.get()];
    // What was alerted survives a restart: an unchanged threat alerts once, not at every start.
    if (!state.alertedKnown) {
        state.alertedKnown = true;
        if (services_.timeline) {
            state.alerted = services_.timeline->alerted(monitor->url);
        }
    }
    const auto remember = [&](const std::string& signature) {
        state.alerted = signature;
        if (services_.timeline) {
            services_.timeline->setAlerted(monitor->url, signature);
        }
    };
    if (!monitor->isInfected) {
        if (!state.alerted.empty()) {
            remember({});
        }
        return;
    }
    const auto open = openThreats(*monitor, acceptedFingerprints(*monitor));
    // A threat without typed findings still alerts once.
    const std::string signature = open.empty() ? std::string("verdict") : signatureOf(open);
    if (signature == state.alerted) {
        return;
    }
    // Only a threat the last alert did not hold alerts: one that went away (cleaned, accepted)
    // changes what is remembered, and alerts nobody.
    std::set<std::string_view> before;
    for (std::string_view rest = state.alerted; !rest.empty();) {
        const std::size_t comma = std::min(rest.find(','), rest.size());
        before.insert(rest.substr(0, comma));
        rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    const bool fresh =
        open.empty() ? !before.contains("verdict")
                     : std::any_of(open.begin(), open.end(), [&](const core::Finding* finding) {
                           return !before.contains(finding->fingerprint);
                       });
    remember(signature);
    if (!fresh || services_.notifier == nullptr) {
        return;
    }
    alertsDue_.push_back(monitor);
    if (alertsDue_.size() == 1) {
        std::weak_ptr<ProjectRegistry> weakSelf = weak_from_this();
        services_.mainQueue->postAfter(kAlertGather, [weakSelf] {
            if (const auto self = weakSelf.lock()) {
                self->sendAlerts();
            }
        });
    }
}

void ProjectRegistry::sendAlerts() {
    std::vector<std::shared_ptr<ProjectMonitor>> due;
    for (const auto& weak : std::exchange(alertsDue_, {})) {
        const auto monitor = weak.lock();
        if (monitor && monitor->isInfected &&
            std::find(projects_.begin(), projects_.end(), monitor) != projects_.end() &&
            std::find(due.begin(), due.end(), monitor) == due.end()) {
            due.push_back(monitor);
        }
    }
    if (due.empty() || services_.notifier == nullptr) {
        return;
    }
    // Named in the dashboard's order, whichever cycle ended first.
    const auto position = [&](const std::shared_ptr<ProjectMonitor>& monitor) {
        return std::find(projects_.begin(), projects_.end(), monitor) - projects_.begin();
    };
    std::sort(due.begin(), due.end(),
              [&](const auto& a, const auto& b) { return position(a) < position(b); });
    std::weak_ptr<ProjectRegistry> weakSelf = weak_from_this();
    // Names and reasons come from the project: shown inertly wherever the alert appears.
    const auto nameOf = [](const ProjectMonitor& monitor) {
        return platform::showControls(monitor.url.lastPathComponent(), false);
    };
    Alert alert;
    if (due.size() > 1) {
        // Several projects at once (a restore, a folder of projects added): one alert.
        alert.title = std::to_string(due.size()) + " projects have threats";
        constexpr std::size_t kNamed = 3;
        for (std::size_t i = 0; i < due.size() && i < kNamed; ++i) {
            alert.body += (i == 0 ? "" : ", ") + nameOf(*due[i]);
        }
        if (due.size() > kNamed) {
            alert.body += " and " + std::to_string(due.size() - kNamed) + " more";
        }
        services_.notifier->notify(alert, [weakSelf] {
            const auto self = weakSelf.lock();
            if (self && self->dashboard_ != nullptr) {
                self->dashboard_->showDashboard();
            }
        });
        return;
    }
    const auto& monitor = due.front();
    alert.title = "Threat detected in " + nameOf(*monitor);
    if (const auto incidents = openIncidents(*monitor, acceptedFingerprints(*monitor));
        !incidents.empty()) {
        // One alert names the most telling incident and counts the rest.
        alert.body =
            platform::showControls(core::defang(reasonLine(*monitor, incidents.front())), false);
        if (incidents.size() > 1) {
            alert.body += " (and " + std::to_string(incidents.size() - 1) +
                          (incidents.size() == 2 ? " more incident)" : " more incidents)");
        }
    } else {
        alert.body = platform::showControls(monitor->url.path(), false);
    }
    std::weak_ptr<ProjectMonitor> weakMonitor = monitor;
    services_.notifier->notify(alert, [weakSelf, weakMonitor] {
        const auto self = weakSelf.lock();
        const auto target = weakMonitor.lock();
        if (self && target && self->dashboard_ != nullptr) {
            self->dashboard_->showDetails(target);
        }
    });
}

}  // namespace quillon::monitor
