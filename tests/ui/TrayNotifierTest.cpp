// Alerts through the tray icon's messages (the macOS form): what is shown, and a click on the
// message activating the alert it belongs to.
#include <gtest/gtest.h>

#include <QSystemTrayIcon>
#include <vector>

#include "ui/TrayNotifier.h"

namespace quillon::ui {
namespace {

TEST(TrayNotifier, ShowsPlainTextAndTheClickActivatesTheLastAlert) {
    std::vector<std::pair<QString, QString>> shown;
    TrayNotifier notifier(
        [&](const QString& title, const QString& body) { shown.emplace_back(title, body); });
    int activated = 0;
    // No icon yet: nothing shown, nothing to activate.
    notifier.notify({"Threat detected in App", "first"}, [&] { activated += 100; });
    EXPECT_TRUE(shown.empty());

    QSystemTrayIcon icon;
    notifier.attach(&icon);
    notifier.notify({"Threat detected in App\x1b]0;x\x07", "Decoded data executed\nand more"},
                    [&] { activated += 1; });
    notifier.notify({"Threat detected in Other", "second"}, [&] { activated += 10; });
    ASSERT_EQ(shown.size(), 2u);
    // Controls a project's name could hold are shown, not sent; the body keeps its lines.
    EXPECT_FALSE(shown[0].first.contains(QChar(0x1b)));
    EXPECT_EQ(shown[0].second, "Decoded data executed\nand more");
    emit icon.messageClicked();
    EXPECT_EQ(activated, 10);
    emit icon.messageClicked();  // once per alert
    EXPECT_EQ(activated, 10);
}

}  // namespace
}  // namespace quillon::ui
