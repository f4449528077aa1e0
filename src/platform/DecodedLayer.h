#pragma once

#include <string>

namespace quillon::platform {

// One step of a decoding chain an analysis followed: how, and what came out (truncated). Plain
// value; the shell analysis makes them and findings carry them.
struct DecodedLayer {
    std::string method;  // "base64", "hex", "gzip", "rev", "tr", "ansi-c", "printf", ...
    std::string text;

    friend bool operator==(const DecodedLayer&, const DecodedLayer&) = default;
};

}  // namespace quillon::platform
