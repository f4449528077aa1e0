/*
 * Thin entry points over the lexer: lex builds a Lexer for one text and runs it once, and
 * decodeEscapes rewrites a string body's backslash escapes through escapeAt.
 */
#include "analysis/script/ScriptLexer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <set>
#include <unordered_map>

#include "analysis/script/Lexer.h"
#include "platform/NestingGuard.h"
#include "platform/TextEscapes.h"

namespace quillon::analysis::script {

Lexed lex(std::string_view text, const Dialect& dialect, CodeForm form) {
    return Lexer(text, dialect, form).run();
}

std::string decodeEscapes(std::string_view body) {
    std::string out;
    for (std::size_t i = 0; i < body.size();) {
        // A backslash that ends the body has nothing after it and is copied as it stands;
        // otherwise escapeAt decodes from `at`, and the loop goes on from where `at` is left.
        if (body[i] == '\\' && i + 1 < body.size()) {
            std::size_t at = i;
            out += escapeAt(body, at);
            i = at;
        } else {
            out.push_back(body[i++]);
        }
    }
    return out;
}

}  // namespace quillon::analysis::script
