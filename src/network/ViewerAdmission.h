#pragma once

#include "network/ViewerPassword.h"
#include "rfb/ServedDesktop.h"
#include "rfb/VNCAuthenticator.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace quenmire::network {

// What the RFB listener's owner decides for one viewer before it is offered
// a security type: authenticate it with this authenticator (none: it needs
// no password) and serve it this desktop once it is in, or refuse it with a
// sentence that tells the viewer why. The listener has no desktop of its
// own, so every viewer it lets in is served the one named here.
// A value; any thread may use its own copy.
struct ViewerAdmission {
    struct Authenticate {
        std::shared_ptr<const rfb::VNCAuthenticator> authenticator;
        // What this viewer is served, all three parts together; none: the
        // viewer is let go without a word.
        std::optional<rfb::ServedDesktop> desktop = std::nullopt;
        bool operator==(const Authenticate&) const = default;
    };
    struct Refuse {
        std::string reason;
        bool operator==(const Refuse&) const = default;
    };

    std::variant<Authenticate, Refuse> value;

    // The admission that a password provider's answer stands for: its
    // authenticator, no password for `open`, and its RFB refusal texts for
    // `refused` and `notSet`.
    static ViewerAdmission from(const ViewerPassword& password);

    bool operator==(const ViewerAdmission&) const = default;
};

} // namespace quenmire::network
