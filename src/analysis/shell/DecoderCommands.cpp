// Decoders and transforms: what base64, xxd, openssl, the decompressors, tr and rev make of their
// input.
#include <algorithm>
#include <cctype>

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
                 : e.decoded(call.input, unxz(call.input.text, limit), "xz", call.frame,
                             call.line);
}

}  // namespace

void addDecoderCommands(CommandTable& table) {
    table.emplace("tr", tr);
    table.emplace("rev", rev);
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
