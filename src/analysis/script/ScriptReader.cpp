/*
 * Maps an interpreter's name to the language it runs, and starts one read of a program. read makes
 * a fresh Reading and a byte counter, hands both to a Reader, runs it once over the whole code,
 * and returns what the reader filled in.
 */
#include "analysis/script/ScriptReader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <unordered_set>

#include "analysis/script/Reader.h"
#include "analysis/script/ScriptLexer.h"
#include "analysis/script/SecretPlaces.h"
#include "platform/NestingGuard.h"

namespace quillon::analysis::script {

std::optional<Language> languageOf(std::string_view interpreter) {
    // An interpreter matches a name when it starts with it and the rest is only digits and dots:
    // "python3.11" and "python" match, "pythonw" does not.
    const auto named = [&](std::string_view name) {
        if (!interpreter.starts_with(name)) {
            return false;
        }
        const std::string_view rest = interpreter.substr(name.size());
        return rest.find_first_not_of("0123456789.") == std::string_view::npos;
    };
    if (named("python")) {
        return Language::python;
    }
    if (named("perl")) {
        return Language::perl;
    }
    // "jruby" needs its own entry because "ruby" is not a prefix of it.
    if (named("ruby") || named("jruby")) {
        return Language::ruby;
    }
    // "nodejs" needs its own entry: against "node" the rest is "js", which is not digits and dots.
    if (named("node") || named("nodejs") || named("deno") || named("bun")) {
        return Language::javascript;
    }
    if (named("php")) {
        return Language::php;
    }
    if (named("kotlin") || named("kotlinc")) {
        return Language::kotlin;
    }
    if (named("groovy")) {
        return Language::groovy;
    }
    if (named("swift")) {
        return Language::swift;
    }
    return std::nullopt;
}

Reading read(std::string_view code, Language language, const Decoder& decode, const Limits& limits,
             CodeForm form) {
    Reading reading;
    std::size_t spent = 0;
    Reader reader(language, decode, limits, reading, spent, form == CodeForm::inline_);
    reader.run(code, 0, Text{}, 1);
    return reading;
}

}  // namespace quillon::analysis::script
