#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <variant>

namespace quenmire::sharing {

// Why the sharing host's last attempt failed or its last share stopped: what
// its start throws and its status publishes. A value, compared case and
// payload alike.
class SharingHostFailure : public std::exception {
  public:
    struct PortInUse {
        std::uint16_t port = 0;
        bool operator==(const PortInUse&) const = default;
    };
    // Viewers cannot be listened for: the listener's own error, or a
    // step of the start that did not happen.
    struct ListenerFailed {
        // The listener failed, or could not be made.
        struct Error {
            std::string text;
            bool operator==(const Error&) const = default;
        };
        // The listener said nothing within the listen time-out, in
        // whole seconds.
        struct Silent {
            std::int64_t seconds = 0;
            bool operator==(const Silent&) const = default;
        };
        // The listener waits for a network, where the policy does not
        // count that as started.
        struct Waiting {
            std::string reason;
            bool operator==(const Waiting&) const = default;
        };
        std::variant<Error, Silent, Waiting> cause;

        // What went wrong, as a clause: "the listener did not start
        // within 5 s", "waiting for the network: no network", or the
        // error itself.
        std::string text() const;
        bool operator==(const ListenerFailed&) const = default;
    };
    struct ScreenCaptureUnavailable {
        // Why, in a sentence for a person; empty when nothing says more.
        std::string why;
        bool operator==(const ScreenCaptureUnavailable&) const = default;
    };
    struct CaptureStopped {
        bool operator==(const CaptureStopped&) const = default;
    };
    struct NoPassword {
        bool operator==(const NoPassword&) const = default;
    };
    using Value =
        std::variant<PortInUse, ListenerFailed, ScreenCaptureUnavailable, CaptureStopped, NoPassword>;

    explicit SharingHostFailure(Value value);
    static SharingHostFailure portInUse(std::uint16_t port) { return SharingHostFailure(PortInUse{port}); }
    static SharingHostFailure listenerFailed(std::string text) {
        return SharingHostFailure(ListenerFailed{ListenerFailed::Error{std::move(text)}});
    }
    static SharingHostFailure listenerSilent(std::int64_t seconds) {
        return SharingHostFailure(ListenerFailed{ListenerFailed::Silent{seconds}});
    }
    static SharingHostFailure listenerWaiting(std::string reason) {
        return SharingHostFailure(ListenerFailed{ListenerFailed::Waiting{std::move(reason)}});
    }
    static SharingHostFailure screenCaptureUnavailable(std::string why = {}) {
        return SharingHostFailure(ScreenCaptureUnavailable{std::move(why)});
    }
    static SharingHostFailure captureStopped() { return SharingHostFailure(CaptureStopped{}); }
    static SharingHostFailure noPassword() { return SharingHostFailure(NoPassword{}); }

    const Value& value() const { return value_; }
    // A lower-case clause for the log: "port 5900 is already in use by ...".
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }
    bool operator==(const SharingHostFailure& other) const { return value_ == other.value_; }

  private:
    Value value_;
    std::string description_;
};

} // namespace quenmire::sharing
