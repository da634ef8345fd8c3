#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace quenmire::network {

// Why the RFB listener failed: its port is taken, or anything else, with the
// system's words for it. A value; any thread.
struct ListenerFailure {
    struct Other {
        std::string text;
        bool operator==(const Other&) const = default;
    };
    struct PortInUse {
        bool operator==(const PortInUse&) const = default;
    };

    std::variant<Other, PortInUse> value;

    static ListenerFailure other(std::string text) { return {Other{std::move(text)}}; }
    static ListenerFailure portInUse() { return {PortInUse{}}; }

    // The log form: "portInUse", "other(could not listen on port 5900: ...)".
    std::string description() const;
    bool operator==(const ListenerFailure&) const = default;
};

// The RFB listener's state as its owner is told it: listening on the port
// actually bound, waiting for the network (with the reason), or failed.
// A value; any thread.
struct ListenerEvent {
    struct Listening {
        std::uint16_t port = 0;
        bool operator==(const Listening&) const = default;
    };
    struct Waiting {
        std::string reason;
        bool operator==(const Waiting&) const = default;
    };
    struct Failed {
        ListenerFailure failure;
        bool operator==(const Failed&) const = default;
    };

    std::variant<Listening, Waiting, Failed> value;

    static ListenerEvent listening(std::uint16_t port) { return {Listening{port}}; }
    static ListenerEvent waiting(std::string reason) { return {Waiting{std::move(reason)}}; }
    static ListenerEvent failed(ListenerFailure failure) { return {Failed{std::move(failure)}}; }

    // The log form: "listening(port: 5900)", "waiting(reason: ...)",
    // "failed(portInUse)".
    std::string description() const;
    bool operator==(const ListenerEvent&) const = default;
};

} // namespace quenmire::network
