// Decoders and transforms: what base64, xxd, openssl, the decompressors, tr, rev and cut make of
// their input.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "analysis/shell/Evaluator.h"

namespace quillon::analysis::shell {

namespace {

// tr: deletion, or a character map, which hides what comes out.
Value tr(Evaluator& e, Invocation& call) {
    bool remove = false;
    bool complement = false;
    std::vector<std::string> sets;
    for (const auto& argument : call.arguments) {
        if (argument.size() > 1 && argument[0] == '-' && sets.empty() &&
            argument.find_first_not_of("dcCs", 1) == std::string::npos) {
            remove = remove || argument.find('d') != std::string::npos;
            complement = complement || argument.find_first_of("cC") != std::string::npos;
            continue;
        }
        sets.push_back(argument);
    }
    Value out = call.input;
    if (sets.empty() || (!remove && sets.size() < 2)) {
        return out;
    }
    out.text = translate(call.input.text, sets[0], remove ? "" : sets[1], remove, complement);
    out.taint |= kConstructed;
    // A character map of text written in the script (rot13 and the like) is an encoding: what
    // comes out was hidden. Over text from elsewhere (the Gradle wrapper's `tr '\n' ' '` over
    // its options) it is plain text handling.
    // Mapping only separators and spaces (`tr ' ' '\n'`) splits text; it hides nothing.
    const bool literal = isKnownText(call.input) && call.input.text.size() >= 8;
    const bool mapsCharacters = std::any_of(sets[0].begin(), sets[0].end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0;
    });
    if (!remove && literal && mapsCharacters) {
        out.taint |= kDecoded;
        e.addLayer(out, "tr");
    }
    e.charge(out, call.frame, call.line);
    return out;
}

// rev: every line reversed.
// Reversing data (text written in the script, a file's) is an encoding; reversing what a
// program prints (CocoaPods' `lipo -info | rev | cut | rev`) is text handling.
Value rev(Evaluator& e, Invocation& call) {
    Value out = call.input;
    out.text = reverseLines(call.input.text);
    out.taint |= kConstructed;
    if ((call.input.taint & kCommandOutput) == 0) {
        out.taint |= kDecoded;
        out.layers.push_back({"rev", out.text.substr(0, e.limits_.layerText)});
        e.recordLayer(out.layers.back());
    }
    e.charge(out, call.frame, call.line);
    return out;
}

// base64 -d / -D / --decode, of its input or of -i FILE.
Value base64(Evaluator& e, Invocation& call) {
    if (hasFlag(call.arguments, "--decode") || hasShortFlag(call.arguments, 'd') ||
        hasShortFlag(call.arguments, 'D')) {
        Value encoded = call.input;
        for (std::size_t i = 0; i + 1 < call.arguments.size(); ++i) {
            if (call.arguments[i] == "-i" || call.arguments[i] == "--input") {
                if (const Value* saved = e.savedFile(call.arguments[i + 1])) {
                    encoded = *saved;
                }
            }
        }
        return e.decoded(encoded, decodeBase64Lenient(encoded.text, e.limits_.valueBytes), "base64",
                         call.frame, call.line);
    }
    Value out;
    out.taint = kUnknown;
    return out;
}

// base32 -d / --decode, of its input.
Value base32(Evaluator& e, Invocation& call) {
    if (hasFlag(call.arguments, "--decode") || hasShortFlag(call.arguments, 'd')) {
        const bool hex = hasFlag(call.arguments, "--base32hex");
        return e.decoded(call.input, decodeBase32(call.input.text, e.limits_.valueBytes, hex),
                         hex ? "base32hex" : "base32", call.frame, call.line);
    }
    return {};
}

// openssl base64 -d and enc -d; s_client prints what a server sends.
Value openssl(Evaluator& e, Invocation& call) {
    if (!call.arguments.empty() && call.arguments[0] == "s_client") {
        return Evaluator::fromTheNetwork("openssl s_client");  // what the server sends
    }
    const bool decode = hasFlag(call.arguments, "-d") || hasFlag(call.arguments, "-decode");
    const bool base64 = hasFlag(call.arguments, "base64") || hasFlag(call.arguments, "-base64") ||
                        hasFlag(call.arguments, "-a") || hasFlag(call.arguments, "-A");
    const bool cipher = !call.arguments.empty() &&
                        (call.arguments[0] == "enc" || call.arguments[0].starts_with("aes") ||
                         call.arguments[0].starts_with("des") || call.arguments[0] == "base64");
    if (decode && base64 &&
        (call.arguments.empty() || call.arguments[0] == "base64" || call.arguments.size() <= 4 ||
         !cipher ||
         std::none_of(call.arguments.begin(), call.arguments.end(), [](const std::string& a) {
             return a.starts_with("-aes") || a.starts_with("-des") || a.starts_with("-k") ||
                    a.starts_with("-pass");
         }))) {
        return e.decoded(call.input, decodeBase64Lenient(call.input.text, e.limits_.valueBytes),
                         "base64", call.frame, call.line);
    }
    if (decode && cipher) {
        Value out;
        out.taint = kDecoded | kUnknown | (call.input.taint & (kDownloaded | kSetting));
        out.layers = call.input.layers;
        return out;
    }
    return {};
}

// xxd -r -p: hex back to bytes.
Value xxd(Evaluator& e, Invocation& call) {
    if (hasShortFlag(call.arguments, 'r')) {
        if (hasShortFlag(call.arguments, 'p') || hasFlag(call.arguments, "-ps") ||
            hasFlag(call.arguments, "-plain")) {
            return e.decoded(call.input, decodeHexPlain(call.input.text, e.limits_.valueBytes),
                             "hex", call.frame, call.line);
        }
        Value out;
        out.taint = kDecoded | kUnknown | (call.input.taint & (kDownloaded | kSetting));
        return out;
    }
    Value out;
    out.taint = kUnknown;
    return out;
}

// gzip and zlib decompressors.
Value gunzip(Evaluator& e, Invocation& call) {
    if (!(call.name == "gunzip" || call.name == "zcat" || call.name == "gzcat" ||
          call.name == "uncompress" ||
          (call.name == "gzip" &&
           (hasShortFlag(call.arguments, 'd') || hasFlag(call.arguments, "--decompress"))) ||
          (call.name == "zlib-flate" && hasFlag(call.arguments, "-uncompress")))) {
        return e.otherCommand(call);
    }
    return e.decoded(call.input, inflate(call.input.text, e.limits_.valueBytes), "gzip", call.frame,
                     call.line);
}

// cut's LIST: 1-based ranges N, N-, -M and N-M, comma-separated; none when it is no list.
std::optional<std::vector<std::pair<std::size_t, std::size_t>>> cutRanges(std::string_view list) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    const auto number = [](std::string_view digits,
                           std::size_t fallback) -> std::optional<std::size_t> {
        if (digits.empty()) {
            return fallback;
        }
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(std::stoul(std::string(digits)));
    };
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t end = std::min(list.find(',', at), list.size());
        const std::string_view range = list.substr(at, end - at);
        at = end + 1;
        const std::size_t dash = range.find('-');
        const auto first = number(range.substr(0, dash), 1);
        const auto last = dash == std::string_view::npos
                              ? first
                              : number(range.substr(dash + 1), std::string::npos);
        if (range.empty() || range == "-" || !first || !last || *first == 0 || *last < *first) {
            return std::nullopt;
        }
        out.emplace_back(*first, *last);
    }
    return out;
}

// cut -c, -b and -f (with -d and -s) over text the script wrote: worked out, so that what a
// literal's characters or fields make is read as what it is. Over anything else, or with a
// file to read, it is the text filter it always was.
Value cut(Evaluator& e, Invocation& call) {
    std::string list;
    char mode = 0;
    char delimiter = '\t';
    bool onlyDelimited = false;
    for (std::size_t i = call.at + 1; i < call.fields.size(); ++i) {
        const std::string& word = call.fields[i].text;
        const bool next = i + 1 < call.fields.size();
        if (word.size() >= 2 && word[0] == '-' &&
            std::string_view("cbfd").find(word[1]) != std::string_view::npos) {
            std::string value = word.size() > 2 ? word.substr(2)
                                : next          ? call.fields[++i].text
                                                : "";
            if (word[1] == 'd') {
                if (value.size() != 1) {
                    return e.commandOutput(call);
                }
                delimiter = value[0];
            } else {
                mode = word[1] == 'f' ? 'f' : 'c';
                list = std::move(value);
            }
        } else if (word == "-s") {
            onlyDelimited = true;
        } else if (word != "-n") {
            return e.commandOutput(call);  // a file, or an option not modelled
        }
    }
    const auto ranges = cutRanges(list);
    // Within a few ranges: each character is tested against every one.
    constexpr std::size_t kMostRanges = 64;
    if (mode == 0 || !ranges || ranges->size() > kMostRanges || !call.hasInput ||
        !isKnownText(call.input)) {
        return e.commandOutput(call);
    }
    const auto selected = [&](std::size_t index) {
        return std::any_of(ranges->begin(), ranges->end(), [&](const auto& range) {
            return index >= range.first && index <= range.second;
        });
    };
    std::string text;
    std::string_view rest = call.input.text;
    while (!rest.empty()) {
        const std::size_t newline = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, newline);
        rest.remove_prefix(std::min(newline + 1, rest.size()));
        if (mode == 'c') {
            for (std::size_t i = 0; i < line.size(); ++i) {
                if (selected(i + 1)) {
                    text.push_back(line[i]);
                }
            }
        } else if (line.find(delimiter) == std::string_view::npos) {
            if (onlyDelimited) {
                continue;
            }
            text.append(line);
        } else {
            bool first = true;
            std::size_t index = 1;
            for (std::size_t at = 0; at <= line.size(); ++index) {
                const std::size_t end = std::min(line.find(delimiter, at), line.size());
                if (selected(index)) {
                    if (!first) {
                        text.push_back(delimiter);
                    }
                    text.append(line.substr(at, end - at));
                    first = false;
                }
                at = end + 1;
            }
        }
        text.push_back('\n');
    }
    if (isLiteralData(call.input)) {
        // Data cut into code: a decoding step like any other.
        Decoded cutOut;
        cutOut.bytes = std::move(text);
        return e.decoded(call.input, std::move(cutOut), "cut", call.frame, call.line);
    }
    Value out = call.input;
    out.text = std::move(text);
    out.taint |= kConstructed;
    markOpaqueWhole(out);
    e.charge(out, call.frame, call.line);
    return out;
}

// bzip2, xz and lzma decompressors.
Value otherDecompressor(Evaluator& e, Invocation& call) {
    const bool bzip2 = call.name == "bunzip2" || call.name == "bzcat" || call.name == "bzip2";
    if (!(call.name == "bunzip2" || call.name == "unxz" || call.name == "xzcat" ||
          call.name == "bzcat" || call.name == "lzcat" || call.name == "unlzma" ||
          ((call.name == "bzip2" || call.name == "xz" || call.name == "lzma") &&
           (hasShortFlag(call.arguments, 'd') || hasFlag(call.arguments, "--decompress"))))) {
        return e.otherCommand(call);
    }
    const std::size_t limit = e.limits_.valueBytes;
    return bzip2 ? e.decoded(call.input, bunzip2(call.input.text, limit), "bzip2", call.frame,
                             call.line)
                 : e.decoded(call.input, unxz(call.input.text, limit), "xz", call.frame, call.line);
}

}  // namespace

void addDecoderCommands(CommandTable& table) {
    table.emplace("tr", tr);
    table.emplace("rev", rev);
    table.emplace("cut", cut);
    table.emplace("base64", base64);
    table.emplace("gbase64", base64);
    table.emplace("base32", base32);
    table.emplace("openssl", openssl);
    table.emplace("xxd", xxd);
    table.emplace("gunzip", gunzip);
    table.emplace("zcat", gunzip);
    table.emplace("gzcat", gunzip);
    table.emplace("uncompress", gunzip);
    table.emplace("gzip", gunzip);
    table.emplace("zlib-flate", gunzip);
    table.emplace("bunzip2", otherDecompressor);
    table.emplace("unxz", otherDecompressor);
    table.emplace("xzcat", otherDecompressor);
    table.emplace("bzcat", otherDecompressor);
    table.emplace("bzip2", otherDecompressor);
    table.emplace("xz", otherDecompressor);
    table.emplace("lzma", otherDecompressor);
    table.emplace("lzcat", otherDecompressor);
    table.emplace("unlzma", otherDecompressor);
}

}  // namespace quillon::analysis::shell
