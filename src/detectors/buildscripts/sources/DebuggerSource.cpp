/*
 * Turns the commands that the debugger runs by itself into shell text and judges each as
 * debugger-run code. A .xcbkptlist file yields breakpoint shell commands and the LLDB commands
 * that lldbCommandAsShell converts; any other file is read line by line as LLDB init commands.
 * Each command keeps its line and is queued with the file's folder as project directory, and the
 * queue is run once at the end. debuggerFiles registers the source by extension or by the two
 * init-file names.
 */
#include "detectors/buildscripts/sources/Sources.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "detectors/buildscripts/ScriptFiles.h"
#include "formats/xcscheme/BreakpointList.h"

namespace quillon::detectors::buildscripts::sources {

namespace shell = analysis::shell;

// What Xcode's debugger runs on its own: a shared breakpoint's shell command or debugger
// command when it stops there, and the LLDB commands of an init file when a session starts.
// Each is judged as a scheme action would be.
void collectDebuggerFile(ScanContext& scan, const std::string& path) {
    // markAnalysed fails for a file already taken, so an init file reached both through a scheme
    // and through the file walk is judged once.
    if (!scan.markAnalysed(path)) {
        return;  // a scheme named it as its LLDB init file
    }
    const auto text = scan.read(path);
    if (!text) {
        return;
    }
    struct Command {
        std::string shell;
        std::uint32_t line;
        std::string what;
    };
    std::vector<Command> commands;
    if (lowerExtension(path) == "xcbkptlist") {
        const auto list = formats::xcscheme::parseBreakpoints(*text);
        // A parse error is reported only when no action was recovered; a partial list with an
        // error is judged without a diagnostic.
        if (!list.error.empty() && list.actions.empty()) {
            scan.diagnose(path, "read only in part: " + list.error);
        }
        for (const auto& action : list.actions) {
            if (action.kind == formats::xcscheme::BreakpointAction::Kind::shellCommand) {
                commands.push_back({action.command + " " + action.arguments, action.line,
                                    "breakpoint shell command"});
            } else if (auto shell = formats::xcscheme::lldbCommandAsShell(action.command);
                       !shell.empty()) {
                commands.push_back({std::move(shell), action.line, "breakpoint debugger command"});
            }
        }
    } else {
        // Lines count from 1. The min handles a last line without a trailing newline, and setting
        // at to end + 1 then moves past the size, which ends the loop.
        std::uint32_t line = 0;
        std::size_t at = 0;
        const std::string_view all = *text;
        while (at < all.size()) {
            const std::size_t end = std::min(all.find('\n', at), all.size());
            ++line;
            if (auto shell = formats::xcscheme::lldbCommandAsShell(all.substr(at, end - at));
                !shell.empty()) {
                commands.push_back({std::move(shell), line, "LLDB init command"});
            }
            at = end + 1;
        }
    }
    // The file's own folder supplies both the settings environment and the directory the commands
    // are judged from.
    const std::string projectDir = parentOf(path);
    for (const Command& command : commands) {
        ScriptOrigin origin;
        origin.runner = Runner::debugging;
        origin.fixedLine = true;
        origin.location.file = scan.relative(path);
        origin.location.line = command.line;
        origin.location.container = command.what;
        origin.location.containerKind = "debugger";
        origin.remedy = "Remove the " + command.what + " from " + scan.relative(path) +
                        " (the debugger runs it on its own)";
        scan.analyse(command.shell, scan.settings.environmentFor(projectDir), origin, projectDir, 0,
                     command.line);
    }
    // The queue is run after every command has been queued.
    scan.runQueue();
}

bool isDebuggerInitName(std::string_view name) {
    return name == ".lldbinit" || name == ".lldbinit-Xcode";
}

const Source& debuggerFiles() {
    static constexpr std::string_view kExtensions[] = {"xcbkptlist", "lldbinit"};
    static const Source kRow{
        "debugger", kExtensions,
        [](std::string_view, std::string_view name) { return isDebuggerInitName(name); }, nullptr,
        collectDebuggerFile};
    return kRow;
}

}  // namespace quillon::detectors::buildscripts::sources
