#include "tray/StartAtLoginValues.h"

#include "support/LogDescription.h"

#include <array>

namespace quenmire::tray::StartAtLogin {

namespace {

constexpr std::array<const char*, 12> namedFailures{
    "notPermitted",     "internalFailure", "invalidSignature",   "authorizationFailure",
    "toolNotValid",     "jobNotFound",     "serviceUnavailable", "jobPlistNotFound",
    "jobMustBeEnabled", "invalidPlist",    "launchDeniedByUser", "alreadyRegistered"};

constexpr int posixNotPermitted = 1;

std::string failureName(Failure::Named failure) {
    return namedFailures[static_cast<std::size_t>(failure)];
}

std::string describe(const Unavailable& why) {
    return why.value == Unavailable::Reason::needsPassword ? "needsPassword" : "passwordInUseNotSaved";
}

std::string failedText(const Failure& failure) {
    return "failed(" + support::LogDescription::nested("tray.StartAtLogin.Failure", failure.description()) +
           ")";
}

} // namespace

Status Status::fromRaw(std::int64_t raw) {
    switch (raw) {
    case 0:
        return notRegistered();
    case 1:
        return enabled();
    case 2:
        return requiresApproval();
    case 3:
        return notFound();
    default:
        return unknown(raw);
    }
}

std::string Status::description() const {
    if (const auto* unknown = std::get_if<Unknown>(&value))
        return "unknown(" + std::to_string(unknown->raw) + ")";
    switch (std::get<Known>(value)) {
    case Known::notRegistered:
        return "notRegistered";
    case Known::enabled:
        return "enabled";
    case Known::requiresApproval:
        return "requiresApproval";
    case Known::notFound:
        return "notFound";
    }
    return "notFound";
}

Failure Failure::from(std::string_view domain, std::int64_t code) {
    if (domain == posixDomain) {
        if (code == posixNotPermitted) return named(Named::notPermitted);
    } else if (domain == loginItemDomain && code >= 1 &&
               code <= static_cast<std::int64_t>(namedFailures.size())) {
        return named(static_cast<Named>(code - 1));
    }
    return other(std::string(domain), code);
}

std::string Failure::description() const {
    if (const auto* other = std::get_if<Other>(&value)) {
        return support::LogDescription::withData("other",
                                                 {{"domain", support::LogDescription::quoted(other->domain)},
                                                  {"code", std::to_string(other->code)}});
    }
    return failureName(std::get<Named>(value));
}

std::string Unavailable::description() const {
    return describe(*this);
}

std::string TurnedOn::description() const {
    if (const auto* why = std::get_if<Unavailable>(&value)) {
        return "unavailable(" +
               support::LogDescription::nested("tray.StartAtLogin.Unavailable", why->description()) + ")";
    }
    if (const auto* failure = std::get_if<Failure>(&value)) return failedText(*failure);
    switch (std::get<Plain>(value)) {
    case Plain::registered:
        return "registered";
    case Plain::registeredAlready:
        return "registeredAlready";
    case Plain::offTakenBack:
        return "offTakenBack";
    case Plain::needsApproval:
        return "needsApproval";
    }
    return "needsApproval";
}

std::string TurnedOff::description() const {
    if (const auto* failure = std::get_if<Failure>(&value)) return failedText(*failure);
    switch (std::get<Plain>(value)) {
    case Plain::unregistered:
        return "unregistered";
    case Plain::atQuitOrNextLaunch:
        return "atQuitOrNextLaunch";
    case Plain::quitNow:
        return "quitNow";
    }
    return "quitNow";
}

std::string Maintenance::description() const {
    switch (value) {
    case Plain::nothingToDo:
        return "nothingToDo";
    case Plain::unregister:
        return "unregister";
    case Plain::reRegister:
        return "reRegister";
    case Plain::needsApproval:
        return "needsApproval";
    }
    return "nothingToDo";
}

} // namespace quenmire::tray::StartAtLogin
