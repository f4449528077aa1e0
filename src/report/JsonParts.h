#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "core/Finding.h"

// The pieces the JSON printers (JSON, SARIF, history) share, written one way. Private to
// report/: nlohmann_json is this library's own dependency.
namespace quillon::report {

// {"file", "line", "objectId", "target", "container", "containerKind"}
inline nlohmann::ordered_json locationJson(const core::FindingLocation& at) {
    return {{"file", at.file},           {"line", at.line},
            {"objectId", at.objectId},   {"target", at.target},
            {"container", at.container}, {"containerKind", at.containerKind}};
}

// [{"method", "text"}], the texts defanged.
inline nlohmann::ordered_json layersJson(const std::vector<core::DecodedLayer>& chain) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& layer : chain) {
        out.push_back({{"method", layer.method}, {"text", core::defang(layer.text)}});
    }
    return out;
}

}  // namespace quillon::report
