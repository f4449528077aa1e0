/*
 * Both entry points build a Parser over the text and its first line number, at depth 0, writing
 * into a ParseResult; parse keeps the script it returns, while parseEach streams statements to the
 * sink first.
 */
#include "analysis/shell/ShellParser.h"

#include "analysis/shell/Parser.h"

namespace quillon::analysis::shell {

std::size_t ShellParser::parseEach(std::string_view text, std::uint32_t firstLine,
                                   const std::function<bool(Statement&)>& sink,
                                   ParseResult& result) {
    Parser parser(text, firstLine, 0, result);
    parser.streamTo(&sink);
    result.script = parser.parseAll();
    return parser.position();
}

ParseResult ShellParser::parse(std::string_view text, std::uint32_t firstLine) {
    ParseResult result;
    Parser parser(text, firstLine, 0, result);
    result.script = parser.parseAll();
    return result;
}

}  // namespace quillon::analysis::shell
