/*
 * Models a command's redirections, the code it hands on to run, and the files it leaves behind,
 * during the evaluator's simulated run of a script. Input redirections are read before the command
 * runs (readRedirectInput) and output ones after it (writeRedirectOutput), and the output side
 * skips what the input side already read. Both sides treat bash's /dev/tcp and /dev/udp paths as
 * network connections, and both record a socket event when the command is a shell. Saved contents
 * live in files_, keyed by path, and savedFile reads them back. execute records each ExecEvent
 * and, for sinks that run shell code, parses that code and runs it one depth deeper with its taint
 * carried into the inner context.
 */
#include "analysis/shell/Evaluator.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <unordered_set>

// Redirections, what runs code, and what a command leaves behind: decoded layers, files saved
// and downloaded.
namespace quillon::analysis::shell {

// Accepts fd -1 as well as 1; any other descriptor, such as 2 in 2>file, is not stdout even with a
// stdout operator.
bool Evaluator::isStdoutRedirect(const Redirect& redirect) {
    return (redirect.op == ">" || redirect.op == ">>" || redirect.op == ">|" ||
            redirect.op == "&>" || redirect.op == "&>>") &&
           (redirect.fd == -1 || redirect.fd == 1);
}

void Evaluator::applyRedirectFlags(const Command& command, Frame& frame) {
    for (const auto& redirect : command.redirects) {
        // Compares the target's unexpanded source text, so only a literal /dev/null silences the
        // frame; a variable that expands to /dev/null does not.
        if (isStdoutRedirect(redirect) && redirect.target.source == "/dev/null") {
            frame.context.silenced = true;
        }
    }
}

void Evaluator::readRedirectInput(const Command& command, Frame& frame, Value& input, bool& present,
                                  bool shell) {
    for (const auto& redirect : command.redirects) {
        const bool reads = redirect.op == "<" || redirect.op == "<>";
        // The check on the unexpanded source gates the expansion: a target whose source text has
        // no "/dev/", such as $dev, is never treated as a network path here.
        if (reads && redirect.target.source.find("/dev/") != std::string::npos) {
            const Value path = expandJoined(redirect.target, frame);
            if (path.text.starts_with("/dev/tcp/") || path.text.starts_with("/dev/udp/")) {
                // bash opens the connection itself: what is read from it is from the network.
                if (redirect.fd >= 3) {
                    networkFds_.insert(redirect.fd);
                } else {
                    input = fromTheNetwork("/dev/tcp");
                    present = true;
                }
                if (shell) {
                    socketJoined(path.text, frame, redirect.target.line);
                }
                // Skips the ordinary file read below, so the network input is not replaced by a
                // saved file's content.
                continue;
            }
        }
        // Reading stdin from a descriptor that networkDescriptor accepts, as in cat <&3 after exec
        // 3</dev/tcp/..., is network input.
        if (redirect.op == "<&" && (redirect.fd == -1 || redirect.fd == 0) &&
            networkDescriptor(expandJoined(redirect.target, frame))) {
            input = fromTheNetwork("/dev/tcp");
            present = true;
            if (shell) {
                socketJoined("/dev/fd/" + redirect.target.source, frame, redirect.target.line);
            }
            continue;
        }
        // Later input redirects overwrite input, so the last one in the list wins. A here-string
        // gets bash's trailing newline: <<< abc yields "abc\n".
        if (redirect.op == "<<<") {
            input = expandJoined(redirect.target, frame);
            input.text.push_back('\n');
            present = true;
        } else if (redirect.hereDoc) {
            input = joinParts(redirect.hereDoc->body.parts, frame, redirect.target.line);
            present = true;
        } else if (redirect.op == "<" && (redirect.fd == -1 || redirect.fd == 0)) {
            const Value path = expandJoined(redirect.target, frame);
            const auto found = files_.find(path.text);
            if (found != files_.end()) {
                input = found->second;
            } else {
                input = Value();
                input.taint = kUnknown;
            }
            present = true;
        }
    }
}

// Records a content-free WriteEvent whose path is the /dev/tcp or /dev/udp path, or /dev/fd/N for
// a joined descriptor.
void Evaluator::socketJoined(const std::string& path, Frame& frame, std::uint32_t line) {
    WriteEvent event;
    event.path = path;
    event.via = "socket";
    event.context = frame.context;
    event.context.line = lineFor(frame, line);
    record(std::move(event));
}

Value Evaluator::writeRedirectOutput(const Command& command, Frame& frame, Value output,
                                     const char* via, bool shell) {
    for (const auto& redirect : command.redirects) {
        // Input redirects were consumed by readRedirectInput before the command ran; skipping them
        // keeps < file from being recorded as a write.
        if (redirect.hereDoc != nullptr || redirect.op == "<<<" || redirect.op == "<" ||
            redirect.op == "<&") {
            continue;  // read when the command started
        }
        // A descriptor joined to bash's network paths is a connection; a shell's output joined
        // to one is a remote shell, anything else's (a port probe) is not.
        if (redirect.target.source.find("/dev/") != std::string::npos) {
            const Value path = expandJoined(redirect.target, frame);
            if (path.text.starts_with("/dev/tcp/") || path.text.starts_with("/dev/udp/")) {
                if (redirect.fd >= 3) {
                    networkFds_.insert(redirect.fd);
                }
                if (shell) {
                    socketJoined(path.text, frame, redirect.target.line);
                }
                // Stdout sent to a socket is consumed, so nothing flows on; a socket on another
                // descriptor leaves output untouched.
                if (isStdoutRedirect(redirect)) {
                    output = Value();
                }
                continue;
            }
        }
        // >&N to a network descriptor is recorded only for a shell, whose output joined to a
        // connection makes a remote shell.
        if (redirect.op == ">&" && shell &&
            networkDescriptor(expandJoined(redirect.target, frame))) {
            socketJoined("/dev/fd/" + redirect.target.source, frame, redirect.target.line);
            continue;
        }
        // Redirects of other descriptors, such as 2>log, produce no write event and leave files_
        // unchanged.
        if (!isStdoutRedirect(redirect)) {
            continue;
        }
        const Value path = expandJoined(redirect.target, frame);
        // These paths discard or pass output without saving a file, and output is cleared.
        if (path.text == "/dev/null" || path.text == "/dev/stdout" || path.text == "/dev/stderr") {
            output = Value();
            continue;
        }
        WriteEvent event;
        event.path = path.text;
        event.append = redirect.op == ">>" || redirect.op == "&>>";
        event.content = output;
        event.via = via;
        event.context = frame.context;
        event.context.line = lineFor(frame, redirect.target.line);
        // Appending adds to what the file held: a payload written piece by piece is whole.
        Value& file = files_[path.text];
        if (redirect.op == ">>" || redirect.op == "&>>") {
            appendTo(file, output, limits_.valueBytes);
        } else {
            file = output;
        }
        record(std::move(event));
        // Output goes to the first file only: in echo hi >a >b, a gets "hi\n" and b gets empty
        // content.
        output = Value();
    }
    return output;
}

void Evaluator::execute(ExecEvent::Sink sink, const std::string& command, const Value& code,
                        const std::string& path, Frame& frame, std::uint32_t line,
                        std::string_view reader) {
    ExecEvent event;
    event.sink = sink;
    event.command = command;
    event.code = code;
    event.path = path;
    event.reader = reader;
    // Relative paths are resolved against directory_: with directory_ "/tmp/x" and path "run.sh",
    // the event path is "/tmp/x/run.sh". Paths starting with "/", "~" or "$" are kept as written.
    if (!path.empty() && !directory_.empty() && !path.starts_with("/") && !path.starts_with("~") &&
        !path.starts_with("$")) {
        event.path = directory_ + "/" + path;
    }
    event.context = frame.context;
    event.context.line = lineFor(frame, line);
    record(event);
    // Every call is recorded above; only these sinks go on to run code, and scriptFile does so
    // only when its content is known and non-empty.
    const bool shellCode = sink == ExecEvent::Sink::shellInput ||
                           sink == ExecEvent::Sink::shellCode || sink == ExecEvent::Sink::eval ||
                           sink == ExecEvent::Sink::source || sink == ExecEvent::Sink::awkSystem ||
                           (sink == ExecEvent::Sink::scriptFile && !code.text.empty());
    if (!shellCode || code.text.empty() || exhausted()) {
        return;
    }
    // Code nested limits_.depth deep is not run; a depth budget event is recorded instead.
    if (frame.context.depth >= limits_.depth) {
        budgetEvent("depth", frame, line);
        return;
    }
    auto parsed = std::make_shared<ParseResult>(ShellParser::parse(code.text, 1));
    bytes_ += code.text.size();
    chargeTree(*parsed->script, frame, line);
    if (parsed->tooDeep) {
        budgetEvent("nesting", frame, line);
    }
    if (parsed->tooLarge) {
        budgetEvent("statement size", frame, line);
    }
    // keepAlive_ holds the shared ParseResult, so the parsed tree lives as long as the evaluator
    // rather than only this call.
    keepAlive_.push_back(parsed);
    Frame inner;
    inner.context = frame.context;
    inner.context.line = lineFor(frame, line);
    inner.context.depth = frame.context.depth + 1;
    // The via flags are OR-ed in, so a level reached through decoded or downloaded code keeps that
    // mark at every deeper level.
    inner.context.viaConstructedCode |= (code.taint & kConstructed) != 0;
    inner.context.viaDecodedCode |= (code.taint & kDecoded) != 0;
    inner.context.viaDownloadedCode |= (code.taint & kDownloaded) != 0;
    // Layers and setting are replaced only when the code carries its own; otherwise the outer
    // context's values stay.
    if (!code.layers.empty()) {
        inner.context.layers = code.layers;
    }
    if (!code.setting.empty()) {
        inner.context.setting = code.setting;
    }
    inner.positional = frame.positional;
    runScript(*parsed->script, inner, Value(), false);
}

void Evaluator::addLayer(Value& value, const char* method) {
    // The layer snapshot keeps at most limits_.layerText bytes. The value holds at most 16 layers,
    // but recordLayer still receives every layer.
    platform::DecodedLayer layer{method, value.text.substr(0, limits_.layerText)};
    if (value.layers.size() < 16) {
        value.layers.push_back(layer);
    }
    recordLayer(std::move(layer));
}

Value Evaluator::decoded(const Value& input, Decoded result, const char* method, Frame& frame,
                         std::uint32_t line) {
    Value out;
    out.text = std::move(result.bytes);
    // Decoding removes kConstructed and adds kDecoded, and a failed decode adds kUnknown: input
    // kConstructed|kDownloaded with ok false gives kDownloaded|kDecoded|kUnknown.
    out.taint = (input.taint & ~kConstructed) | kDecoded | (result.ok ? 0u : kUnknown);
    out.layers = input.layers;
    out.setting = input.setting;
    addLayer(out, method);
    if (result.truncated) {
        const std::string_view name = method;
        // Truncation from gzip, bzip2 or xz is charged as decompressed size; any other method's
        // truncation is charged as value size.
        budgetEvent(
            name == "gzip" || name == "bzip2" || name == "xz" ? "decompressed size" : "value size",
            frame, line);
    }
    charge(out, frame, line);
    return out;
}

std::string Evaluator::fileKey(std::string path) const {
    // Only leading "./" pieces are removed, repeatedly: "././a/b" becomes "a/b", while "a/./b" is
    // unchanged.
    while (path.starts_with("./")) {
        path.erase(0, 2);
    }
    return path;
}

const Value* Evaluator::savedFile(const std::string& path) const {
    const auto found = files_.find(path);
    if (found != files_.end()) {
        return &found->second;
    }
    const std::string key = fileKey(path);
    const auto stripped = files_.find(key);
    if (stripped != files_.end()) {
        return &stripped->second;
    }
    // Any path under a downloaded folder reads as the shared downloadedFile_. With "dl" in
    // downloadedDirs_, "./dl/x" matches through its key "dl/x", but "dl" itself and "dlx/y" do
    // not.
    for (const std::string& folder : downloadedDirs_) {
        if (!folder.empty() && key.size() > folder.size() && key.starts_with(folder) &&
            key[folder.size()] == '/') {
            return &downloadedFile_;
        }
    }
    return nullptr;
}

void Evaluator::saveDownload(const std::string& path, Frame& frame, std::uint32_t line,
                             const char* via) {
    Value content;
    content.taint = kDownloaded | kUnknown;
    // The content is unknown and downloaded. files_ stores it under the stripped key, while the
    // event keeps the path as given.
    files_[fileKey(path)] = content;
    WriteEvent event;
    event.path = path;
    event.content = content;
    event.via = via;
    event.context = frame.context;
    event.context.line = lineFor(frame, line);
    record(std::move(event));
}

std::string Evaluator::urlFileName(const std::vector<std::string>& arguments) {
    for (const auto& argument : arguments) {
        // Only the first argument containing "://" is used. The query or fragment is cut from its
        // base name, and an empty name becomes "index.html". With no URL argument, the result is
        // an empty string.
        if (argument.find("://") != std::string::npos) {
            std::string name(commandBaseName(argument));
            const std::size_t query = name.find_first_of("?#");
            if (query != std::string::npos) {
                name.resize(query);
            }
            return name.empty() ? "index.html" : name;
        }
    }
    return {};
}

}  // namespace quillon::analysis::shell
