#pragma once

#include "rfb/VNCAuthenticator.h"

#include <memory>
#include <string>
#include <variant>

namespace quenmire::network {

// What a password provider (the Linux edition's password-file reader)
// answers for one viewer or file drop, and the refusals that go with it.
// A value; any thread may use its own copy.
struct ViewerPassword {
    // Ask for the password and check the answer with this authenticator.
    // Two are equal when they hold the same authenticator object.
    struct VNCAuthentication {
        std::shared_ptr<const rfb::VNCAuthenticator> authenticator;
        bool operator==(const VNCAuthentication&) const = default;
    };
    // Admit without a password.
    struct Open {
        bool operator==(const Open&) const = default;
    };
    // The password file cannot be used: refuse.
    struct Refused {
        bool operator==(const Refused&) const = default;
    };
    // No password is set: refuse.
    struct NotSet {
        bool operator==(const NotSet&) const = default;
    };

    std::variant<VNCAuthentication, Open, Refused, NotSet> value;

    // The log form: the case name ("vncAuthentication", "notSet").
    std::string description() const;
    bool operator==(const ViewerPassword&) const = default;

    // The refusals for RFB viewers.
    static constexpr const char* viewerReason = "Quenmire Server cannot use its password file, so it lets no "
                                                "one in until someone at the computer fixes "
                                                "it. The server's log says why.";
    static constexpr const char* notSetViewerReason = "Quenmire Server has no password set, so it lets no "
                                                      "one in. Someone at the computer can set one with: "
                                                      "quenmire-server --setup";
    // The refusals for file drops.
    static constexpr const char* fileDropReason =
        "this computer\u2019s server cannot use its password file, so it takes no files until someone at the "
        "computer fixes it";
    static constexpr const char* notSetFileDropReason =
        "this computer\u2019s server has no password set, so it takes no files until someone at the computer "
        "sets one with quenmire-server --setup";
};

} // namespace quenmire::network
