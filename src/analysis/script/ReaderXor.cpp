#include <algorithm>
#include <cctype>
#include <span>

#include "analysis/script/Reader.h"

// XOR over literal data, as obfuscators write it in every language: a generator or a map over
// decoded bytes with a literal key (`bytes(b ^ 42 for b in data)`, `key[i % len(key)]`,
// `data.bytes.map { |b| b ^ 42 }`, `buf.map(b => b ^ 7)`), or perl's `$data ^ $key`. No loop
// is run: the data and the key are literal values the brackets hold, and a result counts only
// when it reads as text, which a wrong pairing almost never does.
namespace quillon::analysis::script {

namespace {

constexpr std::size_t kSeenValues = 4096;
constexpr std::size_t kSeenBytes = 4u << 20;
constexpr std::size_t kDataTried = 8;
constexpr std::size_t kKeysTried = 64;
constexpr std::size_t kKeyBytes = 64;
constexpr std::size_t kDataBytesMin = 8;
// The bytes XOR trials may pass over in one program: its own budget, so that junk XORs cannot
// spend what later decoding needs, and its results are no larger than data already made.
constexpr std::size_t kTrialBytes = 256u << 20;

// A literal integer that fits a byte: 7, 0x2a, 0o52, 0b101010. Zero is no key.
std::optional<unsigned char> byteKey(std::string_view text) {
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0') {
        const char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(text[1])));
        base = kind == 'x' ? 16 : kind == 'o' ? 8 : kind == 'b' ? 2 : 10;
        if (base != 10) {
            text.remove_prefix(2);
        }
    }
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : text) {
        const int lower = std::tolower(static_cast<unsigned char>(c));
        const unsigned digit = std::isdigit(lower) != 0 ? static_cast<unsigned>(lower - '0')
                               : lower >= 'a'           ? static_cast<unsigned>(lower - 'a' + 10)
                                                        : 99;
        if (digit >= base) {
            return std::nullopt;
        }
        value = value * base + digit;
        if (value > 255) {
            return std::nullopt;
        }
    }
    if (value == 0) {
        return std::nullopt;
    }
    return static_cast<unsigned char>(value);
}

// A list of literal byte values, [99, 117, 0x72]: the bytes they are.
std::optional<std::string> bytesOfList(const Value& value) {
    if (!value.list || value.items.size() < kDataBytesMin) {
        return std::nullopt;
    }
    std::string bytes;
    for (const Text& item : value.items) {
        if (item.unknown) {
            return std::nullopt;
        }
        const std::string_view digits = item.text;
        if (digits == "0") {
            bytes.push_back('\0');
            continue;
        }
        const auto byte = byteKey(digits);
        if (!byte) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(*byte));
    }
    return bytes;
}

// `data` XOR `key` repeated, when the result reads as a script or command line: no control
// characters but whitespace (one in fifty allowed), and mostly letters, digits and spaces.
// Stops at the first sign it does not.
std::optional<std::string> readableXor(std::string_view data, std::string_view key) {
    std::string out(data.size(), '\0');
    const std::size_t allowedBad = data.size() / 50;
    std::size_t bad = 0;
    std::size_t plain = 0;
    for (std::size_t n = 0; n < data.size(); ++n) {
        const auto c = static_cast<unsigned char>(data[n] ^ key[n % key.size()]);
        out[n] = static_cast<char>(c);
        if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c >= 0x7F) {
            // A wrong key shows itself within the first bytes.
            if (++bad > allowedBad || (n < 64 && bad > 1)) {
                return std::nullopt;
            }
        } else if (std::isalnum(c) != 0 || c == ' ') {
            ++plain;
        }
    }
    if (plain * 5 < data.size() * 3 || out == data) {
        return std::nullopt;
    }
    return out;
}

}  // namespace

void Reader::indexCarets() {
    carets_.clear();
    closers_.clear();
    const bool any = std::any_of(tokens_.begin(), tokens_.end(), [](const Token& token) {
        return token.kind == Token::Kind::punct && token.text == "^";
    });
    if (!any) {
        return;
    }
    carets_.resize(tokens_.size() + 1, 0);
    closers_.resize(tokens_.size(), 0);
    std::vector<std::uint32_t> open;
    for (std::size_t n = 0; n < tokens_.size(); ++n) {
        const Token& token = tokens_[n];
        const bool caret = token.kind == Token::Kind::punct && token.text == "^";
        carets_[n + 1] = carets_[n] + (caret ? 1 : 0);
        if (token.kind != Token::Kind::punct) {
            continue;
        }
        if (token.text == "(" || token.text == "[" || token.text == "{") {
            open.push_back(static_cast<std::uint32_t>(n));
        } else if ((token.text == ")" || token.text == "]" || token.text == "}") && !open.empty()) {
            closers_[open.back()] = static_cast<std::uint32_t>(n);
            open.pop_back();
        }
    }
    // Brackets never closed run to the end.
    for (const std::uint32_t unclosed : open) {
        closers_[unclosed] = static_cast<std::uint32_t>(tokens_.size() - 1);
    }
}

Value Reader::assigned(std::size_t& i) {
    if (carets_.empty()) {
        return expression(i);
    }
    // The statement's end: a `;`, a closing bracket of a block around it, or, but in perl and
    // PHP whose statements always end with `;`, the next line; brackets are stepped over whole.
    const bool semicolons = language_ == Language::perl || language_ == Language::php;
    std::size_t end = i;
    while (end + 1 < tokens_.size()) {
        const Token& token = tokens_[end];
        if (token.kind == Token::Kind::punct) {
            if (token.text == ";" || token.text == ")" || token.text == "]" || token.text == "}") {
                break;
            }
            if (token.text == "(" || token.text == "[" || token.text == "{") {
                end = std::max<std::size_t>(closers_[end], end) + 1;
                continue;
            }
        }
        if (!semicolons && end > i && token.line != tokens_[end - 1].line) {
            break;
        }
        ++end;
    }
    if (end >= carets_.size() || carets_[end] == carets_[i]) {
        return expression(i);
    }
    ++watching_;
    const std::size_t from = seen_.size();
    Value value = expression(i);
    while (i < end) {
        const std::size_t before = i;
        expression(i);
        if (i == before) {
            ++i;
        }
    }
    --watching_;
    if (!isXored(value)) {
        if (auto result = xored(from)) {
            value = std::move(*result);
        }
    }
    if (watching_ == 0) {
        seen_.clear();
        seenBytes_ = 0;
    }
    return value;
}

bool Reader::holdsCaret(std::size_t open) const {
    if (carets_.empty() || open >= closers_.size()) {
        return false;
    }
    return carets_[closers_[open]] > carets_[open];
}

void Reader::note(const Value& value) {
    if (watching_ == 0 || seen_.size() >= kSeenValues) {
        return;
    }
    const auto keep = [&](const Text& text) {
        if (!text.unknown && !text.text.empty() && seen_.size() < kSeenValues &&
            seenBytes_ + text.text.size() <= kSeenBytes) {
            seenBytes_ += text.text.size();
            seen_.push_back(text);
        }
    };
    if (auto bytes = bytesOfList(value)) {
        Text data;
        data.text = std::move(*bytes);
        keep(data);
    } else if (value.list) {
        // [...Buffer.from(data)]: what the list holds.
        for (const Text& item : value.items) {
            keep(item);
        }
    } else {
        keep(value.text);
    }
}

std::optional<Value> Reader::xored(std::size_t from) {
    if (from >= seen_.size()) {
        return std::nullopt;
    }
    auto result = xorOf(std::span<const Text>(seen_).subspan(from));
    if (result) {
        // What the data and key were is spent: brackets around these do not take them again.
        seen_.resize(from);
    }
    return result;
}

std::optional<Value> Reader::xorOf(std::span<const Text> values) {
    std::vector<const Text*> data;
    std::vector<std::string> keys;
    for (const Text& text : values) {
        const auto byte = byteKey(text.text);
        if (byte) {
            const std::string key(1, static_cast<char>(*byte));
            if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
                keys.push_back(key);
            }
            continue;
        }
        if (text.text.size() <= kKeyBytes &&
            std::find(keys.begin(), keys.end(), text.text) == keys.end()) {
            keys.push_back(text.text);
        }
        if (text.text.size() >= kDataBytesMin) {
            data.push_back(&text);
        }
    }
    // Data that went through the most decodings first: the decoded bytes, before the literal
    // they were decoded from.
    std::stable_sort(data.begin(), data.end(), [](const Text* a, const Text* b) {
        return a->layers.size() != b->layers.size() ? a->layers.size() > b->layers.size()
                                                    : a->text.size() > b->text.size();
    });
    data.resize(std::min(data.size(), kDataTried));
    keys.resize(std::min(keys.size(), kKeysTried));
    for (const Text* candidate : data) {
        for (const std::string& key : keys) {
            if (key.size() >= candidate->text.size() || trialBytes_ > kTrialBytes) {
                continue;
            }
            trialBytes_ += candidate->text.size();
            auto result = readableXor(candidate->text, key);
            if (!result) {
                continue;
            }
            Value out;
            out.text.fetched = candidate->fetched;
            out.text.layers = candidate->layers;
            out.text.layers.push_back({"xor", result->substr(0, 4096)});
            out.text.text = std::move(*result);
            return out;
        }
    }
    return std::nullopt;
}

bool Reader::isXored(const Value& value) {
    return !value.text.layers.empty() && value.text.layers.back().method == "xor";
}

}  // namespace quillon::analysis::script
