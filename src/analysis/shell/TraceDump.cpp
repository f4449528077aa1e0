/*
 * Renders an evaluator trace as text, one line per event: all commands, then executions, writes
 * and budget events, then any parse error. Anonymous helpers each append one piece to a shared
 * output string, each piece starting with a space, so a line is built left to right. Quoted texts
 * pass through showControls between double quotes, and taint bits, decode layers and context flags
 * print only when set.
 */
#include "analysis/shell/TraceDump.h"

#include "platform/TextEscapes.h"

namespace quillon::analysis::shell {

namespace {

void quoted(std::string& out, std::string_view text) {
    out.push_back('"');
    out.append(platform::showControls(text, false));
    out.push_back('"');
}

// Maps each sink to its fixed label; the "?" after the switch is reached only for a value outside
// the enumerators.
std::string_view sinkName(ExecEvent::Sink sink) {
    switch (sink) {
        case ExecEvent::Sink::shellInput:
            return "shell-input";
        case ExecEvent::Sink::shellCode:
            return "shell-code";
        case ExecEvent::Sink::eval:
            return "eval";
        case ExecEvent::Sink::source:
            return "source";
        case ExecEvent::Sink::scriptFile:
            return "script-file";
        case ExecEvent::Sink::osascript:
            return "osascript";
        case ExecEvent::Sink::interpreter:
            return "interpreter";
        case ExecEvent::Sink::awkSystem:
            return "awk-system";
    }
    return "?";
}

// Names set bits in the table's order, not the caller's: bits with kSecret and kDecoded set print
// " taint=decoded,secret". Bits not in the table print nothing.
void taint(std::string& out, unsigned bits) {
    static constexpr std::pair<unsigned, std::string_view> kNames[] = {
        {kDecoded, "decoded"}, {kDownloaded, "downloaded"}, {kConstructed, "constructed"},
        {kUnknown, "unknown"}, {kSetting, "setting"},       {kCommandOutput, "command-output"},
        {kSecret, "secret"},   {kCredential, "credential"}};
    // Zero adds nothing, not even the label, so callers can pass untainted values without a check.
    if (bits == 0) {
        return;
    }
    out.append(" taint=");
    bool first = true;
    for (const auto& [bit, name] : kNames) {
        if ((bits & bit) != 0) {
            out.append(first ? "" : ",");
            out.append(name);
            first = false;
        }
    }
}

void layers(std::string& out, const std::vector<platform::DecodedLayer>& chain) {
    if (chain.empty()) {
        return;
    }
    out.append(" layers=");
    for (std::size_t i = 0; i < chain.size(); ++i) {
        // Methods are joined in chain order, separated by '>': a chain of two gives " layers=A>B",
        // using each entry's method name.
        out.append(i == 0 ? "" : ">");
        out.append(chain[i].method);
    }
}

// "@LINE depth=N" and the context's flags.
void context(std::string& out, const EventContext& where) {
    out.append(" @");
    out.append(std::to_string(where.line));
    // Depth 0 is left out, so top-level events show only " @LINE".
    if (where.depth > 0) {
        out.append(" depth=");
        out.append(std::to_string(where.depth));
    }
    // Flags print in this fixed order, each as a bare word after a space.
    for (const auto& [flag, name] :
         {std::pair{where.detached, "detached"}, std::pair{where.silenced, "silenced"},
          std::pair{where.viaConstructedCode, "in-constructed-code"},
          std::pair{where.viaDecodedCode, "in-decoded-code"},
          std::pair{where.viaDownloadedCode, "in-downloaded-code"}}) {
        if (flag) {
            out.push_back(' ');
            out.append(name);
        }
    }
    layers(out, where.layers);
    if (!where.setting.empty()) {
        out.append(" setting=");
        out.append(where.setting);
    }
}

// Appends " NAME="text"", then the value's taint, layers and via, each only when present.
void value(std::string& out, std::string_view name, const Value& shown) {
    out.push_back(' ');
    out.append(name);
    out.push_back('=');
    quoted(out, shown.text);
    taint(out, shown.taint);
    layers(out, shown.layers);
    if (!shown.via.empty()) {
        out.append(" via=");
        out.append(shown.via);
    }
}

}  // namespace

std::string dumpTrace(const Trace& trace) {
    std::string out;
    for (const auto& command : trace.commands) {
        out.append("command ");
        out.append(command.name);
        context(out, command.context);
        if (command.nameConstructed) {
            out.append(" name-constructed");
        }
        taint(out, command.inputTaint);
        // The input taint needs no guard, since taint() adds nothing on zero. These two do need
        // one, or their label would still appear. When set, they read as " arguments:
        // taint=secret".
        if (command.argumentTaint != 0) {
            out.append(" arguments:");
            taint(out, command.argumentTaint);
        }
        if (command.authenticationTaint != 0) {
            out.append(" authentication:");
            taint(out, command.authenticationTaint);
        }
        for (const auto& argument : command.arguments) {
            out.push_back(' ');
            quoted(out, argument);
        }
        out.push_back('\n');
    }
    for (const auto& exec : trace.execs) {
        out.append("exec ");
        out.append(sinkName(exec.sink));
        context(out, exec.context);
        out.append(" command=");
        quoted(out, exec.command);
        if (!exec.path.empty()) {
            out.append(" path=");
            quoted(out, exec.path);
        }
        if (!exec.reader.empty()) {
            out.append(" reader=");
            out.append(exec.reader);
        }
        value(out, "code", exec.code);
        out.push_back('\n');
    }
    for (const auto& write : trace.writes) {
        // via is appended even when empty, giving " via=" with nothing after it.
        out.append(write.append ? "append " : "write ");
        quoted(out, write.path);
        context(out, write.context);
        out.append(" via=");
        out.append(write.via);
        value(out, "content", write.content);
        out.push_back('\n');
    }
    for (const auto& budget : trace.budgets) {
        out.append("budget ");
        out.append(budget.what);
        context(out, budget.context);
        out.push_back('\n');
    }
    // The parse error comes last, after every event, and only when one was recorded.
    if (!trace.parseError.empty()) {
        out.append("parse error @");
        out.append(std::to_string(trace.parseErrorLine));
        out.push_back(' ');
        quoted(out, trace.parseError);
        out.push_back('\n');
    }
    return out;
}

}  // namespace quillon::analysis::shell
