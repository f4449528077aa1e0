// The script readers on any program, in every language: no crash, no hang, and every run within
// the depth and count limits. The first byte picks the language, and whether the text is a
// program file or code handed on a command line; a first byte of 0xF0 or more hands the rest to
// the readers of Python's serialised code instead, and one from 0xE8 to 0xEF to the reader of
// Swift package manifests.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "analysis/script/PackageManifest.h"
#include "analysis/script/ScriptReader.h"
#include "analysis/script/SerializedCode.h"
#include "analysis/shell/Decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillon::analysis;
    if (size == 0) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] >= 0xF0) {
        if (script::pickledCalls(text, 16).size() > 16 ||
            script::marshalledStrings(text, 16).size() > 16 ||
            script::yamlPythonCalls(text, 16).size() > 16) {
            std::abort();
        }
        return 0;
    }
    if (data[0] >= 0xE8) {
        for (const std::string& folder : script::executableSourceFolders(text, "gen")) {
            if (folder.empty()) {
                std::abort();
            }
        }
        return 0;
    }
    const auto language = static_cast<script::Language>(data[0] % 8);
    const script::Decoder decode = [](std::string_view method, std::string_view input) {
        return shell::decodeNamed(method, input, 64u << 10);
    };
    script::Limits limits;
    const script::CodeForm form =
        (data[0] / 8) % 2 == 0 ? script::CodeForm::file : script::CodeForm::inline_;
    const script::Reading reading = script::read(text, language, decode, limits, form);
    if (reading.runs.size() > limits.runs) {
        std::abort();
    }
    for (const auto& run : reading.runs) {
        if (run.depth > limits.depth || run.code.text.size() > limits.valueBytes) {
            std::abort();
        }
    }
    return 0;
}
