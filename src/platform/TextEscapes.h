#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Small pieces every reader of escaped text needs: property lists, shell quotes, printf.
namespace quillon::platform {

// Appends `code` as UTF-8; beyond U+10FFFF, U+FFFD.
void appendUtf8(std::string& out, char32_t code);

// 0-15 for a hex digit, -1 otherwise.
constexpr int hexDigitValue(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// The number that at most `most` digits of `base` (8 or 16) spell in `text` from `at`, and how
// many digits there were (0: none, value 0). `at` moves past them. Every reader of escapes
// (property-list strings, $'...', echo -e, printf) counts its digits through this.
struct EscapeDigits {
    std::uint32_t value = 0;
    int digits = 0;
};
constexpr EscapeDigits readEscapeDigits(std::string_view text, std::size_t& at, int base,
                                        int most) {
    EscapeDigits read;
    while (read.digits < most && at < text.size()) {
        const int digit = base == 16                           ? hexDigitValue(text[at])
                          : text[at] >= '0' && text[at] <= '7' ? text[at] - '0'
                                                               : -1;
        if (digit < 0) {
            break;
        }
        read.value =
            read.value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
        ++at;
        ++read.digits;
    }
    return read;
}

// The control character of a C escape letter: n t r a b f v.
constexpr std::optional<char> controlEscape(char letter) {
    switch (letter) {
        case 'n':
            return '\n';
        case 't':
            return '\t';
        case 'r':
            return '\r';
        case 'a':
            return '\a';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'v':
            return '\v';
        default:
            return std::nullopt;
    }
}

// At most `limit` bytes of `text`, cut before a UTF-8 continuation byte, with "…" appended when
// anything was cut.
std::string cutUtf8(std::string_view text, std::size_t limit);

// Text for people, shown visibly and inertly: C0 controls and DEL as "\x1b", C1 controls,
// bidirectional overrides and isolates, zero-width and other invisible format characters as
// "\u202e" (or "\U000e0041" beyond the first plane), and bytes that are not UTF-8 as "\x9b", so
// that nothing from a scanned project can move a terminal's cursor, retitle its window, write its
// clipboard, plant a link, or hide or reorder text. Everything else passes unchanged. `keepLines`:
// line feeds and tabs stay (a multi-line box); otherwise tabs become spaces and line feeds are
// escaped too (one line).
std::string showControls(std::string_view text, bool keepLines);

}  // namespace quillon::platform
