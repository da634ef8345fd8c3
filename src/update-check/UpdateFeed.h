#pragma once

#include "update-check/UpdateFetch.h"
#include "update-check/UpdateNotice.h"
#include "update-check/UpdateVersion.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quenmire::update_check {

// What comparing the feed with the running version came to.
struct UpdateAnswer {
    struct Newer {
        UpdateNotice notice;
        bool operator==(const Newer&) const = default;
    };
    struct UpToDate {
        std::string version; // the feed's, not newer than the running one
        bool operator==(const UpToDate&) const = default;
    };
    // Why nothing could be learned: a lower-case phrase, no final full stop.
    struct NoInformation {
        std::string why;
        bool operator==(const NoInformation&) const = default;
    };

    std::variant<Newer, UpToDate, NoInformation> kind;
    bool operator==(const UpdateAnswer&) const = default;

    std::optional<UpdateNotice> notice() const;
};

// One product's feed on the update server: where it is, how to ask for it
// and how to read its answer. A value; every member is safe on any thread.
struct UpdateFeed {
    std::string slug;
    std::string platform;
    bool operator==(const UpdateFeed&) const = default;

    // The macOS edition's server, the Windows edition and this one. Slugs
    // and platforms are paths on the update server ("quenmire-macserver",
    // "macos"), and stay as they are.
    static const UpdateFeed macServer;
    static const UpdateFeed windows;
    static const UpdateFeed forLinux;

    // The update server's host name, and the feeds' folder on it.
    static constexpr std::string_view site = "updates.quenmirelabs.com";
    static std::string base() { return "https://" + std::string(site) + "/updates/"; }
    static constexpr std::size_t largestBody = 65536;
    static constexpr std::size_t longestPage = 2048;

    std::string url(const std::string& baseAddress) const;
    std::string userAgent(const std::string& product, const std::string& version) const;

    // Never throws: every problem becomes a NoInformation answer.
    UpdateAnswer answer(const UpdateFetch& fetch, const UpdateVersion& running) const;

    // The download address that may be offered: at most 2048 bytes, https,
    // on `site`, no user or password, no port but 443. None otherwise.
    static std::optional<std::string> page(std::string_view text);
};

// Feed text made safe for one log line: control characters, backslashes and
// bytes beyond ASCII are written as escapes, and at most 200 bytes are kept,
// so that a feed cannot break or forge the lines it is quoted in.
std::string loggable(std::string_view text);

} // namespace quenmire::update_check
