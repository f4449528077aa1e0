/*
 * Prints scan progress and results in the listing form. started, judged and finished are called
 * per pipeline with its name. The "xcsset" and "xcodespy" pipelines get fixed-format lines, while
 * every other pipeline prints only at finished, through describeFinding. Finding lists are quoted
 * by describeFindings, whose escaping keeps control bytes out of the output. separate writes a
 * "---" line only in the window form.
 */
#include "report/ListingPrinter.h"

#include "report/FindingText.h"

namespace quillon::report {

using core::ScanResult;

namespace {

constexpr std::string_view kWarning = "\u26A0\uFE0F ";

void appendEscaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
            case '"':
                out.append("\\\"");
                continue;
            case '\\':
                out.append("\\\\");
                continue;
            case '\n':
                out.append("\\n");
                continue;
            case '\r':
                out.append("\\r");
                continue;
            case '\t':
                out.append("\\t");
                continue;
            case 0:
                out.append("\\0");
                continue;
            default:
                break;
        }
        unsigned code = byte;
        std::size_t length = 1;
        // C1 controls arrive as the two bytes C2 80..C2 9F.
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                code = next;
                length = 2;
            }
        }
        // length is 2 only in the C1 case, so every two-byte match is escaped.
        if (code < 0x20 || code == 0x7F || (length == 2)) {
            out.append("\\u{");
            if (code >= 0x10)
                out.push_back(kHex[code >> 4]);
            out.push_back(kHex[code & 0xF]);
            out.push_back('}');
            // Skips the second byte of a C1 pair so it is not read again as a separate byte.
            i += length - 1;
            continue;
        }
        out.push_back(static_cast<char>(byte));
    }
}

// The XCSSET scan's block for one file it judged.
void writeXCSSETReport(platform::LineWriter& output, const ScanResult& result) {
    // The per-file block is fenced above and below by a row of 30 '=' characters. The encoded and
    // decoded preview sections appear only when non-empty.
    const std::string rule(30, '=');
    output.writeLine("\n" + rule);
    output.writeLine("\U0001F4C1 FILE: " + result.file.path());
    output.writeLine("\u26A0\uFE0F SCORE: " + std::to_string(result.riskScore));
    for (const auto& finding : result.findings) {
        output.writeLine("\u2022 " + finding);
    }
    if (!result.encodedPreviews.empty()) {
        output.writeLine("\n\U0001F510 Base64 payloads detected:");
        for (const auto& encoded : result.encodedPreviews) {
            output.writeLine("\u2192 " + encoded + "...");
        }
    }
    if (!result.decodedPreviews.empty()) {
        output.writeLine("\n\U0001F9EC DECODED PAYLOADS:");
        for (const auto& payload : result.decodedPreviews) {
            output.writeLine("\u2192 " + payload);
        }
    }
    output.writeLine(rule + "\n");
}

}  // namespace

// Builds a bracketed, comma-separated list of quoted strings. The input {"a", "x\"y"} gives ["a",
// "x\"y"], and an empty input gives [].
std::string describeFindings(const std::vector<std::string>& findings) {
    std::string out = "[";
    for (std::size_t i = 0; i < findings.size(); ++i) {
        if (i > 0) {
            out.append(", ");
        }
        out.push_back('"');
        appendEscaped(out, findings[i]);
        out.push_back('"');
    }
    out.push_back(']');
    return out;
}

void ListingPrinter::separate() {
    if (form_ == Form::window) {
        output_.writeLine("---");
    }
}

void ListingPrinter::started(std::string_view name, const std::vector<platform::FileURL>& files) {
    if (name == "xcsset") {
        std::string line;
        for (const auto& file : files) {
            line.assign(kWarning);
            // line is reassigned for each file, so its buffer is reused. Each entry is the prefix
            // followed by the file's absolute string.
            file.appendAbsoluteString(line);
            output_.writeLine(line);
            separate();
        }
    } else if (name == "xcodespy") {
        for (const auto& file : files) {
            output_.writeLine("\U0001F50D Scanning: " + file.path());
        }
    }
}

// Only xcsset prints a block as each file is judged; the other pipelines wait for finished.
void ListingPrinter::judged(std::string_view name, const ScanResult& result) {
    if (name == "xcsset") {
        writeXCSSETReport(output_, result);
    }
}

void ListingPrinter::finished(const scan::PipelineRun& run) {
    if (run.name == "xcsset") {
        // The results up to the one that decided the verdict.
        const std::optional<std::size_t> decisive = scan::firstChmodResult(run.results);
        // Lists the results up to and including the first chmod result. With no such result, every
        // result is listed; a decisive index of 2 lists 3 results.
        const std::size_t listed = decisive ? *decisive + 1 : run.results.size();
        for (std::size_t i = 0; i < listed; ++i) {
            const ScanResult& result = run.results[i];
            output_.writeLine(std::string(kWarning) + result.file.lastPathComponent());
            output_.writeLine("Score: " + std::to_string(result.riskScore));
            output_.writeLine("Findings: " + describeFindings(result.findings));
            separate();
        }
    } else if (run.name == "xcodespy") {
        for (const auto& result : run.results) {
            output_.writeLine(std::string(kWarning) + "File: " + result.file.lastPathComponent());
            output_.writeLine(std::string(kWarning) +
                              "Risk Score: " + std::to_string(result.riskScore));
            output_.writeLine(std::string(kWarning) + "Findings:");
            for (const auto& finding : result.findings) {
                output_.writeLine("   - " + finding);
            }
            // The check runs after the result is printed, so the deciding result is shown and
            // nothing after it is.
            if (scan::judgeXcodeSpyResult(result)) {
                break;  // the threat that decided the verdict
            }
        }
    } else {
        // For any other pipeline, its findings are printed in full, followed by one line for each
        // file made at build time.
        for (const auto& finding : run.findings) {
            for (const auto& line : describeFinding(finding)) {
                output_.writeLine(line);
            }
        }
        for (const auto& made : run.madeAtBuildTime) {
            output_.writeLine("MADE AT BUILD TIME: " + made.file + " (" + made.message + ")");
        }
    }
}

}  // namespace quillon::report
