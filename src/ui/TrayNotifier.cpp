/*
 * Turns monitor alerts into messages on an attached tray icon, or into calls to an injected show
 * function, and runs an alert's activation when its message is clicked. `attach` moves the click
 * connection to the new icon. `notify` keeps only the latest activation in `pending_`.
 */
#include "ui/TrayNotifier.h"

#include <QSystemTrayIcon>

#include "platform/Log.h"
#include "platform/TextEscapes.h"
#include "ui/ShownText.h"

namespace quillon::ui {

TrayNotifier::TrayNotifier(std::function<void(const QString&, const QString&)> show,
                           QObject* parent)
    : QObject(parent), show_(std::move(show)) {}

void TrayNotifier::attach(QSystemTrayIcon* icon) {
    if (icon_) {
        // Cuts the old icon's click connection, so clicking a message on it no longer runs
        // `pending_`.
        disconnect(icon_, nullptr, this, nullptr);
    }
    icon_ = icon;
    if (icon_) {
        connect(icon_, &QSystemTrayIcon::messageClicked, this, [this] {
            if (pending_) {
                // Cleared before the call, so one click runs the activation once, and a `notify`
                // made from inside it keeps its new `pending_`.
                const auto activate = std::move(pending_);
                pending_ = nullptr;
                activate();
            }
        });
    }
}

void TrayNotifier::notify(const monitor::Alert& alert, std::function<void()> onActivated) {
    // An injected `show_` still needs an attached icon; without one, `onActivated` is dropped too.
    if (!icon_) {
        platform::Logger("com.quillon", "Alerts")
            .info("No tray icon for the alert: %s", alert.title);
        return;
    }
    pending_ = std::move(onActivated);
    const QString title = shownText(alert.title);
    const QString body = QString::fromStdString(platform::showControls(alert.body, true));
    if (show_) {
        show_(title, body);
    } else {
        icon_->showMessage(title, body, QSystemTrayIcon::Warning, 15000);
    }
}

}  // namespace quillon::ui
