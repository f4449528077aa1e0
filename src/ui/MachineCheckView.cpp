/*
 * Runs the user's machine check off the main thread and lays out its result in a window of its
 * own. The constructor builds a fixed header (title, subtitle, and a status row of spinner, status
 * label and "Check again" button) over a scroll area, then starts run(). run() hands the check to
 * a detached thread, which posts the result back through mainQueue_. present() stores the result
 * in last_, and rebuild() replaces the scroll area's content. checking_ keeps two checks from
 * overlapping, and self_ lets a posted result skip a window already destroyed.
 */
#include "ui/MachineCheckView.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>
#include <thread>

#include "report/FolderReport.h"
#include "ui/IncidentView.h"
#include "ui/ShownText.h"
#include "ui/Spinner.h"

namespace quillon::ui {

// Qt::Window makes this a top-level window even when it has a parent. self_ holds a QPointer to
// this, which Qt sets to null when the widget is destroyed; the worker thread shares that pointer
// rather than `this`.
MachineCheckView::MachineCheckView(Check check, std::shared_ptr<monitor::MainQueue> mainQueue,
                                   Appearance appearance, std::function<void(const QUrl&)> openUrl,
                                   QWidget* parent)
    : QWidget(parent, Qt::Window),
      check_(std::move(check)),
      mainQueue_(std::move(mainQueue)),
      appearance_(appearance),
      openUrl_(std::move(openUrl)),
      self_(std::make_shared<QPointer<MachineCheckView>>(this)) {
    setUpDetailsWindow(this, tr("This Machine \u2014 Quillon"), QStringLiteral("machineRoot"),
                       appearance_);

    auto* title = textLabel(tr("This machine"), systemFont(20, QFont::Bold),
                            namedColor(NamedColor::label, appearance_), this);
    auto* subtitle = textLabel(
        tr("Where code starts for you without a build: shell start-up files, login items, launch "
           "agents and user services, your crontab, git's global hooks and ~/.ssh/rc. Each is "
           "read, never run, and judged by what it would start. Nothing is changed."),
        systemFont(12), namedColor(NamedColor::secondaryLabel, appearance_), this);
    // Starts empty: run(), called at the end of the constructor, gives it its first text and
    // colour.
    status_ = textLabel({}, systemFont(13, QFont::DemiBold),
                        namedColor(NamedColor::label, appearance_), this);
    status_->setObjectName(QStringLiteral("machineStatus"));
    spinner_ = new Spinner(Spinner::Size::small, this);
    spinner_->setColor(namedColor(NamedColor::secondaryLabel, appearance_));
    again_ = new QPushButton(tr("Check again"), this);
    // A click while checking cannot start a second check: run() disables the button and also
    // returns early while checking_ is set.
    connect(again_, &QPushButton::clicked, this, [this] { run(); });

    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(spinner_);
    statusRow->addWidget(status_, 1);
    statusRow->addWidget(again_);

    // Stays empty until the first rebuild() sets its widget.
    scroll_ = detailsScrollArea(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(8);
    layout->addWidget(title);
    layout->addWidget(subtitle);
    layout->addLayout(statusRow);
    layout->addWidget(scroll_, 1);
    // Called last because run() touches status_, again_ and spinner_, which must all exist by
    // then.
    run();
}

MachineCheckView::~MachineCheckView() = default;

void MachineCheckView::run() {
    if (checking_) {
        return;
    }
    // Set before the thread starts, so any run() before present() returns at the guard above.
    checking_ = true;
    status_->setText(tr("Checking this machine\u2026"));
    status_->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                               .arg(styleColor(namedColor(NamedColor::label, appearance_))));
    again_->setEnabled(false);
    spinner_->show();
    spinner_->startAnimation();
    // The reads are few and bounded, but a home on a network share can be slow: off the main
    // thread, told through the queue, and not at all to a window closed meanwhile.
    std::thread([check = check_, queue = mainQueue_, self = self_] {
        // The result is held by shared_ptr, so the posted callback carries only a pointer, and
        // present() can move the result out of it.
        auto result = std::make_shared<machine::MachineCheck>(check());
        queue->post([self, result] {
            // Null once the window is destroyed; the result is then dropped unseen.
            if (MachineCheckView* view = self->data()) {
                view->present(std::move(*result));
            }
        });
    }).detach();
}

// The only place checking_ is cleared and the button re-enabled, so a check that never posts back
// leaves the window busy.
void MachineCheckView::present(machine::MachineCheck check) {
    checking_ = false;
    spinner_->stopAnimation();
    spinner_->hide();
    again_->setEnabled(true);
    // Replaces any earlier result; rebuild() reads *last_, so this must come first.
    last_ = std::move(check);
    rebuild();
}

// Before the first result, content_ is null and the list is empty; findChildren searches the whole
// content tree by object name.
QList<QWidget*> MachineCheckView::incidentBoxes() const {
    return content_ == nullptr ? QList<QWidget*>{}
                               : content_->findChildren<QWidget*>(QStringLiteral("findingBox"));
}

QList<QLabel*> MachineCheckView::placeLabels() const {
    return content_ == nullptr ? QList<QLabel*>{}
                               : content_->findChildren<QLabel*>(QStringLiteral("place"));
}

// Only incidents that report::isShownIncident accepts get boxes; the rest are counted as notes at
// the end. The status colour comes from check.threat() first, then from whether anything is shown.
// For example, 3 incidents with 1 shown and no threat give orange "1 item to review" and "2 notes
// not shown".
void MachineCheckView::rebuild() {
    const machine::MachineCheck& check = *last_;
    std::vector<const scan::Incident*> shownIncidents;
    for (const auto& incident : check.incidents) {
        if (report::isShownIncident(incident)) {
            shownIncidents.push_back(&incident);
        }
    }
    const bool threat = check.threat();
    NamedColor color = NamedColor::systemGreen;
    QString status;
    if (threat) {
        color = NamedColor::systemRed;
        status = shownIncidents.size() == 1
                     ? tr("Threat Detected: 1 incident where code starts for you")
                     : tr("Threat Detected: %1 incidents where code starts for you")
                           .arg(shownIncidents.size());
    } else if (!shownIncidents.empty()) {
        color = NamedColor::systemOrange;
        status = shownIncidents.size() == 1 ? tr("1 item to review")
                                            : tr("%1 items to review").arg(shownIncidents.size());
    } else {
        // Green text, with the count of places checked instead of incidents.
        status = check.places.size() == 1
                     ? tr("Nothing found in the 1 place checked")
                     : tr("Nothing found in the %1 places checked").arg(check.places.size());
    }
    status_->setText(status);
    status_->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                               .arg(styleColor(namedColor(color, appearance_))));

    // Built fresh on each rebuild; QScrollArea::setWidget below takes ownership and destroys the
    // previous content.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("machineContent"));
    content->setStyleSheet(QStringLiteral("QWidget#machineContent { background: transparent; }"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 8, 8);
    column->setSpacing(12);
    const QColor label = namedColor(NamedColor::label, appearance_);
    const QColor secondary = namedColor(NamedColor::secondaryLabel, appearance_);
    // Captures column, label and content by reference, so it is only valid inside this call.
    auto heading = [&](const QString& text) {
        column->addWidget(textLabel(text, systemFont(15, QFont::DemiBold), label, content));
    };

    for (const auto* incident : shownIncidents) {
        QFrame* box = incidentBox(check.findings, *incident, appearance_, content);
        auto* actions = new QHBoxLayout;
        auto* reveal = new QPushButton(tr("Show in file manager"), box);
        reveal->setObjectName(QStringLiteral("reveal"));
        // The lead finding's file, found through incident->where as an index into check.findings.
        // The path is copied into the lambda because a later rebuild replaces last_.
        const std::string file = check.absolutePath(check.findings[incident->where].location.file);
        // Opens the folder that holds the file, not the file itself. The injected openUrl_ wins
        // when set; otherwise the system handler is used.
        connect(reveal, &QPushButton::clicked, this, [this, file] {
            const QUrl folder =
                QUrl::fromLocalFile(QFileInfo(QString::fromStdString(file)).absolutePath());
            if (openUrl_) {
                openUrl_(folder);
            } else {
                QDesktopServices::openUrl(folder);
            }
        });
        actions->addWidget(reveal);
        actions->addStretch(1);
        // incidentBox promises a QVBoxLayout, which is what makes this cast sound; the row lands
        // below the box's own content.
        static_cast<QVBoxLayout*>(box->layout())->addLayout(actions);
        column->addWidget(box);
    }
    // The advice appears only for a threat; items merely to review get none.
    if (threat) {
        heading(tr("What to do"));
        for (const QString& step :
             {tr("Remove each item named above, or the lines in it that you did not put there. "
                 "Quillon changes nothing itself."),
              tr("Log out and back in, or restart, so that nothing it started keeps running."),
              tr("Rotate the secrets this account holds: SSH keys, signing certificates and their "
                 "passwords, and the tokens in the keychain, the shell's start-up files and the "
                 "environment."),
              tr("Check every project on this machine: these campaigns write themselves into "
                 "every Xcode project they find."),
              tr("Then check again.")}) {
            // Selectable, so the steps can be copied.
            auto* line =
                textLabel(QStringLiteral("\u2022 ") + step, systemFont(12), label, content, true);
            line->setObjectName(QStringLiteral("machineAdvice"));
            column->addWidget(line);
        }
    }

    heading(tr("Places checked"));
    // The heading stays even when nothing was checked, followed by this line in place of a list.
    if (check.places.empty()) {
        column->addWidget(textLabel(tr("None of these places exists for this user."),
                                    systemFont(12), secondary, content));
    }
    for (const auto& place : check.places) {
        // Both the place kind's name and the shown path go through shownText before display.
        auto* line = textLabel(tr("%1 \u2014 %2")
                                   .arg(shownText(std::string(platform::placeKindName(place.kind))),
                                        shownText(check.shownPath(place.path))),
                               systemFont(12), secondary, content, true);
        line->setObjectName(QStringLiteral("place"));
        column->addWidget(line);
    }
    if (!check.diagnostics.empty()) {
        heading(tr("Not read"));
        for (const auto& diagnostic : check.diagnostics) {
            auto* line = textLabel(
                tr("%1: %2").arg(shownText(diagnostic.file), shownText(diagnostic.message)),
                systemFont(12), secondary, content, true);
            line->setObjectName(QStringLiteral("diagnostic"));
            column->addWidget(line);
        }
    }
    // Cannot underflow, since shownIncidents is drawn from check.incidents.
    const std::size_t notes = check.incidents.size() - shownIncidents.size();
    if (notes > 0) {
        column->addWidget(
            textLabel((notes == 1 ? tr("1 note not shown") : tr("%1 notes not shown").arg(notes)) +
                          tr(": tools your shell sets up by running what they print. "
                             "quillon-scan --check-machine -v lists them."),
                      systemFont(11), secondary, content, true));
    }
    // Keeps everything at the top when the content is shorter than the window.
    column->addStretch(1);
    scroll_->setWidget(content);
    // Updated after setWidget, so incidentBoxes() and placeLabels() always query the content now
    // shown.
    content_ = content;
}

}  // namespace quillon::ui
