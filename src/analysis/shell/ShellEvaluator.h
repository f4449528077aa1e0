#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/script/SecretPlaces.h"
#include "platform/DecodedLayer.h"

// Follows literal data through a shell script without running anything: values of variables
// and build settings, the output of echo / printf / here-documents, decoders and transforms
// (base64, hex, gzip, rev, tr), functions, command substitutions, and the sinks that would run
// what reaches them (a shell on standard input or -c, eval, source, osascript, interpreters
// given code). What a sink would run is read and followed again, to a fixed depth.
//
// The result is a trace of what the script would do, as typed events; the build-script rules
// judge the trace. Every budget that runs out is an event of its own.
namespace quillon::analysis::shell {

// Where a value's text came from.
enum Taint : unsigned {
    kDecoded = 1u << 0,        // passed through a decoder
    kDownloaded = 1u << 1,     // produced by a network fetch
    kConstructed = 1u << 2,    // assembled at run time: variables, $'\x..', printf, tr
    kUnknown = 1u << 3,        // holds parts the analysis cannot know
    kSetting = 1u << 4,        // came from a build setting
    kCommandOutput = 1u << 5,  // printed by a command the analysis does not know
    // Read from where secrets are kept: SSH keys, keychain files and dumps, browser, messenger
    // and notes data, cloud tools' credentials, the whole environment (a CI job's secrets).
    kSecret = 1u << 6,
    // A password the keychain gives for a named item (security find-generic-password -s X).
    kCredential = 1u << 7,
};

struct Value {
    std::string text;
    unsigned taint = 0;
    std::vector<platform::DecodedLayer> layers;  // the decoding chain that produced it
    std::string setting;                         // the build setting it came from, if any
    // The command that printed or last transformed it where the analysis could not follow:
    // an unknown tool (kCommandOutput), or a transform of literal data it does not model.
    std::string via;
    // When the whole value is one variable's expansion: its name, and whether it was defined.
    std::string soleVariable;
    bool soleVariableDefined = false;
    // Where the text of kCommandOutput sits in `text`, as [begin, end) ranges (empty ones where
    // a program's unknown output stands), valid while `text` keeps `opaqueLength` bytes. A value
    // with kCommandOutput whose ranges are missing, stale or lost has it at unknown places.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> opaque;
    std::size_t opaqueLength = 0;
    bool opaqueLost = false;
};

// Whether every part of `value` a program printed is at a known place (trivially so when none
// is).
bool opaqueLocated(const Value& value);
// `value` as a whole stands for what a program printed: its ranges are reset to all of it.
void markOpaqueWhole(Value& value);
// Ranges of `from` carried to `into`, whose text holds `from`'s text at `base`.
void joinOpaque(Value& into, std::size_t base, const Value& from);
// `piece` appended to `file`, as `>>` does: its text while the whole stays within `limit`
// bytes, its origins always.
void appendTo(Value& file, const Value& piece, std::size_t limit);
// Ranges of `from` for the piece [start, start + length) of its text, cut into `into`.
void cutOpaque(Value& into, const Value& from, std::size_t start, std::size_t length);

// The context every event carries: how deep in executed code it sits, the decoding chain of
// that code, and how that code was reached.
struct EventContext {
    std::uint32_t line = 0;  // in the analysed script (nested code reports its sink's line)
    int depth = 0;           // 0 for the script itself; +1 per executed code
    bool detached = false;   // backgrounded (&, nohup, setsid)
    bool silenced = false;   // its output goes to /dev/null
    bool viaConstructedCode = false;  // inside code that was assembled at run time
    bool viaDecodedCode = false;
    bool viaDownloadedCode = false;
    std::vector<platform::DecodedLayer> layers;
    std::string setting;  // inside code that came from this build setting
    // The outermost statement of the analysed script it belongs to: shared by all its events.
    std::shared_ptr<const std::string> statement;
};

struct CommandEvent {
    std::string name;  // resolved, without its folder
    std::vector<std::string> arguments;
    std::string source;            // the command as written
    bool nameConstructed = false;  // the name was assembled at run time
    unsigned inputTaint = 0;       // taint of its standard input
    // What its arguments carry, and the files they hand over (curl's -d @file, -F x=@file, -T):
    // apart, the arguments that authenticate a request (curl's and wget's headers and user).
    unsigned argumentTaint = 0;
    unsigned authenticationTaint = 0;
    // It sends over the network on its own: an interpreter whose program makes network calls.
    bool sends = false;
    // It searches for other Xcode projects and edits project files on its own: an interpreter
    // whose program does both.
    bool spreads = false;
    EventContext context;
};

struct ExecEvent {
    // awkSystem: awk's system() or a print piped to a command, which run through sh -c.
    enum class Sink {
        shellInput,
        shellCode,
        eval,
        source,
        scriptFile,
        osascript,
        interpreter,
        awkSystem
    };
    Sink sink = Sink::shellInput;
    std::string command;  // the sink as written
    Value code;           // what it would run
    std::string path;     // for scriptFile and source of a file
    std::string reader;   // what reads the file at `path` when it is no script: "make"
    EventContext context;
};

struct WriteEvent {
    std::string path;
    bool append = false;
    Value content;
    std::string via;  // "redirect", "tee", "cp", "mv", "curl", ...
    // A copy of a file of the project (cp, mv): its content is the project's own, there for
    // review, though the analysis did not read it.
    bool fromProject = false;
    EventContext context;
};

// A program handed code to run, in one of the ways the handed-code tables know (ssh's
// ProxyCommand, tar's --to-command, git's core.sshCommand, sed's `e`): named by the program and
// the way, "ssh -o proxycommand", whatever the code. The rules weigh the way itself against
// what ordinary builds do.
struct ConstructEvent {
    std::string construct;
    std::string command;  // as written
    // What it hands on: the program it runs (its first word past NAME=VALUE, without folder;
    // empty when nothing is written, as when sed's `e` runs the lines it reads), and whether it
    // is more than one plain command (a pipeline, list, substitution or redirection), and
    // whether its program runs code of its own (a shell, an interpreter, eval, source).
    std::string program;
    bool compound = false;
    bool interpreter = false;
    EventContext context;
};

struct BudgetEvent {
    std::string what;  // "depth", "steps", "bytes", "value size", "decompressed size", "parse"
    EventContext context;
};

struct Trace {
    std::vector<CommandEvent> commands;
    std::vector<ExecEvent> execs;
    std::vector<WriteEvent> writes;
    std::vector<BudgetEvent> budgets;
    std::vector<ConstructEvent> constructs;
    std::vector<platform::DecodedLayer> decodedTexts;  // every decoder output, for look-ups
    std::set<std::string> referencedVariables;
    std::string parseError;
    std::uint32_t parseErrorLine = 0;
    std::size_t stepsUsed = 0;
    std::size_t bytesUsed = 0;
};

// Build settings and other variables known before the script starts.
using Environment = std::map<std::string, Value, std::less<>>;

struct Limits {
    std::size_t steps = 20'000;         // commands evaluated
    std::size_t bytes = 8u << 20;       // text produced in values
    std::size_t valueBytes = 1u << 20;  // one value
    int depth = 8;                      // executed code within executed code
    int callDepth = 24;                 // nested function calls
    std::size_t layerText = 4096;       // text kept per decoded layer
};

// Files a build's scripts wrote, by path as written: their content as the analysis knows it.
using Files = std::unordered_map<std::string, Value>;

class ShellEvaluator {
  public:
    // Evaluates `script` (numbered from `firstLine`) in `environment`. Never throws for any
    // input; stays within `limits`.
    // `files`: what earlier scripts of the same build wrote, by path, which this one may read,
    // source or run.
    static Trace evaluate(std::string_view script, const Environment& environment,
                          const Limits& limits, std::uint32_t firstLine = 1,
                          const Files* files = nullptr);
};

// Whether a path or argument names a place where secrets are kept (see kSecret).
using script::namesSecretPlace;

// The command name without its folder: "/usr/bin/curl" gives "curl".
std::string_view commandBaseName(std::string_view name);

}  // namespace quillon::analysis::shell
