/*
 * Builds the dashboard window: a header with the title, description, monitored count and two
 * buttons, a scrolling grid of project cards, and a loading overlay over both. The constructor
 * creates the widgets, setupUI lays them out, and attachDashboard then lets the registry drive the
 * view through rebuildDashboard, setLoading and showDetails. Each rebuild gives every project a
 * signature string, keeps cards whose signature is unchanged, and otherwise rebuilds the whole
 * grid. placeCards sets the number of columns from the viewport width. appear schedules a one-time
 * restore of the stored projects, and folders named before that restore wait in
 * options_.addAfterRestore.
 */
#include "ui/ScannerViewController.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QResizeEvent>
#include <QShowEvent>
#include <thread>

#include "platform/Log.h"
#include "ui/ElidedLabel.h"
#include "ui/ProjectCard.h"
#include "ui/ShownText.h"
#include "ui/Spinner.h"

namespace quillon::ui {

namespace {

// Header text is not interactive and has a transparent background, so it draws on the header
// frame's rounded fill instead of its own box.
QLabel* makeHeaderLabel(const QString& text, const QFont& font, const QColor& color,
                        QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);  // texts may hold a project's names
    label->setFont(font);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent; border: none;").arg(styleColor(color)));
    return label;
}

// The pressed colour is the fill's brightness divided by 1.15, so the button darkens slightly
// while it is held down.
QPushButton* makeFilledButton(const QString& title, const QColor& fill, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setFont(systemFont(13, QFont::DemiBold));
    button->setCursor(Qt::PointingHandCursor);
    QColor pressed = fill.darker(115);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                       "border-radius: 8px; padding: 6px 14px; }"
                       "QPushButton:pressed { background: %2; }")
            .arg(styleColor(fill), styleColor(pressed)));
    return button;
}

// Only a count of exactly 1 is singular; 0 reads "0 Projects Monitored".
QString countText(std::size_t count) {
    return count == 1 ? QStringLiteral("1 Project Monitored")
                      : QStringLiteral("%1 Projects Monitored").arg(count);
}

}  // namespace

// The order of steps matters. storedCount_ is read before setupUI's first rebuild so the header
// can show it. The default hooks are filled in before anything can call them. attachDashboard
// comes last, once every widget exists, so anything the registry calls on the dashboard finds a
// complete layout.
ScannerViewController::ScannerViewController(std::shared_ptr<monitor::ProjectRegistry> registry,
                                             std::shared_ptr<monitor::MainQueue> mainQueue,
                                             Options options, QWidget* parent)
    : QWidget(parent),
      registry_(std::move(registry)),
      mainQueue_(std::move(mainQueue)),
      options_(std::move(options)),
      appearance_(currentAppearance()),
      self_(std::make_shared<QPointer<ScannerViewController>>(this)) {
    storedCount_ = registry_->storedProjectCount();
    if (!options_.machineCheck) {
        // Runs against the real machine only when the caller supplied no check of its own.
        options_.machineCheck = [] { return machine::checkMachine(platform::realMachine()); };
    }
    if (!options_.details.checkMachine) {
        // Sends the details window's "check this machine" request to this dashboard, which keeps a
        // single check window.
        options_.details.checkMachine = [this] { showMachineCheck(); };
    }
    const QColor secondary = namedColor(NamedColor::secondaryLabel, appearance_);
    titleLabel_ = makeHeaderLabel(QString::fromUtf8(kWindowTitle), systemFont(32, QFont::Bold),
                                  namedColor(NamedColor::label, appearance_), this);
    // The header keeps its height at any width: a narrow window shortens the description
    // rather than pushing the buttons out.
    const QString subtitle = QStringLiteral(
        "Monitor your Xcode projects for suspicious build activity and malware "
        "indicators.");
    // Because elision can hide the end of the text, the tooltip below carries the full
    // description.
    subtitleLabel_ = new ElidedLabel(subtitle, this, Qt::ElideRight);
    // Its full width whenever the header has room; less only when it has not.
    subtitleLabel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    subtitleLabel_->setFont(systemFont(13));
    subtitleLabel_->setToolTip(subtitle);
    subtitleLabel_->setStyleSheet(
        QStringLiteral("color: %1; background: transparent; border: none;")
            .arg(styleColor(secondary)));
    monitoredCountLabel_ = makeHeaderLabel(QStringLiteral("0 Projects Monitored"),
                                           systemFont(12, QFont::Medium), secondary, this);
    addProjectButton_ = makeFilledButton(QStringLiteral("\uFF0B Add Project"),
                                         namedColor(NamedColor::systemBlue, appearance_), this);
    generateSampleButton_ =
        makeFilledButton(QStringLiteral("\U0001F9EA Get Malware Sample"),
                         namedColor(NamedColor::systemOrange, appearance_), this);

    topContainer_ = new QFrame(this);
    topContainer_->setObjectName(QStringLiteral("topContainer"));
    topContainer_->setStyleSheet(
        QStringLiteral("QFrame#topContainer { background: %1; border-radius: 18px; }")
            .arg(styleColor(namedColor(NamedColor::controlBackground, appearance_))));

    // Created without a parent; setupUI hands it to the scroll area through setWidget, which then
    // owns it.
    dashboardContainer_ = new QWidget;
    dashboardContainer_->setObjectName(QStringLiteral("dashboardContainer"));
    dashboardContainer_->setStyleSheet(
        QStringLiteral("QWidget#dashboardContainer { background: transparent; }"));
    dashboardLayout_ = new QGridLayout(dashboardContainer_);
    dashboardLayout_->setSpacing(12);
    dashboardLayout_->setContentsMargins(0, 4, 0, 12);
    dashboardLayout_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The list is never shorter than its cards, so the scroll area scrolls instead of
    // squeezing them.
    dashboardLayout_->setSizeConstraint(QLayout::SetMinimumSize);

    scrollView_ = new QScrollArea(this);
    scrollView_->setFrameShape(QFrame::NoFrame);
    // With the vertical bar always present, the viewport width does not change when the list grows
    // past the view, so columnsThatFit does not flip and re-place the cards.
    scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollView_->setWidgetResizable(true);
    // A slim scroller in the secondary label colour, as the desktop imitated draws it.
    scrollView_->setStyleSheet(
        QStringLiteral(
            "QScrollArea { background: transparent; }"
            "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
            "QScrollBar::handle:vertical { background: %1; border-radius: 4px; "
            "min-height: 32px; margin: 0 2px; }"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(styleColor(namedColor(NamedColor::secondaryLabel, appearance_, 0.6))));
    scrollView_->viewport()->setAutoFillBackground(false);

    // A direct child of the dashboard rather than part of its layout; resizeEvent sizes it to
    // cover the whole widget and centres the spinner on it.
    loadingOverlay_ = new QWidget(this);
    loadingOverlay_->setObjectName(QStringLiteral("loadingOverlay"));
    loadingOverlay_->setAttribute(Qt::WA_StyledBackground);
    loadingOverlay_->setStyleSheet(
        QStringLiteral("QWidget#loadingOverlay { background: %1; }")
            .arg(styleColor(namedColor(NamedColor::windowBackground, appearance_, 0.75))));
    loadingOverlay_->hide();
    loadingSpinner_ = new Spinner(Spinner::Size::large, loadingOverlay_);
    loadingSpinner_->setColor(namedColor(NamedColor::secondaryLabel, appearance_));
    loadingSpinner_->startAnimation();  // animated from the start, as the overlay may show at once

    setupUI();
    connect(addProjectButton_, &QPushButton::clicked, this, [this] { didTapAddProject(); });
    setWindowTitle(QString::fromUtf8(kWindowTitle));
    // Puts the overlay above the header and the list, so that when it shows it covers both.
    loadingOverlay_->raise();
    registry_->attachDashboard(this);
}

ScannerViewController::~ScannerViewController() {
    // Detaches before the members are destroyed, so the registry stops calling into a dashboard
    // that is being torn down.
    registry_->detachDashboard();
}

void ScannerViewController::setupUI() {
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("dashboardRoot"));
    setStyleSheet(QStringLiteral("QWidget#dashboardRoot { background: %1; }")
                      .arg(styleColor(namedColor(NamedColor::windowBackground, appearance_))));

    auto* textStack = new QVBoxLayout;
    textStack->setSpacing(4);
    textStack->addWidget(titleLabel_);
    textStack->addWidget(subtitleLabel_);
    textStack->addWidget(monitoredCountLabel_);

    auto* headerRow = new QHBoxLayout(topContainer_);
    headerRow->setContentsMargins(20, 20, 20, 20);
    headerRow->setSpacing(16);
    headerRow->addLayout(textStack);
    // The stretch of 1 takes all spare width, which pushes both buttons to the right edge.
    headerRow->addWidget(new QWidget(topContainer_), 1);  // the spacer
    headerRow->addWidget(generateSampleButton_, 0, Qt::AlignVCenter);
    // Without samples on this machine (an installed copy has none) the button would lead nowhere.
    generateSampleButton_->setVisible(!options_.samplePage.isEmpty());
    headerRow->addWidget(addProjectButton_, 0, Qt::AlignVCenter);
    connect(generateSampleButton_, &QPushButton::clicked, this, [this] { didTapGenerateSample(); });
    addProjectButton_->setFixedSize(140, 38);
    // A fixed 110 pixels, minus the 20-pixel top and bottom margins, leaves 70 pixels for the
    // three text lines.
    topContainer_->setFixedHeight(110);

    scrollView_->setWidget(dashboardContainer_);
    scrollView_->setMinimumHeight(320);

    auto* mainStack = new QVBoxLayout(this);
    mainStack->setContentsMargins(24, 24, 24, 24);
    mainStack->setSpacing(18);
    mainStack->addWidget(topContainer_);
    mainStack->addWidget(scrollView_, 1);

    // The first fill happens before the restore, so listRestored_ is still false: no cards and no
    // empty-state card are shown.
    rebuildDashboard();
}

// Walks the layout items in index order and collects only widgets, skipping any item that has
// none. Index order matches placeCards' insertion order, and replaceWidget keeps a card's index.
QList<QWidget*> ScannerViewController::cards() const {
    QList<QWidget*> out;
    for (int i = 0; i < dashboardLayout_->count(); ++i) {
        if (QWidget* widget = dashboardLayout_->itemAt(i)->widget()) {
            out.append(widget);
        }
    }
    return out;
}

QString ScannerViewController::reasonFor(const monitor::ProjectMonitor& monitor) const {
    // Fingerprints the registry has accepted do not count, so a project whose incidents were all
    // accepted can have no open incident.
    const auto open = monitor::openIncidents(monitor, registry_->acceptedFingerprints(monitor));
    if (open.empty()) {
        // An infected monitor with no open incident returns empty even when it has diagnostics.
        // For three diagnostics whose first names a file f, the line is "Not fully judged: f:
        // <message> (and 2 more)".
        if (!monitor.isInfected && !monitor.diagnostics.empty()) {
            const auto& first = monitor.diagnostics.front();
            return shownText(
                "Not fully judged: " + (first.file.empty() ? std::string() : first.file + ": ") +
                first.message +
                (monitor.diagnostics.size() > 1
                     ? " (and " + std::to_string(monitor.diagnostics.size() - 1) + " more)"
                     : std::string()));
        }
        return {};
    }
    // The most severe incident by its most telling finding; the others counted.
    std::string line = monitor::reasonLine(monitor, open.front());
    // For three open incidents this appends " (and 2 more incidents)"; for two, " (and 1 more
    // incident)".
    if (open.size() > 1) {
        line += " (and " + std::to_string(open.size() - 1) +
                (open.size() == 2 ? " more incident)" : " more incidents)");
    }
    // Only the incident line is defanged; both kinds of line go through shownText.
    return shownText(core::defang(line));
}

namespace {

// Everything a card shows of its project but the last-scan line: a card whose signature is
// unchanged stays, its last-scan line brought up to date.
QString cardSignature(const monitor::ProjectMonitor& monitor, const QString& reason,
                      Appearance appearance, const CardState& state) {
    // Fields are joined with a NUL character, so neighbouring fields cannot run together: "ab"+"c"
    // and "a"+"bc" give different signatures. The appearance is included, so an appearance change
    // rebuilds the card. Diagnostics count by number only, so a changed message with the same
    // count keeps the old card.
    return QStringList{state.statusText,
                       reason,
                       QString::fromStdString(monitor.url.path()),
                       QString::number(int(appearance)),
                       QString::number(int(monitor.isScanning)),
                       QString::number(int(monitor.isInfected)),
                       QString::number(monitor.diagnostics.size())}
        .join(QChar(0));
}

}  // namespace

ProjectCard* ScannerViewController::makeCard(
    const std::shared_ptr<monitor::ProjectMonitor>& monitor, const QString& reason,
    std::chrono::system_clock::time_point now) {
    auto* card = new ProjectCard(*monitor, appearance_, now, reason, dashboardContainer_);
    // Each handler locks a weak pointer, so a card whose project has left the registry does
    // nothing, and the card never keeps its monitor alive.
    std::weak_ptr<monitor::ProjectMonitor> weak = monitor;
    connect(card, &ProjectCard::detailsRequested, this, [this, weak] {
        if (auto target = weak.lock()) {
            showDetails(target);
        }
    });
    connect(card, &ProjectCard::rescanRequested, this, [this, weak] {
        if (auto target = weak.lock()) {
            registry_->rescan(target);
        }
    });
    connect(card, &ProjectCard::removeRequested, this, [this, weak] {
        if (auto target = weak.lock()) {
            // After the menu's event has unwound: removal rebuilds, deleting the card.
            QPointer<ScannerViewController> self(this);
            // The posted task holds the monitor by shared pointer until it runs, and skips the
            // removal if the dashboard has been deleted by then.
            mainQueue_->post([self, target] {
                if (self) {
                    self->removeProject(target);
                }
            });
        }
    });
    return card;
}

void ScannerViewController::rebuildDashboard() {
    // Cards whose project shows the same as before stay; the others are built afresh, all of
    // them when the list or its order changed. A cycle that changes nothing visible (most of
    // an idle day's) then costs the main thread no widget. The keyboard's place among the
    // cards is kept by project.
    std::vector<std::shared_ptr<monitor::ProjectMonitor>> projects = registry_->projects();
    // Rank 0 includes infected projects that also have diagnostics. stable_sort keeps the order in
    // which projects were added within each rank.
    if (sortOrder_ == SortOrder::status) {
        // Threats, then projects not judged whole, then those not yet scanned, then clean ones;
        // as added within each.
        const auto rank = [](const monitor::ProjectMonitor& monitor) {
            return monitor.isInfected             ? 0
                   : !monitor.diagnostics.empty() ? 1
                   : !monitor.lastScanDate        ? 2
                                                  : 3;
        };
        std::stable_sort(projects.begin(), projects.end(),
                         [&](const auto& a, const auto& b) { return rank(*a) < rank(*b); });
    }
    // One instant serves every card, so all the last-scan texts in a rebuild are measured from the
    // same time.
    const auto now = std::chrono::system_clock::now();
    std::vector<QString> reasons;
    std::vector<QString> signatures;
    std::vector<QString> lastScans;
    for (const auto& monitor : projects) {
        const CardState state = cardState(*monitor, appearance_, now);
        reasons.push_back(reasonFor(*monitor));
        signatures.push_back(cardSignature(*monitor, reasons.back(), appearance_, state));
        lastScans.push_back(state.lastScanText);
    }
    // Before the stored list is back, the count is the stored one: no "0 Projects Monitored"
    // for the seconds the restore waits.
    monitoredCountLabel_->setText(
        countText(listRestored_ ? projects.size() : std::max(projects.size(), storedCount_)));
    // The same non-empty list of the same monitors in the same order. An empty list always takes
    // the full path, so the empty-state card can appear or be replaced.
    const bool sameList =
        !projects.empty() && projects.size() == focusOrder_.size() &&
        signatures.size() == shownSignatures_.size() &&
        std::equal(projects.begin(), projects.end(), focusOrder_.begin(),
                   [](const auto& monitor, const auto* shown) { return monitor.get() == shown; });
    if (sameList) {
        for (std::size_t i = 0; i < projects.size(); ++i) {
            QLayoutItem* item =
                dashboardLayout_->itemAtPosition(int(i) / columns_, int(i) % columns_);
            QWidget* old = item != nullptr ? item->widget() : nullptr;
            if (old == nullptr) {
                continue;
            }
            if (signatures[i] == shownSignatures_[i]) {
                // The cast skips any widget in the cell that is not a ProjectCard.
                if (auto* card = qobject_cast<ProjectCard*>(old)) {
                    card->setLastScanText(lastScans[i]);
                }
                continue;
            }
            const bool focused = old->hasFocus();
            ProjectCard* card = makeCard(projects[i], reasons[i], now);
            // replaceWidget keeps the grid cell and returns the old layout item, which is deleted
            // here. The old widget is deleted separately.
            delete dashboardLayout_->replaceWidget(old, card);
            delete old;
            if (focused) {
                card->show();  // a hidden widget cannot take the focus
                card->setFocus(Qt::OtherFocusReason);
            }
        }
    } else {
        // Full rebuild: the focused card's index is mapped through the previous focusOrder_ to its
        // monitor, so focus can follow that project to its new position.
        const QList<QWidget*> oldCards = cards();
        int focused = -1;
        for (int i = 0; i < oldCards.size(); ++i) {
            if (oldCards[i]->hasFocus()) {
                focused = i;
            }
        }
        const monitor::ProjectMonitor* focusedMonitor =
            focused >= 0 && focused < int(focusOrder_.size()) ? focusOrder_[std::size_t(focused)]
                                                              : nullptr;
        // Unlike placeCards, this deletes the widgets along with their layout items.
        while (QLayoutItem* item = dashboardLayout_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        focusOrder_.clear();
        // Until the stored list is back, an empty dashboard says nothing: "No monitored
        // projects" would be untrue for the seconds the restore waits.
        QList<QWidget*> placed;
        // Before the restore, nothing is placed and focusOrder_ stays empty, so the next rebuild
        // takes this path again.
        if (projects.empty() && listRestored_) {
            placed.append(new EmptyStateCard(appearance_, dashboardContainer_));
        } else {
            for (std::size_t i = 0; i < projects.size(); ++i) {
                placed.append(makeCard(projects[i], reasons[i], now));
                focusOrder_.push_back(projects[i].get());
            }
        }
        placeCards(placed);
        // A null focusedMonitor matches no entry, since every entry comes from a live project, so
        // no card takes the focus.
        for (std::size_t i = 0; i < focusOrder_.size(); ++i) {
            if (focusOrder_[i] == focusedMonitor) {
                placed[int(i)]->show();  // a hidden widget cannot take the focus
                placed[int(i)]->setFocus(Qt::OtherFocusReason);
            }
        }
    }
    // Kept index for index with focusOrder_; in the empty-state case both are empty.
    shownSignatures_ = std::move(signatures);
    // Open details follow their record; those of removed projects close.
    for (auto it = details_.begin(); it != details_.end();) {
        const bool listed = std::any_of(projects.begin(), projects.end(),
                                        [&](const auto& m) { return m.get() == it->first; });
        // A null pointer means the window was already closed and deleted through WA_DeleteOnClose,
        // so only its entry is dropped.
        if (!it->second || !listed) {
            if (it->second) {
                it->second->close();
                it->second->deleteLater();
            }
            it = details_.erase(it);
        } else {
            it->second->refresh();
            ++it;
        }
    }
    // A function-local static, so the logger is built on the first rebuild and reused afterwards.
    static const platform::Logger logger("com.quillon", "Dashboard");
    logger.debug("Dashboard rebuilt with %ld cards", projects.size());
    // Emitted after the details windows have been refreshed or closed, so listeners see the final
    // state.
    emit dashboardRebuilt();
}

void ScannerViewController::showDetails(const std::shared_ptr<monitor::ProjectMonitor>& monitor) {
    // operator[] adds a null entry for a new monitor. Because of WA_DeleteOnClose, closing the
    // window nulls the QPointer, and the next request builds a fresh window.
    QPointer<ProjectDetails>& window = details_[monitor.get()];
    if (!window) {
        window = new ProjectDetails(registry_, monitor, appearance_, options_.details, this);
        window->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        window->refresh();
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void ScannerViewController::showDashboard() {
    QWidget* top = window();
    // Acts on the top-level window, which may be a frame around this widget; showNormal also
    // restores it from minimised.
    top->showNormal();
    top->raise();
    top->activateWindow();
}

void ScannerViewController::setSortOrder(SortOrder order) {
    if (order != sortOrder_) {
        // A new order changes the monitor sequence, so sameList fails and every card is rebuilt,
        // unless the order happens to come out the same.
        sortOrder_ = order;
        rebuildDashboard();
    }
}

MachineCheckView* ScannerViewController::showMachineCheck() {
    if (!machineCheck_) {
        machineCheck_ = new MachineCheckView(options_.machineCheck, mainQueue_, appearance_,
                                             options_.details.openUrl, this);
        machineCheck_->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        // An open window is kept and its check is run again.
        machineCheck_->run();
    }
    machineCheck_->show();
    machineCheck_->raise();
    machineCheck_->activateWindow();
    return machineCheck_;
}

ProjectDetails* ScannerViewController::details(const monitor::ProjectMonitor& monitor) const {
    // Unlike showDetails, find adds no entry; data() gives null for a window that has closed.
    const auto found = details_.find(&monitor);
    return found == details_.end() ? nullptr : found->second.data();
}

void ScannerViewController::removeProject(const std::shared_ptr<monitor::ProjectMonitor>& monitor) {
    const QString question =
        tr("Remove “%1” from Quillon? Its monitoring stops; the folder is not touched.")
            .arg(shownText(monitor->url.lastPathComponent()));
    bool confirmed = false;
    if (options_.confirm) {
        // A confirm hook, when set, replaces the message box entirely.
        confirmed = options_.confirm(question);
    } else {
        // Plain text: a folder's name must not be read as markup.
        QMessageBox box(QMessageBox::Question, tr("Remove Project"), question,
                        QMessageBox::Yes | QMessageBox::Cancel, window());
        box.setTextFormat(Qt::PlainText);
        // With Cancel as the default, pressing Enter keeps the project.
        box.setDefaultButton(QMessageBox::Cancel);
        confirmed = box.exec() == QMessageBox::Yes;
    }
    if (confirmed) {
        registry_->removeProject(monitor);
    }
}

void ScannerViewController::setLoading(bool show) {
    QPointer<ScannerViewController> self(this);
    // Posted rather than applied at once, so it takes effect after the current event. The QPointer
    // skips the task if the dashboard is deleted first, and the spinner stops while the overlay is
    // hidden.
    mainQueue_->post([self, show] {
        if (!self) {
            return;
        }
        self->loadingOverlay_->setVisible(show);
        if (show) {
            self->loadingOverlay_->raise();
            self->loadingSpinner_->startAnimation();
        } else {
            self->loadingSpinner_->stopAnimation();
        }
    });
}

void ScannerViewController::didTapAddProject() {
    registry_->addProject();
}

void ScannerViewController::didTapAddAllProjects() {
    monitor::FolderChooser* chooser = registry_->chooser();
    // Does nothing without a folder chooser, or while a picker from an earlier search is still
    // open.
    if (chooser == nullptr || picker_) {
        return;
    }
    const auto folder =
        chooser->chooseFolder("Add All Projects in a Folder",
                              "Choose a folder to search for Xcode projects and workspaces, such "
                              "as your Developer folder.");
    if (!folder) {
        return;
    }
    // The search runs on a detached thread with copies of the path, the queue and self_. The
    // result comes back on the main queue, where self_'s QPointer is null if the dashboard has
    // gone, and the result is dropped.
    std::thread([root = folder->path(), queue = mainQueue_, self = self_] {
        auto found = std::make_shared<monitor::ProjectSearch>(monitor::findProjectFolders(root));
        queue->post([root, found, self] {
            ScannerViewController* dashboard = self->data();
            if (dashboard == nullptr) {
                return;
            }
            // Paths that are already monitored are passed to the picker along with the search
            // results.
            std::vector<std::string> monitored;
            for (const auto& project : dashboard->registry_->projects()) {
                monitored.push_back(project->url.path());
            }
            auto* picker =
                new ProjectPicker(root, *found, monitored, dashboard->appearance_, dashboard);
            picker->setAttribute(Qt::WA_DeleteOnClose);
            dashboard->picker_ = picker;
            connect(picker, &QDialog::accepted, dashboard, [dashboard, picker] {
                std::vector<platform::FileURL> chosen;
                for (const auto& path : picker->chosen()) {
                    chosen.emplace_back(path, true);
                }
                // Goes through addFolders, so folders ticked before the restore wait for it like
                // command-line folders.
                dashboard->addFolders(chosen);
            });
            connect(picker, &QDialog::finished, dashboard,
                    [dashboard] { dashboard->picker_ = nullptr; });
            picker->open();
        });
    }).detach();
}

void ScannerViewController::didTapGenerateSample() {
    // setupUI only hides the button for an empty URL, so a non-empty but invalid URL leaves it
    // visible, and a click then does nothing.
    if (!options_.samplePage.isValid()) {
        return;
    }
    if (options_.openUrl) {
        options_.openUrl(options_.samplePage);
    } else {
        QDesktopServices::openUrl(options_.samplePage);
    }
}

void ScannerViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) {
        return;  // a window coming back from the background is not a new appearance
    }
    if (QWidget* top = window()) {
        // The title goes on the top-level window, because this widget may sit inside another
        // window.
        top->setWindowTitle(QString::fromUtf8(kWindowTitle));
    }
    appear();
}

void ScannerViewController::addFolders(const std::vector<platform::FileURL>& folders) {
    // Queued folders are added by the task that appear posts after the restore.
    if (!restored_) {
        options_.addAfterRestore.insert(options_.addAfterRestore.end(), folders.begin(),
                                        folders.end());
        return;
    }
    for (const auto& folder : folders) {
        registry_->addFolder(folder);
    }
}

void ScannerViewController::appear() {
    // The overlay shows on every appearance. After the first, the delayed task hides it again,
    // because no restore follows.
    setLoading(true);
    QPointer<ScannerViewController> self(this);
    // Restored once: a window reopened from the tray would otherwise get a second monitor, and a
    // second loop, for every stored project.
    const bool restore = !restoreScheduled_;
    restoreScheduled_ = true;
    // With the default restoreDelay of 5000 ms, the stored projects come back five seconds after
    // the first appearance.
    mainQueue_->postAfter(options_.restoreDelay, [self, restore] {
        if (!self) {
            return;
        }
        if (restore) {
            // Set before restoreProjects, so any rebuild it causes shows the live count and, for
            // an empty list, the empty-state card.
            self->listRestored_ = true;
            self->registry_->restoreProjects();
            // After the task restoration posted to start every listed project's loop: a
            // folder added before it would get a second loop from it.
            self->mainQueue_->post([self] {
                if (self) {
                    self->restored_ = true;
                    for (const auto& folder : self->options_.addAfterRestore) {
                        self->registry_->addFolder(folder);
                    }
                    self->options_.addAfterRestore.clear();
                }
            });
        } else {
            self->setLoading(false);
        }
    });
}

int ScannerViewController::columnsThatFit() const {
    const int spacing = dashboardLayout_->horizontalSpacing();
    const int width = scrollView_->viewport()->width();
    // Cards that fit satisfy n·kWidth + (n−1)·spacing ≤ width. For illustration, a card width of
    // 300 with spacing 12 in a 950-pixel viewport gives (950+12)/(300+12) = 3. The result is never
    // below 1, even when the view is narrower than one card.
    return std::max(1, (width + spacing) / (ProjectCard::kWidth + spacing));
}

void ScannerViewController::placeCards(const QList<QWidget*>& cards) {
    // Taken out without deleting, and put back row by row.
    while (QLayoutItem* item = dashboardLayout_->takeAt(0)) {
        delete item;
    }
    // columns_ is set before placing, and rebuildDashboard's itemAtPosition relies on it matching
    // the layout.
    columns_ = columnsThatFit();
    for (int i = 0; i < cards.size(); ++i) {
        dashboardLayout_->addWidget(cards[i], i / columns_, i % columns_,
                                    Qt::AlignLeft | Qt::AlignTop);
    }
}

void ScannerViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Cards are re-placed only when the column count changes, not on every resize.
    if (columnsThatFit() != columns_) {
        placeCards(cards());
    }
    loadingOverlay_->setGeometry(rect());
    const QSize spinner = loadingSpinner_->size();
    // Centres the spinner: an 800×600 dashboard with a 64-pixel spinner puts it at (368, 268).
    loadingSpinner_->move((width() - spinner.width()) / 2, (height() - spinner.height()) / 2);
}

}  // namespace quillon::ui
