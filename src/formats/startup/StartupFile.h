#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Readers of the files that start programs for a user: systemd units, XDG autostart entries,
// crontabs and launchd property lists. Each turns its file into the command lines it starts,
// written as a shell would read them, so that one analysis judges them all.
namespace quillon::formats::startup {

struct StartupCommand {
    std::string command;     // a shell command line
    std::uint32_t line = 1;  // where it is written
    std::string name;        // what starts it: "ExecStart", "Exec", "@reboot", "ProgramArguments"
};

// Commands and assignments one file may give; past them the reader stops and says so in
// `error`.
inline constexpr std::size_t kMaxRecords = 100'000;

struct StartupFile {
    std::vector<StartupCommand> commands;
    // Assignments the file makes for its commands (a crontab's NAME=value lines, a unit's
    // Environment=), in order.
    std::vector<std::pair<std::string, std::string>> environment;
    std::string error;  // why the file could not be read whole (a binary property list, too many
                        // records)
};

// A systemd unit: every Exec*= line of its [Service] section (ExecStart, ExecStartPre,
// ExecStartPost, ExecReload, ExecStop, ExecStopPost, ExecCondition), its prefixes (- @ : + !)
// taken off and its continuation lines joined; Environment= assignments.
StartupFile readSystemdUnit(std::string_view text);

// An XDG desktop entry: Exec= and TryExec= of [Desktop Entry], field codes (%f, %U, ...) taken
// off.
StartupFile readDesktopEntry(std::string_view text);

// A user's crontab: each job's command (after five time fields or an @ word), with a `%`
// (which cron turns into a newline and input) cutting the command; NAME=value lines.
StartupFile readCrontab(std::string_view text);

// A launchd property list (XML form): ProgramArguments, quoted as a shell would need, or
// Program. A binary property list is not read; `error` says so.
StartupFile readLaunchdPlist(std::string_view text);

// `word` quoted for a shell when it needs it: 'it'\''s'.
std::string shellQuoted(std::string_view word);

}  // namespace quillon::formats::startup
