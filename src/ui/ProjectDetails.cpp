/*
 * Shows one project's details window: a header with the name, the path, a status line and the
 * Rescan, Copy and Export buttons, above a scrolled area. refresh is the update point: it always
 * rewrites the status line, but rebuilds the scrolled content only when signature, built from
 * findings, diagnostics, accepted entries and the timeline, differs from the last one shown.
 * rebuild makes a new content widget with the open incidents, machine advice, the classic listing,
 * unread files, accepted findings and history, then swaps it in while keeping the scroll position.
 * Accept, Restore and Export go through the registry. Each DetailsActions callback, when set,
 * replaces its dialog, the clipboard, the desktop opener or the build-evidence lookup.
 */
#include "ui/ProjectDetails.h"
#include "ui/ShownText.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>

#include "platform/PersistencePlaces.h"
#include "platform/RelativeDate.h"
#include "platform/TextEscapes.h"
#include "report/FindingText.h"
#include "report/FolderReport.h"
#include "report/IncidentText.h"
#include "scan/Analyses.h"
#include "scan/Incidents.h"

namespace quillon::ui {

namespace {

// Every text of a project shown on one line: names, paths, reasons, titles.
QString qs(const std::string& text) {
    return shownText(text);
}

// Local time to the minute, as year-month-day then hour:minute; the 32-byte buffer holds the 16
// characters with room to spare.
QString dateText(std::chrono::system_clock::time_point date) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return QString::fromLatin1(text);
}

}  // namespace

ProjectDetails::ProjectDetails(std::shared_ptr<monitor::ProjectRegistry> registry,
                               std::shared_ptr<monitor::ProjectMonitor> monitor,
                               Appearance appearance, DetailsActions actions, QWidget* parent)
    : QWidget(parent, Qt::Window),
      registry_(std::move(registry)),
      monitor_(std::move(monitor)),
      appearance_(appearance),
      actions_(std::move(actions)) {
    const QString name = qs(monitor_->url.lastPathComponent());
    // The window title is the folder name followed by an em dash and Quillon.
    setUpDetailsWindow(this, tr("%1 \u2014 Quillon").arg(name), QStringLiteral("detailsRoot"),
                       appearance_);

    title_ = textLabel(name, systemFont(20, QFont::Bold),
                       namedColor(NamedColor::label, appearance_), this);
    path_ = textLabel(qs(monitor_->url.path()), systemFont(11),
                      namedColor(NamedColor::secondaryLabel, appearance_), this, true);
    status_ = textLabel({}, systemFont(13, QFont::DemiBold),
                        namedColor(NamedColor::label, appearance_), this);
    rescan_ = new QPushButton(tr("Rescan now"), this);
    copy_ = new QPushButton(tr("Copy report"), this);
    export_ = new QPushButton(tr("Export baseline\u2026"), this);
    export_->setToolTip(tr("Save the accepted findings as a baseline for quillon-scan --baseline"));
    // Only asks the registry to rescan; the window changes when refresh is next called, not here.
    connect(rescan_, &QPushButton::clicked, this, [this] { registry_->rescan(monitor_); });
    // Uses the injected copyText when there is one, otherwise the system clipboard; both receive
    // the same reportText.
    connect(copy_, &QPushButton::clicked, this, [this] {
        if (actions_.copyText) {
            actions_.copyText(reportText());
        } else {
            QApplication::clipboard()->setText(reportText());
        }
    });
    connect(export_, &QPushButton::clicked, this, [this] { exportBaseline(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(rescan_);
    buttons->addWidget(copy_);
    buttons->addWidget(export_);
    buttons->addStretch(1);

    scroll_ = detailsScrollArea(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(8);
    layout->addWidget(title_);
    layout->addWidget(path_);
    layout->addWidget(status_);
    layout->addLayout(buttons);
    layout->addWidget(scroll_, 1);
    // content_ is still null here, so this first refresh always builds the content.
    refresh();
}

// What the content below the buttons is made of. Not the scan's date nor whether a cycle runs:
// those show in the status line alone, so that an unchanged cycle leaves the content be.
QString ProjectDetails::signature() const {
    // Each part is written as its length, a colon, then its text, so different splits cannot
    // collide: "ab","c" gives "2:ab1:c" while "a","bc" gives "1:a2:bc". The '|' separators keep
    // one section's parts from running into the next.
    std::string out = monitor_->lastScanDate ? "s" : "-";
    const auto add = [&out](std::string_view part) {
        out += std::to_string(part.size());
        out += ':';
        out += part;
    };
    for (const auto& finding : monitor_->findings) {
        add(finding.fingerprint);
    }
    out += '|';
    for (const auto& line : monitor_->classicFindings) {
        add(line);
    }
    out += '|';
    for (const auto& diagnostic : monitor_->diagnostics) {
        add(diagnostic.file);
        add(diagnostic.message);
    }
    out += '|';
    if (registry_->accepted() != nullptr) {
        for (const auto& entry : registry_->accepted()->entries(monitor_->url)) {
            add(entry.fingerprint);
            add(entry.reason);
            // The acceptance time is included, so accepting the same fingerprint again at another
            // moment still changes the signature.
            out += std::to_string(entry.date.time_since_epoch().count());
        }
    }
    out += '|';
    if (registry_->timeline() != nullptr) {
        const auto events = registry_->timeline()->events(monitor_->url);
        // The timeline counts only by its number of events and the last event's date, not by every
        // event.
        out += std::to_string(events.size());
        if (!events.empty()) {
            out += ':' + std::to_string(events.back().date.time_since_epoch().count());
        }
    }
    return QString::fromStdString(out);
}

// The status line is rewritten on every call because its relative time moves on; the content is
// rebuilt only when nothing is built yet or the signature changed.
void ProjectDetails::refresh() {
    showStatus();
    const QString now = signature();
    if (content_ != nullptr && now == shown_) {
        return;
    }
    shown_ = now;
    rebuild();
}

void ProjectDetails::showStatus() {
    // Open incidents are counted only for the Threat Detected wording.
    const auto open = monitor::openIncidents(*monitor_, registry_->acceptedFingerprints(*monitor_));
    QString status;
    NamedColor statusColor = NamedColor::label;
    // The order here differs from the card's: a running scan wins over a threat, then an unscanned
    // project, then threats, diagnostics and Protected.
    if (monitor_->isScanning) {
        status = tr("Scanning");
        statusColor = NamedColor::systemBlue;
    } else if (!monitor_->lastScanDate) {
        status = tr("Waiting for initial scan...");
        statusColor = NamedColor::secondaryLabel;
    } else if (monitor_->isInfected) {
        status = open.size() == 1 ? tr("Threat Detected: 1 open threat")
                                  : tr("Threat Detected: %1 open threats").arg(open.size());
        statusColor = NamedColor::systemRed;
    } else if (!monitor_->diagnostics.empty()) {
        status =
            monitor_->diagnostics.size() == 1
                ? tr("Incomplete: 1 file not fully judged")
                : tr("Incomplete: %1 files not fully judged").arg(monitor_->diagnostics.size());
        statusColor = NamedColor::systemOrange;
    } else {
        status = tr("Protected");
        statusColor = NamedColor::systemGreen;
    }
    // The time suffix is added only after a scan, as in "Protected · last scanned 5 minutes ago".
    if (monitor_->lastScanDate) {
        status += QStringLiteral(" \u00b7 ") +
                  tr("last scanned %1")
                      .arg(qs(platform::relativePhrase(*monitor_->lastScanDate,
                                                       std::chrono::system_clock::now())));
    }
    status_->setText(status);
    status_->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                               .arg(styleColor(namedColor(statusColor, appearance_))));
}

void ProjectDetails::rebuild() {
    const auto accepted = registry_->acceptedFingerprints(*monitor_);
    // Created without a parent; setWidget below takes ownership of it.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("detailsContent"));
    content->setStyleSheet(QStringLiteral("QWidget#detailsContent { background: transparent; }"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 8, 8);
    column->setSpacing(12);
    const QColor secondary = namedColor(NamedColor::secondaryLabel, appearance_);
    auto heading = [&](const QString& text) {
        column->addWidget(textLabel(text, systemFont(15, QFont::DemiBold),
                                    namedColor(NamedColor::label, appearance_), content));
    };

    // One box per incident the user has not accepted, most severe first.
    std::vector<scan::Incident> shownIncidents;
    // Incidents flagged as taken by an acceptance are left out here and appear under Accepted
    // findings instead.
    for (auto& [incident, taken] : monitor::incidentsOf(*monitor_, accepted)) {
        if (!taken) {
            shownIncidents.push_back(std::move(incident));
        }
    }
    const auto entries = registry_->accepted() ? registry_->accepted()->entries(monitor_->url)
                                               : std::vector<monitor::AcceptedFinding>{};
    heading(tr("Findings"));
    if (shownIncidents.empty()) {
        // Three empty cases: never scanned, scanned with nothing accepted, and scanned with every
        // incident accepted.
        const QString none = !monitor_->lastScanDate ? tr("Not scanned yet.")
                             : entries.empty()
                                 ? tr("Nothing found.")
                                 : tr("No open incidents: every one found is accepted, as listed "
                                      "under Accepted findings.");
        column->addWidget(textLabel(none, systemFont(13), secondary, content, true));
    }
    for (const auto& incident : shownIncidents) {
        column->addWidget(makeIncidentBox(incident));
    }

    // A critical incident runs when the project is built: whoever built it has run it already.
    std::vector<const scan::Incident*> critical;
    // Pointers into shownIncidents, which lives until the end of rebuild, past addMachineAdvice's
    // use of them.
    for (const auto& incident : shownIncidents) {
        if (incident.severity == core::Severity::critical) {
            critical.push_back(&incident);
        }
    }
    if (!critical.empty()) {
        heading(tr("What this means for your machine"));
        addMachineAdvice(column, content, critical);
    }

    if (!monitor_->classicFindings.empty()) {
        // The classic scans' own listing scores files by keywords: it is no verdict, and its
        // severities are not the incidents'. Folded away until asked for.
        const QString title =
            tr("Classic scanner listing (the score of the classic rules, not "
               "the verdict)");
        // Starts unchecked with a right arrow, and the listing below starts hidden, so the listing
        // stays folded until the toggle is checked.
        auto* toggle = new QToolButton(content);
        toggle->setObjectName(QStringLiteral("classicToggle"));
        toggle->setText(title);
        toggle->setCheckable(true);
        toggle->setChecked(false);
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setArrowType(Qt::RightArrow);
        toggle->setAutoRaise(true);
        column->addWidget(toggle);
        QStringList lines;
        for (const auto& line : monitor_->classicFindings) {
            // Each line goes through shown with a limit of 400, like the other long texts in this
            // window.
            lines << shown(line, 400);
        }
        QWidget* listing = codeBox(lines.join(QLatin1Char('\n')), title, appearance_, content);
        listing->setObjectName(QStringLiteral("classicListing"));
        listing->setVisible(false);
        column->addWidget(listing);
        // The listing is the connection's context, so the connection ends when a rebuild deletes
        // the old content.
        connect(toggle, &QToolButton::toggled, listing, [toggle, listing](bool open) {
            toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            listing->setVisible(open);
        });
    }

    if (!monitor_->diagnostics.empty()) {
        heading(tr("Not scanned"));
        for (const auto& diagnostic : monitor_->diagnostics) {
            auto* label =
                textLabel(tr("could not read %1: %2")
                              .arg(shown(diagnostic.file, 600), shown(diagnostic.message)),
                          systemFont(12), secondary, content, true);
            label->setObjectName(QStringLiteral("diagnostic"));
            column->addWidget(label);
        }
    }

    if (!entries.empty()) {
        heading(tr("Accepted findings"));
        addAcceptedFindings(column, content, entries);
    }
    // When each threat came, was accepted, came back or went: newest first.
    const auto events = registry_->timeline() != nullptr
                            ? registry_->timeline()->events(monitor_->url)
                            : std::vector<monitor::TimelineEvent>{};
    if (!events.empty()) {
        heading(tr("History"));
        // Walks the events from the back, so the event at the end of the list is shown first.
        for (auto event = events.rbegin(); event != events.rend(); ++event) {
            // Gives date, kind, title and file, as in "date — Kind: title, in file", with the
            // quoted reason appended when there is one.
            QString text = tr("%1 \u2014 %2: %3, in %4")
                               .arg(dateText(event->date),
                                    qs(std::string(monitor::timelineKindName(event->kind))),
                                    shown(event->title, 200), shown(event->file, 400));
            if (!event->reason.empty()) {
                text += tr(" \u2014 \u201c%1\u201d").arg(shown(event->reason, 400));
            }
            auto* label = textLabel(text, systemFont(12), secondary, content, true);
            label->setObjectName(QStringLiteral("timelineEvent"));
            column->addWidget(label);
        }
    }
    column->addStretch(1);

    // The reader keeps their place: the new content is laid out before the old position is
    // restored, and once more after the scroll area has taken its size.
    QScrollBar* bar = scroll_->verticalScrollBar();
    // Read before setWidget deletes the old content, which would otherwise reset the bar.
    const int position = bar->value();
    scroll_->setWidget(content);  // deletes the previous content
    content_ = content;
    // Sizes the new content first so the bar's range already covers it; without this, setValue
    // would clamp to the old or empty range.
    content->adjustSize();
    bar->setValue(position);
    // Set again once the event loop has finished the scroll area's layout. The bar as context,
    // together with the QPointer, skips the call if the bar is gone.
    QTimer::singleShot(0, bar, [bar = QPointer<QScrollBar>(bar), position] {
        if (bar) {
            bar->setValue(position);
        }
    });
    // Export is offered only when this project has accepted entries to write.
    export_->setEnabled(!entries.empty());
}

// What a critical incident means for the machine that built the project, step by step.
void ProjectDetails::addMachineAdvice(QVBoxLayout* column, QWidget* content,
                                      const std::vector<const scan::Incident*>& critical) {
    QStringList steps;
    // The steps are the build line, then one whatToDo per critical incident, then three fixed
    // steps, each drawn as a bullet.
    steps << buildLine(critical);
    for (const auto* incident : critical) {
        steps << shown(whatToDo(monitor_->findings[incident->lead]), 600);
    }
    steps << tr("Rotate the secrets a build machine holds: SSH keys, signing certificates and "
                "their passwords, and the tokens in the keychain, the shell's start-up files "
                "and the environment.")
          << tr("Check the other projects on this machine: these campaigns write themselves "
                "into every Xcode project they find.")
          << tr("Check where code starts at login (launch agents, login items, shell start-up "
                "files) for anything you did not put there.");
    for (const QString& step : steps) {
        auto* label = textLabel(QStringLiteral("\u2022 ") + step, systemFont(12),
                                namedColor(NamedColor::label, appearance_), content, true);
        label->setObjectName(QStringLiteral("machineAdvice"));
        column->addWidget(label);
    }
    // The Check this machine button appears only when a checkMachine callback is given; there is
    // no default action for it.
    if (actions_.checkMachine) {
        auto* check = new QPushButton(tr("Check this machine"), content);
        check->setObjectName(QStringLiteral("checkMachine"));
        check->setToolTip(
            tr("Look where code starts for you without a build, and judge "
               "what each place would start; nothing is changed"));
        connect(check, &QPushButton::clicked, this, [this] { actions_.checkMachine(); });
        auto* row = new QHBoxLayout;
        row->addWidget(check);
        row->addStretch(1);
        column->addLayout(row);
    }
}

// One row per acceptance: the findings of an incident accepted together (one reason, one
// moment) are one row, restored together.
void ProjectDetails::addAcceptedFindings(QVBoxLayout* column, QWidget* content,
                                         const std::vector<monitor::AcceptedFinding>& entries) {
    // Entries are grouped by reason and the acceptance time cut to whole seconds, in order of
    // first appearance. Three entries with one reason at 10.2 s, 10.9 s and 10.4 s make one row
    // reading "and 2 more findings of the same incident". The same reason at 10.9 s and 11.1 s
    // makes two rows.
    std::vector<std::vector<const monitor::AcceptedFinding*>> acceptances;
    std::map<std::pair<std::string, std::int64_t>, std::size_t> byMoment;
    for (const auto& entry : entries) {
        const auto second =
            std::chrono::duration_cast<std::chrono::seconds>(entry.date.time_since_epoch()).count();
        const auto [at, added] = byMoment.try_emplace({entry.reason, second}, acceptances.size());
        if (added) {
            acceptances.push_back({&entry});
        } else {
            acceptances[at->second].push_back(&entry);
        }
    }
    for (const auto& acceptance : acceptances) {
        const monitor::AcceptedFinding& entry = *acceptance.front();
        auto* row = new QWidget(content);
        row->setObjectName(QStringLiteral("acceptedRow"));
        // The row carries its first entry's fingerprint only.
        row->setProperty("fingerprint", qs(entry.fingerprint));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        // %n chooses singular or plural through tr, counting the entries after the first.
        const QString more = acceptance.size() == 1
                                 ? QString()
                                 : tr(" and %n more finding(s) of the same incident", nullptr,
                                      static_cast<int>(acceptance.size() - 1));
        // The arguments fill the placeholders in numeric order: %1 title, %2 file, %3 reason, %4
        // date, %5 the "more" text, which lands right after the file.
        auto* text = textLabel(
            tr("%1, in %2%5 \u2014 \u201c%3\u201d (accepted %4)")
                .arg(qs(entry.title), qs(entry.file), qs(entry.reason), dateText(entry.date), more),
            systemFont(12), namedColor(NamedColor::label, appearance_), row, true);
        auto* restore = new QPushButton(tr("Restore"), row);
        restore->setAccessibleName(tr("Restore %1").arg(qs(entry.title)));
        std::vector<std::string> fingerprints;
        for (const auto* member : acceptance) {
            fingerprints.push_back(member->fingerprint);
        }
        // The fingerprints are copied into the lambda, so Restore still works after the entries
        // vector is gone. It restores every fingerprint in the group, then refreshes.
        connect(restore, &QPushButton::clicked, this, [this, fingerprints] {
            for (const auto& fingerprint : fingerprints) {
                registry_->restoreFinding(monitor_, fingerprint);
            }
            refresh();
        });
        line->addWidget(text, 1);
        line->addWidget(restore, 0, Qt::AlignTop);
        column->addWidget(row);
    }
}

// Collects each critical incident's file as an absolute path, joining relative ones onto the
// project folder, for the build-evidence lookup.
QString ProjectDetails::buildLine(const std::vector<const scan::Incident*>& critical) const {
    std::vector<std::string> files;
    const std::string folder = monitor_->url.path();
    for (const auto* incident : critical) {
        const std::string& file = monitor_->findings[incident->where].location.file;
        if (!file.empty()) {
            files.push_back(file.starts_with("/") ? file : folder + "/" + file);
        }
    }
    // Uses the injected lookup when given, otherwise the real machine's home folder.
    const machine::BuildEvidence evidence =
        actions_.buildEvidence
            ? actions_.buildEvidence(folder, files)
            : machine::buildEvidence(platform::realMachine().home, folder, files);
    const auto shownFile = [&] {
        const std::string& file = evidence.changedFile;
        // A changed file inside the project is shown relative to the folder, for example
        // "/work/App/a/b.pbxproj" as "a/b.pbxproj".
        return qs(file.starts_with(folder + "/") ? file.substr(folder.size() + 1) : file);
    };
    // Four wordings: a build after the last change, a build before it, build products with no
    // build of this project, and otherwise the general warning.
    if (evidence.builtAfterChange()) {
        return tr("Xcode built this project on this machine on %1, after %2 last changed (%3): "
                  "its payload has probably run here already, with your user's rights.")
            .arg(dateText(*evidence.lastBuilt), shownFile(), dateText(*evidence.changed));
    }
    if (evidence.lastBuilt && evidence.changed) {
        return tr("Xcode last built this project on this machine on %1, before %2 last changed "
                  "(%3). If the injection was already there at that build, its payload has run "
                  "here, with your user's rights.")
            .arg(dateText(*evidence.lastBuilt), shownFile(), dateText(*evidence.changed));
    }
    // Reached when the build products were found but hold no build of this project; any other mix
    // falls to the general wording.
    if (evidence.derivedDataFound && !evidence.lastBuilt) {
        return tr(
            "Xcode's build products hold no build of this project on this machine. If it "
            "was built elsewhere, or its build products were removed, its payload may have "
            "run there.");
    }
    return tr(
        "If this project was built on this machine since the injection arrived, its "
        "payload has probably run here already, with your user's rights.");
}

QWidget* ProjectDetails::makeIncidentBox(const scan::Incident& incident) {
    // The lead finding gives the title; the `where` finding gives the place shown and revealed.
    const core::Finding& finding = monitor_->findings[incident.lead];
    const core::Finding& place = monitor_->findings[incident.where];
    QFrame* box = incidentBox(monitor_->findings, incident, appearance_);
    // Relies on incidentBox giving the box a QVBoxLayout, to which the refusal line and buttons
    // are appended.
    auto* column = static_cast<QVBoxLayout*>(box->layout());
    const QString severity = qs(std::string(core::severityName(incident.severity))).toUpper();
    // Hidden until acceptIncident refuses an empty reason for this incident.
    auto* refusal = textLabel(QString(), systemFont(12),
                              namedColor(NamedColor::systemRed, appearance_), box, true);
    refusal->setObjectName(QStringLiteral("refusal"));
    refusal->hide();
    auto* actions = new QHBoxLayout;
    auto* reveal = new QPushButton(tr("Show in file manager"), box);
    auto* accept = new QPushButton(tr("Accept incident\u2026"), box);
    reveal->setObjectName(QStringLiteral("reveal"));
    accept->setObjectName(QStringLiteral("accept"));
    accept->setAccessibleName(tr("Accept incident %1").arg(qs(finding.title)));
    // Copies: the record is replaced by the next cycle. A threat incident is accepted by its
    // threat findings, as its verdict is decided; another by all of them.
    std::vector<core::Finding> members;
    for (const std::size_t member : incident.members) {
        const core::Finding& one = monitor_->findings[member];
        // Below high, every member is accepted; at high or critical, only its threat findings are.
        // A critical incident with three members, two of them threats, accepts those two.
        if (incident.severity < core::Severity::high || core::isThreat(one)) {
            members.push_back(one);
        }
    }
    const QString what =
        tr("%1 incident \u201c%2\u201d at %3")
            .arg(severity, qs(finding.title), qs(report::describeLocation(place.location)));
    // A copy, so the Reveal button still holds the finding after the next cycle replaces the
    // monitor's findings.
    const core::Finding copy = place;
    connect(reveal, &QPushButton::clicked, this, [this, copy] { showInFileManager(copy); });
    connect(accept, &QPushButton::clicked, this,
            [this, members, severity = incident.severity, what, key = qs(incident.fingerprint)] {
                acceptIncident(members, severity, what, key);
            });
    actions->addWidget(reveal);
    actions->addWidget(accept);
    actions->addStretch(1);
    column->addWidget(refusal);
    column->addLayout(actions);
    return box;
}

void ProjectDetails::acceptIncident(std::vector<core::Finding> members, core::Severity severity,
                                    QString what, QString incident) {
    // High and critical need a written reason; lower severities can be accepted with an empty one.
    const bool needsReason = severity >= core::Severity::high;
    // The dialog says exactly what is being accepted, and that a reason is owed for a threat.
    const QString prompt =
        tr("Accept the %1? It stops counting as a threat until its findings change. Why is it "
           "safe in this project?%2")
            .arg(what, needsReason ? tr(" (a reason is required)") : QString());
    // exec runs an event loop during which this window can be deleted; the pointer is checked
    // before anything else is touched.
    const QPointer<ProjectDetails> alive(this);
    std::optional<QString> reason;
    if (actions_.askReason) {
        reason = actions_.askReason(prompt);
    } else {
        // The prompt names the incident's place, which can be long: it wraps, and the dialog
        // fits the screen it opens on, so that OK and Cancel stay in reach.
        QInputDialog dialog(this);
        dialog.setWindowTitle(tr("Accept incident"));
        dialog.setLabelText(prompt);
        dialog.setInputMode(QInputDialog::TextInput);
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            label->setWordWrap(true);
        }
        if (const QScreen* screen = this->screen()) {
            const QRect available = screen->availableGeometry();
            // Width is the smaller of 640 and nine tenths of the screen: 640 on a 1280-wide
            // screen, 540 on a 600-wide one.
            dialog.setMaximumWidth(std::min(640, available.width() * 9 / 10));
            dialog.setMaximumHeight(available.height() * 9 / 10);
        }
        if (dialog.exec() == QDialog::Accepted) {
            reason = dialog.textValue();
        }
    }
    // A cancelled dialog or a nullopt from askReason leaves reason empty; either that or a deleted
    // window ends here without changes.
    if (!reason || !alive) {
        return;
    }
    // One line: the reason is shown in lists and written to baseline files.
    const QString line = reason->simplified();
    if (needsReason && line.isEmpty()) {
        const QString refused =
            tr("Not accepted: a critical or high incident is accepted only with a "
               "written reason.");
        QLabel* refusal = nullptr;
        // Boxes are matched by their "incident" property against the key; if several match, the
        // last one wins.
        for (QWidget* box : findingBoxes()) {
            if (box->property("incident").toString() == incident) {
                refusal = box->findChild<QLabel*>(QStringLiteral("refusal"));
            }
        }
        if (refusal != nullptr) {
            refusal->setText(refused);
            refusal->show();
        } else {
            status_->setText(refused);  // the incident has gone meanwhile
        }
        return;
    }
    // The registry gets the copied members. The refresh that follows rebuilds, because the
    // accepted entries are part of the signature.
    registry_->acceptFindings(monitor_, members, line.toStdString());
    refresh();
}

void ProjectDetails::showInFileManager(const core::Finding& finding) {
    // The file is joined onto the project folder. With no file, absolutePath gives the project
    // folder's parent, which shows the project folder itself.
    QString path = qs(monitor_->url.path());
    if (!finding.location.file.empty()) {
        path += QLatin1Char('/') + qs(finding.location.file);
    }
    // File managers open folders; the one holding the file shows it.
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    if (actions_.openUrl) {
        actions_.openUrl(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

void ProjectDetails::exportBaseline() {
    // Without an accepted-findings store there is nothing to export, and no dialog opens.
    if (registry_->accepted() == nullptr) {
        return;
    }
    // Suggests a file named quillon-baseline.json inside the project folder.
    const QString suggested = qs(monitor_->url.path()) + QStringLiteral("/quillon-baseline.json");
    std::optional<QString> path;
    if (actions_.chooseSavePath) {
        path = actions_.chooseSavePath(suggested);
    } else {
        const QString chosen = QFileDialog::getSaveFileName(this, tr("Export baseline"), suggested,
                                                            tr("Baseline (*.json)"));
        if (!chosen.isEmpty()) {
            path = chosen;
        }
    }
    if (!path) {
        return;
    }
    QFile file(*path);
    const std::string text = registry_->accepted()->exportBaseline(monitor_->url);
    // A failure to open or a short write is reported in the status line. Success shows nothing,
    // and the next refresh overwrites either message.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        status_->setText(tr("Could not write %1").arg(*path));
    }
}

QString ProjectDetails::reportText() const {
    // Told as quillon-scan tells a folder: its incidents, with the accepted ones marked.
    report::FolderReport folder;
    // Builds the same FolderReport shape the command-line report uses, from the monitor's findings
    // and this project's acceptances.
    folder.folder = monitor_->url.path();
    folder.findings = monitor_->findings;
    std::vector<report::BaselineEntry> acceptances;
    const auto entries = registry_->accepted() != nullptr
                             ? registry_->accepted()->entries(monitor_->url)
                             : std::vector<monitor::AcceptedFinding>{};
    acceptances.reserve(entries.size());
    for (const auto& entry : entries) {
        acceptances.push_back(
            {entry.fingerprint, entry.ruleId, entry.file, entry.line, entry.reason, entry.title});
    }
    for (const auto& finding : folder.findings) {
        // classic and suppressions are kept parallel to findings, one element per finding at the
        // same index.
        folder.classic.push_back(scan::isClassicRule(finding.ruleId));
        const auto accepted = std::find_if(
            acceptances.begin(), acceptances.end(),
            [&](const auto& entry) { return entry.fingerprint == finding.fingerprint; });
        // The pointers point into acceptances, which outlives formIncidents and describeIncidents
        // in this function.
        folder.suppressions.push_back(accepted == acceptances.end() ? nullptr : &*accepted);
    }
    report::formIncidents(folder);

    QStringList lines;
    lines << tr("Quillon report for %1").arg(qs(monitor_->url.lastPathComponent()));
    lines << tr("Folder: %1").arg(qs(monitor_->url.path()));
    // Copies the status line as currently shown, including its relative time.
    lines << tr("Status: %1").arg(status_->text());
    lines << QString();
    for (const auto& line : report::describeIncidents(folder, {false, false})) {
        lines << qs(line);
    }
    if (!monitor_->diagnostics.empty()) {
        lines << tr("Not scanned:");
        for (const auto& diagnostic : monitor_->diagnostics) {
            lines << QStringLiteral("  %1: %2")
                         .arg(shown(diagnostic.file, 600), shown(diagnostic.message));
        }
        lines << QString();
    }
    if (!monitor_->classicFindings.empty()) {
        lines << tr("Classic scanner listing (the score of the classic rules, not the verdict):");
        for (const auto& line : monitor_->classicFindings) {
            lines << QStringLiteral("  ") + shown(line, 400);
        }
    }
    // The lines are joined with newlines, and the text always ends with one.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

namespace {

// Finds descendants with the given object name in the current content; before the first rebuild,
// content_ is null and the list is empty.
template <typename T>
QList<T*> namedChildren(const QWidget* content, const char* name) {
    return content != nullptr ? content->findChildren<T*>(QString::fromLatin1(name)) : QList<T*>{};
}

}  // namespace

QList<QWidget*> ProjectDetails::findingBoxes() const {
    return namedChildren<QWidget>(content_, "findingBox");
}

QList<QLabel*> ProjectDetails::machineAdvice() const {
    return namedChildren<QLabel>(content_, "machineAdvice");
}

QList<QLabel*> ProjectDetails::timelineLabels() const {
    return namedChildren<QLabel>(content_, "timelineEvent");
}

QList<QWidget*> ProjectDetails::acceptedRows() const {
    return namedChildren<QWidget>(content_, "acceptedRow");
}

QList<QLabel*> ProjectDetails::diagnosticLabels() const {
    return namedChildren<QLabel>(content_, "diagnostic");
}

}  // namespace quillon::ui
