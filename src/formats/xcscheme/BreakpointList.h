#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::formats::xcscheme {

// An action of a shared breakpoint: Xcode runs it whenever the debugger stops there.
struct BreakpointAction {
    enum class Kind {
        shellCommand,     // a program with its arguments
        debuggerCommand,  // an LLDB command line
    };
    Kind kind = Kind::shellCommand;
    std::string command;    // the program, or the LLDB command
    std::string arguments;  // the program's arguments as Xcode keeps them: one string
    std::uint32_t line = 0;
};

struct BreakpointList {
    std::vector<BreakpointAction> actions;
    std::string error;  // the XML reader's complaint; actions before it are kept
};

// Reads the shell-command and debugger-command actions of a .xcbkptlist document. Iterative over
// the element tree, so any nesting depth is safe. Thread-safe.
BreakpointList parseBreakpoints(std::string_view text);

// What an LLDB command line hands to a shell or to Python, as the shell script that would do
// the same: "platform shell CMD" is CMD; "script CODE" is CODE given to python3; "command script
// import FILE" runs FILE with python3. Empty for commands that run nothing outside the debugger.
std::string lldbCommandAsShell(std::string_view command);

}  // namespace quillon::formats::xcscheme
