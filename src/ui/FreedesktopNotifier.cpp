/*
 * Sends alerts as desktop notifications over the session D-Bus and runs a callback when the user
 * clicks one. The constructor subscribes to the service's ActionInvoked and NotificationClosed
 * signals and asks once, asynchronously, for its capabilities. notify sends a Notify call, and
 * when the reply brings the notification id, the callback is stored under it in pending_.
 * actionInvoked runs the stored callback for the default action, and notificationClosed forgets
 * the id.
 */
#include "ui/FreedesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "platform/Log.h"

namespace quillon::ui {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

const platform::Logger& logger() {
    static const platform::Logger instance("com.quillon", "Alerts");
    return instance;
}

}  // namespace

FreedesktopNotifier::FreedesktopNotifier(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Signals are subscribed before the connection is checked; with no bus, the capability query
    // is skipped and bodies stay escaped.
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(actionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(notificationClosed(uint, uint)));
    if (!bus.isConnected()) {
        return;
    }
    // Whether the service reads markup in bodies; asked once, long before the first alert.
    QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                      QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* done) {
                QDBusPendingReply<QStringList> reply = *done;
                done->deleteLater();
                if (!reply.isError()) {
                    // An error reply leaves bodyMarkup_ true, so bodies go on being escaped.
                    bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
                }
            });
}

void FreedesktopNotifier::notify(const monitor::Alert& alert, std::function<void()> onActivated) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        logger().info("No session bus for the alert: %s", alert.title);
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(2));  // critical
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("quillon"));
    // Arguments follow the Notify signature: app name, replaces id 0 for a new notification, icon,
    // summary, body, action key and label pairs, hints, and a timeout of -1 for the server's
    // default.
    call << QStringLiteral("Quillon") << uint(0) << QStringLiteral("quillon")
         << QString::fromStdString(alert.title)
         << (bodyMarkup_ ? QString::fromStdString(alert.body).toHtmlEscaped()
                         : QString::fromStdString(alert.body))
         << QStringList{QStringLiteral("default"), QStringLiteral("Show Details")} << hints
         << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    // Copied because the reply arrives later, while `alert` is only borrowed for this call.
    const std::string title = alert.title;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, title, activation = std::move(onActivated)](QDBusPendingCallWatcher* done) {
                QDBusPendingReply<uint> reply = *done;
                done->deleteLater();
                if (reply.isError()) {
                    logger().error("Alert not shown (%s): %s", title,
                                   reply.error().message().toStdString());
                    return;
                }
                // Keyed by the id the service assigned, which its later signals carry.
                pending_[reply.value()] = activation;
            });
}

void FreedesktopNotifier::actionInvoked(uint id, const QString& action) {
    const auto found = pending_.find(id);
    // Ids not in pending_ and action keys other than "default" are ignored.
    if (found == pending_.end() || action != QStringLiteral("default")) {
        return;
    }
    // Copied before the call so the callback outlives any change it causes to pending_ while
    // running; the entry stays until the notification closes.
    const auto activation = found->second;
    if (activation) {
        activation();
    }
}

void FreedesktopNotifier::notificationClosed(uint id, uint reason) {
    (void)reason;
    // Erasing an id that is not present does nothing.
    pending_.erase(id);
}

}  // namespace quillon::ui
