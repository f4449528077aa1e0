#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillon::platform {

// Where code starts for a user without being asked: the places a build-time payload writes
// itself into so that it runs again after the build (shell start-up files, login items, launch
// agents, user services, crontabs, a global git hooks folder, ~/.ssh/rc, Xcode's own
// extensions).
enum class PlaceKind {
    shellStartup,    // read by every shell the user opens: ~/.bashrc, ~/.zshrc, ~/.profile
    sshRc,           // run by sshd at every login over SSH
    gitConfig,       // the user's git configuration: hooks folder, aliases, filters
    systemdUnit,     // a systemd user service
    autostartEntry,  // an XDG autostart entry, started with the desktop session
    crontab,         // the user's crontab
    launchAgent,     // a launchd property list: LaunchAgents and LaunchDaemons
    loginItems,      // macOS's list of login items (a binary store)
    dockSettings,    // the Dock's preferences, where an app's path can be replaced
    xcodeExtension,  // Xcode's templates and plug-ins, copied into every new project
};

// A label for people: "shell start-up file", "launch agent", ...
std::string_view placeKindName(PlaceKind kind);

enum class HostSystem { linuxDesktop, macOS };

// The machine the places are looked for on. Tests give a fake home (and a crontab folder of
// their own); `realMachine` describes this one.
struct MachineHome {
    std::string home;        // the user's home folder, absolute
    std::string configHome;  // XDG_CONFIG_HOME; empty for home/.config
    std::string user;        // for the crontab's file name
    HostSystem system = HostSystem::linuxDesktop;
    std::string crontabs;  // the folder of per-user crontabs; empty for the system's own
    // Folders outside the home that start code for every user (macOS's /Library/LaunchAgents
    // and /Library/LaunchDaemons); left out when empty, as tests do.
    std::vector<std::string> systemFolders;
};

// HOME (or the password database), the user name, the system it was built for, its crontab
// folder and its system-wide folders.
MachineHome realMachine();

struct PersistencePlace {
    std::string path;  // a file or, for xcodeExtension, a folder
    PlaceKind kind;
};

// Every place of the kinds above that exists for `machine`, in a fixed order (shell start-up
// files first); a folder of agents or units gives one place per file in it (links included,
// since launchd and systemd follow them). Looks only at names and reads no file: the hooks
// folder a git configuration names is for the reader of that configuration. Never throws; a
// folder that cannot be listed is left out.
std::vector<PersistencePlace> persistencePlaces(const MachineHome& machine);

}  // namespace quillon::platform
