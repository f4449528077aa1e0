/*
 * A main window that hosts the dashboard (a ScannerViewController) as its central widget and adds
 * File, View and Help menus. When desktop_.useTray is set, it adds a tray icon whose badge,
 * tooltip and menu follow the registry. trayState() reduces the projects to one state.
 * updateTray() runs after each dashboard rebuild and after pausing or resuming, and rebuilds the
 * per-threat menu entries only when the set of infected projects changes. With a tray, closing the
 * window only hides it. quit() sets quitting_ and then ends through desktop_.quit or qApp.
 */
#include "ui/MainWindow.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QSystemTrayIcon>

#include "ui/ShownText.h"

namespace quillon::ui {

namespace {

// A round badge in the state's colour; a count for threats.
QIcon trayStateIcon(const TrayState& state) {
    // Fixed to light, so the badge colours do not follow the window's appearance.
    const Appearance appearance = Appearance::light;
    // Any kind other than threats, scanning or incomplete is drawn green.
    const NamedColor color = state.kind == TrayState::Kind::threats      ? NamedColor::systemRed
                             : state.kind == TrayState::Kind::scanning   ? NamedColor::systemBlue
                             : state.kind == TrayState::Kind::incomplete ? NamedColor::systemOrange
                                                                         : NamedColor::systemGreen;
    // A 64×64 transparent canvas with the disc inset by 4 pixels on each side.
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(namedColor(color, appearance));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(4, 4, 56, 56);
    if (state.kind == TrayState::Kind::threats) {
        painter.setPen(Qt::white);
        QFont font = systemFont(30, QFont::Bold);
        painter.setFont(font);
        // Counts above 9 are shown as "9+" to fit the disc; for example, 12 threats draw "9+".
        painter.drawText(pixmap.rect(), Qt::AlignCenter,
                         state.threats > 9 ? QStringLiteral("9+") : QString::number(state.threats));
    }
    return QIcon(pixmap);
}

}  // namespace

// Precedence is threats, then scanning, then incomplete, then clean. Incomplete counts projects
// that are not infected but have diagnostics. For example, one project scanning and another
// uninfected with diagnostics give "scanning", because scanning is checked before incomplete.
TrayState trayState(const std::vector<std::shared_ptr<monitor::ProjectMonitor>>& projects) {
    TrayState state;
    bool scanning = false;
    int incomplete = 0;
    for (const auto& monitor : projects) {
        state.threats += monitor->isInfected ? 1 : 0;
        scanning = scanning || monitor->isScanning;
        incomplete += !monitor->isInfected && !monitor->diagnostics.empty() ? 1 : 0;
    }
    if (state.threats > 0) {
        state.kind = TrayState::Kind::threats;
        state.toolTip = state.threats == 1
                            ? QStringLiteral("Quillon: 1 threat")
                            : QStringLiteral("Quillon: %1 threats").arg(state.threats);
    } else if (scanning) {
        state.kind = TrayState::Kind::scanning;
        state.toolTip = QStringLiteral("Quillon: scanning");
    } else if (incomplete > 0) {
        state.kind = TrayState::Kind::incomplete;
        state.toolTip =
            incomplete == 1
                ? QStringLiteral("Quillon: 1 project not fully judged")
                : QStringLiteral("Quillon: %1 projects not fully judged").arg(incomplete);
    } else {
        // kind keeps its default value here.
        state.toolTip = QStringLiteral("Quillon: all clean");
    }
    return state;
}

MainWindow::MainWindow(std::shared_ptr<monitor::ProjectRegistry> registry,
                       std::shared_ptr<monitor::MainQueue> mainQueue,
                       ScannerViewController::Options options, monitor::FolderChooser& chooser,
                       ViewController::ProjectScan singleProjectScan, DesktopServices desktop)
    : dashboard_(new ScannerViewController(registry, mainQueue, std::move(options))),
      registry_(std::move(registry)),
      mainQueue_(std::move(mainQueue)),
      chooser_(chooser),
      singleProjectScan_(std::move(singleProjectScan)),
      desktop_(std::move(desktop)) {
    setCentralWidget(dashboard_);
    setWindowTitle(QString::fromUtf8(ScannerViewController::kWindowTitle));
    resize(1000, 680);  // the whole header at first; narrower shortens its description

    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* add = file->addAction(tr("Add Project\u2026"), dashboard_,
                                   &ScannerViewController::didTapAddProject);
    add->setShortcut(QKeySequence::Open);
    file->addAction(tr("Add All Projects in a Folder\u2026"), dashboard_,
                    [this] { dashboard_->didTapAddAllProjects(); });
    file->addAction(tr("Scan Single Project\u2026"), this, [this] { showSingleProjectScanner(); });
    file->addAction(tr("Rescan All"), this, [this] { rescanAll(); });
    file->addAction(tr("Check This Machine\u2026"), dashboard_,
                    [this] { dashboard_->showMachineCheck(); });
    // The login-item toggle exists only when the desktop layer supplies one.
    if (desktop_.loginItem != nullptr) {
        file->addSeparator();
        startAtLogin_ = file->addAction(tr("Start at login"));
        startAtLogin_->setCheckable(true);
        startAtLogin_->setChecked(desktop_.loginItem->isEnabled());
        // On failure the warning shows the error, and the check mark is reset to the item's real
        // state. The signal blocker stops that reset from firing toggled again and calling
        // setEnabled a second time.
        connect(startAtLogin_, &QAction::toggled, this, [this](bool enabled) {
            std::string error;
            if (!desktop_.loginItem->setEnabled(enabled, error)) {
                QMessageBox::warning(this, tr("Start at login"),
                                     tr("Quillon could not change its login item: %1")
                                         .arg(QString::fromStdString(error)));
                const QSignalBlocker blocker(startAtLogin_);
                startAtLogin_->setChecked(desktop_.loginItem->isEnabled());
            }
        });
    }
    file->addSeparator();
    QAction* quitAction = file->addAction(tr("Quit Quillon"), this, [this] { quit(); });
    quitAction->setShortcut(QKeySequence::Quit);
    // With these roles, Qt on macOS moves Quit and About into the application menu.
    quitAction->setMenuRole(QAction::QuitRole);

    QMenu* view = menuBar()->addMenu(tr("&View"));
    QMenu* sortBy = view->addMenu(tr("Sort By"));
    auto* orders = new QActionGroup(this);
    // The group is exclusive, so only one order can be checked at a time; the initial check
    // mirrors the dashboard's current order.
    for (const auto& [label, order] :
         {std::pair{tr("Added"), ScannerViewController::SortOrder::added},
          std::pair{tr("Status"), ScannerViewController::SortOrder::status}}) {
        QAction* action = sortBy->addAction(label);
        action->setCheckable(true);
        action->setChecked(order == dashboard_->sortOrder());
        orders->addAction(action);
        const auto chosen = order;
        connect(action, &QAction::triggered, this,
                [this, chosen] { dashboard_->setSortOrder(chosen); });
    }

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    QAction* about = help->addAction(tr("About Quillon"), this, [this] {
        QMessageBox::about(this, tr("About Quillon"), aboutText());
    });
    about->setMenuRole(QAction::AboutRole);

    // Without a tray, tray_ stays null, updateTray() returns at once, and closing the window
    // quits.
    if (desktop_.useTray) {
        tray_ = new QSystemTrayIcon(this);
        auto* menu = new QMenu(this);
        // The anchor for the threat entries, which updateTray() inserts above it.
        trayFirst_ = menu->addAction(tr("Open Dashboard"), this, [this] { showDashboard(); });
        menu->addAction(tr("Rescan All"), this, [this] { rescanAll(); });
        menu->addSeparator();
        // Passes the moment to the registry as a system_clock time point in whole seconds, then
        // refreshes the tray so the pause items and tooltip change.
        const auto pauseFor = [this](QDateTime until) {
            registry_->pauseMonitoring(std::chrono::system_clock::time_point(
                std::chrono::seconds(until.toSecsSinceEpoch())));
            updateTray();
        };
        pauseHour_ = menu->addAction(tr("Pause Monitoring for 1 Hour"), this, [pauseFor] {
            pauseFor(QDateTime::currentDateTime().addSecs(3600));
        });
        pauseDay_ = menu->addAction(tr("Pause Monitoring Until Tomorrow"), this, [pauseFor] {
            // Until the start of the next local day, not 24 hours from now.
            pauseFor(QDate::currentDate().addDays(1).startOfDay());
        });
        resume_ = menu->addAction(tr("Resume Monitoring"), this, [this] {
            registry_->resumeMonitoring();
            updateTray();
        });
        menu->addSeparator();
        menu->addAction(tr("Check This Machine\u2026"), this, [this] {
            showDashboard();
            dashboard_->showMachineCheck();
        });
        menu->addSeparator();
        menu->addAction(tr("Quit Quillon"), this, [this] { quit(); });
        tray_->setContextMenu(menu);
        connect(
            tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Only a click or double-click opens the dashboard; other activations are left to
                // the context menu.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                    showDashboard();
                }
            });
        connect(dashboard_, &ScannerViewController::dashboardRebuilt, this,
                [this] { updateTray(); });
        updateTray();
        tray_->show();
    }
}

// Refreshes the tray in two parts. The threat entries are rebuilt only when the list of infected
// projects differs from threatened_. The icon and tooltip are replaced only when the tooltip text
// changes or no icon has been set yet.
void MainWindow::updateTray() {
    if (tray_ == nullptr) {
        return;
    }
    // The threatened projects, each an entry that opens its details.
    std::vector<const monitor::ProjectMonitor*> threatened;
    for (const auto& monitor : registry_->projects()) {
        if (monitor->isInfected) {
            threatened.push_back(monitor.get());
        }
    }
    // The comparison is on pointers in registry order, so a reordered or replaced project also
    // counts as a change. Old entries are removed from the menu and deleted later, because one of
    // them may be the action being triggered.
    if (threatened != threatened_ && tray_->contextMenu() != nullptr) {
        threatened_ = threatened;
        QMenu* menu = tray_->contextMenu();
        for (QAction* entry : threatEntries_) {
            menu->removeAction(entry);
            entry->deleteLater();
        }
        threatEntries_.clear();
        for (const auto& monitor : registry_->projects()) {
            if (!monitor->isInfected) {
                continue;
            }
            // A weak pointer, so an entry for a project that has since gone away does nothing.
            std::weak_ptr<monitor::ProjectMonitor> weak = monitor;
            auto* entry = new QAction(
                tr("Threat in %1\u2026").arg(shownText(monitor->url.lastPathComponent())), menu);
            connect(entry, &QAction::triggered, this, [this, weak] {
                if (const auto target = weak.lock()) {
                    dashboard_->showDetails(target);
                }
            });
            menu->insertAction(trayFirst_, entry);
            threatEntries_.push_back(entry);
        }
        if (!threatEntries_.empty()) {
            // The separator is kept with the entries so the next rebuild removes it too;
            // threatEntries() skips it.
            threatEntries_.push_back(menu->insertSeparator(trayFirst_));
        }
    }
    // While paused, the menu offers to resume, and the tooltip says until when.
    const auto paused = registry_->pausedUntil();
    resume_->setVisible(paused.has_value());
    pauseHour_->setVisible(!paused);
    pauseDay_->setVisible(!paused);
    TrayState next = trayState(registry_->projects());
    if (paused) {
        // Shows only the time for a pause that ends today, and the date and time otherwise. For
        // example, a one-hour pause at 13:00 reads "until 14:00", while "until tomorrow" shows
        // tomorrow's date.
        const QDateTime until = QDateTime::fromSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::seconds>(paused->time_since_epoch()).count());
        const QLocale locale;
        next.toolTip += tr("; monitoring paused until %1")
                            .arg(until.date() == QDate::currentDate()
                                     ? locale.toString(until.time(), QLocale::ShortFormat)
                                     : locale.toString(until, QLocale::ShortFormat));
    }
    // The tooltip carries the kind and the count that the icon draws, so equal text means the same
    // icon. The null-icon test forces the first draw.
    if (next.toolTip == trayState_.toolTip && !tray_->icon().isNull()) {
        return;
    }
    trayState_ = next;
    tray_->setIcon(trayStateIcon(trayState_));
    tray_->setToolTip(trayState_.toolTip);
}

// Returns the first tray-menu action whose text matches exactly, or null when there is no tray or
// menu.
QAction* MainWindow::trayAction(const QString& text) const {
    if (tray_ == nullptr || tray_->contextMenu() == nullptr) {
        return nullptr;
    }
    for (QAction* action : tray_->contextMenu()->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

QStringList MainWindow::threatEntries() const {
    QStringList texts;
    for (const QAction* entry : threatEntries_) {
        if (!entry->isSeparator()) {
            texts.append(entry->text());
        }
    }
    return texts;
}

// Created on first use and again once it has closed, since WA_DeleteOnClose deletes it on close.
// Each call brings the window to the front.
ViewController* MainWindow::showSingleProjectScanner() {
    if (!singleProject_) {
        singleProject_ = new ViewController(chooser_, mainQueue_, singleProjectScan_);
        singleProject_->setAttribute(Qt::WA_DeleteOnClose);
    }
    singleProject_->show();
    singleProject_->raise();
    singleProject_->activateWindow();
    return singleProject_;
}

// Rich text for QMessageBox::about: the library table becomes an HTML list inside the text.
QString MainWindow::aboutText() {
    // The libraries this application is built from, with the licences they come under (the
    // command-line scanner adds libgit2, toml++ and CLI11, which the desktop does not use).
    static constexpr std::pair<const char*, const char*> kLibraries[] = {
        {"Qt 6", "LGPL-3.0"},     {"ICU", "Unicode-3.0 (ICU licence)"},
        {"nlohmann/json", "MIT"}, {"pugixml", "MIT"},
        {"zlib", "Zlib"},         {"libsystemd", "LGPL-2.1-or-later"},
    };
    QString libraries;
    for (const auto& [name, licence] : kLibraries) {
        libraries += QStringLiteral("<li>%1 — %2</li>")
                         .arg(QString::fromUtf8(name), QString::fromUtf8(licence));
    }
    // %1 is the version from the build's macro, and %2 is the list built above.
    return tr("<h3>Quillon %1</h3>"
              "<p>Guards Xcode projects against build-time malware: it reads project files, "
              "schemes, settings and the scripts a build runs, and never runs any of them.</p>"
              "<p>© 2026 Quillon maintainers. All rights reserved; installed and used as it "
              "is, not redistributed without the copyright holders' written permission.</p>"
              "<p>Built with:</p><ul>%2</ul>")
        .arg(QStringLiteral(QUILLON_VERSION), libraries);
}

// showNormal also restores a hidden or minimized window before it is raised.
void MainWindow::showDashboard() {
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::rescanAll() {
    for (const auto& monitor : registry_->projects()) {
        registry_->rescan(monitor);
    }
}

// quitting_ is set first, so a closeEvent that arrives during quitting is not turned into a hide.
void MainWindow::quit() {
    quitting_ = true;
    if (singleProject_) {
        singleProject_->close();
    }
    if (desktop_.quit) {
        desktop_.quit();
    } else {
        qApp->quit();
    }
}

// With a tray and no quit under way, closing is ignored and the window is hidden. Otherwise the
// default close runs, followed by quit().
void MainWindow::closeEvent(QCloseEvent* event) {
    if (tray_ != nullptr && !quitting_) {
        // The monitors keep running; the tray brings the window back.
        event->ignore();
        hide();
        return;
    }
    QMainWindow::closeEvent(event);
    quit();
}

}  // namespace quillon::ui
