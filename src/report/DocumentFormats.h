#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/FolderReport.h"

// The documents quillon-scan can write once its scans are done, each made whole from every
// folder's report. A new format is one entry here and its printer; the command line takes its
// choices and their help from this list. (The text listing is not among them: it is written
// as the scans run.)
namespace quillon::report {

struct DocumentFormat {
    std::string_view name;         // as --format takes it
    std::string_view description;  // for --help
    std::string (*render)(const std::vector<FolderReport>& folders, std::string_view version);
};

const std::vector<DocumentFormat>& documentFormats();
// The format of that name, or null.
const DocumentFormat* findDocumentFormat(std::string_view name);

}  // namespace quillon::report
