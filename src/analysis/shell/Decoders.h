#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The data transforms the shell evaluator follows, each a pure function of its input: what
// `base64 -D`, `xxd -r -p`, `gunzip`, `rev`, `tr`, `printf` and `echo -e` would print. No
// process is started. Outputs are capped at `limit` bytes; `truncated` says when one was.
namespace quillon::analysis::shell {

struct Decoded {
    std::string bytes;
    bool ok = true;          // the input was in the encoding (or near enough for the tool)
    bool truncated = false;  // the output reached the limit
};

// As base64 -D / -d and openssl base64 -d read it: white space skipped, missing padding
// tolerated, the URL-safe alphabet accepted; stops at the first other character.
Decoded decodeBase64Lenient(std::string_view text, std::size_t limit);
// As xxd -r -p reads it: pairs of hex digits, anything else skipped.
Decoded decodeHexPlain(std::string_view text, std::size_t limit);
// As base32 -d reads it (RFC 4648, and the extended-hex alphabet when `hex`): white space and
// padding skipped; not ok at another character.
Decoded decodeBase32(std::string_view text, std::size_t limit, bool hex = false);
// Base85 as Python's b85decode reads it (RFC 1924's alphabet), or Ascii85 as a85decode and
// PostScript write it (`<~ ~>` taken off, `z` for four zero bytes): white space skipped; not ok
// at another character.
Decoded decodeBase85(std::string_view text, std::size_t limit, bool ascii85 = false);
// gzip or zlib streams (gunzip, gzip -d, zcat), with the output capped: a bomb stops there.
Decoded inflate(std::string_view bytes, std::size_t limit);
// bzip2 streams (bunzip2, bzcat), decoded in bzip2's small-memory mode.
Decoded bunzip2(std::string_view bytes, std::size_t limit);
// xz and legacy lzma streams (unxz, xzcat, lzma -d), within a 64 MiB decoder memory limit: a
// header that asks for more is not decoded.
Decoded unxz(std::string_view bytes, std::size_t limit);
// The decoder of that name ("base64", "hex", "gzip", "bzip2", "xz", "base32", "base32hex",
// "base85", "ascii85") on `data`: its bytes, or none when the
// name is another or `data` is not in that encoding. What the script readers decode through.
std::optional<std::string> decodeNamed(std::string_view method, std::string_view data,
                                       std::size_t limit);
// rev: every line reversed byte by byte.
std::string reverseLines(std::string_view text);
// tr SET1 SET2, tr -d SET, with ranges (a-z), escapes (\n, \\, \NNN) and [:classes:].
std::string translate(std::string_view text, std::string_view from, std::string_view to,
                      bool remove, bool complement);
// Escapes of echo -e and printf's %b and format: \n \t \\ \xHH \NNN \0NNN \a \b \e \f \r \v;
// `stop` is set by \c.
std::string interpretEscapes(std::string_view text, bool octalNeedsZero, bool* stop);
// printf FORMAT ARGS... with %s %b %c %d %i %u %x %X %o %%, flags and widths; the format is
// reused while arguments remain, as printf does.
std::string formatPrintf(std::string_view format, const std::vector<std::string>& arguments,
                         std::size_t limit);

// Whether text looks like encoded data worth decoding: a run of base64 or hex of at least
// `minimum` characters.
bool looksBase64(std::string_view text, std::size_t minimum);
bool looksHex(std::string_view text, std::size_t minimum);
// Whether text is data rather than words or code: a long token of encoding characters (base64,
// hex, URL-safe, percent or backslash escapes, with junk characters sprinkled in), or a long
// list of numbers (character codes).
bool looksLikeData(std::string_view text);

// Share of printable ASCII (and white space) among the bytes; 0 for empty text.
double printableShare(std::string_view bytes);

}  // namespace quillon::analysis::shell
