/*
 * Widget tests for the dashboard, driven through DashboardFixture. A fake chooser supplies the
 * folder each Add Project click picks, a temporary tree holds the project folders, and stored
 * projects are restored after the window shows, while a loading overlay covers it. The tests check
 * header texts and layout geometry at several sizes, the empty-state card, the text and colours of
 * each card state, newest-first order and its survival in a new dashboard, column flow, folders
 * given at start or handed over later, the picker that adds all projects in a folder, the overlay,
 * the sample button, and that a rebuild replaces only cards whose project changed.
 */
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>

#include <set>

#include "UiFixture.h"
#include "ui/Spinner.h"

namespace quillon::ui::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(DashboardFixture, HeaderTextsFontsAndSizes) {
    auto dashboard = makeDashboard();
    dashboard->resize(1000, 700);
    showAndRestore(*dashboard);
    EXPECT_EQ(dashboard->titleLabel()->text(), QString::fromUtf8("\U0001F981 Quillon For XCode"));
    EXPECT_EQ(dashboard->titleLabel()->font().pixelSize(), 32);
    EXPECT_EQ(dashboard->titleLabel()->font().weight(), QFont::Bold);
    EXPECT_EQ(dashboard->subtitleLabel()->text(),
              "Monitor your Xcode projects for suspicious build activity and malware indicators.");
    EXPECT_EQ(dashboard->subtitleLabel()->font().pixelSize(), 13);
    EXPECT_EQ(dashboard->monitoredCountLabel()->text(), "0 Projects Monitored");
    EXPECT_EQ(dashboard->monitoredCountLabel()->font().pixelSize(), 12);
    EXPECT_EQ(dashboard->monitoredCountLabel()->font().weight(), QFont::Medium);
    EXPECT_EQ(dashboard->addProjectButton()->text(), QString::fromUtf8("\uFF0B Add Project"));
    EXPECT_EQ(dashboard->generateSampleButton()->text(),
              QString::fromUtf8("\U0001F9EA Get Malware Sample"));
    EXPECT_EQ(dashboard->addProjectButton()->font().weight(), QFont::DemiBold);
    EXPECT_EQ(dashboard->window()->windowTitle(),
              QString::fromUtf8("\U0001F981 Quillon For XCode"));

    // Three sizes, one below 900 wide: the button and the 110-point header keep their size, the
    // list takes what is left, with 24-point margins and an 18-point gap.
    for (const QSize size : {QSize(900, 700), QSize(1400, 1000), QSize(820, 560)}) {
        SCOPED_TRACE(size.width());
        dashboard->resize(size);
        QApplication::processEvents();
        EXPECT_EQ(dashboard->addProjectButton()->size(), QSize(140, 38));
        EXPECT_EQ(dashboard->topContainer()->height(), 110);
        EXPECT_GE(dashboard->scrollView()->height(), 320);
        const QRect header = dashboard->topContainer()->geometry();
        const QRect list = dashboard->scrollView()->geometry();
        EXPECT_EQ(header.topLeft(), QPoint(24, 24));
        // A rect's bottom() is top + height - 1, hence the -1. Example: a header at y 24 and 110
        // high has bottom 133; a list top of 152 gives 152 - 133 - 1 = 18.
        EXPECT_EQ(list.top() - header.bottom() - 1, 18);
        EXPECT_EQ(dashboard->width() - list.right() - 1, 24);
        EXPECT_EQ(dashboard->height() - list.bottom() - 1, 24);
        // The container inside the scroll view is as wide as its viewport at every size.
        EXPECT_EQ(dashboard->dashboardContainer()->width(),
                  dashboard->scrollView()->viewport()->width());
    }
    // 24 + 110 + 18 + 320 + 24 = 496: top margin, header, gap, least list height and bottom
    // margin.
    EXPECT_GE(dashboard->minimumSizeHint().height(), 24 + 110 + 18 + 320 + 24);
    // A narrow window shortens the description, not the buttons: the window goes down to what
    // the 700-point cards need.
    EXPECT_LE(dashboard->minimumSizeHint().width(), 860) << dashboard->minimumSizeHint().width();
    // At its least width the button keeps its size, and the tooltip still carries the whole
    // description that the label may shorten.
    dashboard->resize(dashboard->minimumSizeHint().width(), 600);
    QApplication::processEvents();
    EXPECT_EQ(dashboard->addProjectButton()->size(), QSize(140, 38));
    EXPECT_EQ(dashboard->subtitleLabel()->toolTip(),
              "Monitor your Xcode projects for suspicious build activity and malware indicators.");
}

TEST_F(DashboardFixture, EmptyStateCard) {
    // This dashboard finishes its restore only after the window shows, so a rebuild right after
    // showing finds no cards yet.
    auto dashboard = makeDashboard(std::chrono::milliseconds(300));
    dashboard->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dashboard.get()));
    dashboard->rebuildDashboard();
    EXPECT_TRUE(dashboard->cards().isEmpty()) << "no empty state while the list is restored";
    // The overlay hiding marks the end of the restore; only then does the empty-state card appear.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dashboard->loadingOverlay()->isVisible(); }, 5000));
    const auto cards = dashboard->cards();
    ASSERT_EQ(cards.size(), 1);
    auto* empty = qobject_cast<EmptyStateCard*>(cards[0]);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size(), QSize(700, 160));
    EXPECT_EQ(empty->titleLabel()->text(), "No monitored projects");
    EXPECT_EQ(empty->messageLabel()->text(),
              "Add an Xcode project to begin background monitoring.");
    EXPECT_LT(empty->titleLabel()->geometry().bottom(), empty->messageLabel()->geometry().top());
    // The card is 700 wide, so a centred title sits at x 350, within 2 points.
    EXPECT_NEAR(empty->titleLabel()->geometry().center().x(), 350, 2);
}

TEST_F(DashboardFixture, CardStatesAndColours) {
    // Expected colours come from the running appearance, the same one the cards are given.
    const Appearance appearance = currentAppearance();
    const auto now = std::chrono::system_clock::now();
    const struct {
        const char* name;
        bool scanning;
        bool infected;
        bool unjudged;  // a file could not be judged whole
        std::optional<std::chrono::system_clock::time_point> date;
        const char* status;
        NamedColor colour;
        QColor background;
        QColor border;
        const char* lastScan;
    } cases[] = {
        {"neverScanned", false, false, false, std::nullopt, "Protected", NamedColor::systemGreen,
         namedColor(NamedColor::controlBackground, appearance),
         namedColor(NamedColor::separator, appearance, 0.3), "Waiting for initial scan..."},
        {"scanning", true, false, false, now - 120s, "Scanning", NamedColor::systemBlue,
         namedColor(NamedColor::systemBlue, appearance, 0.1),
         namedColor(NamedColor::systemBlue, appearance, 0.25), "Last scanned 2 minutes ago"},
        // A rescan keeps a threat red, with a small spinner beside its status.
        {"threatRescanned", true, true, false, now - 120s, "Threat Detected", NamedColor::systemRed,
         namedColor(NamedColor::systemRed, appearance, 0.12),
         namedColor(NamedColor::systemRed, appearance, 0.25), "Last scanned 2 minutes ago"},
        {"threat", false, true, true, now - 5s, "Threat Detected", NamedColor::systemRed,
         namedColor(NamedColor::systemRed, appearance, 0.12),
         namedColor(NamedColor::systemRed, appearance, 0.25), "Last scanned 5 seconds ago"},
        {"protected", false, false, false, now - 3600s, "Protected", NamedColor::systemGreen,
         namedColor(NamedColor::controlBackground, appearance),
         namedColor(NamedColor::separator, appearance, 0.3), "Last scanned 1 hour ago"},
        {"incompleteIsNeverProtected", false, false, true, now - 60s, "Incomplete",
         NamedColor::systemOrange, namedColor(NamedColor::systemOrange, appearance, 0.1),
         namedColor(NamedColor::systemOrange, appearance, 0.3), "Last scanned 1 minute ago"},
    };
    // Each case builds its own monitor and card. The card gets the same `now` the dates were made
    // from, so now - 120s reads as 2 minutes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        monitor::ProjectMonitor monitor(platform::FileURL("/Users/dev/Projects/MyApp", true));
        monitor.isScanning = c.scanning;
        monitor.isInfected = c.infected;
        monitor.lastScanDate = c.date;
        // A diagnostic marks a file that could not be judged whole: with no threat and no scan
        // running, the card shows Incomplete in orange.
        if (c.unjudged) {
            monitor.diagnostics.push_back({"App.xcodeproj/project.pbxproj", "permission denied"});
        }
        ProjectCard card(monitor, appearance, now, QStringLiteral("CRITICAL: a reason"));
        EXPECT_EQ(card.statusLabel()->text(), c.status);
        // The small spinner appears only while a project with a threat is rescanned.
        EXPECT_EQ(card.rescanSpinner() != nullptr, c.scanning && c.infected);
        // The reason label shows for any threat, and for an unjudged file when no scan runs; the
        // threat row has both flags and still shows red.
        EXPECT_EQ(card.findChild<QWidget*>(QStringLiteral("reasonLabel")) != nullptr,
                  c.infected || (c.unjudged && !c.scanning));
        EXPECT_EQ(card.state().statusColor, c.colour);
        EXPECT_EQ(card.state().background, c.background);
        EXPECT_EQ(card.state().border, c.border);
        EXPECT_EQ(card.lastScanLabel()->text(), QString::fromUtf8(c.lastScan));
        EXPECT_EQ(card.nameLabel()->fullText(), "MyApp");
        EXPECT_EQ(card.pathLabel()->fullText(), "/Users/dev/Projects/MyApp");
        EXPECT_EQ(card.width(), 700);
        EXPECT_EQ(card.statusDot()->size(), QSize(10, 10));
        EXPECT_EQ(card.nameLabel()->font().pixelSize(), 16);
        EXPECT_EQ(card.pathLabel()->font().pixelSize(), 11);
    }
}

TEST_F(DashboardFixture, LongPathIsShortenedInTheMiddle) {
    const std::string longName(120, 'N');
    // A 120-character folder name makes the path too long for a 700-point card.
    monitor::ProjectMonitor monitor(platform::FileURL("/very/long/" + longName + "/End", true));
    ProjectCard card(monitor, Appearance::light, std::chrono::system_clock::now());
    card.show();
    QApplication::processEvents();
    EXPECT_EQ(card.width(), 700);
    const QString shown = card.pathLabel()->text();
    // U+2026 is the ellipsis, put in the middle while the start and the end of the path stay.
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_TRUE(shown.startsWith("/very"));
    EXPECT_TRUE(shown.endsWith("/End"));
}

TEST_F(DashboardFixture, AddsShowNewestFirstAndSurviveARestart) {
    const auto a = project("Alpha"), b = project("Beta");
    {
        auto dashboard = makeDashboard();
        showAndRestore(*dashboard);
        chooser.next = a;
        dashboard->addProjectButton()->click();
        chooser.next = b;
        dashboard->addProjectButton()->click();
        // Choosing the same folder again adds no second card.
        chooser.next = b;  // a duplicate changes nothing
        dashboard->addProjectButton()->click();
        tree.write("Plain/readme.txt", "");
        // A folder holding only a text file has no project, so it is refused and no card appears.
        chooser.next = platform::FileURL(tree.path("Plain"), true);  // no project: refused
        dashboard->addProjectButton()->click();
        // Newest first: Beta was added after Alpha.
        EXPECT_EQ(cardNames(*dashboard), (QStringList{"Beta", "Alpha"}));
        EXPECT_EQ(dashboard->monitoredCountLabel()->text(), "2 Projects Monitored");
        // The fake chooser keeps title and message joined by " | ".
        EXPECT_EQ(chooser.titles.front(),
                  "Select Xcode Project Folder | Choose a folder containing an Xcode project or "
                  "workspace.");
    }
    // The first dashboard was destroyed at the end of the block; this one reads what was stored.
    auto restarted = makeDashboard();
    // The stored count is shown at once, before the list is restored.
    EXPECT_EQ(restarted->monitoredCountLabel()->text(), "2 Projects Monitored");
    showAndRestore(*restarted);
    EXPECT_EQ(cardNames(*restarted), (QStringList{"Beta", "Alpha"}));
    chooser.next = project("Gamma");
    restarted->addProjectButton()->click();
    EXPECT_EQ(cardNames(*restarted), (QStringList{"Gamma", "Beta", "Alpha"}));
    EXPECT_EQ(restarted->monitoredCountLabel()->text(), "3 Projects Monitored");
}

// Cards keep their width and flow into as many columns as the window holds.
TEST_F(DashboardFixture, CardsFlowIntoTheColumnsTheWindowHolds) {
    auto dashboard = makeDashboard();
    showAndRestore(*dashboard);
    for (const char* name : {"Alpha", "Beta", "Gamma"}) {
        chooser.next = project(name);
        dashboard->addProjectButton()->click();
    }
    const struct {
        int width;
        int columns;
    } rows[] = {{900, 1}, {1600, 2}, {2400, 3}, {900, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.width);
        dashboard->resize(row.width, 700);
        QCoreApplication::processEvents();
        const auto cards = dashboard->cards();
        ASSERT_EQ(cards.size(), 3);
        QCoreApplication::processEvents();
        std::set<int> columns;
        for (QWidget* card : cards) {
            EXPECT_EQ(card->width(), ProjectCard::kWidth);
            // Cards in one column share an x, so the number of distinct x values is the number of
            // columns.
            columns.insert(card->x());
        }
        EXPECT_EQ(int(columns.size()), row.columns);
        EXPECT_EQ(cardNames(*dashboard), (QStringList{"Gamma", "Beta", "Alpha"}));
    }
}

// Folders named on the command line join the restored ones, each with the one loop every
// project has.
TEST_F(DashboardFixture, FoldersNamedAtStartJoinTheRestoredOnesWithOneLoopEach) {
    const auto stored = project("Stored");
    {
        chooser.next = stored;
        auto dashboard = makeDashboard();
        showAndRestore(*dashboard);
        dashboard->addProjectButton()->click();
    }
    // Workers started before the restart, to count only the loops this launch adds.
    const std::size_t before = workers.started();
    // One new folder and one already stored: the stored one must not get a second card or loop.
    namedFolders = {project("Named"), stored};
    auto restarted = makeDashboard();
    showAndRestore(*restarted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cardNames(*restarted).size() == 2; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(cardNames(*restarted), (QStringList{"Named", "Stored"}));
    // Two workers for two projects, one loop each, with the stored project counted once.
    EXPECT_EQ(workers.started(), before + 2);
}

// A later launch's folders, handed over: queued while the stored projects are being restored,
// added at once after.
TEST_F(DashboardFixture, FoldersHandedOverJoinBeforeOrAfterTheRestore) {
    auto dashboard = makeDashboard(std::chrono::milliseconds(300));
    dashboard->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dashboard.get()));
    // Handed over while the restore is still pending.
    dashboard->addFolders({project("Early")});
    EXPECT_TRUE(cardNames(*dashboard).isEmpty()) << "nothing is added before the restore";
    // The early folder joins once the restore is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cardNames(*dashboard).size() == 1; }, 5000));
    dashboard->addFolders({project("Late")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return cardNames(*dashboard).size() == 2; }, 5000));
    // Late was added after Early, so it comes first.
    EXPECT_EQ(cardNames(*dashboard), (QStringList{"Late", "Early"}));
}

// A developer's folder: every project found, ticked unless monitored already; the ones left
// ticked are monitored.
TEST_F(DashboardFixture, AddAllProjectsInAFolder) {
    auto dashboard = makeDashboard();
    showAndRestore(*dashboard);
    // Five project files under Dev; the picker is expected to offer only three, without the Pods
    // and DerivedData ones.
    for (const char* path : {"Dev/Alpha/Alpha.xcodeproj/", "Dev/Beta/Beta.xcworkspace/",
                             "Dev/Gamma/ios/Gamma.xcodeproj/", "Dev/Beta/Pods/Pods.xcodeproj/",
                             "Dev/Old/DerivedData/X/X.xcodeproj/"}) {
        // Writing project.pbxproj also creates the .xcodeproj or .xcworkspace folder around it.
        tree.write(std::string(path) + "project.pbxproj", "// !$*UTF8*$!\n");
    }
    chooser.next = platform::FileURL(tree.path("Dev/Alpha"), true);
    dashboard->addProjectButton()->click();
    ASSERT_EQ(cardNames(*dashboard), QStringList{"Alpha"});

    chooser.next = platform::FileURL(tree.path("Dev"), true);
    dashboard->didTapAddAllProjects();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dashboard->projectPicker() != nullptr; }, 5000));
    ProjectPicker* picker = dashboard->projectPicker();
    QStringList shown;
    for (QCheckBox* box : picker->boxes()) {
        shown << QStringLiteral("%1 %2 %3")
                     .arg(box->text())
                     .arg(box->isChecked() ? "ticked" : "clear")
                     .arg(box->isEnabled() ? "enabled" : "disabled");
    }
    // Alpha is monitored already, so it is clear and disabled; a project deeper in its folder is
    // named by its path under Dev, here Gamma/ios.
    EXPECT_EQ(shown, (QStringList{"Alpha (monitored already) clear disabled", "Beta ticked enabled",
                                  "Gamma/ios ticked enabled"}));
    EXPECT_EQ(picker->findChild<QLabel*>("pickerHeading")->text(),
              QString::fromStdString("3 project folders were found in " + tree.path("Dev") + "."));
    // Unticking Beta leaves Gamma/ios ticked, so the button stays enabled.
    picker->boxes()[1]->setChecked(false);
    EXPECT_TRUE(picker->monitorButton()->isEnabled());
    picker->monitorButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cardNames(*dashboard).size() == 2; }, 5000));
    // The new card takes the last part of its folder, ios, and comes first as the newest.
    EXPECT_EQ(cardNames(*dashboard), (QStringList{"ios", "Alpha"}));

    // Nothing left to tick: nothing to monitor.
    chooser.next = platform::FileURL(tree.path("Dev/Gamma"), true);
    dashboard->didTapAddAllProjects();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dashboard->projectPicker() != nullptr; }, 5000));
    // Gamma/ios is monitored already, so nothing is ticked and the button is disabled.
    EXPECT_FALSE(dashboard->projectPicker()->monitorButton()->isEnabled());
    // Rejecting closes the picker without adding anything.
    dashboard->projectPicker()->reject();
}

TEST_F(DashboardFixture, SingularCount) {
    chooser.next = project("Solo");
    auto dashboard = makeDashboard();
    showAndRestore(*dashboard);
    dashboard->addProjectButton()->click();
    // With one project the count reads Project, not Projects.
    EXPECT_EQ(dashboard->monitoredCountLabel()->text(), "1 Project Monitored");
}

TEST_F(DashboardFixture, OverlayShowsOnEveryAppearanceUntilRestored) {
    auto dashboard = makeDashboard(300ms);
    dashboard->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dashboard->loadingOverlay()->isVisible(); }, 2000));
    EXPECT_TRUE(dashboard->loadingSpinner()->isAnimating());
    // The overlay covers the whole dashboard.
    EXPECT_EQ(dashboard->loadingOverlay()->geometry(), dashboard->rect());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dashboard->loadingOverlay()->isVisible(); }, 5000));
    EXPECT_FALSE(dashboard->loadingSpinner()->isAnimating());

    // Hiding and showing again brings the overlay back until the restore ends once more.
    dashboard->hide();
    dashboard->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dashboard->loadingOverlay()->isVisible(); }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dashboard->loadingOverlay()->isVisible(); }, 5000));
}

TEST_F(DashboardFixture, SampleButtonIsHiddenWithoutSamples) {
    auto dashboard = makeDashboard();
    EXPECT_FALSE(dashboard->generateSampleButton()->isHidden());
    // With an empty sample page, a dashboard made after it hides the button.
    samplePage = QUrl();
    auto without = makeDashboard();
    EXPECT_TRUE(without->generateSampleButton()->isHidden());
}

TEST_F(DashboardFixture, SampleButtonOpensTheSamplePageOnly) {
    auto dashboard = makeDashboard();
    showAndRestore(*dashboard);
    const auto before = dashboard->cards();
    dashboard->generateSampleButton()->click();
    // The fixture records each URL opened; one click opens exactly one.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("file:///samples/README.md"));
    // The card count does not change: the button adds no project.
    EXPECT_EQ(dashboard->cards().size(), before.size());
}

TEST_F(DashboardFixture, LiveMonitorChangesReachTheCards) {
    chooser.next = project("Live");
    auto dashboard = makeDashboard();
    showAndRestore(*dashboard);
    dashboard->addProjectButton()->click();
    // Fields changed on the registry's monitor show up in the cards once the dashboard is rebuilt.
    auto monitor = dashboard->registry().projects().front();
    monitor->isScanning = true;
    dashboard->rebuildDashboard();
    EXPECT_EQ(qobject_cast<ProjectCard*>(dashboard->cards()[0])->statusLabel()->text(), "Scanning");
    monitor->isScanning = false;
    monitor->isInfected = true;
    monitor->lastScanDate = std::chrono::system_clock::now();
    dashboard->rebuildDashboard();
    EXPECT_EQ(qobject_cast<ProjectCard*>(dashboard->cards()[0])->statusLabel()->text(),
              "Threat Detected");
}

// A rebuild keeps the card of a project that shows the same, and builds afresh only the one
// that changed: an idle cycle costs no widget.
TEST_F(DashboardFixture, ARebuildReplacesOnlyTheCardsThatChanged) {
    auto dashboard = makeDashboard();
    showAndRestore(*dashboard);
    for (const char* name : {"First", "Second"}) {
        chooser.next = project(name);
        dashboard->addProjectButton()->click();
    }
    const QList<QWidget*> before = dashboard->cards();
    ASSERT_EQ(before.size(), 2);
    // A QPointer turns null when its widget is deleted, so changed.isNull() below proves the old
    // card was destroyed.
    const QPointer<QWidget> kept = before[0];
    const QPointer<QWidget> changed = before[1];
    dashboard->rebuildDashboard();
    // A rebuild with nothing changed keeps the very same widgets.
    EXPECT_EQ(dashboard->cards(), before);

    auto monitor = dashboard->registry().projects()[1];
    // Only this project changes, so only the card at index 1 is built again.
    monitor->isInfected = true;
    dashboard->rebuildDashboard();
    const QList<QWidget*> after = dashboard->cards();
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[0], kept.data());
    EXPECT_TRUE(changed.isNull());
    EXPECT_EQ(qobject_cast<ProjectCard*>(after[1])->statusLabel()->text(), "Threat Detected");
}

}  // namespace
}  // namespace quillon::ui::testing
