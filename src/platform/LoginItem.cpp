/*
 * Writes and removes the files that start the program at login, passing the executable and
 * --background. XdgAutostart writes an XDG autostart desktop entry and LaunchAgentLoginItem a
 * launchd property list. Each builds its path once at construction, from a given folder or the
 * environment, and builds its text in entry(). Each counts as enabled when a regular file exists
 * at that path, and both share setEntry, which writes through a temporary file and a rename.
 */
#include "platform/LoginItem.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace quillon::platform {

namespace fs = std::filesystem;

namespace {

std::string defaultConfigHome() {
    // XDG_CONFIG_HOME counts only when it is an absolute path; otherwise HOME/.config is used, and
    // with HOME unset the result is "/.config".
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
        return config;
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.config";
}

// Desktop entry Exec values quote arguments holding spaces or specials.
std::string quoteExec(const std::string& path) {
    // Paths without space, tab, quotes, backslash, dollar or backquote go out unquoted.
    if (path.find_first_of(" \t\"'\\$`") == std::string::npos) {
        return path;
    }
    std::string out = "\"";
    for (const char c : path) {
        // The Exec field's escape, then the entry's own escape of each backslash.
        if (c == '\\') {
            // The Exec rule doubles each backslash, and the entry's string escape doubles each of
            // those again, giving four.
            out += "\\\\\\\\";
            continue;
        }
        if (c == '"' || c == '`' || c == '$') {
            // Double quote, backquote and dollar get one Exec backslash, written as two in the
            // file; e.g. a$b is written a\\$b, read back as a\$b and run as a$b.
            out += "\\\\";
        }
        out.push_back(c);
    }
    return out + "\"";
}

}  // namespace

XdgAutostart::XdgAutostart(std::string executable, std::string configHome)
    : executable_(std::move(executable)),
      path_((configHome.empty() ? defaultConfigHome() : configHome) +
            "/autostart/quillon.desktop") {}

std::string XdgAutostart::entry() const {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quillon\n"
           "Comment=Keeps watching Xcode projects for build-time malware\n"
           "Exec=" +
           quoteExec(executable_) +
           " --background\n"
           "Icon=quillon\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

namespace {

bool entryExists(const std::string& path) {
    std::error_code ignored;
    // The error_code overload turns a missing or unreadable path into false instead of an
    // exception.
    return fs::is_regular_file(path, ignored);
}

// Writes `text` at `path` (its folder made first), or removes the file; false with `error` set
// when that fails. Written beside and renamed, so a session starting meanwhile never reads half
// an entry.
bool setEntry(const std::string& path, bool enabled, const std::string& text, std::string& error) {
    std::error_code failure;
    if (!enabled) {
        // Removing a file that is already absent sets no error, so disabling twice succeeds.
        fs::remove(path, failure);
        if (failure) {
            error = path + ": " + failure.message();
            return false;
        }
        return true;
    }
    fs::create_directories(fs::path(path).parent_path(), failure);
    if (failure) {
        error = fs::path(path).parent_path().string() + ": " + failure.message();
        return false;
    }
    // The temporary sits in the same folder, so the rename replaces the entry in one step.
    const std::string temporary = path + ".new";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << text;
        // A stream that failed to open also fails flush, so open and write errors both end here;
        // the block's end closes the file before the rename.
        if (!file.flush()) {
            error = temporary + ": cannot be written";
            return false;
        }
    }
    fs::rename(temporary, path, failure);
    if (failure) {
        error = path + ": " + failure.message();
        // The temporary is removed after a failed rename, and error keeps the rename's message.
        fs::remove(temporary, failure);
        return false;
    }
    return true;
}

// Only &, < and > are escaped, which is enough for text inside an element, where the executable's
// path is placed.
std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string defaultHome() {
    const char* home = std::getenv("HOME");
    return home != nullptr ? home : "";
}

}  // namespace

bool XdgAutostart::isEnabled() const {
    // Only the file's existence counts; its content is not checked.
    return entryExists(path_);
}

bool XdgAutostart::setEnabled(bool enabled, std::string& error) {
    return setEntry(path_, enabled, entry(), error);
}

LaunchAgentLoginItem::LaunchAgentLoginItem(std::string executable, std::string home)
    : executable_(std::move(executable)),
      path_((home.empty() ? defaultHome() : home) + "/Library/LaunchAgents/" + kLabel + ".plist") {}

std::string LaunchAgentLoginItem::entry() const {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<plist version=\"1.0\">\n"
           "<dict>\n"
           "\t<key>Label</key>\n"
           "\t<string>" +
           std::string(kLabel) +
           "</string>\n"
           "\t<key>ProgramArguments</key>\n"
           "\t<array>\n"
           "\t\t<string>" +
           xmlEscaped(executable_) +
           "</string>\n"
           "\t\t<string>--background</string>\n"
           "\t</array>\n"
           "\t<key>RunAtLoad</key>\n"
           "\t<true/>\n"
           "\t<key>ProcessType</key>\n"
           "\t<string>Interactive</string>\n"
           "</dict>\n"
           "</plist>\n";
}

bool LaunchAgentLoginItem::isEnabled() const {
    return entryExists(path_);
}

bool LaunchAgentLoginItem::setEnabled(bool enabled, std::string& error) {
    return setEntry(path_, enabled, entry(), error);
}

}  // namespace quillon::platform
