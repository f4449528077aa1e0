// Interpreters given code: osascript, python, perl, ruby, node and the rest.
#include <algorithm>
#include <cctype>

#include "analysis/shell/Evaluator.h"

namespace quillon::analysis::shell {

namespace {

// osascript: -e lines or its input, with do shell script followed.
Value osascript(Evaluator& e, Invocation& call) {
    Value code;
    bool any = false;
    for (std::size_t i = call.at + 1; i + 1 < call.fields.size(); ++i) {
        if (call.fields[i].text == "-e") {
            if (any) {
                code.text.push_back('\n');
            }
            code.text += call.fields[i + 1].text;
            code.taint |= call.fields[i + 1].taint;
            any = true;
        }
    }
    if (!any) {
        code = call.hasInput ? call.input : Value();
    }
    e.execute(ExecEvent::Sink::osascript, call.source, code, "", call.frame, call.line);
    e.runAppleScriptShells(code, call.frame, call.line, call.source);
    return {};
}

// Interpreters given code with -c / -e, or on their input.
Value interpreter(Evaluator& e, Invocation& call) {
    for (std::size_t i = call.at + 1; i + 1 < call.fields.size(); ++i) {
        const std::string& option = call.fields[i].text;
        if (option == "-c" || option == "-e" || option == "-E" || option == "--eval" ||
            option == "-r") {
            e.execute(ExecEvent::Sink::interpreter, call.source, call.fields[i + 1], "", call.frame,
                      call.line);
            return e.commandOutput(call);
        }
    }
    bool script = false;
    for (std::size_t i = call.at + 1; i < call.fields.size(); ++i) {
        if (!call.fields[i].text.starts_with("-")) {
            script = true;
            break;
        }
    }
    if (!script && call.hasInput && (!call.input.text.empty() || call.input.taint != 0)) {
        e.execute(ExecEvent::Sink::interpreter, call.source, call.input, "", call.frame, call.line);
        return {};
    }
    return e.commandOutput(call);
}

}  // namespace

void addInterpreterCommands(CommandTable& table) {
    table.emplace("osascript", osascript);
    table.emplace("python", interpreter);
    table.emplace("python2", interpreter);
    table.emplace("python3", interpreter);
    table.emplace("perl", interpreter);
    table.emplace("ruby", interpreter);
    table.emplace("node", interpreter);
    table.emplace("php", interpreter);
    table.emplace("lua", interpreter);
    table.emplace("tclsh", interpreter);
    table.emplace("swift", interpreter);
    table.emplace("pwsh", interpreter);
    table.emplace("jxa", interpreter);
}

}  // namespace quillon::analysis::shell
