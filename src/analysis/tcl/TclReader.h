#pragma once

#include <string>
#include <string_view>

// Tcl as tclsh and expect run it reaches programs through `exec` (a pipeline run directly) and
// `spawn` (expect's, a program it drives), and through `open "|command"`. The reader turns a
// Tcl program into the shell script those amount to, line for line, so that the shell analysis
// judges them with their line numbers: `set NAME value` as a shell assignment, `[command]` as a
// command substitution, a braced word as a single-quoted one; every other line blank. A
// lexical reading, not Tcl: procedures and control flow are not followed, their bodies' exec
// and spawn commands are.
namespace quillon::analysis::tcl {

// Linear in the input; the output has as many lines as the input. Thread-safe. Command
// substitutions nested past 64 levels are left out, the rest of their line read; `tooDeep`, when
// given, is then set.
std::string asShellScript(std::string_view program, bool* tooDeep = nullptr);

// Whether an interpreter runs Tcl: tclsh, tclsh8.6, wish, expect.
bool isTclInterpreter(std::string_view name);

}  // namespace quillon::analysis::tcl
