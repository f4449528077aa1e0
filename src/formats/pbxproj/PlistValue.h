#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon::formats::pbxproj {

// One value of an old-style (OpenStep) property list, with the line it starts on. Strings keep
// their decoded text; `<data>` keeps its bytes in `text`. Texts are views into the text that was
// read (or into the document's storage where escapes had to be decoded): a value must not
// outlive its document and the text it was read from.
struct PlistEntry;

struct PlistValue {
    enum class Kind { string, data, array, dictionary };
    Kind kind = Kind::string;
    std::uint32_t line = 0;
    std::string_view text;
    std::vector<PlistValue> items;    // array
    std::vector<PlistEntry> entries;  // dictionary, in file order

    bool isString() const { return kind == Kind::string; }
    bool isDictionary() const { return kind == Kind::dictionary; }
    bool isArray() const { return kind == Kind::array; }

    bool operator==(const PlistValue&) const = default;

    // The entry under `key` of a dictionary (the last one, as Xcode reads a key written twice),
    // or null.
    const PlistValue* find(std::string_view key) const;
    // The string under `key`, or empty.
    std::string_view string(std::string_view key) const;
};

struct PlistEntry {
    std::string_view key;
    PlistValue value;

    bool operator==(const PlistEntry&) const = default;
};

// What the reader made of a file: everything it could read, and the first problem, if any.
// A file with an error still yields the values before it; truncated containers are kept with
// the entries read so far.
struct PlistDocument {
    PlistValue root;
    std::shared_ptr<std::deque<std::string>> storage;  // decoded texts the views point into
    std::string error;                                 // empty when the whole file was read
    std::uint32_t errorLine = 0;
};

// A quoted string's escapes decoded as the reader decodes them, from `at` (just after the
// opening `quote`) to the closing one, appended to `out`; returns where the string ends (after
// its quote), or the text's end when it never closes (`terminated` false then).
std::size_t decodeQuoted(std::string_view text, std::size_t at, char quote, std::string& out,
                         bool& terminated);

// Every quoted string of an old-style property list's text that `keep` chooses, decoded, with
// the line it starts on: keys and values alike, of records that anything lists or not.
// Comments are passed over. Linear in the text; `keep` sees each string once.
struct QuotedString {
    std::string text;
    std::uint32_t line = 0;
};
std::vector<QuotedString> quotedStrings(std::string_view text, bool (*keep)(std::string_view text));

// The same scan over a text that comes in pieces (a file too large to hold): state carries
// from one piece to the next, so a string, comment or escape may span pieces. Strings longer
// than `longest` bytes are judged by their first `longest` bytes, and `cut()` says so. Memory
// stays at one string. Not thread-safe.
class QuotedStringStream {
  public:
    QuotedStringStream(bool (*keep)(std::string_view text),
                       std::function<void(QuotedString&&)> found, std::size_t longest = 1u << 20);
    void feed(std::string_view piece);
    // The end of the text: a string still open is judged as it stands.
    void finish();
    bool cut() const { return cut_; }

  private:
    void complete();

    enum class Mode { outside, slash, lineComment, blockComment, blockStar, quoted };
    bool (*keep_)(std::string_view);
    std::function<void(QuotedString&&)> found_;
    std::size_t longest_;
    Mode mode_ = Mode::outside;
    char quote_ = '"';
    bool escape_ = false;   // a backslash ended the last piece inside a string
    bool escaped_ = false;  // the string holds an escape
    std::string raw_;
    std::uint32_t line_ = 1;
    std::uint32_t startLine_ = 1;
    bool cut_ = false;
};

// Reads an old-style property list: dictionaries, arrays, quoted strings with every escape
// Xcode writes (\n \t \" \\ \Uxxxx, octal), unquoted strings, <data>, and both comment forms.
// Linear in the input; containers nested deeper than `kMaxDepth` are skipped (not kept) and
// reported, so neither reading nor destroying the result can exhaust the stack. Never throws
// for bad input. Thread-safe: no shared state.
class PlistReader {
  public:
    static constexpr int kMaxDepth = 64;
    static PlistDocument read(std::string_view text);
    // The same, but a dictionary whose first entry is `isa` and for which `skip` (given the
    // dictionary's own key in its parent, and the isa) says so is stepped over (brackets
    // counted, strings skipped) and left out of its parent. Project files are mostly records
    // that a caller may not need. With `shortcuts`, records in Xcode's own layout are stepped
    // over without being read first; without, every record is read the general way. Both give
    // the same document (tests hold them to it).
    class SkipRule;
    static PlistDocument read(std::string_view text, const SkipRule& skip, bool shortcuts = true);

    // A borrowed callable `bool(std::string_view key, std::string_view isa)`, called for most
    // records of a file: a function pointer, not std::function, so that the views travel in
    // registers. The callable must outlive the rule; temporaries are refused.
    class SkipRule {
      public:
        template <typename Rule>
        SkipRule(const Rule& rule)  // NOLINT(google-explicit-constructor): taken like a function
            : rule_(&rule),
              call_([](const void* target, std::string_view key, std::string_view isa) {
                  return (*static_cast<const Rule*>(target))(key, isa);
              }) {}
        template <typename Rule>
        SkipRule(const Rule&& rule) = delete;

        bool operator()(std::string_view key, std::string_view isa) const {
            return call_(rule_, key, isa);
        }

      private:
        const void* rule_;
        bool (*call_)(const void*, std::string_view, std::string_view);
    };
};

}  // namespace quillon::formats::pbxproj
