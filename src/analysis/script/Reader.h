#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/script/ScriptLexer.h"
#include "analysis/script/ScriptReader.h"

// The script reader's parser, shared by the files that define it: statements and expressions
// (Reader.cpp) and calls (ReaderCalls.cpp). Not part of the reader's interface; use read().
namespace quillon::analysis::script {

// A value as the reader knows it: a text, or a list of them.
struct Value {
    Text text;
    std::vector<Text> items;
    bool list = false;
    // An object whose decode() decodes: java.util.Base64.getDecoder() and the like.
    const char* decoder = nullptr;
    // The label a Swift argument was given: Data(base64Encoded: ...), write(toFile: ...).
    std::string label;
    // A function reached by a name the program built: getattr(os, 'sys' + 'tem'),
    // method(:system). Calling the value calls the function of that name.
    std::string callable;
};

inline bool isShellName(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    return base == "sh" || base == "bash" || base == "zsh" || base == "dash" || base == "ksh" ||
           base == "fish" || base == "csh" || base == "tcsh";
}

template <std::size_t N>
inline bool among(std::string_view name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The calls that decode literal data, by their last name, in every language.
inline constexpr std::array<std::string_view, 13> kBase64Calls = {
    "b64decode",     "standard_b64decode", "urlsafe_b64decode", "decodebytes",      "decodestring",
    "decode_base64", "decode64",           "strict_decode64",   "urlsafe_decode64", "base64_decode",
    "atob",          "a2b_base64",         "b64_decode"};
inline constexpr std::array<std::string_view, 4> kHexCalls = {"unhexlify", "a2b_hex", "fromhex",
                                                              "hex2bin"};
inline constexpr std::array<std::string_view, 10> kInflateCalls = {
    "decompress",   "inflate",     "gzinflate",  "gzuncompress", "gzdecode",
    "bzdecompress", "inflateSync", "gunzipSync", "unzipSync",    "inflateRawSync"};
// The other encodings' decoders, by their last name, and the decoder each stands for.
struct DecoderCall {
    std::string_view name;
    const char* method;
};
inline constexpr std::array<DecoderCall, 5> kOtherDecoders = {{
    {"b32decode", "base32"},
    {"b32hexdecode", "base32hex"},
    {"b85decode", "base85"},
    {"a85decode", "ascii85"},
    {"decode32", "base32"},
}};
// Every other name a call is followed for: network reads, what runs a command or evaluates
// code, and the conversions and list makers that keep their argument's text.
// Calls that write files, or name the paths they write.
inline constexpr std::array<std::string_view, 25> kWriteCalls = {"write",      "writeFileSync",
                                                                 "writeFile",  "appendFileSync",
                                                                 "appendFile", "copyFileSync",
                                                                 "copyFile",   "file_put_contents",
                                                                 "fopen",      "copy",
                                                                 "copyfile",   "copy2",
                                                                 "move",       "cp",
                                                                 "mv",         "symlink",
                                                                 "rename",     "Path",
                                                                 "File",       "PosixPath",
                                                                 "expanduser", "expand_path",
                                                                 "expandvars", "join",
                                                                 "resolve"};

// Swift's Foundation calls, the commands packages' plug-ins run, and JavaScript for Automation's
// doShellScript.
inline constexpr std::array<std::string_view, 16> kSwiftCalls = {
    "doShellScript", "unsafeFlags",     "URL",      "NSURL",        "Data",
    "NSData",        "String",          "NSString", "createFile",   "dataTask",
    "downloadTask",  "launchedProcess", "run",      "buildCommand", "prebuildCommand",
    "system"};

inline constexpr std::array<std::string_view, 85> kOtherCalls = {"loads",
                                                                 "load",
                                                                 "unsafe_load",
                                                                 "load_all",
                                                                 "unsafe_load_all",
                                                                 "BytesIO",
                                                                 "StringIO",
                                                                 "chr",
                                                                 "str_rot13",
                                                                 "decode",
                                                                 "from",
                                                                 "pack",
                                                                 "reverse",
                                                                 "strrev",
                                                                 "urlopen",
                                                                 "urlretrieve",
                                                                 "fetch",
                                                                 "curl_exec",
                                                                 "getstore",
                                                                 "get_response",
                                                                 "getprint",
                                                                 "request",
                                                                 "get",
                                                                 "post",
                                                                 "open",
                                                                 "file_get_contents",
                                                                 "get_content",
                                                                 "getcontent",
                                                                 "system",
                                                                 "popen",
                                                                 "getoutput",
                                                                 "getstatusoutput",
                                                                 "check_output",
                                                                 "check_call",
                                                                 "call",
                                                                 "run",
                                                                 "Popen",
                                                                 "spawnl",
                                                                 "execl",
                                                                 "exec",
                                                                 "readpipe",
                                                                 "spawn",
                                                                 "capture2",
                                                                 "capture2e",
                                                                 "capture3",
                                                                 "popen3",
                                                                 "execSync",
                                                                 "spawnSync",
                                                                 "execFile",
                                                                 "execFileSync",
                                                                 "shell_exec",
                                                                 "passthru",
                                                                 "proc_open",
                                                                 "pcntl_exec",
                                                                 "eval",
                                                                 "instance_eval",
                                                                 "class_eval",
                                                                 "module_eval",
                                                                 "Function",
                                                                 "runInThisContext",
                                                                 "runInNewContext",
                                                                 "runInContext",
                                                                 "assert",
                                                                 "create_function",
                                                                 "getDecoder",
                                                                 "getMimeDecoder",
                                                                 "getUrlDecoder",
                                                                 "listOf",
                                                                 "arrayOf",
                                                                 "mutableListOf",
                                                                 "asList",
                                                                 "of",
                                                                 "ProcessBuilder",
                                                                 "commandLine",
                                                                 "execute",
                                                                 "evaluate",
                                                                 "str",
                                                                 "bytes",
                                                                 "String",
                                                                 "bytearray",
                                                                 "chomp",
                                                                 "trim",
                                                                 "strval",
                                                                 "join",
                                                                 "sh"};

// A shell started with no script: "/bin/sh", "bash -i", "zsh -il".
inline bool interactiveShell(std::string_view command) {
    while (!command.empty() && command.back() == ' ') {
        command.remove_suffix(1);
    }
    const std::size_t space = command.find(' ');
    const std::string_view rest =
        space == std::string_view::npos ? std::string_view() : command.substr(space + 1);
    return isShellName(command.substr(0, space)) &&
           (rest.empty() || rest == "-i" || rest == "-il" || rest == "-li");
}

class Reader {
  public:
    Reader(Language language, const Decoder& decode, const Limits& limits, Reading& out,
           std::size_t& spent, bool inlineCode)
        : language_(language),
          decode_(decode),
          limits_(limits),
          out_(out),
          spent_(spent),
          inlineCode_(inlineCode) {}

    void run(std::string_view code, int depth, const Text& origin, std::uint32_t originLine);

  private:
    bool jvm() const { return language_ == Language::kotlin || language_ == Language::groovy; }
    const Token& at(std::size_t i) const { return tokens_[std::min(i, tokens_.size() - 1)]; }

    // CocoaPods' script phases and prepare command, in a Podfile, a podspec or its JSON form:
    // `:script => '…'`, `script: '…'`, `prepare_command = <<-CMD`, `"script": "…"`. The build
    // runs the first with a shell, pod install the second.
    void podScripts();
    bool punct(std::size_t i, std::string_view text) const;

    void statement(std::size_t& i);
    bool forLoop(std::size_t& i);
    // The value an assignment gives its name. A statement holding a `^` that no bracket of
    // its own worked out (perl's `join '', map { chr(ord($_) ^ 42) } split //, $data`) reads
    // as the XOR of the data and key it holds, when they make text.
    Value assigned(std::size_t& i);

    Value expression(std::size_t& i);

    Value postfix(std::size_t& i);

    Value primary(std::size_t& i);

    // A name: a variable, or a call with its arguments (in parentheses, or for perl and ruby a
    // single argument after the name).
    Value named(std::size_t& i);

    static bool knownModule(const std::string& name);

    bool bareCall(const std::string& name) const;

    // The values between brackets. `receiver` is the value a method is called on, which an
    // XOR inside the brackets may take as its data (data.map(b => b ^ 42)).
    std::vector<Value> argumentList(std::size_t& i, std::string_view open = "(",
                                    std::string_view close = ")", const Value* receiver = nullptr);

    void skipBalanced(std::size_t& i);

    Value call(const std::string& name, std::vector<Value>& arguments, std::uint32_t line);
    void noteSocketUse(const std::string& name, std::string_view last,
                       const std::vector<Value>& arguments, std::uint32_t line);
    std::optional<Value> decoderCall(const std::string& name, std::string_view last,
                                     std::vector<Value>& arguments);
    // Python's loaders of serialised code: pickle's calls are made as if written, marshal's
    // code object is code whose text the reader cannot know.
    std::optional<Value> loadCall(const std::string& name, std::string_view last,
                                  const std::vector<Value>& arguments, std::uint32_t line);

    // Every name `call` does something with, across the languages: one look-up rejects the rest.
    static bool interesting(std::string_view last);

    Value applyMethod(Value value, const std::string& method, std::vector<Value>& arguments,
                      std::uint32_t line);

    // Swift's initialisers and Foundation calls: URL(string:), Data(base64Encoded:),
    // Data(contentsOf: url) and String(contentsOf:) of a web address, createFile(atPath:).
    std::optional<Value> swiftCall(std::string_view last, const std::vector<Value>& arguments,
                                   std::uint32_t line);

    // Writes to files, and the calls that make the paths they write: the path keeps its known
    // parts ("~/Library/LaunchAgents/x.plist" through expanduser, os.path.join, Path and File).
    std::optional<Value> writeCall(const std::string& name, std::string_view last,
                                   const std::vector<Value>& arguments, std::uint32_t line);

    void record(const std::string& name, Text path, Text content, bool append, std::uint32_t line);

    bool fetchCall(const std::string& name, std::string_view last, const Text& first) const;

    bool shellCall(const std::string& name, std::string_view last) const;

    bool sameCodeCall(const std::string& name, std::string_view last) const;

    // What a call that runs a command is given, as one command line: a string as it stands; a
    // list whose head is a shell with -c, the code after it; any other list, its words joined.
    Text commandOf(const std::vector<Value>& arguments) const;

    Text joined(const std::vector<Text>& items, const std::string& separator) const;

    Text concat(const Text& left, const Text& right) const;

    Text transformed(const Text& input, const char* method);

    Text resolve(const std::vector<Piece>& pieces) const;

    void report(Run::Kind kind, const std::string& name, Text code, std::uint32_t line);

    // XOR loops over literal data (ReaderXor.cpp). No loop is run: brackets holding a `^` note
    // the values made inside them, and when one of those values is data and another a literal
    // key that XOR to readable text, the brackets read as that text.
    void indexCarets();
    bool holdsCaret(std::size_t open) const;
    void note(const Value& value);
    // The XOR of the values noted since `from`, which are then spent; xorOf, of any values.
    std::optional<Value> xored(std::size_t from);
    std::optional<Value> xorOf(std::span<const Text> values);
    static bool isXored(const Value& value);

    Language language_;
    const Decoder& decode_;
    const Limits& limits_;
    Reading& out_;
    std::size_t& spent_;
    std::vector<Token> tokens_;
    std::map<std::string, Value> variables_;
    int depth_ = 0;
    bool xcodeproj_ = false;
    Text origin_;
    std::uint32_t originLine_ = 1;
    int nesting_ = 0;
    bool inlineCode_ = false;
    // Filled only for programs that hold a `^`: the `^` tokens before each token, each opening
    // bracket's closing one, and the values noted inside bracketed ranges being watched.
    std::vector<std::uint32_t> carets_;
    std::vector<std::uint32_t> closers_;
    std::vector<Text> seen_;
    std::size_t seenBytes_ = 0;
    int watching_ = 0;
    std::size_t trialBytes_ = 0;
};

}  // namespace quillon::analysis::script
