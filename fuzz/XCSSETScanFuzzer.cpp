// The XCSSET detector on any file content: no crash, no hang, a score within 0..100.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "detectors/xcsset/XCSSETScanner.h"
#include "platform/TextFile.h"
#include "report/ListingPrinter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillon;
    // The scanner is given the decoded text, not the raw input bytes.
    const std::string text =
        platform::decodeText(std::string_view(reinterpret_cast<const char*>(data), size));
    const detectors::xcsset::XCSSETScanner scanner;
    // The same text is judged under two paths, a project file and a script under Pods, so that
    // both kinds of context are built.
    for (const char* path : {"/p/App.xcodeproj/project.pbxproj", "/p/Pods/x/run.sh"}) {
        const auto context = scanner.buildContext(platform::FileURL(path, false), text);
        const auto result = scanner.judge(context);
        if (result.riskScore < 0 || result.riskScore > 100) {
            std::abort();
        }
        // Each result also goes through the listing printer, writing to platform::nullOutput().
        report::ListingPrinter(platform::nullOutput()).judged("xcsset", result);
    }
    return 0;
}
