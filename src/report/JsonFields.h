#pragma once

#include <cstdint>
#include <string>

// Fields of stored or hand-written JSON (baselines, the desktop's stores) read without trusting
// their kinds: a field that is missing, or of another kind than expected, reads as its default.
// nlohmann's `value` throws on a field of the wrong kind, which a corrupted or hostile file must
// never turn into a crash. Works with nlohmann::json and nlohmann::ordered_json.
namespace quillon::report {

template <typename Json>
std::string textField(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->template get<std::string>()
                                                       : std::string();
}

template <typename Json>
std::uint32_t lineField(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_number_unsigned()
               ? static_cast<std::uint32_t>(found->template get<std::uint64_t>())
               : 0;
}

template <typename Json>
bool flagField(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->template get<bool>();
}

// The list under `key`, or an empty one.
template <typename Json>
Json listField(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_array() ? *found : Json::array();
}

}  // namespace quillon::report
