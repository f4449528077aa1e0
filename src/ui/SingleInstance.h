#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QStringList>
#include <memory>

namespace quillon::ui {

// One running application per user and configuration folder. The first process holds a lock
// file in the configuration folder and listens on a local socket; a later one finds the lock
// taken, hands the first the folders it was given and asks it to come to the front, and exits.
// A lock left by a crashed process is taken over. The socket is the user's alone.
class SingleInstance final : public QObject {
    Q_OBJECT
  public:
    explicit SingleInstance(QObject* parent = nullptr);
    // True when this process is the one to run.
    bool isPrimary() const { return primary_; }
    // From a secondary process: hand the primary `folders` (absolute paths) and ask it to show
    // itself. True when it answered.
    bool activatePrimary(const QStringList& folders = {}) const;

  signals:
    void activationRequested();
    // Folders a later launch was given, for the list; before activationRequested.
    void foldersHandedOver(const QStringList& folders);

  private:
    QString serverName_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
    bool primary_ = false;
};

}  // namespace quillon::ui
