/*
 * Builds a dialog that lists the project folders a search found under a root folder, each as a
 * check box, and reports which ones the user ticked. The constructor fills boxes_ and folders_ in
 * step, so index i of one matches index i of the other, and chosen() relies on that pairing.
 * Folders already monitored are shown disabled and unticked. The accept button is enabled only
 * while at least one enabled box is ticked.
 */
#include "ui/ProjectPicker.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/IncidentView.h"
#include "ui/ShownText.h"

namespace quillon::ui {

ProjectPicker::ProjectPicker(const std::string& root, const monitor::ProjectSearch& found,
                             const std::vector<std::string>& monitored, Appearance appearance,
                             QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tr("Add All Projects in a Folder"));
    resize(620, 480);
    const QColor label = namedColor(NamedColor::label, appearance);
    const QColor secondary = namedColor(NamedColor::secondaryLabel, appearance);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    QString heading;
    // The heading picks its wording by count (none, exactly one, or more), so a single folder
    // never reads as plural.
    if (found.folders.empty()) {
        heading = tr("No Xcode project or workspace was found in %1.").arg(shownText(root));
    } else if (found.folders.size() == 1) {
        heading = tr("1 project folder was found in %1.").arg(shownText(root));
    } else {
        heading = tr("%1 project folders were found in %2.")
                      .arg(found.folders.size())
                      .arg(shownText(root));
    }
    auto* title = textLabel(heading, systemFont(14, QFont::DemiBold), label, this);
    title->setObjectName(QStringLiteral("pickerHeading"));
    layout->addWidget(title);
    layout->addWidget(textLabel(tr("Build products, package caches and hidden folders were "
                                   "skipped. Each folder chosen is monitored as a whole."),
                                systemFont(12), secondary, this));
    // found.cut marks a search that stopped before finishing, so the orange note warns that the
    // list may be incomplete.
    if (found.cut) {
        auto* cut =
            textLabel(tr("The search stopped early in a very large folder; choose a "
                         "narrower one to find the rest."),
                      systemFont(12), namedColor(NamedColor::systemOrange, appearance), this);
        cut->setObjectName(QStringLiteral("pickerCut"));
        layout->addWidget(cut);
    }

    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // A trailing slash is added unless present, so root "/a/b" gives prefix "/a/b/" and "/a/b/c"
    // is shown as "c". A folder outside the prefix is shown in full, and the slash keeps "/a/bc"
    // from matching "/a/b".
    const std::string prefix = root.ends_with('/') ? root : root + "/";
    for (const auto& folder : found.folders) {
        // This is an exact string comparison, so a folder spelled differently from its monitored
        // entry counts as not monitored.
        const bool known = std::find(monitored.begin(), monitored.end(), folder) != monitored.end();
        const std::string shownName =
            folder.starts_with(prefix) ? folder.substr(prefix.size()) : folder;
        auto* box = new QCheckBox(
            known ? tr("%1 (monitored already)").arg(shownText(shownName)) : shownText(shownName),
            list);
        box->setToolTip(shownText(folder));
        // A monitored folder is both unticked and disabled, so it can be neither chosen nor
        // counted towards enabling the button.
        box->setChecked(!known);
        box->setEnabled(!known);
        column->addWidget(box);
        boxes_.append(box);
        folders_.push_back(folder);
    }
    column->addStretch(1);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);

    auto* buttons = new QDialogButtonBox(this);
    monitor_ = buttons->addButton(tr("Monitor Selected"), QDialogButtonBox::AcceptRole);
    monitor_->setObjectName(QStringLiteral("monitorSelected"));
    monitor_->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    // The lambda reruns on every toggle and is also called once below, so the button starts
    // disabled when no folder was found or every folder is monitored already.
    const auto update = [this] {
        monitor_->setEnabled(std::any_of(boxes_.begin(), boxes_.end(), [](QCheckBox* box) {
            return box->isEnabled() && box->isChecked();
        }));
    };
    for (QCheckBox* box : boxes_) {
        connect(box, &QCheckBox::toggled, this, update);
    }
    update();
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

std::vector<std::string> ProjectPicker::chosen() const {
    std::vector<std::string> out;
    // The enabled check leaves out monitored folders, and out keeps the order in which the folders
    // are shown.
    for (qsizetype i = 0; i < boxes_.size(); ++i) {
        if (boxes_[i]->isEnabled() && boxes_[i]->isChecked()) {
            out.push_back(folders_[static_cast<std::size_t>(i)]);
        }
    }
    return out;
}

}  // namespace quillon::ui
