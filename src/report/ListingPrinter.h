#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/LineWriter.h"
#include "scan/ScanPipelines.h"

// The text listing, the default output of quillon-scan, the monitor's standard output and the
// single-project window's text: each classic scan's own listing as it always looked, then one
// readable block per build-script finding. Formats what the pipelines report and reads no
// file. One pipeline thread at a time; the writer outlives the printer.
namespace quillon::report {

class ListingPrinter final : public scan::RunSink {
  public:
    // `window`: the single-project window's form, a "---" line after each XCSSET file line
    // and after each XCSSET result.
    enum class Form { cycle, window };

    explicit ListingPrinter(platform::LineWriter& output, Form form = Form::cycle)
        : output_(output), form_(form) {}

    void started(std::string_view name, const std::vector<platform::FileURL>& files) override;
    void judged(std::string_view name, const core::ScanResult& result) override;
    void finished(const scan::PipelineRun& run) override;

  private:
    void separate();
    platform::LineWriter& output_;
    Form form_;
};

// The findings as a bracketed list of quoted strings, with quotes, backslashes and control
// characters escaped: ["a", "b \"c\""].
std::string describeFindings(const std::vector<std::string>& findings);

}  // namespace quillon::report
