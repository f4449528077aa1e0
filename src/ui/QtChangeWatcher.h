#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "monitor/ChangeWatcher.h"

namespace quillon::ui {

// Change notification through QFileSystemWatcher, which uses inotify on Linux and FSEvents or
// kqueue on macOS: one watcher for every project, each path watched once however many projects
// look at it. A burst of changes (a checkout, an editor's save) becomes one call of the
// project's `changed` after `settle` has passed without another.
//
// At most `maxPaths` paths are watched in all, so that the dashboard never takes every watch
// the user's other tools (editors, IDEs, build servers) need; a project that would pass the
// limit, or whose paths the system refuses, is not watched and relies on its timed cycle.
// Paths that do not exist are not watched (a change to them shows in their folder's, when that
// is watched). Main thread only.
class QtChangeWatcher final : public QObject, public monitor::ChangeWatcher {
    Q_OBJECT
  public:
    static constexpr std::size_t kDefaultMaxPaths = 65536;
    static constexpr int kSettleMilliseconds = 250;

    explicit QtChangeWatcher(std::size_t maxPaths = kDefaultMaxPaths,
                             int settleMilliseconds = kSettleMilliseconds,
                             QObject* parent = nullptr);
    ~QtChangeWatcher() override;

    bool watch(const platform::FileURL& project, const std::vector<std::string>& paths,
               std::function<void()> changed) override;
    void unwatch(const platform::FileURL& project) override;

    // Paths watched now, over all projects.
    std::size_t watchedPaths() const { return owners_.size(); }

  private:
    void pathChanged(const QString& path);
    // Drops the project from the owners of its paths, and stops watching paths nobody owns.
    void release(const std::string& project);

    struct Project {
        std::set<QString> paths;
        std::function<void()> changed;
        std::unique_ptr<QTimer> settle;
    };
    QFileSystemWatcher watcher_;
    std::size_t maxPaths_;
    int settleMilliseconds_;
    std::map<std::string, Project> projects_;  // by folder path
    std::unordered_map<QString, std::set<std::string>> owners_;
};

}  // namespace quillon::ui
