/*
 * Walks a parsed JSON value while carrying the path to the present place. Each step checks the
 * kind, then gives a new JsonPath that refers to the child; a failed check throws with the path.
 */
#include "update-check/JsonPath.h"

namespace quenmire::update_check {

// The top has an empty path and adds no dot: "files", then "files.0".
std::string JsonPath::childPath(std::string_view name) const {
    return path_.empty() ? std::string(name) : path_ + "." + std::string(name);
}

const JsonPath& JsonPath::object() const {
    if (!value_.is_object()) fail();
    return *this;
}

const JsonPath& JsonPath::array() const {
    if (!value_.is_array()) fail();
    return *this;
}

JsonPath JsonPath::member(std::string_view key) const {
    object();
    auto found = value_.find(key);
    // A missing member is named by its own path, while a parent of the wrong kind is named by the
    // parent's.
    if (found == value_.end()) throw JsonPathProblem{childPath(key)};
    return JsonPath(*found, childPath(key));
}

std::optional<JsonPath> JsonPath::optionalMember(std::string_view key) const {
    object();
    auto found = value_.find(key);
    // Other wrong kinds pass here and throw once the value is read.
    if (found == value_.end() || found->is_null()) return std::nullopt;
    return JsonPath(*found, childPath(key));
}

JsonPath JsonPath::element(std::size_t index) const {
    array();
    // The library's const operator[] does not check the index, so this must.
    if (index >= value_.size()) throw JsonPathProblem{childPath(std::to_string(index))};
    return JsonPath(value_[index], childPath(std::to_string(index)));
}

std::string JsonPath::string() const {
    if (!value_.is_string()) fail();
    return value_.get<std::string>();
}

double JsonPath::number() const {
    if (!value_.is_number()) fail();
    return value_.get<double>();
}

std::optional<nlohmann::json> parseJson(std::string_view body) {
    // Without exceptions the parser gives a discarded value for anything
    // that is not JSON; its stack is its own, so deep nesting is no danger.
    nlohmann::json parsed = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    // A body of "null" is valid JSON and is returned as a null value, not as none.
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

} // namespace quenmire::update_check
