/*
 * Writes a server's platform as a TXT record and reads it back. Writing builds the entry from the
 * raw value and puts its length in front. The two readers, one for raw bytes and one for split
 * pairs, follow the same rule: the first entry with the right key settles the answer through
 * fromTxtValue, and later duplicates are not consulted.
 */
#include "viewer/ServerPlatform.h"

#include <algorithm>

namespace quenmire::viewer {

namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

} // namespace

std::string ServerPlatform::rawValue() const {
    switch (value_) {
    case mac:
        return "mac";
    case windows:
        return "windows";
    case linuxOS:
        return "linux";
    }
    // Reached only if value_ holds something other than the enumerators.
    return "mac";
}

std::optional<ServerPlatform> ServerPlatform::fromRawValue(std::string_view text) {
    // Matching goes through rawValue, so writing and reading share one spelling. A new platform
    // must be in allCases to be read back.
    for (Value candidate : allCases)
        if (ServerPlatform(candidate).rawValue() == text) return ServerPlatform(candidate);
    return std::nullopt;
}

std::vector<std::uint8_t> ServerPlatform::txtString() const {
    return bytesOf(std::string(txtKey) + "=" + rawValue());
}

std::vector<std::uint8_t> ServerPlatform::txtRecord() const {
    std::vector<std::uint8_t> record = txtString();
    // The size is taken before the insertion, so the length byte does not count itself:
    // "platform=windows" gets 16.
    record.insert(record.begin(), static_cast<std::uint8_t>(record.size()));
    return record;
}

std::optional<ServerPlatform> ServerPlatform::fromTxtValue(const std::vector<std::uint8_t>& value) {
    for (Value candidate : allCases)
        if (bytesOf(ServerPlatform(candidate).rawValue()) == value) return ServerPlatform(candidate);
    return std::nullopt;
}

bool ServerPlatform::isTheKey(const std::vector<std::uint8_t>& key) {
    if (key.size() != txtKey.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        std::uint8_t byte = key[i];
        // Only the incoming byte is folded, because txtKey is lower case already.
        if (byte >= 'A' && byte <= 'Z') byte = static_cast<std::uint8_t>(byte - 'A' + 'a');
        if (byte != static_cast<std::uint8_t>(txtKey[i])) return false;
    }
    return true;
}

std::optional<ServerPlatform> ServerPlatform::fromTxtRecord(const std::vector<std::uint8_t>& record) {
    if (record.empty()) return std::nullopt;
    // Split the whole record first: a record that is cut short is not read
    // at all, even when an earlier entry would have answered.
    std::vector<std::vector<std::uint8_t>> entries;
    for (std::size_t at = 0; at < record.size();) {
        std::size_t length = record[at];
        std::size_t start = at + 1;
        // `at` is inside the record, so `start` is at most its size and the subtraction cannot
        // wrap. A length of 9 with 4 bytes left rejects the record.
        if (length > record.size() - start) return std::nullopt;
        entries.emplace_back(record.begin() + static_cast<std::ptrdiff_t>(start),
                             record.begin() + static_cast<std::ptrdiff_t>(start + length));
        at = start + length;
    }
    for (const auto& entry : entries) {
        auto equals = std::find(entry.begin(), entry.end(), std::uint8_t('='));
        // Without "=", `equals` is the end and the whole entry counts as the key. A zero-length
        // entry has an empty key and is passed over.
        if (!isTheKey(std::vector<std::uint8_t>(entry.begin(), equals))) continue;
        // A bare key still decides: the answer is none, even if a later entry has a value.
        if (equals == entry.end()) return std::nullopt;
        // Only the first "=" splits, so any further one belongs to the value and stops it from
        // matching.
        return fromTxtValue(std::vector<std::uint8_t>(equals + 1, entry.end()));
    }
    return std::nullopt;
}

std::optional<ServerPlatform> ServerPlatform::fromTxtPairs(const std::vector<TxtPair>& pairs) {
    for (const auto& [key, value] : pairs) {
        if (!isTheKey(bytesOf(key))) continue;
        // The same rule as for a bare key in fromTxtRecord.
        if (!value) return std::nullopt;
        return fromTxtValue(bytesOf(*value));
    }
    return std::nullopt;
}

} // namespace quenmire::viewer
