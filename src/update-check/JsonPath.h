#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace quenmire::update_check {

// Thrown while walking a parsed JSON value when a member is missing or of
// the wrong kind; `path` names where ("files.0.url").
struct JsonPathProblem {
    std::string path;
};

// A JSON value together with the path that led to it, so that every
// failure names its place. Read-only; it refers into a value that the caller
// keeps alive.
class JsonPath {
  public:
    JsonPath(const nlohmann::json& value, std::string path) : value_(value), path_(std::move(path)) {}

    const nlohmann::json& value() const { return value_; }
    const std::string& path() const { return path_; }

    // The member, which must be there.
    JsonPath member(std::string_view key) const;
    // The member, or none when it is absent or null.
    std::optional<JsonPath> optionalMember(std::string_view key) const;
    JsonPath element(std::size_t index) const;

    std::string string() const;
    double number() const;
    // Throws unless the value is an object (or, for array(), an array).
    const JsonPath& object() const;
    const JsonPath& array() const;

    [[noreturn]] void fail() const { throw JsonPathProblem{path_}; }

  private:
    std::string childPath(std::string_view name) const;

    const nlohmann::json& value_;
    std::string path_;
};

// The body parsed as JSON; none when it is not JSON (or not UTF-8).
std::optional<nlohmann::json> parseJson(std::string_view body);

} // namespace quenmire::update_check
