#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "monitor/Notifier.h"

class QSystemTrayIcon;

namespace quillon::ui {

// Alerts through Qt's tray icon: on macOS the menu-bar item, whose messages are the system's
// own notifications; elsewhere the tray's balloons. Clicking the message runs the activation of
// the last alert shown (the system shows one at a time). Before a tray icon is attached, or
// where there is none, an alert is logged and dropped. Texts are plain text. Main thread only.
class TrayNotifier final : public QObject, public monitor::Notifier {
    Q_OBJECT
  public:
    // `show` shows a message, the tray icon's showMessage when left empty (tests record).
    explicit TrayNotifier(std::function<void(const QString& title, const QString& body)> show = {},
                          QObject* parent = nullptr);

    // The icon whose messages carry the alerts, and whose clicks activate them.
    void attach(QSystemTrayIcon* icon);
    void notify(const monitor::Alert& alert, std::function<void()> onActivated) override;

  private:
    std::function<void(const QString&, const QString&)> show_;
    QPointer<QSystemTrayIcon> icon_;
    std::function<void()> pending_;
};

}  // namespace quillon::ui
