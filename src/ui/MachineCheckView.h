#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "monitor/MainQueue.h"
#include "machine/MachineCheck.h"
#include "ui/Palette.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace quillon::ui {

class Spinner;

// "Check this machine": where code starts for this user (shell start-up files, login items,
// launch agents or user services, the crontab, the global git hooks, ~/.ssh/rc), each judged
// as what it starts, with every incident shown as a project's are; the places looked at; what
// could not be read; and what to do. Changes nothing.
//
// The check runs on a thread of its own and reports through `mainQueue`; `check` is the seam
// (the real machine, or a fake home in tests) and must be callable from any thread. A window
// of its own; main thread only.
class MachineCheckView final : public QWidget {
    Q_OBJECT
  public:
    using Check = std::function<machine::MachineCheck()>;

    MachineCheckView(Check check, std::shared_ptr<monitor::MainQueue> mainQueue,
                     Appearance appearance, std::function<void(const QUrl&)> openUrl,
                     QWidget* parent = nullptr);
    ~MachineCheckView() override;

    // Starts a check unless one is running.
    void run();
    bool isChecking() const { return checking_; }
    const std::optional<machine::MachineCheck>& lastCheck() const { return last_; }

    QLabel* statusLabel() const { return status_; }
    QPushButton* againButton() const { return again_; }
    // One box per incident shown (medium and above), each with its lead's fingerprint.
    QList<QWidget*> incidentBoxes() const;
    QList<QLabel*> placeLabels() const;

  private:
    void present(machine::MachineCheck check);
    void rebuild();

    Check check_;
    std::shared_ptr<monitor::MainQueue> mainQueue_;
    Appearance appearance_;
    std::function<void(const QUrl&)> openUrl_;
    // Shared with the thread that runs the check: a window closed before it ends is not told.
    std::shared_ptr<QPointer<MachineCheckView>> self_;
    bool checking_ = false;
    std::optional<machine::MachineCheck> last_;

    QLabel* status_;
    Spinner* spinner_;
    QPushButton* again_;
    QScrollArea* scroll_;
    QWidget* content_ = nullptr;
};

}  // namespace quillon::ui
