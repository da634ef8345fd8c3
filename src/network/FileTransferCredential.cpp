/*
 * Makes the server's advertised name from a host name and recognises names of that form.
 * retained() builds on that test: it hands a password back only if the session used it and the
 * desktop name matches.
 */
#include "network/FileTransferCredential.h"

#include "support/Unicode.h"

#include <string_view>
#include <vector>

namespace quenmire::network::FileTransferCredential {

namespace {
constexpr std::string_view namePrefix = "Quenmire Server (";
constexpr std::string_view nameSuffix = ")";
} // namespace

std::string serverName(const std::string& host) {
    return std::string(namePrefix) + host + std::string(nameSuffix);
}

bool isQuenmireServer(const std::optional<std::string>& desktopName) {
    if (!desktopName) return false;
    // Compared as characters the user sees: a combining mark after "(" or
    // ")" makes another character, so such a name does not match.
    std::vector<std::string> clusters = support::graphemeClusters(*desktopName);
    // The prefix has 17 characters and the suffix 1, so at least 19 clusters are needed; 18 would
    // leave nothing between the brackets.
    if (clusters.size() <= namePrefix.size() + nameSuffix.size()) return false;
    // The prefix is plain ASCII, so one byte of it corresponds to one cluster.
    for (std::size_t i = 0; i < namePrefix.size(); ++i)
        if (clusters[i] != namePrefix.substr(i, 1)) return false;
    return clusters.back() == nameSuffix;
}

std::optional<std::string> retained(const std::optional<std::string>& password,
                                    bool negotiatedVNCAuthentication, bool answeredVNCAuthentication,
                                    const std::optional<std::string>& desktopName) {
    if (!desktopName || !negotiatedVNCAuthentication || !answeredVNCAuthentication ||
        !isQuenmireServer(desktopName))
        return std::nullopt;
    return password;
}

} // namespace quenmire::network::FileTransferCredential
