#pragma once

#include <string>
#include <string_view>

// ninja runs each rule's `command` through /bin/sh -c. The reader turns a build.ninja into the
// shell script those commands amount to, line for line, so that the shell analysis judges them
// with their line numbers: a `command = ...` binding (of a rule, or of a build statement that
// overrides it) as that command, with ninja's `$name` and `${name}` made shell references and
// `$$`, `$ ` and `$:` unescaped; a top-level `name = value` as a shell assignment; every other
// line blank. A lexical reading, not ninja: which rules a build runs is not followed, every
// command is read; $in, $out and the like stay unknown. Lines joined by a `$` at their end
// keep the script's line count.
namespace quillon::analysis::ninja {

// Linear in the input; the output has as many lines as the input. Thread-safe.
std::string asShellScript(std::string_view buildFile);

}  // namespace quillon::analysis::ninja
