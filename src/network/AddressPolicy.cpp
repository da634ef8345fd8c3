/*
 * Decides which peers may connect and supplies the sentences that explain the decision. The
 * factories differ in their wording and in their local test: localNetworkOnly() uses the fixed
 * blocks alone, while the setting and the environment also accept peers on an interface's own
 * prefix. admits() then needs only the flag and the stored test.
 */
#include "network/AddressPolicy.h"

#include "network/LocalNetwork.h"
#include "rfb/RFBError.h"

namespace quenmire::network {

using rfb::PeerAddress;
using rfb::RFBError;

AddressPolicy::AddressPolicy(bool allowsAnyAddress_, std::string howToAllow_, std::string settingName_)
    : AddressPolicy(allowsAnyAddress_, std::move(howToAllow_), std::move(settingName_),
                    LocalNetwork::contains) {}

AddressPolicy::AddressPolicy(bool allowsAnyAddress_, std::string howToAllow_, std::string settingName_,
                             LocalTest isLocal_)
    : allowsAnyAddress(allowsAnyAddress_), howToAllow(std::move(howToAllow_)),
      settingName(std::move(settingName_)), isLocal(std::move(isLocal_)) {}

AddressPolicy AddressPolicy::localNetworkOnly() {
    return AddressPolicy(false, "turn on the setting of this server that lets them in",
                         "the setting that lets them in");
}

bool AddressPolicy::admits(const std::optional<PeerAddress>& peer) const {
    // Unless any address is allowed, an unknown peer is refused, and so is every peer when isLocal
    // is empty; calling an empty std::function would throw.
    return allowsAnyAddress || (peer && isLocal && isLocal(*peer));
}

std::optional<std::string> AddressPolicy::allowedLine() const {
    if (!allowsAnyAddress) return std::nullopt;
    return "connections from outside the local network are allowed (" + settingName +
           " is on): any address that reaches this computer may try the password, and sessions are not "
           "encrypted";
}

AddressPolicy::LocalTest AddressPolicy::localTest(InterfaceLister interfaces) {
    if (!interfaces) interfaces = [] { return InterfaceAddress::list(false); };
    return [interfaces = std::move(interfaces)](const PeerAddress& peer) {
        // The fixed blocks come first, so interfaces are listed only for a 16-byte address outside
        // them. Reading them at each such test lets a prefix gained after sharing began count.
        if (LocalNetwork::contains(peer)) return true;
        return peer.bytes().size() == 16 && LocalNetwork::onLink(peer, interfaces());
    };
}

AddressPolicy AddressPolicy::fromSetting(bool allowsAnyAddress, InterfaceLister interfaces) {
    const std::string key(settingKey);
    // The rule by which the tray finds its settings file, not this user's
    // path: the words reach viewers, who have no business with a home
    // folder's name.
    return AddressPolicy(allowsAnyAddress,
                         "add the line " + key +
                             "=bool:true to quenmire-tray's settings file, quenmire/settings in the XDG "
                             "config folder ($XDG_CONFIG_HOME, else ~/.config), then share again",
                         "the " + key + " setting of quenmire-tray's settings file",
                         localTest(std::move(interfaces)));
}

AddressPolicy::FromEnvironment
AddressPolicy::fromEnvironment(const std::map<std::string, std::string>& environment,
                               InterfaceLister interfaces) {
    const std::string variable(environmentVariable);
    // Starts closed; only the exact value 1 below opens it, so a value such as "true" or "yes"
    // leaves the local network rule in force and returns a note.
    AddressPolicy policy(false, "start quenmire-server again with " + variable + "=1 in its environment",
                         variable + "=1", localTest(std::move(interfaces)));
    auto found = environment.find(variable);
    // Unset, empty and 0 all mean off and give no note.
    if (found == environment.end() || found->second.empty() || found->second == "0")
        return {policy, std::nullopt};
    if (found->second == "1") {
        policy.allowsAnyAddress = true;
        return {policy, std::nullopt};
    }
    // The value is arbitrary text from outside, so it goes through printable() before it joins a
    // log line.
    return {policy, variable + " is set to " + RFBError::printable(found->second) +
                        ", which is not 1: connections are taken from the local network alone"};
}

} // namespace quenmire::network
