#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenmire::viewer {

// The operating system a server runs on, as it tells viewers in its DNS-SD
// TXT record: one entry, "platform=" and the raw value. The readers are the
// viewer's side of the same record. A plain value.
class ServerPlatform {
  public:
    // Named after the raw values; `mac` is the macOS edition.
    enum Value { mac, windows, linuxOS };

    constexpr ServerPlatform(Value value) : value_(value) {}

    static constexpr std::array<Value, 3> allCases{mac, windows, linuxOS};
    static constexpr std::string_view txtKey = "platform";

    constexpr Value value() const { return value_; }
    // "mac", "windows" or "linux": what viewers of every edition read off the
    // network, so the values stay as they are.
    std::string rawValue() const;
    // The platform whose raw value is exactly `text` (case-sensitive).
    static std::optional<ServerPlatform> fromRawValue(std::string_view text);

    // "platform=" and the raw value.
    std::vector<std::uint8_t> txtString() const;
    // The whole TXT record: one length byte, then `txtString()`.
    std::vector<std::uint8_t> txtRecord() const;

    // Reads a whole TXT record (length-prefixed entries). A record that runs
    // past its end gives none; the first entry whose key is "platform" (in
    // any letter case) decides.
    static std::optional<ServerPlatform> fromTxtRecord(const std::vector<std::uint8_t>& record);
    // Reads a record already split into keys and values, in record order; a
    // key without "=" has no value.
    using TxtPair = std::pair<std::string, std::optional<std::string>>;
    static std::optional<ServerPlatform> fromTxtPairs(const std::vector<TxtPair>& pairs);
    // The platform whose raw value equals `value` byte for byte.
    static std::optional<ServerPlatform> fromTxtValue(const std::vector<std::uint8_t>& value);
    // Whether a key is "platform", upper-case ASCII letters matching too.
    static bool isTheKey(const std::vector<std::uint8_t>& key);

    bool operator==(const ServerPlatform&) const = default;

  private:
    Value value_;
};

} // namespace quenmire::viewer
