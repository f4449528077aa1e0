// The composition root of the desktop application: the one place where the real services are
// wired together.
#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSystemTrayIcon>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "app/RunOutcome.h"
#include "monitor/AcceptedFindings.h"
#include "monitor/ProjectRegistry.h"
#include "platform/Bookmarks.h"
#include "platform/LineWriter.h"
#include "platform/Log.h"
#include "platform/LoginItem.h"
#include "platform/TextEscapes.h"
#include "platform/qt/QSettingsDefaults.h"
#include "report/ListingPrinter.h"
#include "scan/Analyses.h"
#include "scan/ScanPipelines.h"
#include "ui/FreedesktopNotifier.h"
#include "ui/MainWindow.h"
#include "ui/QtChangeWatcher.h"
#include "ui/QtFolderChooser.h"
#include "ui/QtMainQueue.h"
#include "ui/SingleInstance.h"
#include "ui/TrayNotifier.h"

namespace {

using namespace quillon;

// QUILLON_LOG_LEVEL=error|info|debug sends records to standard error; otherwise the journal
// takes them where it runs, and standard error (errors only) where it does not.
void installLogSink() {
    const QByteArray level = qgetenv("QUILLON_LOG_LEVEL");
    if (level == "debug" || level == "info" || level == "error") {
        const auto minimum = level == "debug"  ? platform::LogLevel::debug
                             : level == "info" ? platform::LogLevel::info
                                               : platform::LogLevel::error;
        platform::setLogSink(std::make_shared<platform::StderrLogSink>(minimum));
    } else if (platform::JournalLogSink::available()) {
        platform::setLogSink(std::make_shared<platform::JournalLogSink>());
    } else {
        platform::setLogSink(std::make_shared<platform::StderrLogSink>(platform::LogLevel::error));
    }
}

// The page describing the bundled harmless samples: beside the executable, else in the source
// tree it was built from while that is still there; none on a machine without them (an
// installed copy), which hides the button that would open it.
QUrl samplePage() {
    for (const QString& page : {QCoreApplication::applicationDirPath() + "/samples/README.md",
                                QStringLiteral(QUILLON_SOURCE_DIR "/samples/README.md")}) {
        if (QFileInfo::exists(page)) {
            return QUrl::fromLocalFile(page);
        }
    }
    return {};
}

// What is answered before any window, tray icon or instance check starts: help, the version,
// and a folder that is none (the running instance would drop it without a word). Nothing when
// the application is to start.
std::optional<int> answeredBeforeStart(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::printf(
                "Usage: quillon [--background] [--listing] [FOLDER...]\n"
                "Watches Xcode projects for build-time malware, rescanning each every 15 "
                "seconds.\n\n"
                "  FOLDER        add a folder holding an Xcode project or workspace to the list\n"
                "  --background  start in the tray, without opening the window\n"
                "  --listing     also print every scan's listing to standard output\n"
                "  --version     print the version and exit\n"
                "  --help, -h    print this help and exit\n\n"
                "The command-line scanner for CI is quillon-scan; see quillon-scan --help.\n");
            return 0;
        }
        if (argument == "--version") {
            std::printf("quillon %s\n", QUILLON_VERSION);
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        struct stat info {};
        if (!argument.starts_with("-") && (::stat(argv[i], &info) != 0 || !S_ISDIR(info.st_mode))) {
            std::fprintf(stderr, "quillon: %s: %s\n",
                         platform::showControls(argument, false).c_str(),
                         ::stat(argv[i], &info) != 0 ? "no such folder" : "not a folder");
            return 2;
        }
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto answered = answeredBeforeStart(argc, argv)) {
        return *answered;
    }
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName("Quillon");
    QCoreApplication::setApplicationName("Quillon");
    QCoreApplication::setApplicationVersion(QUILLON_VERSION);

    ui::SingleInstance instance;
    if (!instance.isPrimary()) {
        // The folders go to the running instance's list.
        QStringList handed;
        const QStringList given = QCoreApplication::arguments();
        for (qsizetype i = 1; i < given.size(); ++i) {
            if (!given[i].startsWith(QLatin1Char('-'))) {
                handed.append(QFileInfo(given[i]).absoluteFilePath());
            }
        }
        std::fprintf(stderr, "quillon: already running; %s\n",
                     handed.isEmpty() ? "bringing it to the front"
                                      : "handing it the folders and bringing it to the front");
        return instance.activatePrimary(handed) ? 0 : 1;
    }
    installLogSink();

    auto mainQueue = std::make_shared<ui::QtMainQueue>();
    platform::qt::QSettingsDefaults defaults;
    auto store = std::make_shared<monitor::URLStore>(defaults, platform::systemBookmarks());
    ui::QtFolderChooser chooser;
    auto accepted = std::make_shared<monitor::AcceptedFindings>(defaults);
    // Alerts: the freedesktop service over D-Bus on Linux; on macOS the menu-bar item's
    // messages, which are the system's notifications.
#ifdef Q_OS_MACOS
    ui::TrayNotifier notifier;
#else
    ui::FreedesktopNotifier notifier;
#endif
    ui::QtChangeWatcher watcher;
    // Every cycle's listing goes to standard output only when asked for: started at login, the
    // application's standard output is the journal, and a listing every 15 seconds per project
    // would fill it (about 100 KB a minute for four small projects). Log records say what each
    // cycle found; the restored list and a single-project scan, printed once each, still print.
    // Listings name the projects' files: shown inertly on the terminal.
    bool printListings = false;
    for (int i = 1; i < argc; ++i) {
        printListings = printListings || std::string_view(argv[i]) == "--listing";
    }
    static platform::VisibleLineWriter visibleOutput(platform::standardOutput());
    auto registry = monitor::ProjectRegistry::create({
        .mainQueue = mainQueue,
        .clock = std::make_shared<monitor::SystemClock>(),
        .scheduler = std::make_shared<monitor::WorkerPool>(monitor::WorkerPool::defaultThreads(),
                                                           monitor::detachedThreads()),
        .pipelines = app::analysisCycle(printListings),
        .store = store,
        .bookmarks = &platform::systemBookmarks(),
        .chooser = &chooser,
        .output = &visibleOutput,
        .accepted = accepted,
        .notifier = &notifier,
        .watcher = &watcher,
        .timeline = std::make_shared<monitor::ProjectTimeline>(defaults),
    });

    // quillon [--background] [FOLDER...]: folders are added to the list; --background starts in
    // the tray without opening the window (the login item's way).
    bool background = false;
    std::vector<platform::FileURL> folders;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--background")) {
            background = true;
        } else if (!arguments[i].startsWith(QLatin1Char('-'))) {
            folders.emplace_back(QFileInfo(arguments[i]).absoluteFilePath().toStdString(), true);
        }
    }
    const bool useTray = QSystemTrayIcon::isSystemTrayAvailable();
    // Details windows closing while the dashboard sits in the tray must not end the application.
    QApplication::setQuitOnLastWindowClosed(!useTray);
    // Start at login: a launch agent on macOS, an XDG autostart entry elsewhere.
#ifdef Q_OS_MACOS
    platform::LaunchAgentLoginItem autostart(QCoreApplication::applicationFilePath().toStdString());
#else
    platform::XdgAutostart autostart(QCoreApplication::applicationFilePath().toStdString());
#endif

    ui::applyAppearance(ui::currentAppearance());
    ui::ScannerViewController::Options options;
    options.restoreDelay = std::chrono::seconds(5);
    options.samplePage = samplePage();
    options.addAfterRestore = std::move(folders);
    ui::MainWindow window(registry, mainQueue, std::move(options), chooser,
                          [](const platform::FileURL& folder) {
                              report::ListingPrinter listing(visibleOutput,
                                                             report::ListingPrinter::Form::window);
                              return scan::runSingleProjectScan(folder, listing);
                          },
                          {&autostart, useTray, {}});
#ifdef Q_OS_MACOS
    notifier.attach(window.trayIcon());
#endif
    QObject::connect(&instance, &ui::SingleInstance::activationRequested, &window,
                     [&window] { window.showDashboard(); });
    QObject::connect(&instance, &ui::SingleInstance::foldersHandedOver, &window,
                     [&window](const QStringList& handed) {
                         std::vector<platform::FileURL> added;
                         for (const QString& folder : handed) {
                             added.emplace_back(folder.toStdString(), true);
                         }
                         window.dashboard()->addFolders(added);
                     });
    if (background && useTray) {
        window.dashboard()->appear();
    } else {
        window.show();
    }

    const int status = application.exec();
    // Scan loops never stop; they end with the process, without running static destructors
    // under their feet.
    std::fflush(nullptr);
    std::_Exit(status);
}
