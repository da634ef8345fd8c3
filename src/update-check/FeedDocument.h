#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quenmire::update_check {

// The feed document as the update server writes it. Keys other than these
// are ignored anywhere in it.
struct FeedDocument {
    struct File {
        std::string platform;
        std::string url;
        bool operator==(const File&) const = default;
    };
    // Why a body is not a feed: "<path> is missing or of the wrong kind",
    // with the path's members joined by "." and array entries by position,
    // or "not one JSON object" when the body is not a JSON object at all.
    struct Problem {
        std::string words;
        bool operator==(const Problem&) const = default;
    };

    std::string product;
    std::string platform;
    std::optional<std::string> version; // absent or null: nothing published
    std::vector<File> files;            // absent or null: no files
    bool operator==(const FeedDocument&) const = default;

    static std::variant<FeedDocument, Problem> decode(std::string_view body);
};

} // namespace quenmire::update_check
