/*
 * Decodes the encodings and compressions the shell commands name, and provides the text transforms
 * and heuristics the evaluator uses. Each decoder takes a byte limit and returns a Decoded that
 * records the bytes, whether they are usable (`ok`) and whether output stopped at the limit
 * (`truncated`). The gzip, bzip2 and xz decoders each wrap their library's stream in a step
 * function and share the `drain` loop, which pulls output through one fixed chunk. `decodeNamed`
 * maps a layer label to one of these decoders. The remaining functions serve tr, rev, echo and
 * printf, and judge whether text looks like encoded data.
 */
#include "analysis/shell/Decoders.h"

#include "platform/TextEscapes.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace quillon::analysis::shell {

namespace {

// Accepts both the standard and the URL-safe alphabet: '+' and '-' both give 62, '/' and '_' both
// give 63, and any other character gives -1. For example, 'a' gives 26 and '9' gives 61.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+' || c == '-') {
        return 62;
    }
    if (c == '/' || c == '_') {
        return 63;
    }
    return -1;
}

// The six C whitespace characters, tested directly so that the locale has no effect.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Expands a tr set: ranges, escapes and the common classes.
std::string expandSet(std::string_view set) {
    std::string chars;
    bool stop = false;
    // Escapes are resolved before classes and ranges are read, so `\n` in a set is already a
    // newline and `\x61-z` works as a range. A `\c` cuts the set short, and its stop flag is
    // ignored here.
    const std::string plain = interpretEscapes(set, false, &stop);
    static const std::pair<std::string_view, std::string_view> kClasses[] = {
        {"[:lower:]", "abcdefghijklmnopqrstuvwxyz"},
        {"[:upper:]", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {"[:digit:]", "0123456789"},
        {"[:space:]", " \t\n\r\f\v"},
        {"[:blank:]", " \t"},
        {"[:alpha:]", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {"[:alnum:]", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"},
        {"[:punct:]", "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"},
    };
    for (std::size_t i = 0; i < plain.size();) {
        bool matched = false;
        for (const auto& [name, members] : kClasses) {
            if (std::string_view(plain).substr(i, name.size()) == name) {
                chars.append(members);
                i += name.size();
                matched = true;
                break;
            }
        }
        if (matched) {
            continue;
        }
        // A range needs a character after the dash, so a trailing "a-" falls through and adds 'a'
        // and then '-' as themselves. "a-c" adds "abc". A reversed range such as "z-a" adds
        // nothing but still consumes its three characters.
        if (i + 2 < plain.size() && plain[i + 1] == '-') {
            const auto from = static_cast<unsigned char>(plain[i]);
            const auto to = static_cast<unsigned char>(plain[i + 2]);
            for (unsigned c = from; c <= to && to >= from; ++c) {
                chars.push_back(static_cast<char>(c));
            }
            i += 3;
            continue;
        }
        chars.push_back(plain[i]);
        ++i;
    }
    return chars;
}

}  // namespace

// Whitespace is skipped anywhere, and the first '=' ends the input. At the first character outside
// both alphabets, decoding stops and keeps the bytes made so far; ok is then set only if a digit
// came before that character. With no digits at all, ok is false.
Decoded decodeBase64Lenient(std::string_view text, std::size_t limit) {
    Decoded out;
    std::uint32_t buffer = 0;
    int bits = 0;
    std::size_t digits = 0;
    for (const char c : text) {
        if (isSpace(c)) {
            continue;
        }
        if (c == '=') {
            break;
        }
        const int value = base64Value(c);
        if (value < 0) {
            out.ok = digits > 0;
            break;
        }
        ++digits;
        // Only the low `bits + 8` bits are ever read, so the high bits that fall off the 32-bit
        // buffer do not matter. For "TWE": T=19 and W=22 make 12 bits, and (buffer>>4)&0xFF is
        // 'M'. E=4 brings the count to 10 bits, and (buffer>>2)&0xFF is 'a'. The last 2 bits are
        // dropped.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // The limit is checked before each byte is pushed, so output never exceeds `limit`.
            // `truncated` is set only when one more byte was due.
            if (out.bytes.size() >= limit) {
                out.truncated = true;
                break;
            }
            out.bytes.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    if (digits == 0) {
        out.ok = false;
    }
    return out;
}

// Every non-hex character is skipped, and each pair of digits read makes one byte; an odd final
// digit is dropped. "4a 42" gives 0x4A 0x42. "0x41" reads the digits 0, 4 and 1, so it gives the
// byte 0x04 and leaves the 1 unpaired.
Decoded decodeHexPlain(std::string_view text, std::size_t limit) {
    Decoded out;
    int high = -1;
    std::size_t digits = 0;
    for (const char c : text) {
        const int value = platform::hexDigitValue(c);
        if (value < 0) {
            continue;
        }
        ++digits;
        if (high < 0) {
            high = value;
            continue;
        }
        if (out.bytes.size() >= limit) {
            out.truncated = true;
            break;
        }
        out.bytes.push_back(static_cast<char>(high * 16 + value));
        high = -1;
    }
    out.ok = digits >= 2;
    return out;
}

// '=' padding and whitespace are skipped wherever they occur, and lowercase letters are
// upper-cased first. `hex` selects the extended-hex alphabet. Any other character stops decoding,
// keeps the bytes made so far and marks the result not ok.
Decoded decodeBase32(std::string_view text, std::size_t limit, bool hex) {
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    constexpr std::string_view kHexAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
    const std::string_view alphabet = hex ? kHexAlphabet : kAlphabet;
    Decoded out;
    std::uint64_t bits = 0;
    int count = 0;
    std::size_t symbols = 0;
    for (const char raw : text) {
        if (raw == '=' || raw == ' ' || raw == '\n' || raw == '\r' || raw == '\t') {
            continue;
        }
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(raw)));
        const std::size_t value = alphabet.find(c);
        if (value == std::string_view::npos) {
            out.ok = false;
            break;
        }
        ++symbols;
        // Five bits are added per symbol, and a byte is taken once eight are available. For "ME":
        // M=12 and E=4 make 10 bits, and (bits>>2)&0xFF is 'a'.
        bits = (bits << 5) | value;
        count += 5;
        if (count >= 8) {
            if (out.bytes.size() >= limit) {
                out.truncated = true;
                break;
            }
            count -= 8;
            out.bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    // An invalid character keeps ok false. Otherwise ok needs at least two symbols, the fewest
    // that can make one byte.
    out.ok = out.ok && symbols >= 2;
    return out;
}

// In ascii85 mode, a leading "<~" and everything from the last "~>" onward are dropped. Digits run
// from '!' to 'u', and 'z' stands for four zero bytes. Otherwise the alphabet below is used. Every
// five digits make one big-endian 32-bit word, and a word above 0xFFFFFFFF fails the whole decode.
Decoded decodeBase85(std::string_view text, std::size_t limit, bool ascii85) {
    constexpr std::string_view kAlphabet =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!#$%&()*+-;<=>?@^_`{|}~";
    if (ascii85) {
        if (text.starts_with("<~")) {
            text.remove_prefix(2);
        }
        if (const std::size_t end = text.rfind("~>"); end != std::string_view::npos) {
            text = text.substr(0, end);
        }
    }
    Decoded out;
    std::uint64_t group = 0;
    int count = 0;
    // Writes the top `bytes` bytes of the group, most significant first. It returns false once the
    // limit is hit, so the caller returns at once with `truncated` set.
    const auto emit = [&](int bytes) {
        for (int i = 0; i < bytes; ++i) {
            if (out.bytes.size() >= limit) {
                out.truncated = true;
                return false;
            }
            out.bytes.push_back(static_cast<char>((group >> (24 - 8 * i)) & 0xFF));
        }
        return true;
    };
    for (const char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            continue;
        }
        // 'z' counts only between groups. Inside a group it lies outside '!'..'u' and fails as an
        // invalid digit.
        if (ascii85 && c == 'z' && count == 0) {
            group = 0;
            if (!emit(4)) {
                return out;
            }
            continue;
        }
        int value = -1;
        if (ascii85) {
            value = c >= '!' && c <= 'u' ? c - '!' : -1;
        } else if (const std::size_t at = kAlphabet.find(c); at != std::string_view::npos) {
            value = static_cast<int>(at);
        }
        if (value < 0) {
            out.ok = false;
            return out;
        }
        group = group * 85 + static_cast<std::uint64_t>(value);
        if (++count == 5) {
            if (group > 0xFFFFFFFFULL) {
                out.ok = false;
                return out;
            }
            if (!emit(4)) {
                return out;
            }
            group = 0;
            count = 0;
        }
    }
    // For example, two leftover digits are padded with three 84s, and one byte is emitted.
    if (count > 0) {
        // A short last group is padded with the highest digit and gives count - 1 bytes.
        const int given = count;
        for (; count < 5; ++count) {
            group = group * 85 + 84;
        }
        // If the padded tail overflows 32 bits, it adds nothing, and ok still depends on the bytes
        // already made.
        if (group <= 0xFFFFFFFFULL) {
            emit(given - 1);
        }
    }
    // Every failure returns earlier, so reaching here means ok simply reports whether any byte
    // came out.
    out.ok = !out.bytes.empty();
    return out;
}

namespace {

// What one step of a decompressor did: the bytes it wrote into the chunk, whether the stream
// has ended, and whether another step may make more.
struct Step {
    std::size_t produced = 0;
    bool ended = false;
    // False stops `drain` even when the stream has not ended, for example on a library error or on
    // input that ends early.
    bool goOn = false;
};

// Runs `step` over a 16 KiB chunk until it stops, keeping at most `limit` bytes: a bomb stops
// there, truncated. Not ok when the stream never ended and nothing came out of it.
template <typename StepFunction>
Decoded drain(std::size_t limit, StepFunction step) {
    Decoded out;
    std::array<char, 16384> chunk{};
    Step last;
    do {
        last = step(chunk.data(), chunk.size());
        // `out.bytes` never exceeds `limit`, because every append is clamped to the room left, so
        // this subtraction cannot wrap. With a limit of 20000, the first 16384-byte step fits
        // whole, leaving 3616. The next full step appends 3616 bytes, sets truncated and stops.
        const std::size_t room = limit - out.bytes.size();
        out.bytes.append(chunk.data(), std::min(last.produced, room));
        if (last.produced > room) {
            out.truncated = true;
            break;
        }
    } while (last.goOn);
    // A stream that ends early still counts as ok if it produced anything, and so does one cut off
    // at the limit.
    out.ok = last.ended || out.truncated || !out.bytes.empty();
    return out;
}

}  // namespace

Decoded inflate(std::string_view bytes, std::size_t limit) {
    z_stream stream{};
    // Adding 32 to the window bits makes zlib detect a gzip or a zlib header by itself.
    if (inflateInit2(&stream, 15 + 32) != Z_OK) {
        return {.bytes = {}, .ok = false};
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    // `avail_in` is a uInt, so input is capped at 1 GiB to keep the cast from wrapping; bytes
    // beyond the cap are not read.
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(bytes.size(), 1u << 30));
    Decoded out = drain(limit, [&](char* chunk, std::size_t size) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = static_cast<uInt>(size);
        const int status = ::inflate(&stream, Z_NO_FLUSH);
        // Z_BUF_ERROR with no input left means the stream stopped short of its end and no further
        // progress is possible.
        const bool stuck = status == Z_BUF_ERROR && stream.avail_in == 0;
        return Step{size - stream.avail_out, status == Z_STREAM_END, status == Z_OK && !stuck};
    });
    // Frees zlib's state on every path once initialisation has succeeded.
    inflateEnd(&stream);
    return out;
}

Decoded bunzip2(std::string_view bytes, std::size_t limit) {
    bz_stream stream{};
    // The small-memory mode bounds what a hostile header can make the decoder allocate.
    if (BZ2_bzDecompressInit(&stream, 0, 1) != BZ_OK) {
        return {.bytes = {}, .ok = false};
    }
    stream.next_in = const_cast<char*>(bytes.data());
    // The same 1 GiB cap, for the same reason as in `inflate`.
    stream.avail_in = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30));
    Decoded out = drain(limit, [&](char* chunk, std::size_t size) {
        stream.next_out = chunk;
        stream.avail_out = static_cast<unsigned>(size);
        const int status = BZ2_bzDecompress(&stream);
        const std::size_t produced = size - stream.avail_out;
        // A stream cut short makes nothing more once its input is used up.
        const bool stuck = produced == 0 && stream.avail_in == 0;
        return Step{produced, status == BZ_STREAM_END, status == BZ_OK && !stuck};
    });
    BZ2_bzDecompressEnd(&stream);
    return out;
}

Decoded unxz(std::string_view bytes, std::size_t limit) {
    lzma_stream stream = LZMA_STREAM_INIT;
    // A memory limit, so that a header asking for a huge dictionary is refused, not obeyed.
    constexpr std::uint64_t kMemoryLimit = 64u << 20;
    // The automatic decoder accepts both .xz and legacy .lzma streams, which is why the lzma
    // commands share this decoder.
    if (lzma_auto_decoder(&stream, kMemoryLimit, 0) != LZMA_OK) {
        return {.bytes = {}, .ok = false};
    }
    stream.next_in = reinterpret_cast<const std::uint8_t*>(bytes.data());
    stream.avail_in = bytes.size();
    Decoded out = drain(limit, [&](char* chunk, std::size_t size) {
        stream.next_out = reinterpret_cast<std::uint8_t*>(chunk);
        stream.avail_out = size;
        // LZMA_FINISH is passed once all input is consumed, so the decoder reports an early end
        // instead of waiting for more input. Any status other than LZMA_OK, including
        // LZMA_STREAM_END, ends the loop.
        const lzma_ret status = lzma_code(&stream, stream.avail_in == 0 ? LZMA_FINISH : LZMA_RUN);
        return Step{size - stream.avail_out, status == LZMA_STREAM_END, status == LZMA_OK};
    });
    lzma_end(&stream);
    return out;
}

// Takes the same labels the decoder commands give their layers, plus "base85" and "ascii85". An
// unknown label, a result that is not ok, or empty output gives nullopt. Output cut at the limit
// is still returned.
std::optional<std::string> decodeNamed(std::string_view method, std::string_view data,
                                       std::size_t limit) {
    Decoded result;
    if (method == "base64") {
        result = decodeBase64Lenient(data, limit);
    } else if (method == "hex") {
        result = decodeHexPlain(data, limit);
    } else if (method == "gzip") {
        result = inflate(data, limit);
    } else if (method == "bzip2") {
        result = bunzip2(data, limit);
    } else if (method == "xz") {
        result = unxz(data, limit);
    } else if (method == "base32" || method == "base32hex") {
        result = decodeBase32(data, limit, method == "base32hex");
    } else if (method == "base85" || method == "ascii85") {
        result = decodeBase85(data, limit, method == "ascii85");
    } else {
        return std::nullopt;
    }
    if (!result.ok || result.bytes.empty()) {
        return std::nullopt;
    }
    return std::move(result.bytes);
}

// Reverses each line byte by byte and keeps each newline in its place: "ab\ncd\n" becomes
// "ba\ndc\n", and text without a final newline gains none. Multi-byte characters are reversed byte
// by byte too.
std::string reverseLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool newline = end != std::string_view::npos;
        if (!newline) {
            end = text.size();
        }
        std::string line(text.substr(start, end - start));
        std::reverse(line.begin(), line.end());
        out.append(line);
        if (newline) {
            out.push_back('\n');
        }
        start = end + 1;
    }
    return out;
}

// In remove mode, this deletes every character in the set, or every character outside it when
// complemented. Otherwise the i-th source character maps to the i-th target character, and the
// last target character repeats for a shorter target. For example, "hello" with "a-y" and "b-z"
// becomes "ifmmp".
std::string translate(std::string_view text, std::string_view from, std::string_view to,
                      bool remove, bool complement) {
    const std::string source = expandSet(from);
    std::array<bool, 256> inSet{};
    for (const char c : source) {
        inSet[static_cast<unsigned char>(c)] = true;
    }
    if (complement) {
        for (auto& member : inSet) {
            member = !member;
        }
    }
    std::string out;
    out.reserve(text.size());
    if (remove) {
        for (const char c : text) {
            if (!inSet[static_cast<unsigned char>(c)]) {
                out.push_back(c);
            }
        }
        return out;
    }
    const std::string target = expandSet(to);
    std::array<int, 256> map{};
    map.fill(-1);
    // With a complemented set or an empty target, nothing gets mapped and the text passes through
    // unchanged. A character listed twice in the source takes its later mapping.
    if (!target.empty() && !complement) {
        for (std::size_t i = 0; i < source.size(); ++i) {
            const char replacement = i < target.size() ? target[i] : target.back();
            map[static_cast<unsigned char>(source[i])] = static_cast<unsigned char>(replacement);
        }
    }
    for (const char c : text) {
        const int mapped = map[static_cast<unsigned char>(c)];
        out.push_back(mapped >= 0 ? static_cast<char>(mapped) : c);
    }
    return out;
}

// A lone backslash at the end is kept. `\e` gives ESC, and `\c` ends the output and sets `*stop`.
// `\x` reads up to two hex digits; with no digits after it, the "\x" is kept as written. Other
// unknown escapes are kept with their backslash.
std::string interpretEscapes(std::string_view text, bool octalNeedsZero, bool* stop) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\' || i + 1 >= text.size()) {
            out.push_back(c);
            continue;
        }
        const char e = text[++i];
        if (const auto control = platform::controlEscape(e)) {
            out.push_back(*control);
            continue;
        }
        switch (e) {
            case 'e':
                out.push_back('\x1b');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case 'c':
                if (stop != nullptr) {
                    *stop = true;
                }
                return out;
            case 'x': {
                std::size_t at = i + 1;
                const auto hex = platform::readEscapeDigits(text, at, 16, 2);
                i = at - 1;
                if (hex.digits == 0) {
                    out.append("\\x");
                } else {
                    out.push_back(static_cast<char>(hex.value));
                }
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    if (octalNeedsZero && e != '0') {
                        // echo -e reads \0NNN only; \1 stays as written.
                        out.push_back('\\');
                        out.push_back(e);
                        break;
                    }
                    // `at` ends just past the digits read, so `i = at - 1` lets the loop's `++i`
                    // land on the next character. With `octalNeedsZero` set, the leading 0 and up
                    // to three more digits are read, as in \0101.
                    std::size_t at = i;  // the escape letter is the first digit
                    const auto octal =
                        platform::readEscapeDigits(text, at, 8, octalNeedsZero ? 4 : 3);
                    i = at - 1;
                    // Masked to one byte, so \101 gives 'A', while \777 (511) keeps only its low
                    // eight bits.
                    out.push_back(static_cast<char>(octal.value & 0xFF));
                } else {
                    out.push_back('\\');
                    out.push_back(e);
                }
                break;
        }
    }
    return out;
}

// Interprets a shell printf call. The format is applied again while arguments remain, so '%s\n'
// with the arguments a and b gives "a\nb\n". A missing argument acts as an empty string or 0, and
// an unknown conversion is copied as written.
std::string formatPrintf(std::string_view format, const std::vector<std::string>& arguments,
                         std::size_t limit) {
    std::string out;
    std::size_t next = 0;
    bool stop = false;
    do {
        const std::size_t usedBefore = next;
        for (std::size_t i = 0; i < format.size() && !stop; ++i) {
            if (out.size() >= limit) {
                return out;
            }
            const char c = format[i];
            if (c == '\\') {
                // The escape's extent: \NNN, \xHH or one letter.
                std::size_t j = i + 1;
                if (j < format.size() && format[j] >= '0' && format[j] <= '7') {
                    platform::readEscapeDigits(format, j, 8, 3);
                } else if (j < format.size() && format[j] == 'x') {
                    ++j;
                    platform::readEscapeDigits(format, j, 16, 2);
                } else {
                    j = std::min(format.size(), j + 1);
                }
                out.append(interpretEscapes(format.substr(i, j - i), false, &stop));
                i = j - 1;
                continue;
            }
            if (c != '%' || i + 1 >= format.size()) {
                out.push_back(c);
                continue;
            }
            if (format[i + 1] == '%') {
                out.push_back('%');
                ++i;
                continue;
            }
            std::size_t j = i + 1;
            std::string directive = "%";
            while (j < format.size() &&
                   std::string_view("-+ #0123456789.").find(format[j]) != std::string_view::npos) {
                directive.push_back(format[j++]);
            }
            // Flags with no conversion letter after them are copied as they stand, and the pass
            // ends there.
            if (j >= format.size()) {
                out.append(format.substr(i));
                break;
            }
            const char conversion = format[j];
            const std::string argument = next < arguments.size() ? arguments[next] : std::string();
            if (next < arguments.size()) {
                ++next;
            }
            if (directive.size() > 12) {
                directive.resize(12);  // widths beyond any sense are dropped
            }
            switch (conversion) {
                case 's':
                    out.append(argument);
                    break;
                case 'b':
                    out.append(interpretEscapes(argument, true, &stop));
                    break;
                case 'c':
                    if (!argument.empty()) {
                        out.push_back(argument[0]);
                    }
                    break;
                case 'd':
                case 'i':
                case 'u':
                case 'x':
                case 'X':
                case 'o': {
                    long long number = 0;
                    // A leading quote gives the next character's code: '%d' with "'A" prints 65.
                    // Otherwise `strtoll` with base 0 accepts the 0x and leading-0 octal forms,
                    // and a word that is not a number gives 0.
                    if (!argument.empty() && (argument[0] == '\'' || argument[0] == '"') &&
                        argument.size() > 1) {
                        number = static_cast<unsigned char>(argument[1]);
                    } else {
                        number = std::strtoll(argument.c_str(), nullptr, 0);
                    }
                    char buffer[64];
                    // The length modifier matches the long long argument: "%5x" becomes "%5llx",
                    // and "%d" becomes "%lld".
                    directive.append(conversion == 'd' || conversion == 'i' ? "lld" : "ll");
                    if (conversion != 'd' && conversion != 'i') {
                        directive.push_back(conversion);
                    }
                    std::snprintf(buffer, sizeof buffer, directive.c_str(), number);
                    out.append(buffer);
                    break;
                }
                default:
                    out.append(format.substr(i, j - i + 1));
                    break;
            }
            i = j;
        }
        if (next == usedBefore) {
            break;  // the format used no argument: printing it again would repeat forever
        }
    } while (next < arguments.size() && !stop && out.size() < limit);
    // The limit is checked only before each format character, so one long append can overshoot it;
    // this clips the output to exactly `limit`.
    if (out.size() > limit) {
        out.resize(limit);
    }
    return out;
}

// Looks for a run of `minimum` alphabet characters or '='. Whitespace neither extends nor breaks a
// run, so with a minimum of 4, "ab cd" is true.
bool looksBase64(std::string_view text, std::size_t minimum) {
    std::size_t run = 0;
    for (const char c : text) {
        if (base64Value(c) >= 0 || c == '=') {
            if (++run >= minimum) {
                return true;
            }
        } else if (!isSpace(c)) {
            run = 0;
        }
    }
    return false;
}

// Unlike `looksBase64`, any non-hex character here, whitespace included, resets the run.
bool looksHex(std::string_view text, std::size_t minimum) {
    std::size_t run = 0;
    for (const char c : text) {
        if (platform::hexDigitValue(c) >= 0) {
            if (++run >= minimum) {
                return true;
            }
        } else {
            run = 0;
        }
    }
    return false;
}

bool looksLikeData(std::string_view text) {
    std::size_t tokens = 0;
    std::size_t numbers = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
            ++at;
        }
        const std::size_t start = at;
        std::size_t encoding = 0;
        std::size_t slashes = 0;
        bool numeric = true;
        while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) {
            const auto c = static_cast<unsigned char>(text[at]);
            encoding += std::isalnum(c) || c == '+' || c == '/' || c == '=' || c == '_' ||
                        c == '-' || c == '%' || c == '\\';
            // A short token counts as a number when it is made only of hex digits plus 'x' or 'X',
            // such as "255", "ff" or "0x41".
            numeric = numeric && (std::isxdigit(c) || c == 'x' || c == 'X');
            slashes += c == '/';
            ++at;
        }
        const std::size_t length = at - start;
        if (length == 0) {
            break;
        }
        // A word of 32 characters or more, nearly all of an encoding's alphabet; a path or an
        // address is none.
        const std::string_view token = text.substr(start, length);
        const bool path = slashes >= 2 && (token.starts_with("/") || token.starts_with("./") ||
                                           token.starts_with("../") || token.starts_with("~/"));
        // The check is done in integers: a 32-character token needs at least 29 characters from
        // the encoding set, since 29*10 >= 32*9 but 28*10 does not.
        if (length >= 32 && encoding * 10 >= length * 9 && !path &&
            token.find("://") == std::string_view::npos) {
            return true;
        }
        ++tokens;
        numbers += numeric && length <= 4;
    }
    // Lists of byte values also count as data: ten tokens need at least nine numbers.
    return tokens >= 8 && numbers * 10 >= tokens * 9;
}

// Counts printable ASCII plus newline, tab and carriage return. "ab\x01\x02" gives 0.5, and empty
// input gives 0.
double printableShare(std::string_view bytes) {
    if (bytes.empty()) {
        return 0;
    }
    std::size_t printable = 0;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 0x20 && u < 0x7F) || c == '\n' || c == '\t' || c == '\r') {
            ++printable;
        }
    }
    return static_cast<double>(printable) / static_cast<double>(bytes.size());
}

}  // namespace quillon::analysis::shell
