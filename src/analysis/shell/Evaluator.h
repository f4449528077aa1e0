#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/shell/Decoders.h"
#include "analysis/shell/ShellAst.h"
#include "analysis/shell/ShellEvaluator.h"
#include "analysis/shell/ShellParser.h"

// The evaluator's inside, shared by its own files only: the walk over the syntax tree
// (Evaluator.cpp) and the command handlers, one file per family of commands (shells and
// wrappers, decoders and transforms, network tools, interpreters, file writers, the shell's
// environment). A new command is one entry in its family's table and the rows of its tests.
// Not thread-safe: one Evaluator per evaluation.
namespace quillon::analysis::shell {

// Where the walk stands: the context every event carries, and the positional parameters.
struct Frame {
    EventContext context;
    std::vector<Value> positional;
    bool inFunction = false;
};

// A piece of a word as it expands, before the pieces are joined or split into fields.
struct Segment {
    Value value;
    bool splittable = false;
    bool parameter = false;
    bool substituted = false;  // command substitution output
};

// One command about to run: its expanded words and where it stands.
struct Invocation {
    std::vector<Value>& fields;
    std::size_t at;  // the command's name in `fields`
    const Command& command;
    Frame& frame;
    const Value& input;
    bool hasInput;
    const std::string& source;           // the command as written
    std::string name;                    // without its folder
    std::vector<std::string> arguments;  // the texts after the name
    std::uint32_t line;

    unsigned argumentTaint() const;
    std::vector<platform::DecodedLayer> argumentLayers() const;
    std::string argumentSetting() const;
    // The program that printed an argument the analysis could not follow, if any.
    std::string argumentVia() const;
};

class Evaluator;
// What a command does to the trace and what it prints; never throws.
using CommandHandler = Value (*)(Evaluator&, Invocation&);
using CommandTable = std::unordered_map<std::string_view, CommandHandler>;

// The handler of a command name (python3.11 is python3, perl5.30 is perl), or null.
CommandHandler commandHandler(std::string_view name);
// The known command a glob pattern of a command name can stand for ("xx?" is xxd), or the
// pattern itself when it names none.
std::string globCommand(const std::string& pattern);

// Each family adds its commands to the table.
void addShellCommands(CommandTable& table);
void addDecoderCommands(CommandTable& table);
void addNetworkCommands(CommandTable& table);
void addInterpreterCommands(CommandTable& table);
void addFileCommands(CommandTable& table);
void addEnvironmentCommands(CommandTable& table);
// Beside the table: what the options, operands and subcommands of a command run (ssh's
// ProxyCommand, tar --to-command, git -c core.sshCommand, watch, launchctl submit, ...), for
// every command whatever its handler.
void runHandedCode(Evaluator& e, Invocation& call);
// Beside it: the commands a program's own script language hands to a shell (sed's `e`, ed's
// `!`, m4's syscmd, dtrace's and lua's system calls), from its options, operands or input.
void runEscapedCommands(Evaluator& e, Invocation& call);
// Whether `word` is one of `list`'s space-separated words (a table row's options or names).
bool amongWords(std::string_view word, std::string_view list);
// Runs `piece` as shell code the command hands on, judged with `from`'s origin; a view into
// `from`'s text keeps where its printed parts sit.
void runShellPiece(Evaluator& e, Invocation& call, const Value& from, std::string_view piece);

bool isShell(std::string_view name);
bool isInterpreterName(std::string_view name);
// Wrappers run the command after their own options: nohup, sudo, env, ...
bool isWrapper(std::string_view name);
// Filters that pass their input's nature on to their output.
bool isTextFilter(std::string_view name);
// Tools that print a path: basename, dirname, pwd, realpath, cygpath.
bool isPathTool(std::string_view name);
bool hasFlag(const std::vector<std::string>& arguments, std::string_view flag);
// Combined short options ("-rp", "-ps") count for each letter.
bool hasShortFlag(const std::vector<std::string>& arguments, char letter);
std::string trimTrailingNewlines(std::string text);
// Written out in the script or a setting: nothing of it unknown, printed by a tool or fetched.
bool isKnownText(const Value& value);
// Data written out in the script or a setting, all of it known, that is not words or code: what
// an attacker encodes. Anything that turns it into text a shell runs is decoding it.
bool isLiteralData(const Value& value);
// A value's text cut into words at `separators`, each keeping the value's origin: an alias, an
// `env -S` string, a line read with `read -a`.
std::vector<Value> splitWords(const Value& value, std::string_view separators = " \t\n");

class Evaluator {
  public:
    Evaluator(const Environment& environment, const Limits& limits, Trace& trace,
              const Files* files = nullptr)
        : limits_(limits), trace_(trace), variables_(environment.begin(), environment.end()) {
        if (files != nullptr) {
            files_.insert(files->begin(), files->end());
        }
    }

    void runTop(std::string_view text, std::uint32_t firstLine);

  public:
    // --- budgets --------------------------------------------------------------------------

    bool exhausted() const { return stepsOut_ || bytesOut_ || nestingOut_; }

    void budgetEvent(std::string what, const Frame& frame, std::uint32_t line);
    // Notes that the command hands `handed` to run in the way `construct` names; once per way,
    // line and shape of what it hands, and at most kConstructs per script.
    static constexpr std::size_t kConstructs = 256;
    void construct(std::string construct, const Invocation& call, std::string_view handed);

    bool step(const Frame& frame, std::uint32_t line);

    // Charges a value's size; a value past the per-value cap is cut there.
    void charge(Value& value, const Frame& frame, std::uint32_t line);
    // Charges what holding something costs beyond its text.
    void chargeOverhead(std::size_t bytes, const Frame& frame, std::uint32_t line);
    // Charges holding a syntax tree: executed code and function bodies are kept for the run.
    void chargeTree(const Script& script, const Frame& frame, std::uint32_t line);

    static std::uint32_t lineFor(const Frame& frame, std::uint32_t line);

    // --- structure ------------------------------------------------------------------------

    struct Nest {
        explicit Nest(Evaluator& evaluator) : evaluator_(evaluator) { ++evaluator_.nesting_; }
        ~Nest() { --evaluator_.nesting_; }
        Evaluator& evaluator_;
    };

    bool deepEnough(const Frame& frame, std::uint32_t line);

    Value runScript(const Script& script, Frame& frame, const Value& input, bool hasInput);
    void runStatement(const Statement& statement, Frame& frame, Value& output, const Value& input,
                      bool hasInput);

    void append(Value& target, const Value& piece, const Frame& frame, std::uint32_t line);

    Value runPipeline(const Pipeline& pipeline, Frame& frame, const Value& input, bool hasInput);

    Value runCommand(const Command& command, Frame& frame, const Value& input, bool hasInput);

    Value finishCompound(const Command& command, Frame& frame, Value output);

    // --- words ----------------------------------------------------------------------------

    Value lookup(const std::string& name, const Frame& frame, bool& defined);
    // The variable a name stands for through `declare -n` references.
    std::string resolveName(const std::string& name) const;
    // ${a[N]}, ${a[@]}, ${a[@]:N} of an array's items.
    Value element(const std::vector<Value>& items, const WordPart& part, Frame& frame,
                  std::uint32_t line);
    // The items of a quoted "$@" or "${a[@]}", each a field; empty for any other part.
    std::vector<Value> allItems(const WordPart& part, Frame& frame);

    static bool hasGlob(std::string_view pattern);

    static bool globMatch(const std::string& pattern, const std::string& text);
    Value withZshFlags(const WordPart& part, const Frame& frame, bool& defined);

    Value applyOperator(const WordPart& part, Value value, bool defined, Frame& frame,
                        std::uint32_t line);

    void expandParts(const std::vector<WordPart>& parts, Frame& frame, std::uint32_t line,
                     std::vector<Segment>& out);

    // What the script of a command or process substitution prints.
    Value substitutionOutput(const WordPart& part, Frame& frame);
    // The segments joined into one value; a lone segment's value is moved out, not copied.
    Value combine(std::vector<Segment>& segments, Frame& frame, std::uint32_t line);

    Value joinParts(const std::vector<WordPart>& parts, Frame& frame, std::uint32_t line);

    Value expandJoined(const Word& word, Frame& frame);

    // Expansion with field splitting of unquoted expansions, as the shell does.
    std::vector<Value> expandWord(const Word& word, Frame& frame);

    // --- redirections ---------------------------------------------------------------------

    static bool isStdoutRedirect(const Redirect& redirect);

    void applyRedirectFlags(const Command& command, Frame& frame);

    // `shell`: the command is a shell or an interpreter, whose input or output joined to a
    // network connection makes a remote shell.
    void readRedirectInput(const Command& command, Frame& frame, Value& input, bool& present,
                           bool shell = false);

    Value writeRedirectOutput(const Command& command, Frame& frame, Value output, const char* via,
                              bool shell = false);
    // An alias in command position replaced by its words.
    void applyAlias(const Command& command, std::vector<Value>& fields);
    void socketJoined(const std::string& path, Frame& frame, std::uint32_t line);
    // Whether a command's words run a shell or an interpreter, past any wrappers.
    static bool runsAShell(const std::vector<Value>& fields);
    // Whether a redirection target ("3") names a descriptor opened on a network connection.
    bool networkDescriptor(const Value& target) const;
    static Value fromTheNetwork(const std::string& via);

    // --- execution ------------------------------------------------------------------------

    void execute(ExecEvent::Sink sink, const std::string& command, const Value& code,
                 const std::string& path, Frame& frame, std::uint32_t line,
                 std::string_view reader = {});

    Value decoded(const Value& input, Decoded result, const char* method, Frame& frame,
                  std::uint32_t line);

    std::string fileKey(std::string path) const;

    const Value* savedFile(const std::string& path) const;
    // The event of the command named `name` recorded last, or null: for a handler to add what
    // it learnt of the command (an interpreter's program sends, or spreads).
    CommandEvent* recordedCommand(const std::string& name);
    // kSecret or kCredential when the command reads secrets (see namesSecretPlace), else 0.
    unsigned secretsRead(const Invocation& call) const;

    void saveDownload(const std::string& path, Frame& frame, std::uint32_t line, const char* via);

    static std::string urlFileName(const std::vector<std::string>& arguments);

    Value runSimple(const Command& command, Frame& frame, const Value& pipedInput,
                    bool hasPipedInput);

    void recordCommand(const std::string& name, const std::vector<Value>& fields, std::size_t at,
                       const Command& command, const Frame& frame, const Value& input,
                       const std::string& source);

    Value dispatch(std::vector<Value>& fields, std::size_t at, const Command& command, Frame& frame,
                   const Value& input, bool hasInput, const std::string& source);
    // Events keep copies of values for the rules: at most a prefix of each, and past a total of
    // kEventBytes only short ones, so that no script can make its trace hold gigabytes (a large
    // value named a thousand times).
    static constexpr std::size_t kEventBytes = 16u << 20;
    void keepText(std::string& text, std::size_t cap);
    void record(ExecEvent event);
    void record(WriteEvent event);
    void recordLayer(platform::DecodedLayer layer);
    // Marks `value` as made by `method` from what it was: a decoding layer on the value (up to
    // 16) and on the trace.
    void addLayer(Value& value, const char* method);

    // What a command the analysis does not model makes of literal data: decoded, by a way it
    // cannot follow (`via`).
    Value transformed(const Value& data, const std::string& via);
    // Whether a program's path lies in the project: relative, or under its folder.
    bool projectPath(const std::string& path) const;
    // Stricter, for a file's source: relative, or under the project's folder by its setting.
    bool projectFile(const std::string& path) const;
    // The literal data among a command's input and arguments, if any.
    const Value* literalDataOf(const Invocation& call) const;
    // A command no handler takes: a program run by its path (a saved download, a script of the
    // project), a text filter that passes its input's nature on, or an unknown tool.
    Value otherCommand(Invocation& call);
    // What a command prints that the analysis does not model: a filter passes its input's nature
    // on, a transform of literal data decodes it, and anything else is of unknown origin.
    Value commandOutput(Invocation& call);
    Value pathOutput(const Invocation& call);

    // AppleScript's `do shell script "..."` hands its string to sh.
    void runAppleScriptShells(const Value& code, Frame& frame, std::uint32_t line,
                              const std::string& source);

    const Limits& limits_;
    Trace& trace_;
    std::unordered_map<std::string, Value> variables_;
    std::unordered_map<std::string, std::shared_ptr<Script>> functions_;
    std::unordered_map<std::string, Value> files_;
    std::unordered_map<std::string, std::vector<Value>> arrays_;  // a=(...), mapfile, read -a
    std::unordered_map<std::string, std::string> namerefs_;       // declare -n r=x
    std::unordered_map<std::string, Value> aliases_;              // alias d='xxd -p -r'

    std::string directory_;  // where `cd` went; empty for where the script started
    std::vector<std::shared_ptr<ParseResult>> keepAlive_;
    std::size_t steps_ = 0;
    std::size_t bytes_ = 0;
    int nesting_ = 0;
    int callDepth_ = 0;
    int processFiles_ = 0;
    bool stepsOut_ = false;
    bool bytesOut_ = false;
    // What the trace's command events hold, against what it may: they outlive every budget.
    std::size_t commandBytes_ = 0;
    std::size_t commandBytesLimit_ = 32u << 20;
    bool nestingOut_ = false;
    std::size_t eventBytes_ = 0;
    // The plainer pass over what the budgets left unread: every later top-level statement runs
    // on a small budget of its own, the bytes of them all within `linearBytesLeft_`.
    void beginLinearStatement();
    void endLinearStatement();
    bool linear_ = false;
    std::size_t linearBytesLeft_ = 0;
    std::size_t statementBytes_ = 0;
    bool starved_ = false;  // the pass's bytes are spent: expansions copy nothing
    std::unordered_set<int> networkFds_;
    // Folders filled from the network (git clone, scp -r, aria2c -d): every file in them is a
    // download, as `downloadedFile_` says.
    std::vector<std::string> downloadedDirs_;
    Value downloadedFile_ =
        fromTheNetwork("");  // opened on /dev/tcp or /dev/udp (exec 3<>/dev/tcp/...)
};

}  // namespace quillon::analysis::shell
