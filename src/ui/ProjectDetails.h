#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "machine/BuildEvidence.h"
#include "monitor/ProjectRegistry.h"
#include "ui/IncidentView.h"
#include "ui/Palette.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quillon::ui {

// What the details view asks of the desktop; each has a real default when left empty.
struct DetailsActions {
    std::function<void(const QUrl&)> openUrl;                         // the file manager
    std::function<std::optional<QString>(const QString&)> askReason;  // one line, or cancelled
    std::function<std::optional<QString>(const QString&)> chooseSavePath;
    std::function<void(const QString&)> copyText;  // the clipboard
    std::function<void()> checkMachine;            // "Check this machine"; no button when empty
    // When the project was last built here, against when its files changed; this user's home
    // when left empty.
    std::function<machine::BuildEvidence(const std::string& folder,
                                         const std::vector<std::string>& files)>
        buildEvidence;
};

// A project's details: for each incident (the findings about one object) its severity, most
// telling title, place, defanged evidence and decoding chain in selectable monospaced boxes, the
// other rules it tripped, and what to do, with "Show in file manager" and "Accept incident…"
// (a critical or high one only with a written reason); the files the scan could not read; the
// accepted findings, each of which can be restored; and "Rescan now", "Copy report" and "Export
// baseline…" for the project.
//
// A window of its own, built from the monitor's record. `refresh` updates the status line, and
// rebuilds the rest only when what it shows changed (the findings, classic listing, files not
// judged, accepted findings or timeline), keeping the scroll position: a cycle that finds the
// same thing leaves the window as it is. Main thread only.
class ProjectDetails final : public QWidget {
    Q_OBJECT
  public:
    ProjectDetails(std::shared_ptr<monitor::ProjectRegistry> registry,
                   std::shared_ptr<monitor::ProjectMonitor> monitor, Appearance appearance,
                   DetailsActions actions, QWidget* parent = nullptr);

    void refresh();
    const std::shared_ptr<monitor::ProjectMonitor>& monitor() const { return monitor_; }

    // The text "Copy report" puts on the clipboard.
    QString reportText() const;

    // The shown parts, for tests and screen readers.
    QLabel* statusLabel() const { return status_; }
    QPushButton* rescanButton() const { return rescan_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* exportButton() const { return export_; }
    // One box per shown finding, in order; each has the finding's fingerprint as property
    // "fingerprint".
    QList<QWidget*> findingBoxes() const;
    QList<QWidget*> acceptedRows() const;
    // "What this means for your machine": shown for a critical incident, one line a step.
    QList<QLabel*> machineAdvice() const;
    // The timeline's lines, newest first.
    QList<QLabel*> timelineLabels() const;
    QList<QLabel*> diagnosticLabels() const;

    // Asks for a reason, then accepts `members`. Everything it needs is passed by value: while
    // the dialog is open a cycle may rebuild the window, deleting the box (and the connection)
    // that asked; a refusal is then shown on the box the incident has now, if any.
    void acceptIncident(std::vector<core::Finding> members, core::Severity severity, QString what,
                        QString incident);
    void showInFileManager(const core::Finding& finding);
    void exportBaseline();

  private:
    QString signature() const;
    void showStatus();
    void rebuild();
    void addMachineAdvice(QVBoxLayout* column, QWidget* content,
                          const std::vector<const scan::Incident*>& critical);
    void addAcceptedFindings(QVBoxLayout* column, QWidget* content,
                             const std::vector<monitor::AcceptedFinding>& entries);
    QWidget* makeIncidentBox(const scan::Incident& incident);
    // The first line of "What this means for your machine": whether the payload has run here.
    QString buildLine(const std::vector<const scan::Incident*>& critical) const;

    std::shared_ptr<monitor::ProjectRegistry> registry_;
    std::shared_ptr<monitor::ProjectMonitor> monitor_;
    Appearance appearance_;
    DetailsActions actions_;
    QString shown_;

    QLabel* title_;
    QLabel* path_;
    QLabel* status_;
    QPushButton* rescan_;
    QPushButton* copy_;
    QPushButton* export_;
    QScrollArea* scroll_;
    QWidget* content_ = nullptr;
};

}  // namespace quillon::ui
