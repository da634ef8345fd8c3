#pragma once

#include "network/InterfaceAddress.h"
#include "rfb/PeerAddress.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenmire::network {

// Who may connect: the local network only, unless the person at the computer
// has let any address try the password; and the words that tell a person how
// to let other addresses in. Fixed when sharing starts; read from any thread.
struct AddressPolicy {
    using LocalTest = std::function<bool(const rfb::PeerAddress&)>;
    using InterfaceLister = std::function<std::vector<InterfaceAddress>()>;

    // Every address may connect and try the password.
    bool allowsAnyAddress = false;
    // The end of a sentence that tells a person what to do to let other
    // addresses in ("start ... again with ...").
    std::string howToAllow;
    // The setting's name as used within a sentence.
    std::string settingName;
    // Whether a peer counts as local.
    LocalTest isLocal;

    // A policy whose local test is the fixed list of local blocks.
    AddressPolicy(bool allowsAnyAddress, std::string howToAllow, std::string settingName);
    AddressPolicy(bool allowsAnyAddress, std::string howToAllow, std::string settingName, LocalTest isLocal);

    // Local blocks only, worded for no particular program.
    static AddressPolicy localNetworkOnly();

    // Any address when allowed, else a known peer that counts as local.
    bool admits(const std::optional<rfb::PeerAddress>& peer) const;
    // The warning to log while any address may connect; none otherwise.
    std::optional<std::string> allowedLine() const;

    // The local blocks, and an IPv6 peer on the prefix of one of the
    // interfaces that `interfaces` lists when asked (read anew for each such
    // peer). Without a lister, this computer's interfaces without hardware
    // kinds.
    static LocalTest localTest(InterfaceLister interfaces = {});

    // The policy of the tray application, from the AllowAnyAddress setting
    // of its settings file (read as a boolean, false when absent); its words
    // tell a person which line to add to that file.
    static constexpr std::string_view settingKey = "AllowAnyAddress";
    static AddressPolicy fromSetting(bool allowsAnyAddress, InterfaceLister interfaces = {});

    // The policy of the Linux server, from its environment: any address only
    // when QUENMIRE_ALLOW_ANY_ADDRESS is exactly "1"; `note` is a line to log
    // when the variable holds anything else that is not off.
    static constexpr std::string_view environmentVariable = "QUENMIRE_ALLOW_ANY_ADDRESS";
    struct FromEnvironment;
    static FromEnvironment fromEnvironment(const std::map<std::string, std::string>& environment,
                                           InterfaceLister interfaces = {});
};

struct AddressPolicy::FromEnvironment {
    AddressPolicy policy;
    std::optional<std::string> note;
};

} // namespace quenmire::network
