#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DecodedLayer.h"

// A lexical reader of the scripting languages build scripts hand code to (python, perl, ruby,
// JavaScript under node, PHP, and the Kotlin and Groovy of Gradle build files): strings with their
// escapes, comments, variables assigned from strings, and the calls that run code. It finds what a
// program would hand on to run, and where that text came from: written out, decoded from a literal,
// fetched from the network, or built from parts it cannot know. Nothing is run. Not a compiler: it
// follows straight-line data, not control flow, and reads what it cannot parse as unknown.
//
// Thread-safe (no shared state); linear in the code's size; recursion into code the program
// evaluates is bounded by `Limits::depth`, and every text it makes by `Limits::valueBytes`.
namespace quillon::analysis::script {

// Kotlin and Groovy as Gradle build files use them; Swift as scripts and package plug-ins use it.
enum class Language { python, perl, ruby, javascript, php, kotlin, groovy, swift };

// The language an interpreter runs ("python3.11" and "python" are python, "node" JavaScript,
// "kotlin" and "kotlinc" Kotlin, "swift" Swift), or none.
std::optional<Language> languageOf(std::string_view interpreter);

// What a piece of text is made of.
struct Text {
    std::string text;
    bool unknown = false;  // holds parts the reader cannot know (input, interpolation, ...)
    bool fetched = false;  // came from a network call
    std::vector<platform::DecodedLayer> layers;  // decodings it went through, first first
};

// Something the program hands on to run.
struct Run {
    enum class Kind {
        shell,     // a command line a shell runs: system(), backticks, popen, sh -c, ...
        sameCode,  // code in the program's own language: eval, exec, new Function, ...
    };
    Kind kind = Kind::shell;
    std::string call;  // the call as the program names it: "os.system", "eval", "`...`"
    Text code;
    std::uint32_t line = 1;  // in the program's text
    int depth = 0;           // 0 for the program itself, +1 per evaluated code it runs
};

// A file the program writes: where, what (unknown when it is not a string the reader follows),
// and with which call.
struct Write {
    std::string call;  // "File.write", "fs.writeFileSync", "open", "shutil.copy", ...
    Text path;
    Text content;
    bool append = false;
    std::uint32_t line = 1;
};

struct Reading {
    std::vector<Run> runs;
    std::vector<Write> writes;
    bool fetches = false;  // some call reads from the network
    // Some call is handed a place where secrets are kept (namesSecretPlace): a key or keychain
    // read, copied or archived.
    bool readsSecrets = false;
    // It looks for Xcode projects beyond its own (a glob or search from the home folder), and it
    // changes project files (the xcodeproj gem, a write to a project.pbxproj).
    bool searchesProjects = false;
    bool editsProjects = false;
    // It opens a network connection of its own (a socket connected to a host), and it joins
    // standard input or output to a descriptor or stream (dup2, reopen, a pty, a shell started
    // with its descriptors redirected): together, a shell driven from the network. The line is
    // that of the first join; 0 when there is none.
    bool connects = false;
    std::uint32_t stdioJoinLine = 0;
    // Some runs or writes past Limits::runs were not reported, or a construct nested past the
    // lexer's depth was read as text: the program was not read whole.
    bool cut = false;
};

// Decodes `data` by `method` ("base64", "hex", "gzip", "rot13", "reverse"); none when the
// text is not in that encoding. The caller's decoders, with its own limits.
using Decoder =
    std::function<std::optional<std::string>(std::string_view method, std::string_view data)>;

struct Limits {
    int depth = 4;                       // evaluated code within evaluated code
    std::size_t valueBytes = 1u << 20;   // one text
    std::size_t runs = 256;              // runs reported, and writes
    std::size_t totalBytes = 16u << 20;  // all texts made
};

// Where the code comes from: a program file (or standard input), where PHP starts as text it
// prints, or code handed on a command line (php -r, python -c) or to eval, which starts as code.
enum class CodeForm { file, inline_ };

Reading read(std::string_view code, Language language, const Decoder& decode,
             const Limits& limits = {}, CodeForm form = CodeForm::file);

}  // namespace quillon::analysis::script
