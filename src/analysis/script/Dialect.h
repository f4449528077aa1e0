#pragma once

#include <string_view>

#include "analysis/script/ScriptReader.h"

namespace quillon::analysis::script {

// How one language writes what the lexer reads: comments, strings and their escapes,
// interpolation, here-documents and the literals that hold quotes without being strings. The
// lexer asks the row, never the language's name, so that a construct one language adds is one
// field here and one place in the lexer.
struct Dialect {
    Language language = Language::python;
    bool hashComments = false;   // # to the end of the line
    bool slashComments = false;  // // to the end of the line, and /* ... */
    bool sigilNames = false;     // $name and @name are names (perl, PHP)
    // <<ID (ruby, perl) or <<<ID (PHP): a string of the lines that follow, up to the line ID.
    std::string_view hereMarker = {};
    bool hereIndentMarks = false;    // <<~ID and <<-ID allow an indented closing line
    bool hereAnyCaseNames = false;   // an unquoted name may hold lower case (PHP)
    bool hereClosingGoesOn = false;  // "EOT);": code goes on after the closing name (PHP)
    std::string_view interpolatingQuotes = {};  // the quotes whose strings interpolate
    // An expression interpolated up to its closing bracket: "#{", "${" or Swift's "\(".
    std::string_view blockInterpolation = {};
    bool sigilVariables = false;       // "$name" and "@name" in strings (perl, PHP)
    bool bareDollarVariables = false;  // "$name" in strings, kept without the $ (Kotlin, Groovy)
    bool tripleQuotes = false;         // """...""" and '''...'''
    bool tripleQuotesRaw = false;      // whose escapes stay as written (Kotlin, Groovy)
    bool backtickRunsCommand = false;  // `...` is a command (perl, ruby, PHP)
    bool singleQuoteEscapes = false;   // '...' decodes every escape, not just \\ and \'
    bool stringPrefixes = false;       // b"...", r'...', f"..." (python)
    bool quoteOperators = false;       // q qq qx qw m s tr y qr (perl)
    bool percentLiterals = false;      // %q() %Q() %w() %x() (ruby)
    bool regexLiterals = false;        // /.../ where an operand may start
    bool barewordArguments = false;    // a bare name takes an argument after a space: split /,/
    // A block of documentation from a line that starts with `docOpen` to one that starts with
    // `docClose`: perl's POD ("=" and a word, to "=cut") and ruby's "=begin" to "=end".
    std::string_view docOpen = {};
    std::string_view docClose = {};
    bool characterLiterals = false;  // ?c, ?" (ruby)
    bool inlineHtml = false;         // text outside <?php ... ?> is printed, not run (PHP)
    bool rawStrings = false;         // #"..."#, ##"..."## with \#( ) interpolation (Swift)
};

// The row for `language`. Rows are static: the reference lives as long as the program.
const Dialect& dialectOf(Language language);

}  // namespace quillon::analysis::script
