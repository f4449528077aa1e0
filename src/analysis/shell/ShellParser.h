#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "analysis/shell/ShellAst.h"

namespace quillon::analysis::shell {

struct ParseResult {
    std::shared_ptr<Script> script;  // never null: what was understood, also after an error
    std::string error;               // the first problem, empty when the whole text was read
    std::uint32_t errorLine = 0;
    bool tooDeep = false;           // nesting passed kMaxDepth; the rest of the text was not read
    std::uint32_t tooDeepLine = 0;  // where it did
    // One statement (or, read whole, the script) passed kMaxPieces words and word parts; the
    // read stopped in it, where the reader's position says.
    bool tooLarge = false;
    std::uint32_t tooLargeLine = 0;
    std::size_t pieces = 0;      // words and word parts read in all
    std::size_t heldPieces = 0;  // the reader's count for what it holds, against kMaxPieces
};

// Reads sh / bash text into a syntax tree without running anything: quoting ('', "", $''),
// escapes and line continuations, comments, pipelines and and-or lists, subshells and groups,
// if / while / until / for / case, functions, $(...) and backticks (nested), ${...} with its
// operators, $((...)), here-documents and here-strings, redirections and assignments.
//
// After an error it goes on with the next statement, as ShellCheck does, and reports the first
// problem. Linear in the input: no backtracking, and nesting deeper than kMaxDepth (through
// substitutions, groups or quotes) ends the read, so that neither parsing nor the tree's
// destruction can exhaust the stack. A tree is held to kMaxPieces words and word parts: past
// them the read stops (`tooLarge`), so that memory stays in proportion to a statement's text.
// Thread-safe: no shared state.
class ShellParser {
  public:
    static constexpr int kMaxDepth = 100;
    static constexpr std::size_t kMaxPieces = std::size_t{1} << 16;
    static ParseResult parse(std::string_view text, std::uint32_t firstLine = 1);
    // The same read, handing each top-level statement to `sink` as soon as it is complete (with
    // its here-documents) and keeping none, so that memory stays at one statement's tree
    // whatever the script's length. `result` gets the error and an empty script. The sink
    // returns false to stop; the return value is where the read stopped.
    static std::size_t parseEach(std::string_view text, std::uint32_t firstLine,
                                 const std::function<bool(Statement&)>& sink, ParseResult& result);
};

}  // namespace quillon::analysis::shell
