/*
 * Works out, for each call the script reader meets, the Value it yields and the facts it sets on
 * the shared Reading: fetches, connections, joined standard streams, file writes, secret and
 * project access, and commands or code run. call is the entry point. It sets flags from the
 * arguments, resolves functions named at run time, then tries decoderCall, loadCall, swiftCall
 * (Swift only), writeCall, fetchCall, shellCall and sameCodeCall in that order, and the first that
 * claims the call decides its value. applyMethod handles a method called on a value and hands to
 * call whatever it does not settle itself. Writes end in record and runs in report, and code given
 * to an eval-like call is read by a nested Reader sharing out_ and spent_.
 */
#include "analysis/script/Reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <unordered_set>

#include "analysis/script/SecretPlaces.h"
#include "analysis/script/SerializedCode.h"
#include "platform/NestingGuard.h"

// Calls: decoders, writes, fetches, the shell and code run again, as each language spells them.
namespace quillon::analysis::script {

Value Reader::call(const std::string& name, std::vector<Value>& arguments, std::uint32_t line) {
    // Only the part after the last dot picks the handler: "os.path.join" gives "join", and a name
    // with no dot is its own last part.
    const std::size_t dot = name.rfind('.');
    const std::string_view last =
        dot == std::string::npos ? std::string_view(name) : std::string_view(name).substr(dot + 1);
    Value out;
    // Runs for every call, before any early return below, so a connection or stream join is noted
    // even when the name is one this reader does not otherwise follow.
    noteSocketUse(name, last, arguments, line);
    // The flag is only ever set here, never cleared, so once one argument names a secret place the
    // scan is skipped for later calls.
    if (!out_.readsSecrets) {
        out_.readsSecrets =
            std::any_of(arguments.begin(), arguments.end(),
                        [](const Value& argument) { return namesSecretPlace(argument.text.text); });
    }
    if (!out_.searchesProjects) {
        out_.searchesProjects =
            std::any_of(arguments.begin(), arguments.end(), [](const Value& argument) {
                const std::string& text = argument.text.text;
                const bool projects = text.find(".xcodeproj") != std::string::npos ||
                                      text.find("project.pbxproj") != std::string::npos ||
                                      text.find(".xcworkspace") != std::string::npos;
                const bool beyond = text.starts_with("~") || text.starts_with("/Users") ||
                                    text.starts_with("${HOME}") ||
                                    (argument.text.unknown && text.starts_with("/"));
                return projects && beyond && text.find('*') != std::string::npos;
            });
    }
    // Any name holding "Xcodeproj" counts, such as a call through the Ruby Xcodeproj module.
    if (name.find("Xcodeproj") != std::string::npos || last == "new_shell_script_build_phase") {
        out_.editsProjects = true;
    }
    // A function named at run time: the name worked out is called as if written. getattr and
    // method give the function; send calls it at once.
    const bool named = !arguments.empty() && !arguments[0].text.unknown;
    // getattr and method are not in the interesting set, so they must be caught before that check.
    // The result's text is unknown, but its callable is what applyMethod's "call" or "()" later
    // calls.
    if (last == "getattr" && arguments.size() >= 2 && !arguments[1].text.unknown) {
        out.callable = arguments[1].text.text;
        out.text.unknown = true;
        return out;
    }
    // Only the one-argument form with a known name is followed: method(:system).
    if (last == "method" && arguments.size() == 1 && named) {
        out.callable = arguments[0].text.text;
        out.text.unknown = true;
        return out;
    }
    // send(:system, cmd) becomes call("system", [cmd]): the name is dropped from the arguments and
    // the rest are passed on, so every check below applies to the named function.
    if ((last == "send" || last == "public_send" || last == "__send__") && named &&
        !arguments[0].text.text.empty()) {
        std::vector<Value> rest(arguments.begin() + 1, arguments.end());
        return call(arguments[0].text.text, rest, line);
    }
    // XORed bytes handed through a conversion or a map (map(f, data), list(...),
    // Buffer.from(...)) are still the text they make.
    static constexpr std::array<std::string_view, 7> kConversions = {
        "from", "bytes", "bytearray", "str", "String", "join", "decode"};
    // With one XORed argument, a call the reader does not follow, or one of these conversions,
    // returns that argument untouched, so list(xored) or Buffer.from(xored) keep the text the XOR
    // made.
    if (arguments.size() == 1 && isXored(arguments[0]) &&
        (!interesting(last) || among(last, kConversions))) {
        return arguments[0];
    }
    // A single hash look-up rejects most calls before any of the handlers below is tried.
    if (!interesting(last)) {
        out.text.unknown = true;  // most calls: nothing this reader follows
        return out;
    }
    // Copied before decoderCall, which takes the arguments by reference and moves their texts out
    // for the list makers.
    const Text first = arguments.empty() ? Text{} : arguments.front().text;
    // Order matters where names overlap: "open" is both a write and a fetch name, so a file opened
    // with a write mode is claimed by writeCall before fetchCall can see it.
    if (auto decoded = decoderCall(name, last, arguments)) {
        return *decoded;
    }
    if (auto loaded = loadCall(name, last, arguments, line)) {
        return *loaded;
    }
    // Swift's String(contentsOf:) is settled here, before the kKeeps conversions below could take
    // "String" as a plain conversion.
    if (language_ == Language::swift) {
        if (auto swift = swiftCall(last, arguments, line)) {
            return *swift;
        }
    }
    if (auto written = writeCall(name, last, arguments, line)) {
        return *written;
    }
    // Network reads.
    if (fetchCall(name, last, first)) {
        // The value's text is unknown but marked as fetched, so values built from it can still
        // show they came from the network.
        out_.fetches = true;
        out.text.unknown = true;
        out.text.fetched = true;
        return out;
    }
    // Calls that hand a command line to a shell, or a program and its arguments.
    if (shellCall(name, last)) {
        // A Swift process or plug-in command runs a tool of its own unless a shell is
        // handed code (-c): only then is there a command line to follow.
        const bool handsCode =
            language_ != Language::swift || last == "system" ||
            std::any_of(arguments.begin(), arguments.end(), [](const Value& argument) {
                return std::any_of(argument.items.begin(), argument.items.end(),
                                   [](const Text& item) { return item.text == "-c"; });
            });
        if (handsCode) {
            // The run is reported with one command line built from all the arguments, but only
            // when handsCode holds; the call's value is unknown either way.
            report(Run::Kind::shell, name, commandOf(arguments), line);
        }
        out.text.unknown = true;
        return out;
    }
    if (sameCodeCall(name, last)) {
        // The code is the last argument, which covers both eval(code) and a Function constructor
        // whose body follows its parameter names.
        const Text code =
            arguments.empty() ? Text{} : arguments.back().text;  // new Function(a, b, body)
        report(Run::Kind::sameCode, name, code, line);
        // Only known, non-empty code is read again, and only below the depth limit. The inner
        // reader writes into the same out_ and spent_, so its findings and spending add to this
        // one's. At depth 0 its findings point at this call's line; deeper, they keep the
        // outermost call's line in originLine_.
        if (!code.unknown && !code.text.empty() && depth_ < limits_.depth) {
            Reader inner(language_, decode_, limits_, out_, spent_, true);
            inner.run(code.text, depth_ + 1, code, depth_ > 0 ? originLine_ : line);
        }
        out.text.unknown = true;
        return out;
    }
    // Conversions that keep their argument's text.
    static constexpr std::array<std::string_view, 11> kKeeps = {
        "str",    "bytes",  "String", "bytearray", "chomp",   "trim",
        "strval", "decode", "join",   "BytesIO",   "StringIO"};
    // join(separator, list) with a list second argument is joined by the first argument's text;
    // any other kept conversion gives its first argument's text as it stands.
    if (among(last, kKeeps) && !arguments.empty()) {
        if (last == "join" && arguments.size() > 1 && arguments[1].list) {
            out.text = joined(arguments[1].items, arguments[0].text.text);
            return out;
        }
        out.text = first;
        return out;
    }
    // A name in the interesting set that no handler claimed, such as get without a web address or
    // a known module, yields an unknown value.
    out.text.unknown = true;
    return out;
}

// Which decompressor a bare `decompress` stands for (zlib's, bz2's and lzma's share the
// name in Python), by the stream's first bytes: bzip2's "BZh", xz's magic or a legacy lzma
// header, else gzip and zlib.
namespace {
// Empty or short input matches neither prefix and is treated as gzip. Both the xz magic and the
// legacy lzma header map to "xz".
const char* compressionOf(std::string_view bytes) {
    if (bytes.starts_with("BZh")) {
        return "bzip2";
    }
    if (bytes.starts_with(std::string_view("\xFD"
                                           "7zXZ\0",
                                           6)) ||
        bytes.starts_with(std::string_view("\x5D\0\0", 3))) {
        return "xz";
    }
    return "gzip";
}
}  // namespace

// Decoders of literal data, in every language's spelling; nothing for any other call.
std::optional<Value> Reader::decoderCall(const std::string& name, std::string_view last,
                                         std::vector<Value>& arguments) {
    Value out;
    // With no arguments the first text is an empty Text, which each decoder below receives as its
    // input.
    const Text first = arguments.empty() ? Text{} : arguments.front().text;
    if (among(last, kBase64Calls)) {
        out.text = transformed(first, "base64");
        return out;
    }
    // The decoder object's text is unknown. Its decoder field is what lets applyMethod's decode
    // later decode the argument handed to it.
    if (last == "getDecoder" || last == "getMimeDecoder" || last == "getUrlDecoder") {
        out.decoder = "base64";
        out.text.unknown = true;
        return out;
    }
    // List makers move each argument's text into the items, leaving the caller's argument texts
    // moved-from; call took its own copy of the first text beforehand for that reason.
    if (last == "listOf" || last == "arrayOf" || last == "mutableListOf" || last == "asList" ||
        last == "of") {
        out.list = true;
        for (Value& argument : arguments) {
            out.items.push_back(std::move(argument.text));
        }
        return out;
    }
    if (among(last, kHexCalls)) {
        out.text = transformed(first, "hex");
        return out;
    }
    if (among(last, kInflateCalls)) {
        // The decompressor is picked from the first bytes of the argument's text, which is already
        // the decoded value when the call wraps a decoder, as in decompress(b64decode(...)).
        out.text = transformed(first, compressionOf(first.text));
        return out;
    }
    // A table look-up by last name: b32decode maps to "base32" and a85decode to "ascii85".
    if (const auto decoder =
            std::find_if(kOtherDecoders.begin(), kOtherDecoders.end(),
                         [&](const DecoderCall& call) { return call.name == last; });
        decoder != kOtherDecoders.end()) {
        out.text = transformed(first, decoder->method);
        return out;
    }
    // chr applied to an XORed value stands for the whole XORed text at once, not for one
    // character.
    if ((last == "chr" || last == "fromCharCode" || last == "fromCodePoint") &&
        arguments.size() == 1 && isXored(arguments[0])) {
        return arguments[0];  // chr(c ^ key) over all of the data at once
    }
    if (last == "fromCharCode" || last == "fromCodePoint") {
        // String.fromCharCode(99, 117, 114, 108): the characters of literal codes.
        std::string text;
        for (const Value& argument : arguments) {
            const std::string& code = argument.text.text;
            // Every argument must be known and one to three digits, or the whole result is
            // unknown. Each code keeps only its low byte: 65, 66 gives "AB", and 300 gives the
            // character 44.
            if (argument.text.unknown || code.empty() || code.size() > 3 ||
                !std::all_of(code.begin(), code.end(),
                             [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
                out.text.unknown = true;
                return out;
            }
            text.push_back(static_cast<char>(std::stoi(code) & 0xFF));
        }
        // No arguments give an empty known text with no layer; the layer keeps at most 4096
        // characters.
        if (!text.empty()) {
            out.text.layers.push_back({"charcode", text.substr(0, 4096)});
        }
        out.text.text = std::move(text);
        return out;
    }
    // Both PHP's str_rot13 and Python's codecs.decode(text, 'rot13') or 'rot_13' are read as
    // rot13.
    if (last == "str_rot13" ||
        (last == "decode" && arguments.size() > 1 &&
         (arguments[1].text.text == "rot13" || arguments[1].text.text == "rot_13"))) {
        out.text = transformed(first, "rot13");
        return out;
    }
    // Buffer.from(text, 'base64' or 'base64url' or 'hex') decodes, and any other encoding keeps
    // the text. A one-argument Buffer.from is not claimed here and ends unknown in call, unless
    // its argument was XORed.
    if (last == "from" && name.starts_with("Buffer") && arguments.size() > 1) {
        const std::string& encoding = arguments[1].text.text;
        out.text = encoding == "base64" || encoding == "base64url" ? transformed(first, "base64")
                   : encoding == "hex"                             ? transformed(first, "hex")
                                                                   : first;
        return out;
    }
    // pack(format, data): a format starting with H reads the data as hex, one starting with m as
    // base64; any other format falls through to the checks below.
    if (last == "pack" && !arguments.empty() && arguments.size() > 1) {
        const std::string& format = arguments[0].text.text;
        if (format.starts_with("H")) {
            out.text = transformed(arguments[1].text, "hex");
            return out;
        }
        if (format.starts_with("m")) {
            out.text = transformed(arguments[1].text, "base64");
            return out;
        }
    }
    if (last == "reverse" || last == "strrev") {
        out.text = transformed(first, "reverse");
        return out;
    }
    // No decoder claims the call, so call goes on to its next handler.
    return std::nullopt;
}

std::optional<Value> Reader::loadCall(const std::string& name, std::string_view last,
                                      const std::vector<Value>& arguments, std::uint32_t line) {
    const bool loads = last == "loads" || last == "load";
    const bool yaml =
        name.find("yaml") != std::string::npos && (last == "load" || last == "unsafe_load" ||
                                                   last == "load_all" || last == "unsafe_load_all");
    // Only Python is handled, and only with a known, non-empty first argument. loads and load
    // count for any module, while the yaml loaders need "yaml" in the name.
    if ((!loads && !yaml) || language_ != Language::python || arguments.empty() ||
        arguments[0].text.unknown || arguments[0].text.text.empty()) {
        return std::nullopt;
    }
    const Text& data = arguments[0].text;
    Value out;
    // A loader's own result is always unknown; only whether its data was fetched is carried over.
    out.text.unknown = true;
    out.text.fetched = data.fetched;
    // Each call a loader makes, as if written, its arguments carrying where the data came from
    // and, for a pickle, the decoding it went through.
    const auto makeCalls = [&](const std::vector<PickledCall>& calls, const char* layer) {
        const auto carried = [&](std::string text, bool known, const std::string& function) {
            Text made;  // the data's origins, not a copy of its text
            made.text = std::move(text);
            made.unknown = !known;
            made.fetched = data.fetched;
            made.layers = data.layers;
            if (layer != nullptr) {
                made.layers.push_back({layer, function});
            }
            return made;
        };
        for (const PickledCall& loaded : calls) {
            std::vector<Value> values;
            for (const PickledValue& argument : loaded.arguments) {
                Value value;
                value.list = argument.list;
                value.text = carried(argument.text, argument.known, loaded.function);
                for (const std::string& item : argument.items) {
                    value.items.push_back(carried(item, argument.known, loaded.function));
                }
                values.push_back(std::move(value));
            }
            // call's result is dropped; only what it records in out_ matters here.
            call(loaded.function, values, line);
        }
    };
    if (yaml) {
        // PyYAML's unsafe loader calls what a python/object tag names, written out in the text.
        makeCalls(yamlPythonCalls(data.text), nullptr);
        return out;
    }
    if (name.find("marshal") != std::string::npos) {
        // What the code object holds is said; what it does is not known.
        std::string strings;
        // The strings found are joined with spaces, and the loop stops once 4096 characters are
        // reached; the layer is then cut to exactly 4096.
        for (const std::string& text : marshalledStrings(data.text)) {
            strings += (strings.empty() ? "" : " ") + text;
            if (strings.size() >= 4096) {
                break;
            }
        }
        out.text.layers = data.layers;
        out.text.layers.push_back({"marshal", strings.substr(0, 4096)});
        return out;
    }
    // A module name holding pickle or dill counts, or a bare loads or load whose data looks
    // pickled. Anything else, json.loads for one, returns nothing here, and call goes on to its
    // other handlers.
    const bool pickled = name.find("pickle") != std::string::npos ||
                         name.find("dill") != std::string::npos ||
                         ((name == "loads" || name == "load") && looksPickled(data.text));
    if (!pickled) {
        return std::nullopt;
    }
    makeCalls(pickledCalls(data.text), "pickle");
    return out;
}

// Connections a program opens and the joins of its standard streams, in every language's
// spelling: a socket connected to a host (socket.connect, TCPSocket.new, fsockopen,
// net.connect, new Socket), and stdin or stdout handed to a descriptor (os.dup2, $stdin.reopen,
// open(STDIN, ">&S"), pty.spawn, proc_open).
void Reader::noteSocketUse(const std::string& name, std::string_view last,
                           const std::vector<Value>& arguments, std::uint32_t line) {
    static constexpr std::array<std::string_view, 8> kConnects = {
        "connect",    "create_connection",    "createConnection", "fsockopen",
        "pfsockopen", "stream_socket_client", "Socket",           "TCPSocket"};
    const bool socketClass = name.find("Socket") != std::string::npos;
    // TCPSocket.new counts through its last name being in the list. Any name holding "Socket" also
    // counts when its method is new or open.
    if (among(last, kConnects) || (socketClass && (last == "new" || last == "open"))) {
        out_.connects = true;
    }
    // A duplicating open (">&S", "<&=3"), or a command line for a shell that does the same
    // (sprintf("/bin/sh -i <&%d >&%d", ...)).
    const bool duplicates = std::any_of(arguments.begin(), arguments.end(), [](const Value& a) {
        const std::string& text = a.text.text;
        return text.starts_with(">&") || text.starts_with("<&") ||
               (text.find(" <&") != std::string::npos && text.find("sh") != std::string::npos);
    });
    // dup2, reopen and proc_open count on name alone, spawn only through a pty name, and open,
    // sprintf and format only with a duplicating argument.
    const bool joins = last == "dup2" || last == "reopen" || last == "proc_open" ||
                       (last == "spawn" && name.find("pty") != std::string::npos) ||
                       ((last == "open" || last == "sprintf" || last == "format") && duplicates);
    // Only the first join is kept. Inside nested code the line is that of the outermost call, as
    // for every other finding.
    if (joins && out_.stdioJoinLine == 0) {
        out_.stdioJoinLine = depth_ > 0 ? originLine_ : line;
    }
}

bool Reader::interesting(std::string_view last) {
    // The set is built once, on first use, from every table the handlers consult; its string_views
    // point into constexpr arrays and literals that live for the whole program.
    static const std::unordered_set<std::string_view> kNames = [] {
        std::unordered_set<std::string_view> names(kOtherCalls.begin(), kOtherCalls.end());
        names.insert(kBase64Calls.begin(), kBase64Calls.end());
        names.insert(kHexCalls.begin(), kHexCalls.end());
        names.insert(kInflateCalls.begin(), kInflateCalls.end());
        for (const DecoderCall& decoder : kOtherDecoders) {
            names.insert(decoder.name);
        }
        names.insert("fromCharCode");
        names.insert("fromCodePoint");
        names.insert(kWriteCalls.begin(), kWriteCalls.end());
        names.insert(kSwiftCalls.begin(), kSwiftCalls.end());
        return names;
    }();
    return kNames.contains(last);
}

Value Reader::applyMethod(Value value, const std::string& method, std::vector<Value>& arguments,
                          std::uint32_t line) {
    // A missing argument reads as an empty string, so a prefix test on it is simply false.
    const auto argument = [&](std::size_t n) {
        return n < arguments.size() ? arguments[n].text.text : std::string();
    };
    Value out;
    // A value made by getattr or method carries a function name; calling the value calls that
    // function with these arguments.
    if ((method == "call" || method == "()") && !value.callable.empty()) {
        return call(value.callable, arguments, line);  // method(:system).call(cmd)
    }
    // Any argument starting with "rot" counts, so both decode('rot13') and decode('rot_13') on a
    // value apply rot13 to it.
    if (method == "decode" && argument(0).starts_with("rot")) {
        out.text = transformed(value.text, "rot13");
        return out;
    }
    if (method == "getDecoder" || method == "getMimeDecoder" || method == "getUrlDecoder") {
        out.decoder = "base64";  // java.util.Base64.getDecoder(), reached through its package
        out.text.unknown = true;
        return out;
    }
    // Base64.getDecoder().decode(s) decodes its argument, not the receiver, by the decoder the
    // receiver carries.
    if (method == "decode" && value.decoder != nullptr && !arguments.empty()) {
        out.text = transformed(arguments[0].text, value.decoder);
        return out;
    }
    if (method == "decodeBase64" || method == "decodeHex") {
        out.text = transformed(value.text, method == "decodeHex" ? "hex" : "base64");
        return out;
    }
    // A format starting with m decodes the receiver as base64. A format starting with H returns
    // the receiver's text but marked unknown, and any other format gives an unknown empty text.
    if (method == "unpack" || method == "unpack1") {
        out.text = argument(0).starts_with("m")   ? transformed(value.text, "base64")
                   : argument(0).starts_with("H") ? value.text
                                                  : Text{};
        out.text.unknown = out.text.unknown || !argument(0).starts_with("m");
        return out;
    }
    // Only the list's first item is packed. The result is unknown when it carries no layer, which
    // is always the case for a format other than H or m.
    if (method == "pack" && value.list && !value.items.empty()) {
        out.text = argument(0).starts_with("H")   ? transformed(value.items.front(), "hex")
                   : argument(0).starts_with("m") ? transformed(value.items.front(), "base64")
                                                  : Text{};
        out.text.unknown = out.text.unknown || out.text.layers.empty();
        return out;
    }
    if (method == "reverse") {
        out.text = transformed(value.text, "reverse");
        return out;
    }
    // Checked after reverse and the decoders, so a value that is both XORed and decoded is handled
    // by those first.
    if ((method == "join" || method == "pack") && isXored(value)) {
        return value;  // XORed bytes made back into text: .join(''), .pack('C*')
    }
    if ((method == "replace" || method == "replaceAll" || method == "gsub" || method == "delete") &&
        !arguments.empty() && !arguments[0].text.unknown && !arguments[0].text.text.empty()) {
        // Junk removed from literal data: the same text, with it taken out.
        const std::string from = argument(0);
        const std::string to = method == "delete" ? std::string() : argument(1);
        out = value;
        std::string& text = out.text.text;
        // The search resumes after the inserted text, so a replacement is never searched again:
        // replacing "x" with "xx" in "axb" gives "axxb" and stops. The condition above refuses an
        // empty pattern, which would otherwise match without moving.
        for (std::size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
        return out;
    }
    // In Swift the receiver is the content and the labelled argument the path.
    if (language_ == Language::swift && method == "write" && !arguments.empty() &&
        (arguments[0].label == "toFile" || arguments[0].label == "to")) {
        // "text".write(toFile: path, ...), data.write(to: url)
        record("write", arguments[0].text, value.text, false, line);
        out.text.unknown = true;
        return out;
    }
    // Marks the project as edited but returns nothing, so the checks below still settle the value.
    if (method == "save" && xcodeproj_) {
        out_.editsProjects = true;
    }
    // The receiver is the path and must have known text; only appendText appends. With no argument
    // the content is empty, which record turns into unknown.
    if ((method == "writeText" || method == "appendText" || method == "write_text" ||
         method == "write_bytes" || method == "writeBytes") &&
        !value.text.text.empty()) {
        // File(path).writeText(text), Path(path).write_text(text)
        Text content = arguments.empty() ? Text{} : arguments[0].text;
        record(method, value.text, std::move(content), method == "appendText", line);
        out.text.unknown = true;
        return out;
    }
    // A list receiver is joined by the first argument, an empty separator when none is given.
    if (method == "join" && value.list) {
        out.text = joined(value.items, argument(0));
        return out;
    }
    if (method == "join" && !arguments.empty() && arguments[0].list) {
        out.text = joined(arguments[0].items, value.text.text);  // python's "".join(parts)
        return out;
    }
    // toString with no argument, or with one of these text encodings, falls through and keeps the
    // value; any other encoding, base64 for one, makes it unknown.
    if (method == "toString" && !arguments.empty()) {
        // buffer.toString('utf8') keeps the text; toString('base64') encodes.
        if (argument(0) != "utf8" && argument(0) != "utf-8" && argument(0) != "binary" &&
            argument(0) != "latin1" && argument(0) != "ascii") {
            out.text.unknown = true;
            return out;
        }
    }
    // These return the receiver as it stands, including any decoder or callable it carries.
    static constexpr std::array<std::string_view, 15> kKeeps = {
        "decode", "encode",  "toString", "to_s",  "strip",     "chomp", "trim", "read",
        "text",   "content", "body",     "split", "readlines", "chars", "bytes"};
    if (among(std::string_view(method), kKeeps)) {
        return value;
    }
    // The method name stands for both the full and last name, and the receiver's text is the first
    // argument: a web address receiving open counts as a fetch.
    if (fetchCall(method, method, value.text)) {
        out_.fetches = true;
        out.text.unknown = true;
        out.text.fetched = true;
        return out;
    }
    // A method that runs a command or code takes its arguments, or the receiver when it has none:
    // Groovy's "ls".execute() becomes call("execute", ["ls"]).
    if (shellCall(method, method) || sameCodeCall(method, method)) {
        std::vector<Value> all = arguments;
        if (all.empty()) {
            all.push_back(value);
        }
        return call(method, all, line);
    }
    // Only the method name reaches call, so a handler that needs a module prefix in the name will
    // not match through this path.
    if (!arguments.empty()) {
        // bytes.fromhex(...), zlib.decompress(...) reached through a value: the call decides.
        return call(method, arguments, line);
    }
    out.text.unknown = true;
    return out;
}

std::optional<Value> Reader::swiftCall(std::string_view last, const std::vector<Value>& arguments,
                                       std::uint32_t line) {
    // Every Swift form handled here needs at least one argument.
    if (arguments.empty()) {
        return std::nullopt;
    }
    const Value& first = arguments.front();
    Value out;
    // URL(string:) and NSURL keep their first argument's text whatever its label.
    if (last == "URL" || last == "NSURL") {
        out.text = first.text;
        return out;
    }
    if ((last == "Data" || last == "NSData") && first.label == "base64Encoded") {
        out.text = transformed(first.text, "base64");
        return out;
    }
    if ((last == "Data" || last == "NSData" || last == "String" || last == "NSString") &&
        first.label == "contentsOf") {
        const std::string& address = first.text.text;
        // Only web addresses count as fetches; contentsOf a local path gives an unknown value with
        // no fetch.
        if (address.starts_with("http://") || address.starts_with("https://") ||
            address.starts_with("ftp://")) {
            out_.fetches = true;
            out.text.unknown = true;
            out.text.fetched = true;
            return out;
        }
        out.text.unknown = true;
        return out;
    }
    if (last == "createFile" && arguments.size() >= 2) {
        // createFile(atPath:contents:): the path is the first argument and the content the second.
        record("FileManager.createFile", first.text, arguments[1].text, false, line);
        out.text.unknown = true;
        return out;
    }
    if (last == "unsafeFlags" && first.list) {
        // .unsafeFlags(["-Xfrontend", "-load-plugin-executable", "-Xfrontend", "PATH#M"]):
        // the compiler runs that executable on every compile of the target.
        for (std::size_t n = 0; n < first.items.size(); ++n) {
            // For each "-load-plugin-executable" the path is the next item, skipping one
            // "-Xfrontend" between them. It is cut at the first '#' and quoted: "PATH#M" gives
            // "\"PATH\"". A flag with no item after it reports nothing.
            if (first.items[n].text != "-load-plugin-executable") {
                continue;
            }
            std::size_t path = n + 1;
            if (path < first.items.size() && first.items[path].text == "-Xfrontend") {
                ++path;
            }
            if (path < first.items.size()) {
                Text program = first.items[path];
                program.text = "\"" + program.text.substr(0, program.text.find('#')) + "\"";
                report(Run::Kind::shell, "unsafeFlags", std::move(program), line);
            }
        }
        out.text.unknown = true;
        return out;
    }
    if (last == "dataTask" || last == "downloadTask") {
        out_.fetches = true;
        out.text.unknown = true;
        out.text.fetched = true;
        return out;
    }
    return std::nullopt;
}

std::optional<Value> Reader::writeCall(const std::string& name, std::string_view last,
                                       const std::vector<Value>& arguments, std::uint32_t line) {
    // A missing argument reads as an unknown Text, so a write with its path or content left out
    // still records something unknown.
    const auto text = [&](std::size_t n) {
        if (n < arguments.size()) {
            return arguments[n].text;
        }
        Text unknown;
        unknown.unknown = true;
        return unknown;
    };
    Value out;
    out.text.unknown = true;
    if (last == "Path" || last == "File" || last == "PosixPath" || last == "expanduser" ||
        last == "expand_path" || last == "expandvars" || last == "resolve") {
        // With no arguments these are not claimed, and call goes on to its later handlers.
        if (arguments.empty()) {
            return std::nullopt;
        }
        // Path(a, b) and File(dir, name) join their parts.
        std::vector<Text> parts;
        for (const Value& argument : arguments) {
            parts.push_back(argument.text);
        }
        // Path("~", "x.plist") joins its parts with "/"; assigning the joined text replaces the
        // unknown mark set above.
        out.text = joined(parts, "/");
        return out;
    }
    // Ruby's File.join reaches here as a method of File: "join".
    if (last == "join" &&
        (name == "os.path.join" || name == "path.join" || name == "File.join" ||
         name == "posixpath.join" ||
         (language_ == Language::ruby && name == "join" && arguments.size() >= 2))) {
        std::vector<Text> parts;
        for (const Value& argument : arguments) {
            parts.push_back(argument.text);
        }
        out.text = joined(parts, "/");
        return out;
    }
    const auto mode = [&](std::size_t n) {
        return n < arguments.size() ? arguments[n].text.text : std::string();
    };
    if (last == "open" || last == "fopen") {
        if (language_ == Language::perl) {
            // open(FH, '>', path), open(my $fh, '>>', path), open(FH, ">>path")
            for (std::size_t n = 1; n < arguments.size() && n < 4; ++n) {
                const std::string how = mode(n);
                if (how == ">" || how == ">>" || how == "+>" || how == "+>>") {
                    record(name, text(n + 1), Text{}, how.ends_with(">>"), line);
                    return out;
                }
                if (how.starts_with(">") || how.starts_with("+>")) {
                    Text path = arguments[n].text;
                    const std::size_t skip = how.find_first_not_of("+> ");
                    // The path keeps the argument's other fields; only its text is replaced by
                    // what follows the mode characters.
                    path.text = skip == std::string::npos ? std::string() : how.substr(skip);
                    record(name, path, Text{}, how.find(">>") != std::string::npos, line);
                    return out;
                }
            }
            // A Perl open with no write mode is not a write, so fetchCall can still take it.
            return std::nullopt;
        }
        const std::string how = mode(1);
        // A short mode holding w or a counts: "w", "ab", "a+b"; a holds means append. Content is
        // written later through the handle, so none is recorded.
        if (how.find_first_of("wa") != std::string::npos && how.size() <= 4) {
            record(name, text(0), Text{}, how.find('a') != std::string::npos, line);
            return out;
        }
        return std::nullopt;
    }
    if (last == "writeFileSync" || last == "writeFile" || last == "file_put_contents" ||
        (last == "write" && arguments.size() >= 2 &&
         (name == "File.write" || name == "IO.write" ||
          (language_ == Language::ruby && name == "write")))) {
        // Whole-file writes take the path first and the content second.
        record(name, text(0), text(1), false, line);
        return out;
    }
    if (last == "appendFileSync" || last == "appendFile") {
        record(name, text(0), text(1), true, line);
        return out;
    }
    // Copies, moves and links record only their destination, the second argument, with unknown
    // content.
    if ((last == "copy" || last == "copyfile" || last == "copy2" || last == "move" ||
         last == "cp" || last == "mv" || last == "copyFileSync" || last == "copyFile" ||
         last == "symlink" || last == "rename") &&
        arguments.size() >= 2) {
        Text unknown;
        unknown.unknown = true;
        record(name, text(1), unknown, false, line);
        return out;
    }
    return std::nullopt;
}

void Reader::record(const std::string& name, Text path, Text content, bool append,
                    std::uint32_t line) {
    // Writes stop being kept once limits_.runs is reached; the reading is then marked cut, and
    // this write and any later ones are dropped.
    if (out_.writes.size() >= limits_.runs) {
        out_.cut = true;
        return;
    }
    // Empty known content with no layers means the text is not known at this point, so it is
    // marked unknown rather than recorded as an empty write.
    if (content.text.empty() && !content.unknown && content.layers.empty()) {
        content.unknown = true;  // written later, through the handle
    }
    if (path.text.find("pbxproj") != std::string::npos) {
        out_.editsProjects = true;
    }
    // Inside nested code the line is the outermost call's, so a write points to where its code
    // came in.
    out_.writes.push_back(
        {name, std::move(path), std::move(content), append, depth_ > 0 ? originLine_ : line});
}

bool Reader::fetchCall(const std::string& name, std::string_view last, const Text& first) const {
    static constexpr std::array<std::string_view, 8> kFetchers = {
        "urlopen",  "urlretrieve",  "fetch",    "curl_exec",
        "getstore", "get_response", "getprint", "request"};
    // These names count as fetches in every language, whatever their module or arguments.
    if (among(last, kFetchers)) {
        return true;
    }
    const bool url = first.text.starts_with("http://") || first.text.starts_with("https://") ||
                     first.text.starts_with("ftp://");
    // The generic names need a web address as the first argument or an HTTP module prefix:
    // requests.get(x) counts even with x unknown, while open("notes.txt") does not.
    if ((last == "get" || last == "post" || last == "open" || last == "file_get_contents" ||
         last == "get_content" || last == "getcontent") &&
        (url || name.starts_with("requests") || name.starts_with("http") ||
         name.starts_with("https") || name.starts_with("Net") || name.starts_with("URI") ||
         name.starts_with("LWP") || name.starts_with("HTTP"))) {
        return true;
    }
    return false;
}

bool Reader::shellCall(const std::string& name, std::string_view last) const {
    switch (language_) {
        case Language::python: {
            static constexpr std::array<std::string_view, 11> kCalls = {
                "system", "popen", "getoutput", "getstatusoutput", "check_output", "check_call",
                "call",   "run",   "Popen",     "spawnl",          "execl"};
            // Python needs a module prefix or one of a few bare names, so a bare run() or call()
            // is not a shell call.
            return among(last, kCalls) &&
                   (name.starts_with("os.") || name.starts_with("subprocess.") ||
                    name.starts_with("commands.") || name == "system" || name == "popen" ||
                    name == "check_output" || name == "Popen");
        }
        case Language::perl:
            // Perl's calls count under any module name.
            return last == "system" || last == "exec" || last == "readpipe";
        case Language::ruby: {
            static constexpr std::array<std::string_view, 8> kCalls = {
                "system", "exec", "spawn", "popen", "capture2", "capture2e", "capture3", "popen3"};
            // Rake's sh and fastlane's sh action (Actions.sh) hand their text to a shell.
            return among(last, kCalls) ||
                   (last == "sh" && (name == "sh" || name.ends_with("Actions.sh")));
        }
        case Language::javascript: {
            // child_process's, and JavaScript for Automation's doShellScript.
            static constexpr std::array<std::string_view, 7> kCalls = {
                "exec",     "execSync",     "spawn",        "spawnSync",
                "execFile", "execFileSync", "doShellScript"};
            return among(last, kCalls);
        }
        case Language::php: {
            static constexpr std::array<std::string_view, 7> kCalls = {
                "system", "exec", "shell_exec", "passthru", "popen", "proc_open", "pcntl_exec"};
            return among(last, kCalls);
        }
        case Language::kotlin:
        case Language::groovy:
            // ProcessBuilder(...), Runtime.getRuntime().exec(...), Gradle's
            // exec { commandLine(...) }, Groovy's "...".execute().
            return last == "ProcessBuilder" || last == "exec" || last == "commandLine" ||
                   last == "execute";
        case Language::swift:
            // Process.launchedProcess(launchPath:arguments:), Process.run(_:arguments:), a
            // package plug-in's .buildCommand and .prebuildCommand, system().
            return last == "launchedProcess" || last == "buildCommand" ||
                   last == "prebuildCommand" || last == "system" ||
                   (last == "run" && name.find("Process") != std::string::npos);
    }
    // Reached only for a value outside the languages listed in the switch.
    return false;
}

bool Reader::sameCodeCall(const std::string& name, std::string_view last) const {
    switch (language_) {
        case Language::python:
            // Python's exec and eval count only bare or through builtins, so a method named eval
            // on another object does not.
            return (last == "exec" || last == "eval") &&
                   (name.find('.') == std::string::npos || name.starts_with("builtins."));
        case Language::perl:
            return last == "eval";
        case Language::ruby:
            return last == "eval" || last == "instance_eval" || last == "class_eval" ||
                   last == "module_eval";
        case Language::javascript:
            // JavaScript's eval counts only bare, while Function and the vm module's run calls
            // count under any name.
            return (last == "eval" && name.find('.') == std::string::npos) || last == "Function" ||
                   last == "runInThisContext" || last == "runInNewContext" ||
                   last == "runInContext";
        case Language::php:
            return last == "eval" || last == "assert" || last == "create_function";
        case Language::kotlin:
        case Language::groovy:
            return last == "evaluate";
        case Language::swift:
            // Swift has no call that runs its own source text.
            return false;
    }
    return false;
}

Text Reader::commandOf(const std::vector<Value>& arguments) const {
    // A call with no arguments runs a command this reader cannot know.
    if (arguments.empty()) {
        Text unknown;
        unknown.unknown = true;
        return unknown;
    }
    // Every argument a word, a list's items too: ["sh", "-c", code], spawn("sh", ["-c",
    // code]), ProcessBuilder("sh", "-c", code).
    std::vector<Text> words;
    // List items are spread into single words, so ["sh", "-c", code], spawn("sh", ["-c", code])
    // and ProcessBuilder("sh", "-c", code) all give the same word list.
    for (const Value& argument : arguments) {
        if (argument.list) {
            words.insert(words.end(), argument.items.begin(), argument.items.end());
        } else {
            words.push_back(argument.text);
        }
    }
    // A shell name at the head (a full path such as "/bin/bash" counts) followed by -c gives only
    // the code word; later words, the script's own arguments, are dropped.
    if (words.size() >= 3 && isShellName(words[0].text) && words[1].text == "-c") {
        return words[2];
    }
    // Swift names the executable apart from its arguments: ["-c", code], or a plug-in's
    // displayName and executable before them.
    if (language_ == Language::swift) {
        // In Swift the first "-c" anywhere that has a word after it gives that word, since the
        // executable is named apart from its arguments.
        for (std::size_t n = 0; n + 1 < words.size(); ++n) {
            if (words[n].text == "-c") {
                return words[n + 1];
            }
        }
    }
    // Otherwise the words are joined with spaces: ["ls", "-la"] gives "ls -la".
    return joined(words, " ");
}

}  // namespace quillon::analysis::script
