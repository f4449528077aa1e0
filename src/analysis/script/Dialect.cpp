/*
 * Holds one fixed row per language describing how the lexer reads it, and looks a row up by
 * language. Each row names only the constructs its language has; every field it leaves out keeps
 * the default from Dialect, which is off or empty. dialectOf returns a reference into this static
 * array, so callers never own or copy a row.
 */
#include "analysis/script/Dialect.h"

#include <array>

namespace quillon::analysis::script {

namespace {

// Designated initializers must follow Dialect's field order or the row will not compile. The
// kotlin and groovy rows are identical, and the array size has to match the eight rows listed.
constexpr std::array<Dialect, 8> kDialects = {{
    {.language = Language::python,
     .hashComments = true,
     .tripleQuotes = true,
     .singleQuoteEscapes = true,
     .stringPrefixes = true},
    {.language = Language::perl,
     .hashComments = true,
     .sigilNames = true,
     .hereMarker = "<<",
     .hereIndentMarks = true,
     .interpolatingQuotes = "\"`",
     .blockInterpolation = "${",
     .sigilVariables = true,
     .backtickRunsCommand = true,
     .quoteOperators = true,
     .regexLiterals = true,
     .barewordArguments = true,
     .docOpen = "=",
     .docClose = "=cut"},
    {.language = Language::ruby,
     .hashComments = true,
     .hereMarker = "<<",
     .hereIndentMarks = true,
     .interpolatingQuotes = "\"`",
     .blockInterpolation = "#{",
     .backtickRunsCommand = true,
     .percentLiterals = true,
     .regexLiterals = true,
     .barewordArguments = true,
     .docOpen = "=begin",
     .docClose = "=end",
     .characterLiterals = true},
    {.language = Language::javascript,
     .slashComments = true,
     .interpolatingQuotes = "`",
     .blockInterpolation = "${",
     .singleQuoteEscapes = true,
     .regexLiterals = true},
    {.language = Language::php,
     .hashComments = true,
     .slashComments = true,
     .sigilNames = true,
     .hereMarker = "<<<",
     .hereAnyCaseNames = true,
     .hereClosingGoesOn = true,
     .interpolatingQuotes = "\"`",
     .blockInterpolation = "${",
     .sigilVariables = true,
     .backtickRunsCommand = true,
     .inlineHtml = true},
    {.language = Language::kotlin,
     .slashComments = true,
     .interpolatingQuotes = "\"",
     .blockInterpolation = "${",
     .bareDollarVariables = true,
     .tripleQuotes = true,
     .tripleQuotesRaw = true,
     .singleQuoteEscapes = true},
    {.language = Language::groovy,
     .slashComments = true,
     .interpolatingQuotes = "\"",
     .blockInterpolation = "${",
     .bareDollarVariables = true,
     .tripleQuotes = true,
     .tripleQuotesRaw = true,
     .singleQuoteEscapes = true},
    {.language = Language::swift,
     .slashComments = true,
     .interpolatingQuotes = "\"",
     .blockInterpolation = "\\(",
     .tripleQuotes = true,
     .rawStrings = true},
}};

}  // namespace

// A linear scan over eight rows, done each time it is called.
const Dialect& dialectOf(Language language) {
    for (const Dialect& dialect : kDialects) {
        if (dialect.language == language) {
            return dialect;
        }
    }
    // Reached only for a language with no row: it falls back to the first row, python's, rather
    // than failing.
    return kDialects.front();
}

}  // namespace quillon::analysis::script
