#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

#include "formats/pbxproj/PlistValue.h"
#include "platform/ByteSearch.h"
#include "platform/TextEscapes.h"

// The quoted strings of a project file, whole or fed in pieces, found without reading its
// structure.
namespace quillon::formats::pbxproj {

namespace {

// Builds a 256-entry membership table from the listed bytes for a ByteClassFinder; each of the
// three finders below is built once, on first use, as a function static.
platform::ByteClassFinder classOf(std::initializer_list<unsigned char> bytes) {
    std::array<bool, 256> members{};
    for (const unsigned char byte : bytes) {
        members[byte] = true;
    }
    return platform::ByteClassFinder(members);
}

const platform::ByteClassFinder& quoteOpeners() {
    static const platform::ByteClassFinder finder = classOf({'"', '\'', '/'});
    return finder;
}

const platform::ByteClassFinder& doubleQuoteEnds() {
    static const platform::ByteClassFinder finder = classOf({'"', '\\'});
    return finder;
}

const platform::ByteClassFinder& singleQuoteEnds() {
    static const platform::ByteClassFinder finder = classOf({'\'', '\\'});
    return finder;
}

}  // namespace

std::vector<QuotedString> quotedStrings(std::string_view text,
                                        bool (*keep)(std::string_view text)) {
    std::vector<QuotedString> out;
    std::uint32_t line = 1;
    std::size_t counted = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        // find_first_of asks memchr of the set at every byte; a class search takes 32 per step.
        at = quoteOpeners().next(text, at);
        if (at >= text.size()) {
            break;
        }
        // A '/' that opens neither kind of comment is skipped by one byte. An unterminated block
        // comment runs to the end of the text.
        if (text[at] == '/') {
            // Comments hold no values.
            if (text.substr(at, 2) == "//") {
                const std::size_t end = text.find('\n', at);
                at = end == std::string_view::npos ? text.size() : end;
            } else if (text.substr(at, 2) == "/*") {
                const std::size_t end = text.find("*/", at + 2);
                at = end == std::string_view::npos ? text.size() : end + 2;
            } else {
                ++at;
            }
            continue;
        }
        const std::size_t start = at;
        const char quote = text[at];
        std::size_t end = at + 1;
        bool escaped = false;
        const platform::ByteClassFinder& closers =
            quote == '"' ? doubleQuoteEnds() : singleQuoteEnds();
        // Jumps from backslash to backslash until the matching quote. Each backslash skips itself
        // and the byte it escapes, so an escaped quote never ends the string. An unterminated
        // string leaves end at or past the text's size; the clamp below makes it run to the end.
        while ((end = closers.next(text, end)) < text.size() && text[end] != quote) {
            escaped = true;
            end += 2;
        }
        end = std::min(end, text.size());
        // Most strings hold no escape: judged as they stand, copied only when kept.
        std::string decoded;
        if (escaped) {
            bool terminated = false;
            decodeQuoted(text, at + 1, quote, decoded, terminated);
        }
        // Scanning resumes after the closing quote; raw holds the bytes between the quotes,
        // undecoded.
        at = end + 1;
        const std::string_view raw = text.substr(start + 1, end - start - 1);
        if (escaped ? keep(decoded) : keep(raw)) {
            if (!escaped) {
                decoded.assign(raw);
            }
            line += static_cast<std::uint32_t>(
                platform::countByte(text.substr(counted, start - counted), '\n'));
            counted = start;
            out.push_back({std::move(decoded), line});
        }
    }
    return out;
}

// longest caps how many bytes of one string are buffered in raw_; bytes past it are not stored.
QuotedStringStream::QuotedStringStream(bool (*keep)(std::string_view text),
                                       std::function<void(QuotedString&&)> found,
                                       std::size_t longest)
    : keep_(keep), found_(std::move(found)), longest_(longest) {}

// Ends the current string. If it held a backslash, the quote is appended to raw_, which holds no
// quotes, and raw_ is decoded from position 0; otherwise raw_ is moved as is. The text goes to
// found_ with its opening quote's line when keep_ accepts it, and the buffer and flag are reset
// for the next string.
void QuotedStringStream::complete() {
    std::string text;
    if (escaped_) {
        bool terminated = false;
        raw_.push_back(quote_);
        decodeQuoted(raw_, 0, quote_, text, terminated);
    } else {
        text = std::move(raw_);
    }
    if (keep_(text)) {
        found_({std::move(text), startLine_});
    }
    raw_.clear();
    escaped_ = false;
}

void QuotedStringStream::feed(std::string_view piece) {
    std::size_t at = 0;
    // Adds the line feeds in piece[from, to) to line_. Each line feed is counted once: a line
    // comment's body before its line feed holds none, and that line feed is left for outside mode
    // to count.
    const auto lines = [&](std::size_t from, std::size_t to) {
        line_ +=
            static_cast<std::uint32_t>(platform::countByte(piece.substr(from, to - from), '\n'));
    };
    while (at < piece.size()) {
        switch (mode_) {
            case Mode::outside: {
                // By vector search: a file too large to hold is mostly what lies outside strings.
                const std::size_t stop = quoteOpeners().next(piece, at);
                lines(at, stop);
                at = stop;
                if (at < piece.size()) {
                    if (piece[at] == '/') {
                        mode_ = Mode::slash;
                    } else {
                        mode_ = Mode::quoted;
                        quote_ = piece[at];
                        startLine_ = line_;
                    }
                    ++at;
                }
                break;
            }
            // The byte after '/' chooses the comment kind. Any other byte is not consumed, so
            // outside mode reads it again, which matters when it is a quote.
            case Mode::slash:
                mode_ = piece[at] == '/'   ? Mode::lineComment
                        : piece[at] == '*' ? Mode::blockComment
                                           : Mode::outside;
                if (mode_ != Mode::outside) {
                    ++at;
                }
                break;
            case Mode::lineComment: {
                const std::size_t end = piece.find('\n', at);
                if (end == std::string_view::npos) {
                    at = piece.size();
                } else {
                    mode_ = Mode::outside;
                    at = end;  // counted outside
                }
                break;
            }
            // Scans only to the next '*'; blockStar then decides whether that star closes the
            // comment.
            case Mode::blockComment: {
                const std::size_t star = piece.find('*', at);
                const std::size_t stop = star == std::string_view::npos ? piece.size() : star;
                lines(at, stop);
                at = stop;
                if (at < piece.size()) {
                    mode_ = Mode::blockStar;
                    ++at;
                }
                break;
            }
            case Mode::blockStar:
                if (piece[at] == '/') {
                    mode_ = Mode::outside;
                    ++at;
                } else if (piece[at] != '*') {
                    mode_ = Mode::blockComment;
                } else {
                    ++at;
                }
                break;
            case Mode::quoted: {
                if (escape_) {
                    // The byte after a backslash that ended the last piece.
                    escape_ = false;
                    if (raw_.size() < longest_) {
                        raw_.push_back(piece[at]);
                    }
                    lines(at, at + 1);
                    ++at;
                    break;
                }
                // Copies the run up to the next quote or backslash, but only as much of it as fits
                // under longest_. cut_ records that bytes were dropped, while the line feeds of
                // the whole run are still counted.
                std::size_t end = at;
                while (end < piece.size() && piece[end] != quote_ && piece[end] != '\\') {
                    ++end;
                }
                lines(at, end);
                const std::size_t room = longest_ > raw_.size() ? longest_ - raw_.size() : 0;
                cut_ = cut_ || end - at > room;
                raw_.append(piece.substr(at, std::min(end - at, room)));
                at = end;
                if (at >= piece.size()) {
                    break;
                }
                // The backslash is kept in raw_ for decodeQuoted. escape_ makes the next byte,
                // whether in this piece or in the next one fed, be taken literally, even when it
                // is a quote.
                if (piece[at] == '\\') {
                    escaped_ = true;
                    if (raw_.size() < longest_) {
                        raw_.push_back('\\');
                    }
                    escape_ = true;
                    ++at;
                    break;
                }
                ++at;  // the closing quote
                mode_ = Mode::outside;
                complete();
                break;
            }
        }
    }
}

// A string still open at the end of input is completed and reported; an open comment is simply
// dropped. Only the mode is reset here; line_ keeps its count.
void QuotedStringStream::finish() {
    if (mode_ == Mode::quoted) {
        complete();
    }
    mode_ = Mode::outside;
}

}  // namespace quillon::formats::pbxproj
