#pragma once

#include <QDialog>
#include <QList>
#include <string>
#include <vector>

#include "monitor/ProjectSearch.h"
#include "ui/Palette.h"

class QCheckBox;
class QPushButton;

namespace quillon::ui {

// "Add All Projects in a Folder…": the project folders a search found under a folder, each
// with a check box (ticked, unless it is monitored already, which is shown and cannot be
// ticked), and "Monitor Selected". Main thread only.
class ProjectPicker final : public QDialog {
    Q_OBJECT
  public:
    ProjectPicker(const std::string& root, const monitor::ProjectSearch& found,
                  const std::vector<std::string>& monitored, Appearance appearance,
                  QWidget* parent = nullptr);

    QList<QCheckBox*> boxes() const { return boxes_; }
    QPushButton* monitorButton() const { return monitor_; }
    // The folders ticked, in the order shown.
    std::vector<std::string> chosen() const;

  private:
    std::vector<std::string> folders_;  // parallel to boxes_
    QList<QCheckBox*> boxes_;
    QPushButton* monitor_;
};

}  // namespace quillon::ui
