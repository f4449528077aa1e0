/*
 * Lexes a Swift package manifest into a flat list of `.kind(` declarations and picks from them the
 * folders holding the sources of a runnable product. declarations() finds each
 * `.executableTarget(`, `.target(`, `.executable(` or `.library(`, and reads the `name:`, `path:`
 * and `targets:` labels at that call's own bracket level. It drops any declaration without a
 * literal name. executableSourceFolders() then resolves the product: a library yields nothing, an
 * executable product maps to the targets it lists, and otherwise executable targets or plain
 * targets of the same name are used.
 */
#include "analysis/script/PackageManifest.h"

#include <algorithm>

#include "analysis/script/Dialect.h"
#include "analysis/script/ScriptLexer.h"

namespace quillon::analysis::script {

namespace {

// One `.kind(...)` of the manifest, with the labelled arguments that matter here.
struct Declaration {
    std::string kind;  // "executableTarget", "target", "executable", "library"
    std::string name;
    std::string path;
    std::vector<std::string> targets;
};

// Joins a string token's pieces. Any interpolated piece makes the whole result empty, so such a
// name is dropped, and a listed target so named matches no declaration.
std::string literal(const Token& token) {
    std::string out;
    for (const Piece& piece : token.pieces) {
        if (piece.variable) {
            return {};  // "\(x)": not a name the manifest states
        }
        out += piece.text;
    }
    return out;
}

bool punct(const std::vector<Token>& tokens, std::size_t i, std::string_view text) {
    return i < tokens.size() && tokens[i].kind == Token::Kind::punct && tokens[i].text == text;
}

std::vector<Declaration> declarations(std::string_view manifest) {
    const std::vector<Token> tokens =
        lex(manifest, dialectOf(Language::swift), CodeForm::file).tokens;
    std::vector<Declaration> out;
    // Requires `i + 2` to be in range so that the `.`, the kind name and the `(` can all be
    // checked.
    for (std::size_t i = 0; i + 2 < tokens.size(); ++i) {
        const Token& kind = tokens[i + 1];
        if (!punct(tokens, i, ".") || kind.kind != Token::Kind::name ||
            !punct(tokens, i + 2, "(") ||
            (kind.text != "executableTarget" && kind.text != "target" &&
             kind.text != "executable" && kind.text != "library")) {
            continue;
        }
        Declaration declaration;
        declaration.kind = kind.text;
        // The labels at the declaration's own level, up to its closing parenthesis.
        int depth = 0;
        std::size_t at = i + 2;
        // Parentheses and brackets share one depth, which the `(` at i + 2 sets to 1, so labels
        // inside nested calls or arrays (depth 2 and up) are not taken as this declaration's.
        for (; at < tokens.size(); ++at) {
            if (punct(tokens, at, "(") || punct(tokens, at, "[")) {
                ++depth;
            } else if (punct(tokens, at, ")") || punct(tokens, at, "]")) {
                if (--depth == 0) {
                    break;
                }
            }
            const bool label =
                depth == 1 && tokens[at].kind == Token::Kind::name && punct(tokens, at + 1, ":");
            if (!label) {
                continue;
            }
            const std::string& name = tokens[at].text;
            // A label whose value is not a string token, such as a variable, leaves the field
            // empty.
            if ((name == "name" || name == "path") && at + 2 < tokens.size() &&
                tokens[at + 2].kind == Token::Kind::string) {
                (name == "name" ? declaration.name : declaration.path) = literal(tokens[at + 2]);
            } else if (name == "targets" && punct(tokens, at + 2, "[")) {
                // Every string token before the first `]` is taken as a target name; commas and
                // other tokens are skipped.
                for (std::size_t item = at + 3; item < tokens.size() && !punct(tokens, item, "]");
                     ++item) {
                    if (tokens[item].kind == Token::Kind::string) {
                        declaration.targets.push_back(literal(tokens[item]));
                    }
                }
            }
        }
        // A declaration with a missing or interpolated name is discarded here.
        if (!declaration.name.empty()) {
            out.push_back(std::move(declaration));
        }
        // Resumes just past the closing parenthesis: with it at 20, i becomes 19 and the loop's
        // ++i makes it 20. An unclosed call leaves i at the last token, which ends the scan.
        i = std::max(i, std::min(at, tokens.size()) - 1);
    }
    return out;
}

}  // namespace

std::vector<std::string> executableSourceFolders(std::string_view manifest,
                                                 std::string_view product) {
    const std::vector<Declaration> all = declarations(manifest);
    // `path:` wins; otherwise a target named "Tool" maps to "Sources/Tool".
    const auto folderOf = [](const Declaration& target) {
        return target.path.empty() ? "Sources/" + target.name : target.path;
    };
    // Looks only among targets, never products, so a product and a target that share a name
    // resolve to the target.
    const auto target = [&](std::string_view name) {
        return std::find_if(all.begin(), all.end(), [&](const Declaration& d) {
            return d.kind != "executable" && d.kind != "library" && d.name == name;
        });
    };
    std::vector<std::string> folders;
    // Keeps first-seen order and drops repeats, as when two entries name the same target.
    const auto add = [&](std::string folder) {
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(std::move(folder));
        }
    };
    const bool library = std::any_of(all.begin(), all.end(), [&](const Declaration& d) {
        return d.kind == "library" && d.name == product;
    });
    if (library) {
        return {};  // swift run refuses a library
    }
    for (const Declaration& declaration : all) {
        if (declaration.kind == "executable" && declaration.name == product) {
            for (const std::string& name : declaration.targets) {
                if (const auto found = target(name); found != all.end()) {
                    add(folderOf(*found));
                }
            }
        }
    }
    // Used only when no product's targets resolved. With an empty product, every executable target
    // is added; with "tool", the executable or plain target named "tool" is added.
    if (folders.empty()) {
        for (const Declaration& declaration : all) {
            // An older manifest's executable is a plain target with a main.swift, its product
            // implicit and named after it.
            const bool named = declaration.name == product;
            if ((declaration.kind == "executableTarget" && (product.empty() || named)) ||
                (declaration.kind == "target" && named)) {
                add(folderOf(declaration));
            }
        }
    }
    return folders;
}

}  // namespace quillon::analysis::script
