#include "desktop/X11ProbeOutcome.h"

namespace quenmire::desktop {

namespace {

std::string ownerText(const std::optional<std::uint32_t>& owner) {
    return owner ? std::to_string(*owner) : "none";
}

} // namespace

std::string X11ProbeOutcome::description() const {
    if (const auto* answered = std::get_if<Answered>(&value))
        return "answered(" + ownerText(answered->owner) + ")";
    if (const auto* declined = std::get_if<Declined>(&value))
        return "declined(" + ownerText(declined->owner) + ")";
    if (std::holds_alternative<Silent>(value)) return "silent";
    if (std::holds_alternative<Unreachable>(value)) return "unreachable";
    return "remote";
}

} // namespace quenmire::desktop
