#include "ui/QtChangeWatcher.h"

#include <QFileInfo>
#include <QSet>

namespace quillon::ui {

QtChangeWatcher::QtChangeWatcher(std::size_t maxPaths, int settleMilliseconds, QObject* parent)
    : QObject(parent), maxPaths_(maxPaths), settleMilliseconds_(settleMilliseconds) {
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &QtChangeWatcher::pathChanged);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &QtChangeWatcher::pathChanged);
}

QtChangeWatcher::~QtChangeWatcher() = default;

void QtChangeWatcher::release(const std::string& project) {
    const auto found = projects_.find(project);
    if (found == projects_.end()) {
        return;
    }
    QStringList unowned;
    for (const QString& path : found->second.paths) {
        const auto owner = owners_.find(path);
        if (owner == owners_.end()) {
            continue;
        }
        owner->second.erase(project);
        if (owner->second.empty()) {
            owners_.erase(owner);
            unowned.push_back(path);
        }
    }
    if (!unowned.isEmpty()) {
        watcher_.removePaths(unowned);
    }
    projects_.erase(found);
}

bool QtChangeWatcher::watch(const platform::FileURL& project, const std::vector<std::string>& paths,
                            std::function<void()> changed) {
    const std::string key = project.path();
    std::set<QString> wanted;
    for (const std::string& path : paths) {
        QString text = QString::fromStdString(path);
        if (QFileInfo::exists(text)) {
            wanted.insert(std::move(text));
        }
    }
    std::size_t added = 0;
    for (const QString& path : wanted) {
        added += owners_.contains(path) ? 0 : 1;
    }
    std::size_t dropped = 0;
    if (const auto found = projects_.find(key); found != projects_.end()) {
        for (const QString& path : found->second.paths) {
            const auto owner = owners_.find(path);
            dropped += owner != owners_.end() && owner->second.size() == 1 && !wanted.contains(path)
                           ? 1
                           : 0;
        }
    }
    if (owners_.size() - dropped + added > maxPaths_) {
        release(key);
        return false;
    }
    // Paths still wanted stay watched throughout: dropping and adding them again would leave a
    // moment in which a change goes unseen.
    Project& watched = projects_[key];
    QStringList unowned;
    for (const QString& path : watched.paths) {
        if (wanted.contains(path)) {
            continue;
        }
        const auto owner = owners_.find(path);
        if (owner != owners_.end() && owner->second.erase(key) > 0 && owner->second.empty()) {
            owners_.erase(owner);
            unowned.push_back(path);
        }
    }
    if (!unowned.isEmpty()) {
        watcher_.removePaths(unowned);
    }
    // A file replaced (an editor's atomic save) or removed leaves the system's watch list;
    // watching it again here is what keeps it watched after the cycle that judged the change.
    const QStringList files = watcher_.files();
    const QStringList folders = watcher_.directories();
    QSet<QString> present(files.begin(), files.end());
    present.unite(QSet<QString>(folders.begin(), folders.end()));
    QStringList missing;
    for (const QString& path : wanted) {
        owners_[path].insert(key);
        if (!present.contains(path)) {
            missing.push_back(path);
        }
    }
    watched.paths = std::move(wanted);
    watched.changed = std::move(changed);
    if (!watched.settle) {
        // Kept across watches: a change still settling is still reported.
        watched.settle = std::make_unique<QTimer>();
        watched.settle->setSingleShot(true);
        watched.settle->setInterval(settleMilliseconds_);
        connect(watched.settle.get(), &QTimer::timeout, this, [this, key] {
            if (const auto found = projects_.find(key); found != projects_.end()) {
                // Copied: the call may watch again, which replaces the project's callback.
                const auto call = found->second.changed;
                call();
            }
        });
    }
    if (missing.isEmpty()) {
        return true;
    }
    QStringList refused = watcher_.addPaths(missing);
    // A path that vanished since the cycle is no refusal: its folder's change says so.
    refused.removeIf([](const QString& path) { return !QFileInfo::exists(path); });
    if (!refused.isEmpty()) {
        release(key);
        return false;
    }
    return true;
}

void QtChangeWatcher::unwatch(const platform::FileURL& project) {
    release(project.path());
}

void QtChangeWatcher::pathChanged(const QString& path) {
    const auto owner = owners_.find(path);
    if (owner == owners_.end()) {
        return;
    }
    for (const std::string& key : owner->second) {
        if (const auto found = projects_.find(key); found != projects_.end()) {
            found->second.settle->start();
        }
    }
}

}  // namespace quillon::ui
