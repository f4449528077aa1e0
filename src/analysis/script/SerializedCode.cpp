/*
 * Pulls out of serialized Python data the calls it would make when loaded and the strings it
 * carries, without running any of it. Unpickler walks a pickle stream opcode by opcode over a
 * stack of Items and a memo, records a PickledCall where REDUCE, INST, OBJ, NEWOBJ or NEWOBJ_EX
 * applies a named function, and stops at STOP, at a read it cannot finish, at the stack or copy
 * budget, or once `limit` calls are found. yamlPythonCalls finds the same kind of calls in YAML
 * python object tags, reading their arguments with yamlFlow and yamlScalar. marshalledStrings
 * scans a marshal stream for length-prefixed string records that read as text.
 */
#include "analysis/script/SerializedCode.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <unordered_map>

namespace quillon::analysis::script {

namespace {

// Caps the stack's items and the memo's entries: a push past it fails and ends the read, while a
// put past it is skipped and the read goes on.
constexpr std::size_t kStackItems = 100'000;

// One thing on the unpickler's stack, as far as it matters here: a mark, a value (a string,
// a list of strings, or something unknown), a tuple of values, or a function named by module
// and name.
struct Item {
    enum class Kind { mark, value, tuple, callable };
    Kind kind = Kind::value;
    // Filled for value items; unknownItem returns an Item left at its defaults.
    PickledValue value;
    // Only tuples fill `elements`.
    std::vector<PickledValue> elements;
    // Only callables fill `name`, as "module.name".
    std::string name;

    // An estimate of the item's size for the copy budget: each string's length plus 16 per string.
    // E.g. a value "ls" with no items and no name counts 2 + 0 + 16 = 18.
    std::size_t bytes() const {
        std::size_t total = value.text.size() + name.size() + 16;
        for (const std::string& item : value.items) {
            total += item.size() + 16;
        }
        for (const PickledValue& element : elements) {
            total += element.text.size() + 16;
            for (const std::string& item : element.items) {
                total += item.size() + 16;
            }
        }
        return total;
    }
};

Item stringItem(std::string text) {
    Item item;
    item.value.known = true;
    item.value.text = std::move(text);
    return item;
}

Item unknownItem() {
    return Item{};
}

// What a stack item is as an argument: a tuple passed where a list goes is the same words.
PickledValue asValue(const Item& item) {
    // A tuple becomes a list of its elements' texts, known only when every element is a known
    // string and not a list: ('a', ['b']) gives known false. An empty tuple is a known empty list,
    // since all_of holds over nothing. Marks and callables give a default value.
    if (item.kind == Item::Kind::tuple) {
        PickledValue out;
        out.list = true;
        out.known = std::all_of(item.elements.begin(), item.elements.end(),
                                [](const PickledValue& v) { return v.known && !v.list; });
        for (const PickledValue& element : item.elements) {
            out.items.push_back(element.text);
        }
        return out;
    }
    if (item.kind == Item::Kind::value) {
        return item.value;
    }
    return {};
}

// The module as the program knows it: pickles of os.system name the platform's module.
std::string functionName(std::string module, const std::string& name) {
    // E.g. module "posix" and name "system" give "os.system", "__builtin__" and "eval" give
    // "builtins.eval"; other modules pass unchanged.
    if (module == "posix" || module == "nt") {
        module = "os";
    } else if (module == "__builtin__") {
        module = "builtins";
    }
    return module + "." + name;
}

// Python's repr of a string, as protocol 0 writes it: quoted, with backslash escapes.
std::string unrepr(std::string_view line) {
    // The quotes are dropped only when both ends carry the same one; otherwise the line is decoded
    // as it stands.
    if (line.size() >= 2 && (line.front() == '\'' || line.front() == '"') &&
        line.back() == line.front()) {
        line = line.substr(1, line.size() - 2);
    }
    std::string out;
    for (std::size_t n = 0; n < line.size(); ++n) {
        if (line[n] != '\\' || n + 1 >= line.size()) {
            out.push_back(line[n]);
            continue;
        }
        const char next = line[++n];
        if (next == 'n') {
            out.push_back('\n');
        } else if (next == 't') {
            out.push_back('\t');
        } else if (next == 'x' && n + 2 < line.size()) {
            const std::string hex(line.substr(n + 1, 2));
            out.push_back(static_cast<char>(std::strtol(hex.c_str(), nullptr, 16)));
            n += 2;
        } else {
            out.push_back(next);
        }
    }
    return out;
}

// Keeps only what matters for calls: strings, lists of strings, tuples and named functions;
// anything else becomes an unknown item. The budget, four times the data's size plus 4096, bounds
// the bytes that memo puts and copies may duplicate: a 1000-byte stream allows 8096.
class Unpickler {
  public:
    Unpickler(std::string_view data, std::size_t limit)
        : data_(data), limit_(limit), budget_(4 * data.size() + 4096) {}

    std::vector<PickledCall> run() {
        // Stops at the data's end, at `limit` calls, or when step returns false; calls found
        // before a failure are still returned.
        while (at_ < data_.size() && calls_.size() < limit_ && step()) {
        }
        return std::move(calls_);
    }

  private:
    // Reads `width` bytes as a little-endian number and moves past them; none when fewer remain,
    // with `at_` left in place. E.g. bytes 0x10 0x01 at width 2 give 0x0110, 272.
    std::optional<std::uint64_t> little(std::size_t width) {
        if (data_.size() - at_ < width) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (std::size_t n = 0; n < width; ++n) {
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>(data_[at_ + n]))
                     << (8 * n);
        }
        at_ += width;
        return value;
    }

    // The size is compared with what remains, so an 8-byte length far past the data fails here
    // before `at_` is moved.
    std::optional<std::string_view> bytes(std::uint64_t size) {
        if (data_.size() - at_ < size) {
            return std::nullopt;
        }
        const std::string_view out = data_.substr(at_, static_cast<std::size_t>(size));
        at_ += static_cast<std::size_t>(size);
        return out;
    }

    // The newline is consumed but not returned; with no newline left the read fails and `at_`
    // stays put.
    std::optional<std::string_view> line() {
        const std::size_t end = data_.find('\n', at_);
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view out = data_.substr(at_, end - at_);
        at_ = end + 1;
        return out;
    }

    // A false here ends the run through step.
    bool push(Item item) {
        if (stack_.size() >= kStackItems) {
            return false;
        }
        stack_.push_back(std::move(item));
        return true;
    }

    // A copy of an item the memo or DUP repeats, within the budget.
    bool pushCopy(const Item& item) {
        // Each copy is charged its bytes() against budget_, which never refills, so repeated DUPs
        // or GETs of a large item end the read once it is spent.
        const std::size_t size = item.bytes();
        if (size > budget_) {
            return false;
        }
        budget_ -= size;
        return push(item);
    }

    // An empty stack yields an unknown item instead of failing, so an opcode that finds too few
    // items still goes on.
    Item pop() {
        if (stack_.empty()) {
            return unknownItem();
        }
        Item top = std::move(stack_.back());
        stack_.pop_back();
        return top;
    }

    // The items above the topmost mark, which goes.
    std::vector<Item> popToMark() {
        // With no mark every item is taken. mark.base() is the element after the mark, and the
        // erase starts one before it so the mark goes too: [a, mark, b, c] gives {b, c} and leaves
        // [a].
        const auto mark = std::find_if(stack_.rbegin(), stack_.rend(), [](const Item& item) {
            return item.kind == Item::Kind::mark;
        });
        const auto first = mark == stack_.rend() ? stack_.begin() : mark.base();
        std::vector<Item> items(std::make_move_iterator(first),
                                std::make_move_iterator(stack_.end()));
        stack_.erase(mark == stack_.rend() ? first : std::prev(first), stack_.end());
        return items;
    }

    // Elements go through asValue, so a nested tuple becomes a list value.
    Item tupleOf(const std::vector<Item>& items) {
        Item tuple;
        tuple.kind = Item::Kind::tuple;
        for (const Item& item : items) {
            tuple.elements.push_back(asValue(item));
        }
        return tuple;
    }

    // Only a callable records a call, with its name as the function; either way an unknown item is
    // pushed where the call's result would be.
    bool call(const Item& function, const std::vector<PickledValue>& arguments) {
        if (function.kind == Item::Kind::callable) {
            calls_.push_back({function.name, arguments});
        }
        return push(unknownItem());
    }

    bool memoPut(std::uint64_t index) {
        // With an empty stack there is nothing to store and the read fails; a full memo skips the
        // store and the read goes on.
        if (stack_.empty() || memo_.size() >= kStackItems) {
            return stack_.empty() ? false : true;
        }
        // The stored copy is charged against the budget like pushCopy's; a repeated index replaces
        // the earlier entry.
        const std::size_t size = stack_.back().bytes();
        if (size > budget_) {
            return false;
        }
        budget_ -= size;
        memo_[index] = stack_.back();
        return true;
    }

    bool memoGet(std::optional<std::uint64_t> index) {
        // A missing or unreadable index ends the read; an index never put pushes an unknown item
        // and the read goes on.
        if (!index) {
            return false;
        }
        const auto found = memo_.find(*index);
        return found == memo_.end() ? push(unknownItem()) : pushCopy(found->second);
    }

    // Appends to the top item's value whatever its kind. `known` stays true only while every added
    // item is a known string and not a list; texts past the 4096th are not stored but still count
    // against `known`.
    bool appendTo(std::vector<Item> added) {
        if (stack_.empty()) {
            return false;
        }
        PickledValue& list = stack_.back().value;
        for (const Item& item : added) {
            const PickledValue value = asValue(item);
            list.known = list.known && value.known && !value.list;
            if (list.items.size() < 4096) {
                list.items.push_back(value.text);
            }
        }
        return true;
    }

    std::optional<std::uint64_t> decimalLine() {
        const auto text = line();
        if (!text) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (const char c : *text) {
            // Digits only: any other character fails, and an empty line gives 0. A value past 2^30
            // fails at its next digit, so results stay at or below 1073741824 * 10 + 9.
            if (c < '0' || c > '9' || value > (1u << 30)) {
                return std::nullopt;
            }
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return value;
    }

    // One opcode; false where the stream ends or cannot be read. The structure here: marks,
    // tuples, lists and calls; single values in scalar().
    bool step() {
        // `at_` is past the opcode byte before any case reads its operands.
        const auto op = static_cast<unsigned char>(data_[at_++]);
        switch (op) {
            case '.':  // STOP
                return false;
            case 0x80:  // PROTO
                // The protocol number and the frame's length are read only to be skipped.
                return little(1).has_value();
            case 0x95:  // FRAME
                return little(8).has_value();
            case '(': {
                Item mark;
                mark.kind = Item::Kind::mark;
                return push(std::move(mark));
            }
            case 'c':
            // GLOBAL only pushes the function for a later REDUCE or OBJ; INST takes its arguments
            // from above a mark and applies the function at once.
            case 'i': {  // GLOBAL, INST: module and name on lines of their own
                const auto module = line();
                // The name line is read only when the module line was.
                const auto name = module ? line() : std::nullopt;
                if (!name) {
                    return false;
                }
                Item function;
                function.kind = Item::Kind::callable;
                function.name = functionName(std::string(*module), std::string(*name));
                if (op == 'c') {
                    return push(std::move(function));
                }
                const Item arguments = tupleOf(popToMark());
                return call(function, arguments.elements);
            }
            case 0x93: {  // STACK_GLOBAL
                // Name on top, module below; unless both are known strings the pushed item is an
                // unknown value rather than a callable, and a later REDUCE records nothing.
                const Item name = pop();
                const Item module = pop();
                Item function;
                if (name.value.known && module.value.known) {
                    function.kind = Item::Kind::callable;
                    function.name = functionName(module.value.text, name.value.text);
                }
                return push(std::move(function));
            }
            case 'R': {  // REDUCE
                const Item arguments = pop();
                const Item function = pop();
                // Arguments that are not a tuple are passed as none.
                return call(function, arguments.kind == Item::Kind::tuple
                                          ? arguments.elements
                                          : std::vector<PickledValue>{});
            }
            case 0x81: {  // NEWOBJ
                const Item arguments = pop();
                const Item type = pop();
                // `elements` is empty unless the item is a tuple, so other arguments are passed as
                // none.
                return call(type, arguments.elements);
            }
            case 0x92: {  // NEWOBJ_EX
                // The top item, the keyword arguments, is dropped; only the positional ones are
                // passed.
                pop();
                const Item arguments = pop();
                const Item type = pop();
                return call(type, arguments.elements);
            }
            case 'o': {  // OBJ: the type, then its arguments, above a mark
                std::vector<Item> items = popToMark();
                if (items.empty()) {
                    return push(unknownItem());
                }
                const Item type = std::move(items.front());
                items.erase(items.begin());
                return call(type, tupleOf(items).elements);
            }
            case ')':  // EMPTY_TUPLE
                return push(tupleOf({}));
            case 0x85:
            case 0x86:
            case 0x87: {  // TUPLE1..3
                // op - 0x84 gives 1, 2 or 3. Items are popped top first and inserted at the front,
                // so they keep stack order: [x, y] with TUPLE2 gives (x, y).
                const std::size_t count = static_cast<std::size_t>(op - 0x84);
                std::vector<Item> items;
                for (std::size_t n = 0; n < count; ++n) {
                    items.insert(items.begin(), pop());
                }
                return push(tupleOf(items));
            }
            case 't':  // TUPLE
                return push(tupleOf(popToMark()));
            case ']': {  // EMPTY_LIST
                Item list;
                // A new list stays known until an append adds something that is not a known
                // string.
                list.value.known = true;
                list.value.list = true;
                return push(std::move(list));
            }
            case 'l': {  // LIST
                std::vector<Item> items = popToMark();
                Item list;
                list.value.known = true;
                list.value.list = true;
                // The list is pushed first so that appendTo finds it on top.
                return push(std::move(list)) && appendTo(std::move(items));
            }
            case 'a': {  // APPEND
                Item item = pop();
                std::vector<Item> one;
                one.push_back(std::move(item));
                return appendTo(std::move(one));
            }
            case 'e':  // APPENDS
                return appendTo(popToMark());
            case '}':
            // Dicts and sets are not followed; they stay on the stack as unknown items.
            case 0x8f:  // EMPTY_DICT, EMPTY_SET
                return push(unknownItem());
            case 'd':
            case 0x91:  // DICT, FROZENSET
                popToMark();
                return push(unknownItem());
            case 's':  // SETITEM
                // SETITEM's key and value are dropped and the dict below stays in place.
                pop();
                pop();
                return true;
            case 'u':
            case 0x90:  // SETITEMS, ADDITEMS
            case '1':   // POP_MARK
                popToMark();
                return true;
            case 'b':  // BUILD
            case '0':  // POP
                // BUILD's state is dropped and the object below it stays.
                pop();
                return true;
            case '2':  // DUP
                // A DUP on an empty stack ends the read.
                return stack_.empty() ? false : pushCopy(stack_.back());
            default:
                // An opcode that neither switch knows ends the read.
                return scalar(op).value_or(false);
        }
    }

    // The opcodes that push or keep a single value: strings, numbers and the memo. None for
    // any other.
    std::optional<bool> scalar(unsigned char op) {
        switch (op) {
            case 'S':
            case 'V': {  // STRING, UNICODE: a line
                const auto text = line();
                // STRING's line is a quoted repr and goes through unrepr; UNICODE's line is kept
                // as written.
                return text && push(stringItem(op == 'S' ? unrepr(*text) : std::string(*text)));
            }
            case 'T':
            case 'X':
            case 'B':
            case 0x8d:
            case 0x8e:
            case 0x96:
            case 'U':
            case 0x8c:
            case 'C': {  // the counted strings and bytes, by the width of their length
                // The length's width: 1 for SHORT_BINSTRING, SHORT_BINUNICODE and SHORT_BINBYTES,
                // 8 for BINUNICODE8, BINBYTES8 and BYTEARRAY8, 4 for BINSTRING, BINUNICODE and
                // BINBYTES. Bytes and bytearrays become string items too.
                const std::size_t width = op == 'U' || op == 0x8c || op == 'C'     ? 1
                                          : op == 0x8d || op == 0x8e || op == 0x96 ? 8
                                                                                   : 4;
                const auto size = little(width);
                const auto text = size ? bytes(*size) : std::nullopt;
                return text && push(stringItem(std::string(*text)));
            }
            case 'p': {  // PUT
                const auto index = decimalLine();
                return index && memoPut(*index);
            }
            case 'q':
            case 'r': {  // BINPUT, LONG_BINPUT
                const auto index = little(op == 'q' ? 1 : 4);
                return index && memoPut(*index);
            }
            case 0x94:  // MEMOIZE
                // Stores under the memo's current size: after puts at 0 and 1 the next MEMOIZE
                // uses 2.
                return memoPut(memo_.size());
            case 'g':  // GET
                return memoGet(decimalLine());
            case 'h':
            case 'j':  // BINGET, LONG_BINGET
                return memoGet(little(op == 'h' ? 1 : 4));
            case 'N':
            case 0x88:
            case 0x89:  // NONE, NEWTRUE, NEWFALSE
                // None and booleans are not followed.
                return push(unknownItem());
            case 'I':
            case 'L':
            case 'F':
            case 'P': {  // INT, LONG, FLOAT, PERSID: a line
                const bool read = line().has_value();
                // Numbers and persistent ids are read past and pushed as unknown items.
                return read && push(unknownItem());
            }
            case 'Q':  // BINPERSID
                // The persistent id on top is replaced by an unknown item.
                pop();
                return push(unknownItem());
            case 'J':
            case 'K':
            case 'M':
            case 'G':
            case 0x82:
            case 0x83:
            case 0x84: {  // the fixed-width numbers and extension codes
                // 1 byte for BININT1 and EXT1, 2 for BININT2 and EXT2, 8 for BINFLOAT, 4 for
                // BININT and EXT4; the value itself is not kept.
                const std::size_t width = op == 'K' || op == 0x82   ? 1
                                          : op == 'M' || op == 0x83 ? 2
                                          : op == 'G'               ? 8
                                                                    : 4;
                return little(width) && push(unknownItem());
            }
            case 0x8a:
            case 0x8b: {  // LONG1, LONG4
                // The number's bytes are skipped by their count.
                const auto size = little(op == 0x8a ? 1 : 4);
                return size && bytes(*size) && push(unknownItem());
            }
            case 0x97:  // NEXT_BUFFER
                // NEXT_BUFFER pushes an unknown item, and READONLY_BUFFER leaves the top as it is.
                return push(unknownItem());
            case 0x98:  // READONLY_BUFFER
                return true;
            default:
                return std::nullopt;
        }
    }

    std::string_view data_;
    std::size_t at_ = 0;
    // The number of calls after which run stops.
    std::size_t limit_;
    // Bytes left for memo stores and copies; it only decreases.
    std::size_t budget_;
    std::vector<Item> stack_;
    // Entries are copies, so a later APPEND to the stacked item does not change what a GET of that
    // index returns.
    std::unordered_map<std::uint64_t, Item> memo_;
    std::vector<PickledCall> calls_;
};

bool printable(std::string_view text) {
    // Control bytes other than newline, tab and carriage return fail; bytes 0x80 and above pass,
    // so UTF-8 text counts.
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 || c == '\n' || c == '\t' || c == '\r';
    });
}

// A YAML scalar from `at`, plain (to `stops` or the line's end) or quoted; `at` goes past it.
std::string yamlScalar(std::string_view text, std::size_t& at, std::string_view stops) {
    // A quoted scalar ends at its quote or at the line's end, and `at` goes one past that. In
    // double quotes a backslash is dropped and the next character kept as is: "a\"b" gives a"b.
    if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
        const char quote = text[at++];
        std::string out;
        while (at < text.size() && text[at] != quote && text[at] != '\n') {
            if (quote == '"' && text[at] == '\\' && at + 1 < text.size()) {
                ++at;
            }
            out.push_back(text[at++]);
        }
        ++at;
        return out;
    }
    // A plain scalar runs to the first stop character and loses trailing spaces and carriage
    // returns.
    const std::size_t end = std::min(text.find_first_of(stops, at), text.size());
    std::string_view plain = text.substr(at, end - at);
    at = end;
    while (!plain.empty() && (plain.back() == ' ' || plain.back() == '\r')) {
        plain.remove_suffix(1);
    }
    return std::string(plain);
}

// A flow sequence from its `[`: its scalars, and a nested sequence as one list.
std::vector<PickledValue> yamlFlow(std::string_view text, std::size_t& at) {
    // Reading ends at ] or the line's end, and `at` goes past it. Spaces and commas between items
    // are skipped; a nested [ is read recursively and its scalars' texts become one list: [sh,
    // [-c, id]] gives sh and the list -c, id.
    std::vector<PickledValue> items;
    ++at;
    while (at < text.size() && text[at] != ']' && text[at] != '\n') {
        if (text[at] == ' ' || text[at] == ',') {
            ++at;
            continue;
        }
        PickledValue item;
        item.known = true;
        if (text[at] == '[') {
            item.list = true;
            for (PickledValue& inner : yamlFlow(text, at)) {
                item.items.push_back(std::move(inner.text));
            }
        } else {
            item.text = yamlScalar(text, at, ",]\n");
        }
        items.push_back(std::move(item));
    }
    ++at;
    return items;
}

}  // namespace

std::vector<PickledCall> yamlPythonCalls(std::string_view text, std::size_t limit) {
    std::vector<PickledCall> calls;
    // Each tag is searched over the whole text, apply: first and then new:, so calls come grouped
    // by tag rather than in the text's order; `limit` caps their total.
    for (const std::string_view tag : {"!!python/object/apply:", "!!python/object/new:"}) {
        for (std::size_t found = text.find(tag);
             found != std::string_view::npos && calls.size() < limit;
             found = text.find(tag, found + tag.size())) {
            std::size_t at = found + tag.size();
            // The function name runs to whitespace or a [ or {: "os.system" in
            // "!!python/object/apply:os.system [ls]".
            const std::size_t end = std::min(text.find_first_of(" \t\r\n[{", at), text.size());
            PickledCall call;
            call.function = std::string(text.substr(at, end - at));
            // Split at the last dot: "posix.system" gives module "posix" and name "system", then
            // "os.system".
            if (const std::size_t dot = call.function.rfind('.'); dot != std::string::npos) {
                call.function =
                    functionName(call.function.substr(0, dot), call.function.substr(dot + 1));
            }
            at = end;
            while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
                ++at;
            }
            // Arguments come either as a flow sequence on the tag's line or as block items on the
            // lines below.
            if (at < text.size() && text[at] == '[') {
                call.arguments = yamlFlow(text, at);
            } else {
                // Block items on the lines that follow: "- a", "- [b, c]".
                while (at < text.size()) {
                    const std::size_t line = text.find('\n', at);
                    if (line == std::string_view::npos) {
                        break;
                    }
                    std::size_t item = text.find_first_not_of(" \t", line + 1);
                    // Each following line must start, after its indentation, with "- "; the first
                    // that does not ends the arguments.
                    if (item == std::string_view::npos || text.substr(item, 2) != "- ") {
                        break;
                    }
                    item += 2;
                    if (text[item] == '[') {
                        PickledValue list;
                        list.known = true;
                        list.list = true;
                        for (PickledValue& inner : yamlFlow(text, item)) {
                            list.items.push_back(std::move(inner.text));
                        }
                        call.arguments.push_back(std::move(list));
                    } else {
                        PickledValue scalar;
                        scalar.known = true;
                        scalar.text = yamlScalar(text, item, "\n");
                        call.arguments.push_back(std::move(scalar));
                    }
                    // `at` moves to the item's end, so the next search starts from that line's
                    // newline.
                    at = item;
                }
            }
            calls.push_back(std::move(call));
        }
    }
    return calls;
}

std::vector<PickledCall> pickledCalls(std::string_view data, std::size_t limit) {
    return Unpickler(data, limit).run();
}

bool looksPickled(std::string_view data) {
    // A binary pickle opens with PROTO and a protocol from 2 to 5; protocol 0 and 1 streams have
    // no such header and do not match.
    return data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0x80 &&
           static_cast<unsigned char>(data[1]) >= 2 && static_cast<unsigned char>(data[1]) <= 5;
}

// Every string record in the stream, by its type code (with or without the reference flag):
// 'z' and 'Z' with a one-byte length, 'a', 'A', 'u', 't' and 's' with four. Bytecode between
// them is skipped: a record only counts when its text reads as text.
std::vector<std::string> marshalledStrings(std::string_view data, std::size_t limit) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < data.size() && out.size() < limit) {
        // The top bit is the reference flag, so masking it off makes 0xFA read as 'z' (0x7A).
        const auto type = static_cast<char>(static_cast<unsigned char>(data[at]) & 0x7F);
        std::size_t width = 0;
        if (type == 'z' || type == 'Z') {
            width = 1;
        } else if (type == 'a' || type == 'A' || type == 'u' || type == 't' || type == 's') {
            width = 4;
        }
        // Any other byte, or a length field that would run past the data, moves on by one byte, so
        // a record can be found at any offset.
        if (width == 0 || data.size() - at - 1 < width) {
            ++at;
            continue;
        }
        std::uint64_t size = 0;
        for (std::size_t n = 0; n < width; ++n) {
            size |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[at + 1 + n]))
                    << (8 * n);
        }
        const std::size_t start = at + 1 + width;
        // Records under two bytes, or longer than what remains, are passed over one byte at a
        // time.
        if (size < 2 || data.size() - start < size) {
            ++at;
            continue;
        }
        const std::string_view text = data.substr(start, static_cast<std::size_t>(size));
        if (!printable(text)) {
            ++at;
            continue;
        }
        // Each text is kept once, in the order first found; the search is linear in what is
        // already found, which `limit` bounds.
        if (std::find(out.begin(), out.end(), text) == out.end()) {
            out.emplace_back(text);
        }
        // A taken record is skipped whole, so its text is not scanned for further records.
        at = start + static_cast<std::size_t>(size);
    }
    return out;
}

}  // namespace quillon::analysis::script
