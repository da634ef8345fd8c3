#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace quenmire::tray::StartAtLogin {

// The start-at-login entry's status. A value.
struct Status {
    // A raw status that a later system added.
    struct Unknown {
        std::int64_t raw = 0;
        bool operator==(const Unknown&) const = default;
    };
    enum class Known { notRegistered, enabled, requiresApproval, notFound };
    std::variant<Unknown, Known> value;

    static Status unknown(std::int64_t raw) { return {Unknown{raw}}; }
    static Status notRegistered() { return {Known::notRegistered}; }
    static Status enabled() { return {Known::enabled}; }
    static Status requiresApproval() { return {Known::requiresApproval}; }
    static Status notFound() { return {Known::notFound}; }
    // 0 notRegistered, 1 enabled, 2 requiresApproval, 3 notFound, any other
    // unknown(raw).
    static Status fromRaw(std::int64_t raw);

    bool is(Known known) const { return value == decltype(value){known}; }
    // Enabled, or waiting for the user's approval.
    bool isRegistered() const { return is(Known::enabled) || is(Known::requiresApproval); }
    // "enabled", "unknown(7)".
    std::string description() const;
    bool operator==(const Status&) const = default;
};

// Why a registration call failed. A value.
struct Failure {
    struct Other {
        std::string domain;
        std::int64_t code = 0;
        bool operator==(const Other&) const = default;
    };
    enum class Named {
        notPermitted,
        internalFailure,
        invalidSignature,
        authorizationFailure,
        toolNotValid,
        jobNotFound,
        serviceUnavailable,
        jobPlistNotFound,
        jobMustBeEnabled,
        invalidPlist,
        launchDeniedByUser,
        alreadyRegistered,
    };
    std::variant<Other, Named> value;

    // The error domain of the system's file and permission errors, and the
    // login item's own, whose codes 1 to 12 are the named failures in order.
    static constexpr std::string_view posixDomain = "NSPOSIXErrorDomain";
    static constexpr std::string_view loginItemDomain = "LoginAgentErrorDomain";

    static Failure other(std::string domain, std::int64_t code) { return {Other{std::move(domain), code}}; }
    static Failure named(Named which) { return {which}; }
    // The failure an error of `domain` with `code` means: EPERM in the
    // POSIX domain is notPermitted; codes 1 to 12 of the login item's own
    // domain are the named failures; anything else is other(domain, code).
    // Codes of other domains are never read as the login item's.
    static Failure from(std::string_view domain, std::int64_t code);

    bool is(Named which) const { return value == decltype(value){which}; }
    // "notPermitted", "other(domain: \"x\", code: 99)".
    std::string description() const;
    bool operator==(const Failure&) const = default;
};

// Why start at login cannot be turned on now.
struct Unavailable {
    enum class Reason { needsPassword, passwordInUseNotSaved };
    Reason value = Reason::needsPassword;

    static Unavailable needsPassword() { return {Reason::needsPassword}; }
    static Unavailable passwordInUseNotSaved() { return {Reason::passwordInUseNotSaved}; }

    std::string description() const;
    bool operator==(const Unavailable&) const = default;
};

// The outcome of turning start at login on.
struct TurnedOn {
    enum class Plain { registered, registeredAlready, offTakenBack, needsApproval };
    std::variant<Unavailable, Failure, Plain> value;

    static TurnedOn unavailable(Unavailable why) { return {std::move(why)}; }
    static TurnedOn failed(Failure failure) { return {std::move(failure)}; }
    static TurnedOn registered() { return {Plain::registered}; }
    static TurnedOn registeredAlready() { return {Plain::registeredAlready}; }
    static TurnedOn offTakenBack() { return {Plain::offTakenBack}; }
    static TurnedOn needsApproval() { return {Plain::needsApproval}; }

    std::string description() const;
    bool operator==(const TurnedOn&) const = default;
};

// The outcome of turning start at login off.
struct TurnedOff {
    enum class Plain { unregistered, atQuitOrNextLaunch, quitNow };
    std::variant<Failure, Plain> value;

    static TurnedOff failed(Failure failure) { return {std::move(failure)}; }
    static TurnedOff unregistered() { return {Plain::unregistered}; }
    static TurnedOff atQuitOrNextLaunch() { return {Plain::atQuitOrNextLaunch}; }
    static TurnedOff quitNow() { return {Plain::quitNow}; }

    std::string description() const;
    bool operator==(const TurnedOff&) const = default;
};

// The registration upkeep at a launch.
struct Maintenance {
    enum class Plain { nothingToDo, unregister, reRegister, needsApproval };
    Plain value = Plain::nothingToDo;

    static Maintenance nothingToDo() { return {Plain::nothingToDo}; }
    static Maintenance unregister() { return {Plain::unregister}; }
    static Maintenance reRegister() { return {Plain::reRegister}; }
    static Maintenance needsApproval() { return {Plain::needsApproval}; }

    std::string description() const;
    bool operator==(const Maintenance&) const = default;
};

} // namespace quenmire::tray::StartAtLogin
