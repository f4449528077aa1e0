#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

#include "formats/pbxproj/PlistValue.h"
#include "platform/ByteSearch.h"
#include "platform/TextEscapes.h"

namespace quillon::formats::pbxproj {

const PlistValue* PlistValue::find(std::string_view key) const {
    // A key written twice: the later one is the one Xcode reads.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (entry->key == key) {
            return &entry->value;
        }
    }
    return nullptr;
}

std::string_view PlistValue::string(std::string_view key) const {
    const PlistValue* value = find(key);
    return value != nullptr && value->isString() ? std::string_view(value->text)
                                                 : std::string_view();
}

std::size_t decodeQuoted(std::string_view text, std::size_t at, char quote, std::string& out,
                         bool& terminated) {
    terminated = false;
    while (at < text.size()) {
        const char c = text[at];
        if (c == quote) {
            ++at;
            terminated = true;
            return at;
        }
        if (c != '\\') {
            out.push_back(c);
            ++at;
            continue;
        }
        ++at;
        if (at >= text.size()) {
            break;
        }
        const char e = text[at];
        ++at;
        if (const auto control = platform::controlEscape(e)) {
            out.push_back(*control);
            continue;
        }
        switch (e) {
            case 'U':
            case 'u': {
                const auto hex = platform::readEscapeDigits(text, at, 16, 4);
                platform::appendUtf8(out,
                                     hex.digits == 0 ? static_cast<std::uint32_t>(e) : hex.value);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    --at;  // the escape letter is the first digit
                    const auto octal = platform::readEscapeDigits(text, at, 8, 3);
                    platform::appendUtf8(out, octal.value & 0xFF);
                } else {
                    out.push_back(e);
                }
                break;
        }
    }
    return at;
}

namespace {

constexpr std::array<bool, 256> kUnquoted = [] {
    std::array<bool, 256> table{};
    for (int u = 0x80; u < 0x100; ++u) {
        table[static_cast<std::size_t>(u)] = true;
    }
    for (char x = 'a'; x <= 'z'; ++x) {
        table[static_cast<unsigned char>(x)] = true;
    }
    for (char x = 'A'; x <= 'Z'; ++x) {
        table[static_cast<unsigned char>(x)] = true;
    }
    for (char x = '0'; x <= '9'; ++x) {
        table[static_cast<unsigned char>(x)] = true;
    }
    // '/' too, where it starts no comment: readText sees to that.
    for (const char x : std::string_view("_$+:.-~@%!?&*^|\\[]#`'")) {
        table[static_cast<unsigned char>(x)] = true;
    }
    return table;
}();

// The bytes that end an unquoted string ('/' too: readText checks whether it starts a comment).
constexpr std::array<bool, 256> kUnquotedEnd = [] {
    std::array<bool, 256> table{};
    for (std::size_t c = 0; c < 256; ++c) {
        table[c] = !kUnquoted[c];
    }
    return table;
}();

// Where unquoted strings end, by vector search: object identifiers, the most common keys, are
// 24 bytes, one step.
const platform::ByteClassFinder& unquotedEnds() {
    static const platform::ByteClassFinder finder(kUnquotedEnd);
    return finder;
}

constexpr std::array<bool, 256> kSpace = [] {
    std::array<bool, 256> table{};
    for (const char x : std::string_view(" \t\n\r\f\v")) {
        table[static_cast<unsigned char>(x)] = true;
    }
    return table;
}();

class Reader {
  public:
    Reader(std::string_view text, const PlistReader::SkipRule* skip, bool shortcuts)
        : text_(text),
          skip_(skip),
          shortcuts_(shortcuts && skip != nullptr),
          storage_(std::make_shared<std::deque<std::string>>()) {}

    PlistDocument run() {
        PlistDocument document;
        if (text_.size() > UINT32_MAX) {
            // Offsets stand in for lines while reading; no project file comes near this.
            document.error = "property list too large";
            return document;
        }
        skipSpace();
        if (at_ >= text_.size()) {
            fail("empty property list");
        } else {
            readValue(document.root, 0);
            skipSpace();
            if (error_.empty() && at_ < text_.size()) {
                fail("unexpected text after the property list");
            }
        }
        numberLines(document.root);
        document.storage = storage_;
        if (!error_.empty()) {
            document.error = std::move(error_);
            document.errorLine = static_cast<std::uint32_t>(
                1 + platform::countByte(text_.substr(0, errorAt_), '\n'));
        }
        return document;
    }

  private:
    void fail(const char* message) {
        if (error_.empty()) {
            error_ = message;
            errorAt_ = at_;
        }
    }

    void advance() {
        if (at_ < text_.size()) {
            ++at_;
        }
    }

    // Where a value starts, turned into its line by numberLines once the whole tree is read:
    // one count over the text instead of one per value.
    std::uint32_t offset() const { return static_cast<std::uint32_t>(at_); }

    // Turns the offsets `offset()` left in the values into lines. Values in pre-order stand in
    // file order, so one forward count serves them all.
    void numberLines(PlistValue& value) {
        line_ += static_cast<std::uint32_t>(
            platform::countByte(text_.substr(counted_, value.line - counted_), '\n'));
        counted_ = value.line;
        value.line = line_;
        for (auto& item : value.items) {
            numberLines(item);
        }
        for (auto& entry : value.entries) {
            numberLines(entry.value);
        }
    }

    // Most calls stand on a token already: answered without a call.
    void skipSpace() {
        if (at_ < text_.size()) {
            const char c = text_[at_];
            if (!kSpace[static_cast<unsigned char>(c)] && c != '/') {
                return;
            }
        }
        skipSpaceAndComments();
    }

    // Works on a local cursor, stored once at the end.
    __attribute__((noinline)) void skipSpaceAndComments() {
        const char* data = text_.data();
        const std::size_t n = text_.size();
        std::size_t at = at_;
        while (at < n) {
            const char c = data[at];
            if (kSpace[static_cast<unsigned char>(c)]) {
                ++at;
                continue;
            }
            if (c != '/' || at + 1 >= n) {
                break;
            }
            if (data[at + 1] == '/') {
                // To the line break, which the next turn steps over as space.
                const void* lineBreak = std::memchr(data + at, '\n', n - at);
                at = lineBreak != nullptr
                         ? static_cast<std::size_t>(static_cast<const char*>(lineBreak) - data)
                         : n;
            } else if (data[at + 1] == '*') {
                // Every object line carries one: stepped over by search, lines counted later.
                const std::size_t close = commentEnd(at + 2);
                if (close == std::string_view::npos) {
                    at_ = n - 1;
                    fail("unterminated comment");  // on the line the last byte stands on
                    at_ = n;
                    return;
                }
                at = close + 2;
            } else {
                break;
            }
        }
        at_ = at;
    }

    // Where the "*/" closing a comment stands, searching from `from`, or npos.
    std::size_t commentEnd(std::size_t from) const {
        static constexpr std::array<bool, 256> kStar = [] {
            std::array<bool, 256> table{};
            table['*'] = true;
            return table;
        }();
        static const platform::ByteClassFinder kStars(kStar);
        for (std::size_t i = kStars.next(text_, from); i + 1 < text_.size();
             i = kStars.next(text_, i + 1)) {
            if (text_[i + 1] == '/') {
                return i;
            }
        }
        return std::string_view::npos;
    }

    // Steps to just after the '}' that closes the dictionary being read. Most of a project
    // file goes through here, so plain bytes are passed over by vector search and lines counted
    // later.
    void skipRestOfDictionary() {
        static constexpr std::array<bool, 256> kSpecialBytes = [] {
            std::array<bool, 256> table{};
            for (const char c : std::string_view("\"'{}()/")) {
                table[static_cast<unsigned char>(c)] = true;
            }
            return table;
        }();
        static const platform::ByteClassFinder kSpecial(kSpecialBytes);
        std::size_t depth = 1;
        std::size_t i = at_;
        const std::size_t n = text_.size();
        while (true) {
            i = kSpecial.next(text_, i);
            at_ = i;
            if (i >= n) {
                break;
            }
            const char c = text_[i];
            if (c == '"' || c == '\'') {
                std::string_view ignored;
                readQuoted(ignored);
                i = at_;
                continue;
            }
            if (c == '/') {
                if (atCommentStart()) {
                    skipSpace();
                    i = at_;
                } else {
                    at_ = ++i;
                }
                continue;
            }
            at_ = ++i;
            if (c == '{' || c == '(') {
                ++depth;
            } else if (--depth == 0) {
                return;
            }
        }
        fail("unterminated dictionary");
    }

    // A record as Xcode writes it, "{isa = NAME; ...}" with plain spaces and an unquoted name,
    // that the skip rule leaves out: stepped over as the general path would, without building
    // it. Anything else returns false having moved nothing, and is read the general way.
    bool skippedRecord(std::string_view key) {
        const char* data = text_.data();
        const std::size_t n = text_.size();
        const auto blanks = [&](std::size_t i) {
            while (i < n && (data[i] == ' ' || data[i] == '\t' || data[i] == '\n')) {
                ++i;
            }
            return i;
        };
        std::size_t i = blanks(at_);
        if (i >= n || data[i] != '{') {
            return false;
        }
        i = blanks(i + 1);
        // "isa" alone: a longer key has no blank or '=' next.
        if (i + 3 >= n || data[i] != 'i' || data[i + 1] != 's' || data[i + 2] != 'a') {
            return false;
        }
        i = blanks(i + 3);
        if (i >= n || data[i] != '=') {
            return false;
        }
        i = blanks(i + 1);
        const std::size_t end = unquotedEnds().next(text_, i);
        if (end == i || end >= n || data[end] == '/' || !(*skip_)(key, text_.substr(i, end - i))) {
            return false;
        }
        at_ = end;
        skipRestOfDictionary();
        currentKey_ = {};  // as the general path leaves it after an entry
        return true;
    }

    bool atCommentStart() const {
        return text_[at_] == '/' && at_ + 1 < text_.size() &&
               (text_[at_ + 1] == '/' || text_[at_ + 1] == '*');
    }

    // Skips one value too deep to keep: brackets are counted, strings stepped over.
    void skipNested() {
        std::size_t depth = 0;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '"' || c == '\'') {
                std::string_view ignored;
                readQuoted(ignored);
                continue;
            }
            if (c == '{' || c == '(' || c == '<') {
                ++depth;
            } else if (c == '}' || c == ')' || c == '>') {
                advance();
                if (--depth == 0) {
                    return;
                }
                continue;
            }
            advance();
            if (depth == 0) {
                return;
            }
        }
    }

    // A quoted string: a view of the text when it holds no escape, else decoded into storage.
    void readQuoted(std::string_view& view) {
        const char quote = text_[at_];
        advance();
        std::size_t end = at_;
        while (end < text_.size() && text_[end] != quote && text_[end] != '\\') {
            ++end;
        }
        if (end < text_.size() && text_[end] == quote) {
            view = text_.substr(at_, end - at_);
            at_ = end + 1;
            return;
        }
        std::string out;
        readEscaped(out, quote);
        storage_->push_back(std::move(out));
        view = storage_->back();
    }

    void readEscaped(std::string& out, char quote) {
        bool terminated = false;
        at_ = decodeQuoted(text_, at_, quote, out, terminated);
        if (!terminated) {
            fail("unterminated string");
        }
    }

    bool readString(PlistValue& value) {
        value.kind = PlistValue::Kind::string;
        value.line = offset();
        return readText(value.text);
    }

    // A quoted or unquoted string's text; false, with nothing read, where none starts.
    bool readText(std::string_view& text) {
        const char c = text_[at_];
        if (c == '"' || c == '\'') {
            readQuoted(text);
            return true;
        }
        const std::size_t start = at_;
        while (true) {
            at_ = unquotedEnds().next(text_, at_);
            // A slash belongs to the string unless it starts a comment.
            if (at_ >= text_.size() || text_[at_] != '/' || atCommentStart()) {
                break;
            }
            ++at_;
        }
        if (at_ == start) {
            return false;
        }
        text = text_.substr(start, at_ - start);
        return true;
    }

    void readData(PlistValue& value) {
        value.kind = PlistValue::Kind::data;
        value.line = offset();
        advance();
        std::string bytes;
        int high = -1;
        while (at_ < text_.size() && text_[at_] != '>') {
            const int nibble = platform::hexDigitValue(text_[at_]);
            advance();
            if (nibble < 0) {
                continue;
            }
            if (high < 0) {
                high = nibble;
            } else {
                bytes.push_back(static_cast<char>(high * 16 + nibble));
                high = -1;
            }
        }
        storage_->push_back(std::move(bytes));
        value.text = storage_->back();
        if (at_ >= text_.size()) {
            fail("unterminated data");
            return;
        }
        advance();
    }

    void readValue(PlistValue& value, int depth) {
        skipSpace();
        if (at_ >= text_.size()) {
            fail("unexpected end of file");
            return;
        }
        const char c = text_[at_];
        if ((c == '{' || c == '(') && depth >= PlistReader::kMaxDepth) {
            fail("nesting too deep");
            value.line = offset();
            skipNested();
            return;
        }
        if (c == '{') {
            readDictionary(value, depth);
        } else if (c == '(') {
            readArray(value, depth);
        } else if (c == '<') {
            readData(value);
        } else if (!readString(value)) {
            fail("unexpected character");
            advance();
        }
    }

    void readDictionary(PlistValue& value, int depth) {
        const std::string_view ownKey = currentKey_;
        value.kind = PlistValue::Kind::dictionary;
        value.line = offset();
        advance();
        while (true) {
            skipSpace();
            if (at_ >= text_.size()) {
                fail("unterminated dictionary");
                return;
            }
            if (text_[at_] == '}') {
                advance();
                return;
            }
            std::string_view key;
            if (!readText(key)) {
                fail("expected a key");
                advance();
                continue;
            }
            skipSpace();
            if (at_ >= text_.size()) {
                fail("unterminated dictionary");
                return;
            }
            if (text_[at_] != '=') {
                fail("expected '='");
                continue;
            }
            advance();
            if (shortcuts_ && depth + 1 < PlistReader::kMaxDepth && skippedRecord(key)) {
                skipSpace();
                if (at_ < text_.size() && text_[at_] == ';') {
                    advance();
                } else if (at_ < text_.size() && text_[at_] != '}') {
                    fail("expected ';'");
                }
                continue;
            }
            PlistValue entry;
            currentKey_ = key;
            skipped_ = false;
            readValue(entry, depth + 1);
            currentKey_ = {};
            const bool skip = skip_ != nullptr && value.entries.empty() && entry.isString() &&
                              key == "isa" && (*skip_)(ownKey, entry.text);
            if (skip) {
                // Neither this dictionary nor its entry in the parent is kept.
                skipRestOfDictionary();
                skipped_ = true;
                return;
            }
            if (!skipped_) {
                value.entries.push_back({key, std::move(entry)});
            }
            skipped_ = false;
            skipSpace();
            if (at_ < text_.size() && text_[at_] == ';') {
                advance();
            } else if (at_ < text_.size() && text_[at_] != '}') {
                fail("expected ';'");
            }
        }
    }

    void readArray(PlistValue& value, int depth) {
        value.kind = PlistValue::Kind::array;
        value.line = offset();
        advance();
        while (true) {
            skipSpace();
            if (at_ >= text_.size()) {
                fail("unterminated array");
                return;
            }
            if (text_[at_] == ')') {
                advance();
                return;
            }
            const std::size_t before = at_;
            PlistValue item;
            readValue(item, depth + 1);
            // A skipped dictionary stays in an array, and must not drop the array from its
            // parent.
            value.items.push_back(std::move(item));
            skipped_ = false;
            skipSpace();
            if (at_ < text_.size() && text_[at_] == ',') {
                advance();
            } else if (at_ < text_.size() && text_[at_] != ')') {
                fail("expected ','");
                if (at_ == before) {
                    advance();
                }
            }
        }
    }

    std::string_view text_;
    const PlistReader::SkipRule* skip_;
    bool shortcuts_;
    std::string_view currentKey_;
    bool skipped_ = false;  // the value just read was a skipped dictionary
    std::shared_ptr<std::deque<std::string>> storage_;
    std::size_t at_ = 0;
    std::uint32_t line_ = 1;  // the line at `counted_`, while numbering
    std::size_t counted_ = 0;
    std::string error_;
    std::size_t errorAt_ = 0;
};

}  // namespace

PlistDocument PlistReader::read(std::string_view text) {
    return Reader(text, nullptr, false).run();
}

PlistDocument PlistReader::read(std::string_view text, const SkipRule& skip, bool shortcuts) {
    return Reader(text, &skip, shortcuts).run();
}

}  // namespace quillon::formats::pbxproj
