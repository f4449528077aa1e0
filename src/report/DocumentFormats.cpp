/*
 * Holds the fixed table of document formats, built once on first use, and looks one up by name;
 * the JSON printer is wrapped so that it ignores the version argument that SARIF takes.
 */
#include "report/DocumentFormats.h"

#include "report/JsonReport.h"
#include "report/SarifReport.h"

namespace quillon::report {

const std::vector<DocumentFormat>& documentFormats() {
    static const std::vector<DocumentFormat> formats = {
        {"json", "one JSON document",
         [](const std::vector<FolderReport>& folders, std::string_view) {
             return renderJson(folders);
         }},
        {"sarif", "one SARIF 2.1.0 log", renderSarif},
    };
    return formats;
}

const DocumentFormat* findDocumentFormat(std::string_view name) {
    for (const DocumentFormat& format : documentFormats()) {
        if (format.name == name) {
            // The pointer is into the static table, so it stays valid for the life of the program.
            return &format;
        }
    }
    return nullptr;
}

}  // namespace quillon::report
