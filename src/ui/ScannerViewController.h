#pragma once

#include <QFrame>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>
#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include "monitor/ProjectRegistry.h"
#include "ui/MachineCheckView.h"
#include "ui/Palette.h"
#include "ui/ProjectDetails.h"
#include "ui/ProjectPicker.h"

class QLabel;

namespace quillon::ui {

class ProjectCard;

class Spinner;

// The dashboard: a header with the product title, a description, the monitored count and two
// buttons, above a scrolling list of one card per monitored project. Owns the project list
// through the registry, and is the registry's dashboard. Main thread only.
class ScannerViewController final : public QWidget, public monitor::Dashboard {
    Q_OBJECT
  public:
    struct Options {
        std::chrono::milliseconds restoreDelay{5000};
        QUrl samplePage;
        std::function<void(const QUrl&)> openUrl;  // the default browser in the application
        DetailsActions details;
        // Asks before a project is removed; the real one is a message box.
        std::function<bool(const QString& question)> confirm;
        // Folders to add once the stored projects are restored (named on the command line).
        std::vector<platform::FileURL> addAfterRestore;
        // The check of this machine's start-up places; the real machine when left empty.
        MachineCheckView::Check machineCheck;
    };

    ScannerViewController(std::shared_ptr<monitor::ProjectRegistry> registry,
                          std::shared_ptr<monitor::MainQueue> mainQueue, Options options,
                          QWidget* parent = nullptr);
    ~ScannerViewController() override;

    void rebuildDashboard() override;
    void setLoading(bool show) override;
    // Opens (or raises) the project's details window.
    void showDetails(const std::shared_ptr<monitor::ProjectMonitor>& monitor) override;
    // Brings the dashboard's window forward.
    void showDashboard() override;
    // The order of the cards: as added (the default), or by status, threats first.
    enum class SortOrder { added, status };
    void setSortOrder(SortOrder order);
    SortOrder sortOrder() const { return sortOrder_; }
    // Asks, then stops the project's monitoring and takes it off the list.
    void removeProject(const std::shared_ptr<monitor::ProjectMonitor>& monitor);
    // Opens (or raises) "Check this machine" and starts a check.
    MachineCheckView* showMachineCheck();
    MachineCheckView* machineCheck() const { return machineCheck_; }
    // The open details window of a project, if any.
    ProjectDetails* details(const monitor::ProjectMonitor& monitor) const;
    // The card's reason line for a monitor: its most severe open threat, or empty.
    QString reasonFor(const monitor::ProjectMonitor& monitor) const;
    // What an appearance of the view does: the loading overlay, and after the restore delay the
    // restoration of the stored projects (the first time only). Also for a start without a
    // window (in the tray).
    void appear();
    void didTapAddProject();
    // "Add All Projects in a Folder…": asks for a folder, searches it off the main thread, then
    // opens the picker; the projects ticked there are added as "＋ Add Project" adds one.
    void didTapAddAllProjects();
    // The picker while it is open.
    ProjectPicker* projectPicker() const { return picker_; }
    void didTapGenerateSample();
    // Folders named to a later launch: added to the list now, or once the stored projects are
    // restored if that has not happened yet.
    void addFolders(const std::vector<platform::FileURL>& folders);

    monitor::ProjectRegistry& registry() const { return *registry_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* subtitleLabel() const { return subtitleLabel_; }
    QLabel* monitoredCountLabel() const { return monitoredCountLabel_; }
    QPushButton* addProjectButton() const { return addProjectButton_; }
    QPushButton* generateSampleButton() const { return generateSampleButton_; }
    QFrame* topContainer() const { return topContainer_; }
    QWidget* dashboardContainer() const { return dashboardContainer_; }
    QScrollArea* scrollView() const { return scrollView_; }
    QWidget* loadingOverlay() const { return loadingOverlay_; }
    Spinner* loadingSpinner() const { return loadingSpinner_; }
    // The cards of the last rebuild, in order.
    QList<QWidget*> cards() const;

    static constexpr const char* kWindowTitle = "\U0001F981 Quillon For XCode";

  signals:
    // After every rebuild, for the parts that summarise the projects (the tray).
    void dashboardRebuilt();

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void setupUI();
    // How many cards fit side by side, and the cards placed in that many columns.
    int columnsThatFit() const;
    void placeCards(const QList<QWidget*>& cards);
    // A card for `monitor`, its requests wired to this dashboard.
    ProjectCard* makeCard(const std::shared_ptr<monitor::ProjectMonitor>& monitor,
                          const QString& reason, std::chrono::system_clock::time_point now);

    std::shared_ptr<monitor::ProjectRegistry> registry_;
    std::shared_ptr<monitor::MainQueue> mainQueue_;
    Options options_;
    Appearance appearance_;
    bool restored_ = false;      // the stored projects are back on the list, their loops started
    bool listRestored_ = false;  // the stored list has been read
    SortOrder sortOrder_ = SortOrder::added;
    std::size_t storedCount_ = 0;  // the stored list's size, read at start

    QLabel* titleLabel_;
    QLabel* subtitleLabel_;
    QLabel* monitoredCountLabel_;
    QPushButton* addProjectButton_;
    QPushButton* generateSampleButton_;
    QFrame* topContainer_;
    QWidget* dashboardContainer_;
    QGridLayout* dashboardLayout_;
    int columns_ = 1;  // cards side by side, as many as the view holds
    QScrollArea* scrollView_;
    QWidget* loadingOverlay_;
    Spinner* loadingSpinner_;
    std::map<const monitor::ProjectMonitor*, QPointer<ProjectDetails>> details_;
    QPointer<MachineCheckView> machineCheck_;
    QPointer<ProjectPicker> picker_;
    // Shared with the threads that search folders: a dashboard gone before one ends is not told.
    std::shared_ptr<QPointer<ScannerViewController>> self_;
    std::vector<const monitor::ProjectMonitor*> focusOrder_;
    std::vector<QString> shownSignatures_;  // what each card in focusOrder_ shows
    bool restoreScheduled_ = false;         // the monitor of each card
};

}  // namespace quillon::ui
