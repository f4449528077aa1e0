/*
 * Reads XML property lists with pugixml into the same PlistDocument the old-style reader produces,
 * and lists their <string> and <key> texts. isXmlPlist sniffs the opening bytes. readXmlPlist
 * parses the text, then walks the elements with an explicit stack of frames instead of recursion,
 * moving each finished container into its parent. Element texts are copied into the document's
 * shared deque, so the string_views in values stay valid after the pugixml document is gone. Line
 * numbers come from a LineCounter that maps element offsets to lines.
 */
#include "formats/pbxproj/XmlPlist.h"

#include <pugixml.hpp>

#include <cstring>

#include "formats/xml/XmlWalk.h"
#include "platform/ByteSearch.h"

namespace quillon::formats::pbxproj {

namespace {

// Matches element nodes only, so text, comment and declaration nodes never count as a named
// element.
bool named(const pugi::xml_node& node, const char* name) {
    return node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0;
}

}  // namespace

// Skips the UTF-8 byte-order mark and then the leading white space; empty or all-blank text is not
// XML.
bool isXmlPlist(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) {
        return false;
    }
    text.remove_prefix(start);
    return text.starts_with("<?xml") || text.starts_with("<!DOCTYPE") || text.starts_with("<plist");
}

PlistDocument readXmlPlist(std::string_view text) {
    PlistDocument document;
    document.storage = std::make_shared<std::deque<std::string>>();
    pugi::xml_document xml;
    const pugi::xml_parse_result result =
        xml.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
    xml::LineCounter lines(text);
    // A parse failure is recorded, but the walk still runs over whatever pugixml built before the
    // error.
    if (!result) {
        document.error = result.description();
        document.errorLine = lines.lineAt(result.offset);
    }
    // The root value is the first element inside <plist>, or the document's first element when
    // there is no <plist> wrapper.
    pugi::xml_node top = xml.child("plist");
    top = top ? top.first_child() : xml.first_child();
    while (top && top.type() != pugi::node_element) {
        top = top.next_sibling();
    }
    if (!top) {
        return document;
    }
    // One frame a container: the XML node whose children are read next, and the value they go
    // into. Values are moved into their parent when their frame ends.
    struct Frame {
        pugi::xml_node node;
        pugi::xml_node next;
        PlistValue value;
        std::string_view key;  // in the parent dictionary
    };
    // Storage is a deque, whose push_back leaves earlier elements in place, so views returned here
    // stay valid as more texts are added.
    const auto text_of = [&](const pugi::xml_node& node) {
        document.storage->push_back(node.child_value());
        return std::string_view(document.storage->back());
    };
    // Sets value.line before returning false for a container, which lets the depth check below
    // report that line. Booleans become YES and NO, as in old-style project files. Every other
    // non-container element, integers, reals and dates included, keeps its text as a string.
    const auto leaf = [&](const pugi::xml_node& node, PlistValue& value) {
        value.line = lines.lineAt(node.offset_debug());
        if (named(node, "dict") || named(node, "array")) {
            return false;
        }
        value.kind = named(node, "data") ? PlistValue::Kind::data : PlistValue::Kind::string;
        value.text = named(node, "true") || named(node, "false")
                         ? std::string_view(named(node, "true") ? "YES" : "NO")
                         : text_of(node);
        return true;
    };
    std::vector<Frame> stack;
    const auto open = [&](const pugi::xml_node& node, std::string_view key) {
        Frame frame{node, node.first_child(), {}, key};
        frame.value.kind =
            named(node, "dict") ? PlistValue::Kind::dictionary : PlistValue::Kind::array;
        frame.value.line = lines.lineAt(node.offset_debug());
        stack.push_back(std::move(frame));
    };
    // A root that is itself a leaf, such as a lone <string>, is the whole document.
    PlistValue rootLeaf;
    if (leaf(top, rootLeaf)) {
        document.root = std::move(rootLeaf);
        return document;
    }
    open(top, {});
    std::string_view pendingKey;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        pugi::xml_node child = frame.next;
        while (child && child.type() != pugi::node_element) {
            child = child.next_sibling();
        }
        // A frame with no children left is finished. The root frame becomes document.root; any
        // other frame goes into its parent, under the key captured when it was opened.
        if (!child) {
            Frame done = std::move(stack.back());
            stack.pop_back();
            if (stack.empty()) {
                document.root = std::move(done.value);
                break;
            }
            PlistValue& parent = stack.back().value;
            if (parent.isDictionary()) {
                parent.entries.push_back({done.key, std::move(done.value)});
            } else {
                parent.items.push_back(std::move(done.value));
            }
            continue;
        }
        // Advanced before open(), because open() pushes onto the stack, which may reallocate it
        // and leave `frame` dangling.
        frame.next = child.next_sibling();
        const bool inDictionary = frame.value.isDictionary();
        // A <key> only sets the key for the next value; pendingKey is a view into storage, so it
        // outlives the node.
        if (inDictionary && named(child, "key")) {
            pendingKey = text_of(child);
            continue;
        }
        PlistValue value;
        if (leaf(child, value)) {
            if (inDictionary) {
                frame.value.entries.push_back({pendingKey, std::move(value)});
            } else {
                frame.value.items.push_back(std::move(value));
            }
            continue;
        }
        // At kMaxDepth a container is skipped together with everything inside it. Only the first
        // such error is kept, and an earlier parse error takes precedence.
        if (stack.size() >= static_cast<std::size_t>(PlistReader::kMaxDepth)) {
            if (document.error.empty()) {
                document.error = "nesting too deep";
                document.errorLine = value.line;
            }
            continue;
        }
        open(child, inDictionary ? pendingKey : std::string_view());
    }
    return document;
}

// Parse errors are ignored here: whatever elements loaded are still visited. Each text that keep
// accepts is copied into the result with its element's line.
std::vector<QuotedString> xmlStrings(std::string_view text, bool (*keep)(std::string_view text)) {
    std::vector<QuotedString> out;
    pugi::xml_document xml;
    xml.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
    xml::LineCounter lines(text);
    xml::visitElements(xml, [&](const pugi::xml_node& node) {
        if ((named(node, "string") || named(node, "key")) && keep(node.child_value())) {
            out.push_back({node.child_value(), lines.lineAt(node.offset_debug())});
        }
    });
    return out;
}

}  // namespace quillon::formats::pbxproj
