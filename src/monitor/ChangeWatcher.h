#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/FileURL.h"

namespace quillon::monitor {

// Tells when something changes under a monitored project, so that its loop judges the change at
// once rather than at its next timed cycle. The timed cycle stays: a missed or dropped
// notification (a queue overflow, a network file system) costs at most one interval.
// Called on the main thread only; `changed` runs on the main thread.
class ChangeWatcher {
  public:
    virtual ~ChangeWatcher() = default;
    // Watches exactly `paths` for `project`, replacing what was watched for it: folders for
    // entries added, removed or renamed, files for writes and replacement. `changed` runs after
    // a change to any of them, once for a burst. False when the system would not watch them all
    // (a watch limit reached): the project then relies on its timed cycle.
    virtual bool watch(const platform::FileURL& project, const std::vector<std::string>& paths,
                       std::function<void()> changed) = 0;
    virtual void unwatch(const platform::FileURL& project) = 0;
};

}  // namespace quillon::monitor
