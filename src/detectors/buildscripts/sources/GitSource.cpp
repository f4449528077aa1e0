/*
 * Finds the commands that git runs by itself in a repository and judges each as a git hook.
 * collectGitConfig walks a config file line by line, keeping the current section, and turns the
 * executable keys into command text with their line. It sends core.hooksPath to scanHookFolder,
 * which looks only for the listed hook names in that folder and analyses each regular file inside
 * the scan. gitConfigs and gitHooks register the .git/config file and the files of .git/hooks.
 * Every path taken goes through isAnalysed or analyseFile, so a hook is judged once whichever way
 * it is reached.
 */
#include "detectors/buildscripts/sources/Sources.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "detectors/buildscripts/ScriptFiles.h"
#include "platform/FileStamp.h"
#include "platform/ResolvedPath.h"
#include "platform/Unicode.h"

namespace quillon::detectors::buildscripts::sources {

namespace shell = analysis::shell;

namespace {

// The hooks git runs from a folder core.hooksPath names, judged as .git/hooks' are.
void scanHookFolder(ScanContext& scan, const std::string& folder, const std::string& namedAt) {
    // Only these names are looked for in a hooksPath folder; other files there are never opened.
    static constexpr std::string_view kHooks[] = {"applypatch-msg",     "pre-applypatch",
                                                  "post-applypatch",    "pre-commit",
                                                  "pre-merge-commit",   "prepare-commit-msg",
                                                  "commit-msg",         "post-commit",
                                                  "pre-rebase",         "post-checkout",
                                                  "post-merge",         "pre-push",
                                                  "pre-receive",        "update",
                                                  "proc-receive",       "post-receive",
                                                  "post-update",        "reference-transaction",
                                                  "push-to-checkout",   "pre-auto-gc",
                                                  "post-rewrite",       "sendemail-validate",
                                                  "fsmonitor-watchman", "post-index-change"};
    const std::string base = platform::lexicallyNormal(folder);
    for (const std::string_view hook : kHooks) {
        const std::string path = base + "/" + std::string(hook);
        // Each candidate is noted before the existence check, whether or not it is there.
        platform::InputLog::note(path);
        struct stat info {};
        // The path is skipped when it is outside the scanned tree, already judged, missing, or not
        // a regular file. stat follows symlinks, so a link to a regular file passes.
        if (!scan.inside(path) || scan.isAnalysed(path) || ::stat(path.c_str(), &info) != 0 ||
            !S_ISREG(info.st_mode)) {
            continue;
        }
        scan.analyseFile(path, Runner::gitHook, scan.settings.environmentFor(parentOf(path)),
                         "git hook",
                         "Delete the git hook " + scan.relative(path) +
                             " (git runs it on its own, as "
                             "core.hooksPath in " +
                             namedAt + " says)");
    }
}

}  // namespace

// A repository's git config names commands git runs on its own: core.fsmonitor on every
// status, filters on every checkout, core.sshCommand on every fetch, credential helpers and
// the pager, and aliases that start with "!" when someone types them. Each is judged as a
// hook would be.
void collectGitConfig(ScanContext& scan, const std::string& path) {
    // Git section and key names are case-insensitive, so both are ASCII-folded before they are
    // compared.
    const auto folded = [](std::string_view name) {
        std::string out(name);
        for (char& c : out) {
            c = static_cast<char>(platform::asciiFold(static_cast<unsigned char>(c)));
        }
        return out;
    };
    const auto text = scan.read(path);
    if (!text) {
        return;
    }
    std::string section;
    std::uint32_t line = 0;
    std::size_t at = 0;
    const std::string_view all = *text;
    while (at < all.size()) {
        const std::size_t end = std::min(all.find('\n', at), all.size());
        std::string_view entry = all.substr(at, end - at);
        at = end + 1;
        ++line;
        const auto trim = platform::trimWhitespaceAndNewlines;
        entry = trim(entry);
        // Lines starting with # or ; are git comments.
        if (entry.empty() || entry.front() == '#' || entry.front() == ';') {
            continue;
        }
        if (entry.front() == '[') {
            // [core], [alias], [filter "lfs"]: the section, its subsection dropped.
            const std::size_t close = entry.find_first_of(" \"]", 1);
            section = folded(entry.substr(1, close - 1));
            continue;
        }
        // Lines without '=', such as bare boolean keys, are ignored.
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string key = folded(trim(entry.substr(0, equals)));
        std::string value(trim(entry.substr(equals + 1)));
        // Only one pair of surrounding double quotes is removed.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        std::string command;
        if (section == "core" && key == "hookspath" && !value.empty()) {
            // git runs the hooks of that folder instead of .git/hooks; a user's own
            // configuration names it for every repository, often from home.
            const std::string repository =
                scan.judgingStartup() ? scan.root() : parentOf(parentOf(path));
            // A leading ~/ is expanded against the scan root, and only when judging startup files.
            if (scan.judgingStartup() && value.starts_with("~/")) {
                value = scan.root() + value.substr(1);
            }
            scanHookFolder(scan, value.starts_with("/") ? value : repository + "/" + value,
                           scan.relative(path) + ":" + std::to_string(line));
            continue;
        }
        if (section == "core" &&
            (key == "fsmonitor" || key == "sshcommand" || key == "pager" || key == "editor")) {
            // A core.fsmonitor value of true or false turns on git's built-in monitor and is not a
            // command.
            if (key != "fsmonitor" || (value != "true" && value != "false")) {
                command = value;
            }
        } else if (section == "filter" && (key == "smudge" || key == "clean" || key == "process")) {
            command = value;
        } else if ((section == "alias" || (section == "credential" && key == "helper")) &&
                   value.starts_with("!")) {
            command = value.substr(1);
        } else if (section == "diff" && key == "external") {
            command = value;
        }
        if (command.empty()) {
            continue;
        }
        ScriptOrigin origin;
        origin.runner = Runner::gitHook;
        origin.fixedLine = true;
        origin.location.file = scan.relative(path);
        origin.location.line = line;
        origin.location.container = section + "." + key;
        origin.location.containerKind = "git config";
        origin.remedy = "Remove " + section + "." + key + " from " + scan.relative(path) +
                        " (git runs it on its own)";
        // The repository folder supplies both the environment and the directory the command is
        // judged from.
        scan.analyse(command, scan.settings.environmentFor(parentOf(parentOf(path))), origin,
                     parentOf(parentOf(path)), 0, line);
    }
    scan.runQueue();
}

bool isGitConfigPath(std::string_view parent, std::string_view name) {
    // Matches a config directly inside a .git folder, whether at the scan root or below it.
    return (parent.ends_with("/.git") || parent == ".git") && name == "config";
}

bool isGitHookPath(std::string_view parent, std::string_view name) {
    // Sample hooks and dot-files are excluded; every other file in .git/hooks counts as a hook.
    return (parent.ends_with("/.git/hooks") || parent == ".git/hooks") &&
           !name.ends_with(".sample") && !name.starts_with(".");
}

namespace {

void collectGitHook(ScanContext& scan, const std::string& path) {
    // A hook already judged, for example through a hooksPath that names .git/hooks, is not judged
    // again.
    if (!scan.isAnalysed(path)) {
        scan.analyseFile(
            path, Runner::gitHook, scan.settings.environmentFor(parentOf(path)), "git hook",
            "Delete the git hook " + scan.relative(path) + " (git runs it on its own)");
    }
}

}  // namespace

const Source& gitConfigs() {
    static const Source kRow{"git config", {}, isGitConfigPath, nullptr, collectGitConfig};
    return kRow;
}

const Source& gitHooks() {
    static const Source kRow{"git hook", {}, isGitHookPath, nullptr, collectGitHook};
    return kRow;
}

}  // namespace quillon::detectors::buildscripts::sources
