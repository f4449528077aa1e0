/*
 * Checks that only one SingleInstance is primary at a time: a second instance is not primary, and
 * its activatePrimary call reaches the first, which emits activationRequested and passes on the
 * folder list. Test mode on QStandardPaths keeps the test's files apart from the user's own. Once
 * the first instance is destroyed, a new one becomes primary again.
 */
#include "ui/SingleInstance.h"

#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QTest>
#include <atomic>
#include <thread>

namespace quillon::ui {
namespace {

TEST(SingleInstance, ASecondLaunchHandsOverToTheFirst) {
    QStandardPaths::setTestModeEnabled(true);
    auto first = std::make_unique<SingleInstance>();
    ASSERT_TRUE(first->isPrimary());
    bool activated = false;
    QStringList handed;
    QObject::connect(first.get(), &SingleInstance::activationRequested, [&] { activated = true; });
    QObject::connect(first.get(), &SingleInstance::foldersHandedOver,
                     [&](const QStringList& folders) { handed = folders; });

    SingleInstance second;
    EXPECT_FALSE(second.isPrimary());
    std::atomic<bool> answered{false};
    // A folder's name may hold anything a file system allows, a line feed included.
    const QStringList folders = {QStringLiteral("/p/App"),
                                 QStringLiteral("/p/odd\nactivate\nadd x/Caf\u00e9")};
    // activatePrimary is called from another thread so that this thread is free to spin the event
    // loop inside qWaitFor, which the first instance needs in order to receive the request.
    std::thread caller([&] { answered = second.activatePrimary(folders); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return activated; }, 5000));
    caller.join();
    EXPECT_TRUE(answered);
    // Equality with the list as sent shows that the line feeds and the non-ASCII name came through
    // whole, not split into more entries or read as further requests.
    EXPECT_EQ(handed, folders);

    first.reset();  // the first one quits: the next launch runs
    SingleInstance third;
    EXPECT_TRUE(third.isPrimary());
    QStandardPaths::setTestModeEnabled(false);
}

}  // namespace
}  // namespace quillon::ui
