#pragma once

#include <algorithm>
#include <cstdint>
#include <pugixml.hpp>
#include <string_view>

#include "platform/ByteSearch.h"

// What the readers of XML documents (property lists, schemes, breakpoints) share: a walk over
// every element that any nesting depth cannot overflow, and the line of an element's offset.
namespace quillon::formats::xml {

// Calls `visit` on every element, depth first, without recursion: an attacker's document may
// nest without limit.
template <typename Visit>
void visitElements(const pugi::xml_document& document, Visit&& visit) {
    pugi::xml_node node = document.first_child();
    while (node) {
        if (node.type() == pugi::node_element) {
            visit(node);
        }
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && !node.next_sibling()) {
            node = node.parent();
        }
        if (node) {
            node = node.next_sibling();
        }
    }
}

// Lines of offsets into one text, counted on from the previous offset: linear over a document
// whose offsets come in order, correct for any order.
class LineCounter {
  public:
    explicit LineCounter(std::string_view text) : text_(text) {}

    std::uint32_t lineAt(std::ptrdiff_t offset) {
        const auto target =
            std::min(static_cast<std::size_t>(std::max<std::ptrdiff_t>(offset, 0)), text_.size());
        if (target < cursor_) {
            cursor_ = 0;
            line_ = 1;
        }
        line_ += static_cast<std::uint32_t>(
            platform::countByte(text_.substr(cursor_, target - cursor_), '\n'));
        cursor_ = target;
        return line_;
    }

  private:
    std::string_view text_;
    std::size_t cursor_ = 0;
    std::uint32_t line_ = 1;
};

}  // namespace quillon::formats::xml
