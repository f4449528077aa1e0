#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/script/Dialect.h"

// The tokens of a program in one of the script readers' languages, as its dialect row writes
// them. Internal to the script readers.
namespace quillon::analysis::script {

// A string as written: literal pieces and the variables it interpolates.
struct Piece {
    std::string text;
    bool variable = false;  // `text` names a variable; an empty name is an expression
};

struct Token {
    enum class Kind { name, string, command, number, punct, end } kind = Kind::end;
    std::string text;           // name, punctuation
    std::vector<Piece> pieces;  // strings and commands
    std::uint32_t line = 1;
    bool regex = false;  // a pattern (perl's m// s///, a /.../ literal), not text
};

struct Lexed {
    std::vector<Token> tokens;
    // Some construct nested past the lexer's depth, or its searches past their budget: a part
    // of the text was read as literal text, not as what it holds.
    bool incomplete = false;
};

// Linear in the text's size; nesting deeper than 64 levels is read as literal text and says so.
Lexed lex(std::string_view text, const Dialect& dialect, CodeForm form);

// `body` with its backslash escapes decoded.
std::string decodeEscapes(std::string_view body);

}  // namespace quillon::analysis::script
