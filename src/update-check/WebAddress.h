#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenmire::update_check {

// An absolute address split into the parts the update check looks at, as
// libcurl's parser reads it. Absent parts are none.
struct WebAddress {
    std::string scheme;
    std::optional<std::string> host;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> port;
    bool operator==(const WebAddress&) const = default;

    // None when the text is not an address with a scheme.
    static std::optional<WebAddress> parse(std::string_view text);
};

} // namespace quenmire::update_check
