/*
 * Answers Unicode questions about UTF-8 text for the detectors: whether it is ASCII or valid
 * UTF-8, how to lowercase or case-fold it, which characters count as word characters, and how to
 * take a grapheme prefix or trim whitespace. Most of these check for ASCII first, using a 32-byte
 * block scan, so that plain text avoids ICU. Non-ASCII work goes through ICU with the root locale.
 * Latin-1 conversion and literal replacement are plain byte loops.
 */
#include "platform/Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/ByteSearch.h"
#include "platform/NeonLanes.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUILLON_WIDE_VECTORS 1
#include <immintrin.h>
#endif

namespace quillon::platform {

namespace {

// The copy is folded in place byte by byte, so the result has the same length as the input.
std::string asciiLowercase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return static_cast<char>(asciiFold(static_cast<unsigned char>(c)));
    });
    return out;
}

// Covers tab, LF through CR, NEL, the line and paragraph separators, and every space separator
// (Zs), such as U+00A0 and U+3000.
bool isTrimmable(UChar32 c) {
    return c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029 ||
           u_charType(c) == U_SPACE_SEPARATOR;
}

}  // namespace

namespace {

// Whether the 32 bytes at `bytes` are all ASCII: four words folded into one test, since this
// runs over every scanned file, most of which is ASCII.
bool asciiBlock(const char* bytes) {
    // memcpy into words avoids an unaligned or aliasing read; OR-ing the four words keeps any set
    // high bit, and the mask tests the top bit of all 32 bytes at once.
    std::uint64_t words[4];
    std::memcpy(words, bytes, sizeof words);
    return ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL) == 0;
}

constexpr std::size_t kAsciiBlock = 32;

#ifdef QUILLON_WIDE_VECTORS
// Where whole 32-byte blocks of ASCII from `at` end, four blocks per step.
__attribute__((target("avx2"))) std::size_t wideAsciiBlocks(std::string_view text, std::size_t at) {
    // Tests 128 bytes per pass; on a hit it stops so that the single-block loop below finds which
    // 32-byte block holds the high byte.
    for (; at + 4 * kAsciiBlock <= text.size(); at += 4 * kAsciiBlock) {
        const __m256i* block = reinterpret_cast<const __m256i*>(text.data() + at);
        const __m256i any = _mm256_or_si256(
            _mm256_or_si256(_mm256_loadu_si256(block), _mm256_loadu_si256(block + 1)),
            _mm256_or_si256(_mm256_loadu_si256(block + 2), _mm256_loadu_si256(block + 3)));
        // movemask gathers the top bit of each byte, so it is nonzero exactly when some byte is
        // 0x80 or above.
        if (_mm256_movemask_epi8(any) != 0) {
            break;
        }
    }
    for (; at + kAsciiBlock <= text.size() &&
           _mm256_movemask_epi8(
               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + at))) == 0;
         at += kAsciiBlock) {
    }
    return at;
}
#endif

#ifdef QUILLON_NEON
// The same with Arm's vectors: four blocks per step, then one at a time.
std::size_t neonAsciiBlocks(std::string_view text, std::size_t at) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    // Checks 2 × `blocks` 16-byte lanes ORed together; a lane maximum of 0x80 or more means a
    // non-ASCII byte.
    const auto anyHigh = [&](std::size_t from, std::size_t blocks) {
        uint8x16_t any = vdupq_n_u8(0);
        for (std::size_t k = 0; k < 2 * blocks; ++k) {
            any = vorrq_u8(any, vld1q_u8(data + from + 16 * k));
        }
        return vmaxvq_u8(any) >= 0x80;
    };
    for (; at + 4 * kAsciiBlock <= text.size() && !anyHigh(at, 4); at += 4 * kAsciiBlock) {
    }
    for (; at + kAsciiBlock <= text.size() && !anyHigh(at, 1); at += kAsciiBlock) {
    }
    return at;
}
#endif

// Where whole 32-byte blocks of ASCII bytes from `at` end: at the first block holding another
// byte, or at the text's last partial block.
std::size_t asciiBlocksEnd(std::string_view text, std::size_t at) {
#ifdef QUILLON_WIDE_VECTORS
    // The vector path runs only when at least four blocks remain and hasWideVectors() agrees;
    // otherwise the portable loop below scans one block at a time. `at` must not exceed the text
    // size, or the subtraction wraps.
    if (text.size() - at >= 4 * kAsciiBlock && hasWideVectors()) {
        return wideAsciiBlocks(text, at);
    }
#elif defined(QUILLON_NEON)
    return neonAsciiBlocks(text, at);
#endif
    while (at + kAsciiBlock <= text.size() && asciiBlock(text.data() + at)) {
        at += kAsciiBlock;
    }
    return at;
}

}  // namespace

bool isAscii(std::string_view text) {
    // Skips whole ASCII blocks, then checks the tail of fewer than 32 bytes, or the block that
    // failed, byte by byte.
    std::size_t i = asciiBlocksEnd(text, 0);
    const std::size_t n = text.size();
    for (; i < n; ++i) {
        if (static_cast<unsigned char>(text[i]) & 0x80) {
            return false;
        }
    }
    return true;
}

bool isValidUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            // Only an ASCII byte can start a run of ASCII blocks: text of other characters
            // is not searched for one at every byte.
            const std::size_t end = asciiBlocksEnd(bytes, i);
            // When fewer than 32 bytes remain, or the block holds a high byte, `end` equals `i`,
            // so the step advances one byte past this ASCII byte.
            i = end > i ? end : i + 1;
            continue;
        }
        std::size_t length;
        // The bounds on the second byte reject overlong forms and surrogates: E0 needs A0..BF, ED
        // needs 80..9F, F0 needs 90..BF and F4 needs 80..8F. For example, ED A0 80, a surrogate,
        // fails.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;  // overlong
            if (c == 0xED)
                high = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;  // overlong
            if (c == 0xF4)
                high = 0x8F;  // above U+10FFFF
        } else {
            // Rejects stray continuation bytes 80..BF, the overlong leads C0 and C1, and F5..FF.
            return false;
        }
        // The length check comes before any read of s[i+1], so a sequence cut off at the end fails
        // without reading past the buffer.
        if (i + length > n || s[i + 1] < low || s[i + 1] > high) {
            return false;
        }
        for (std::size_t k = 2; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

std::string latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out.push_back(ch);
        } else {
            // Each byte from 0x80 up becomes two bytes, so 0xE9 gives C3 A9. The reserve allows
            // about one such byte in eight without growing.
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

bool isRegexWordCharacter(char32_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    }
    const auto code = static_cast<UChar32>(c);
    const std::int8_t type = u_charType(code);
    // Word characters are the letters, marks, decimal digits and connector punctuation, plus ZWNJ
    // (U+200C) and ZWJ (U+200D).
    return u_hasBinaryProperty(code, UCHAR_ALPHABETIC) || type == U_NON_SPACING_MARK ||
           type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK ||
           type == U_DECIMAL_DIGIT_NUMBER || type == U_CONNECTOR_PUNCTUATION || c == 0x200C ||
           c == 0x200D;
}

bool isRegexBoundaryTransparent(char32_t c) {
    if (c < 0x80) {
        return false;  // no ASCII character extends a grapheme or is a format character
    }
    const auto code = static_cast<UChar32>(c);
    return u_hasBinaryProperty(code, UCHAR_GRAPHEME_EXTEND) || u_charType(code) == U_FORMAT_CHAR;
}

std::string lowercase(std::string_view text) {
    if (isAscii(text)) {
        return asciiLowercase(text);
    }
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale applies no language-specific rule, so the result does not depend on the
    // process locale.
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::string foldCase(std::string_view text) {
    if (isAscii(text)) {
        return asciiLowercase(text);
    }
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

bool containsFolded(std::string_view foldedText, std::string_view needle) {
    // `foldedText` must already be folded; only the needle is folded here, on every call.
    return foldedText.find(foldCase(needle)) != std::string_view::npos;
}

std::string_view prefixGraphemes(std::string_view text, std::size_t count) {
    if (text.size() <= count) {
        // Never more clusters than bytes.
        return text;
    }
    // Byte `count` is checked too, because a CR at count−1 followed by LF, or a combining mark at
    // `count`, would join the last cluster. For "abcd" with count 2, "abc" is pure ASCII with no
    // CR, so the result is "ab".
    if (isAscii(text.substr(0, count + 1)) &&
        text.substr(0, count + 1).find('\r') == std::string_view::npos) {
        // In ASCII every byte is a cluster of its own, except a CR LF pair.
        return text.substr(0, count);
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaker(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        // When ICU cannot build the iterator, the whole text is returned uncut.
        return text;
    }
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        return text;
    }
    breaker->setText(utext, status);
    int32_t boundary = 0;
    // Each next() gives the end of one more cluster; DONE means the text has fewer than `count`
    // clusters, and then the whole text is returned.
    for (std::size_t i = 0; i < count && boundary != icu::BreakIterator::DONE; ++i) {
        boundary = breaker->next();
    }
    utext_close(utext);
    if (boundary == icu::BreakIterator::DONE) {
        return text;
    }
    return text.substr(0, static_cast<std::size_t>(boundary));
}

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    while (begin < end) {
        int32_t next = static_cast<int32_t>(begin);
        UChar32 c;
        // A malformed sequence gives c < 0, and trimming stops there, so invalid bytes are kept.
        U8_NEXT(s, next, static_cast<int32_t>(end), c);
        if (c < 0 || !isTrimmable(c)) {
            break;
        }
        begin = static_cast<std::size_t>(next);
    }
    while (end > begin) {
        int32_t previous = static_cast<int32_t>(end);
        UChar32 c;
        // Walks back from `end` one code point at a time, never going below `begin`.
        U8_PREV(s, static_cast<int32_t>(begin), previous, c);
        if (c < 0 || !isTrimmable(c)) {
            break;
        }
        end = static_cast<std::size_t>(previous);
    }
    return text.substr(begin, end - begin);
}

}  // namespace quillon::platform

namespace quillon::platform {

std::string replaceAllLiteral(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t copied = 0;
    // Each search resumes after the replaced match, so matches never overlap: replacing "aa" in
    // "aaa" gives one replacement, and the last "a" is kept.
    for (std::size_t at = text.find(from); at != std::string_view::npos;
         at = text.find(from, at + from.size())) {
        out.append(text.substr(copied, at - copied));
        out.append(to);
        copied = at + from.size();
    }
    // `copied` stays zero only when nothing matched, and then the text is returned as it came.
    if (copied == 0) {
        return std::string(text);
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace quillon::platform
