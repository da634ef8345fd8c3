/*
 * Builds the macOS address policy from the caller's flag and interface lister, splicing the one
 * defaults key into both the remedy and the setting's name so that they cannot disagree.
 */
#include "editions/macos/MacAddressPolicy.h"

#include <string>

namespace quenmire::macos {

using network::AddressPolicy;

AddressPolicy macDefaults(bool allowsAnyAddress, AddressPolicy::InterfaceLister interfaces) {
    const std::string key(macDefaultsKey);
    return AddressPolicy(allowsAnyAddress,
                         "run: defaults write com.quenmirelabs.viewer.server " + key +
                             " -bool YES, then share again",
                         "the " + key + " setting", AddressPolicy::localTest(std::move(interfaces)));
}

} // namespace quenmire::macos
