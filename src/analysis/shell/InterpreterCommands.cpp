// Interpreters given code: osascript, python, perl, ruby, node and the rest.
#include <algorithm>
#include <cctype>
#include <initializer_list>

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
// What visible code given to an interpreter does with data, read from its text until the
// language readers take it over: literal data it decodes and a call that runs code, or code it
// fetches and a call that evaluates code, give the code that origin. A script that decodes a
// secret from the environment, or downloads a file, names no such pair.
Value interpreterCode(Value code, const std::string& interpreter) {
    if ((code.taint & (kDecoded | kDownloaded)) != 0) {
        return code;
    }
    const std::string& text = code.text;
    const auto any = [&](std::initializer_list<std::string_view> needles) {
        return std::any_of(needles.begin(), needles.end(),
                           [&](std::string_view needle) { return text.find(needle) != text.npos; });
    };
    const bool runs = any({"system(", "exec(", "eval(", "popen", "subprocess", "spawn", "execSync",
                           "child_process", "Kernel.exec", "IO.popen", "%x", "`", "doShellScript",
                           "do shell script", "ProcessBuilder", "Runtime.getRuntime",
                           "new Function", "runInThisContext", "instance_eval"});
    const bool evaluates =
        any({"exec(", "eval(", "new Function", "runInThisContext", "instance_eval", "Kernel.eval"});
    const bool decodes =
        any({"b64decode", "decodebytes", "decode_base64", "unhexlify", "fromhex", "Buffer.from",
             "atob(", "unpack(\"m", "unpack('m", "unpack(\"H", "unpack('H", "decode64",
             "codecs.decode", "decompress", "[::-1]", "reverse"});
    const bool fetches =
        any({"urlopen", "urllib", "requests.get", "http.client", "LWP::", "HTTP::Tiny", "Net::HTTP",
             "open-uri", "URI.open", "https.get", "http.get", "fetch(", "socket", "require('http",
             "require(\"http"});
    if (runs && decodes && (looksBase64(text, 32) || looksHex(text, 32) || looksLikeData(text))) {
        code.taint |= kDecoded;
        code.via = interpreter;
    } else if (evaluates && fetches) {
        code.taint |= kDownloaded;
        code.via = interpreter;
    }
    return code;
}

Value interpreter(Evaluator& e, Invocation& call) {
    for (std::size_t i = call.at + 1; i + 1 < call.fields.size(); ++i) {
        const std::string& option = call.fields[i].text;
        if (option == "-c" || option == "-e" || option == "-E" || option == "--eval" ||
            option == "-r") {
            e.execute(ExecEvent::Sink::interpreter, call.source,
                      interpreterCode(call.fields[i + 1], call.name), "", call.frame, call.line);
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
