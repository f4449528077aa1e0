/*
 * Lists the files and folders on a Linux desktop or a Mac from which code starts for a user
 * unasked, by building candidate paths from a MachineHome and keeping only those that stat finds.
 * realMachine fills a MachineHome from the environment and the password database;
 * persistencePlaces turns one into a list in a fixed order. Single files go through addFile, and
 * folders of agents, units and autostart entries are listed by filesIn, which gives one place per
 * matching file. No file content is read.
 */
#include "platform/PersistencePlaces.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace quillon::platform {

namespace {

bool isRegularFile(const std::string& path) {
    struct stat info {};
    // stat rather than lstat: a link to a regular file counts, while a dangling link or a path
    // that cannot be searched does not.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The regular files (links followed) directly in `folder` whose names `keep` chooses, sorted.
template <typename Keep>
std::vector<std::string> filesIn(const std::string& folder, Keep keep) {
    std::vector<std::string> out;
    DIR* directory = ::opendir(folder.c_str());
    // A folder that cannot be opened, because it is missing or unreadable, yields an empty list
    // rather than an error.
    if (directory == nullptr) {
        return out;
    }
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name(entry->d_name);
        // keep sees only the name; the stat below then drops subfolders and special files whose
        // names matched.
        if (name == "." || name == ".." || !keep(name)) {
            continue;
        }
        std::string path = folder + "/" + std::string(name);
        if (isRegularFile(path)) {
            out.push_back(std::move(path));
        }
    }
    ::closedir(directory);
    // readdir's order depends on the filesystem; sorting fixes the output order from run to run.
    std::sort(out.begin(), out.end());
    return out;
}

void addFile(std::vector<PersistencePlace>& out, std::string path, PlaceKind kind) {
    if (isRegularFile(path)) {
        out.push_back({std::move(path), kind});
    }
}

void addFolder(std::vector<PersistencePlace>& out, const std::string& folder,
               std::string_view extension, PlaceKind kind) {
    for (auto& path : filesIn(folder, [&](std::string_view name) {
             // An empty extension keeps every name; otherwise the name must end with it, so
             // "x.service.bak" is left out.
             return extension.empty() || name.ends_with(extension);
         })) {
        out.push_back({std::move(path), kind});
    }
}

}  // namespace

std::string_view placeKindName(PlaceKind kind) {
    switch (kind) {
        case PlaceKind::shellStartup:
            return "shell start-up file";
        case PlaceKind::sshRc:
            return "SSH login script";
        case PlaceKind::gitConfig:
            return "git configuration";
        case PlaceKind::systemdUnit:
            return "systemd user service";
        case PlaceKind::autostartEntry:
            return "autostart entry";
        case PlaceKind::crontab:
            return "crontab";
        case PlaceKind::launchAgent:
            return "launch agent";
        case PlaceKind::loginItems:
            return "login items";
        case PlaceKind::dockSettings:
            return "Dock settings";
        case PlaceKind::xcodeExtension:
            return "Xcode template or plug-in";
    }
    // Reached only for a value outside the listed kinds, which gets an empty label.
    return {};
}

MachineHome realMachine() {
    MachineHome machine;
    // Looked up once and used both as HOME's fallback and for the user name.
    const passwd* entry = ::getpwuid(::getuid());
    // Only an absolute HOME is taken; an empty or relative one falls back to the password
    // database, and when both fail home stays empty.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        machine.home = home;
    } else if (entry != nullptr && entry->pw_dir != nullptr) {
        machine.home = entry->pw_dir;
    }
    if (entry != nullptr && entry->pw_name != nullptr) {
        machine.user = entry->pw_name;
    }
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
        machine.configHome = config;
    }
    // Systems that keep per-user crontabs elsewhere (SUSE's /var/spool/cron/tabs) name the
    // folder; so do tests, which must not read the machine's own.
    const char* crontabs = std::getenv("QUILLON_CRONTAB_DIR");
#ifdef __APPLE__
    machine.system = HostSystem::macOS;
    machine.crontabs = "/usr/lib/cron/tabs";
    machine.systemFolders = {"/Library/LaunchAgents", "/Library/LaunchDaemons"};
#else
    machine.system = HostSystem::linuxDesktop;
    machine.crontabs = "/var/spool/cron/crontabs";  // Debian's; other systems use .../cron
    // Without Debian's folder, the other location is taken without checking that it exists.
    if (!isFolder(machine.crontabs)) {
        machine.crontabs = "/var/spool/cron";
    }
#endif
    if (crontabs != nullptr && *crontabs == '/') {
        machine.crontabs = crontabs;
    }
    return machine;
}

std::vector<PersistencePlace> persistencePlaces(const MachineHome& machine) {
    std::vector<PersistencePlace> out;
    // Without a home no candidate can be built, so nothing is listed, not even the crontab or
    // system folders.
    if (machine.home.empty()) {
        return out;
    }
    const std::string& home = machine.home;
    for (const char* name :
         {".profile", ".bash_profile", ".bash_login", ".bashrc", ".bash_logout", ".zshenv",
          ".zprofile", ".zshrc", ".zlogin", ".zlogout", ".xprofile", ".xsessionrc", ".xinitrc"}) {
        addFile(out, home + "/" + name, PlaceKind::shellStartup);
    }
    addFile(out, home + "/.ssh/rc", PlaceKind::sshRc);
    addFile(out, home + "/.gitconfig", PlaceKind::gitConfig);
    // configHome replaces home/.config when set, as it does for the systemd and autostart folders
    // below.
    addFile(out,
            (machine.configHome.empty() ? home + "/.config" : machine.configHome) + "/git/config",
            PlaceKind::gitConfig);
    // The crontab file is named after the user: crontabs "/var/spool/cron" and user "builder" give
    // "/var/spool/cron/builder".
    if (!machine.user.empty() && !machine.crontabs.empty()) {
        addFile(out, machine.crontabs + "/" + machine.user, PlaceKind::crontab);
    }
    // Linux ends here; everything below is looked for only on macOS.
    if (machine.system == HostSystem::linuxDesktop) {
        const std::string config =
            machine.configHome.empty() ? home + "/.config" : machine.configHome;
        addFolder(out, config + "/systemd/user", ".service", PlaceKind::systemdUnit);
        addFolder(out, home + "/.local/share/systemd/user", ".service", PlaceKind::systemdUnit);
        addFolder(out, config + "/autostart", ".desktop", PlaceKind::autostartEntry);
        return out;
    }
    addFolder(out, home + "/Library/LaunchAgents", ".plist", PlaceKind::launchAgent);
    // An empty systemFolders, as tests give, adds nothing; realMachine gives /Library's two on
    // macOS.
    for (const auto& folder : machine.systemFolders) {
        addFolder(out, folder, ".plist", PlaceKind::launchAgent);
    }
    addFile(out,
            home +
                "/Library/Application Support/com.apple.backgroundtaskmanagementagent/"
                "backgrounditems.btm",
            PlaceKind::loginItems);
    addFile(out, home + "/Library/Preferences/com.apple.dock.plist", PlaceKind::dockSettings);
    for (const char* folder :
         {"/Library/Developer/Xcode/Templates", "/Library/Developer/Xcode/Plug-ins"}) {
        // Each existing folder is one place; its contents are left to whoever reads the place.
        if (isFolder(home + folder)) {
            out.push_back({home + folder, PlaceKind::xcodeExtension});
        }
    }
    return out;
}

}  // namespace quillon::platform
