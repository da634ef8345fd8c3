/*
 * Looks up the lock flag and the lock time in an optional dictionary and visits the stored value,
 * so that several value types become one optional result, empty where nothing can be told.
 */
#include "sharing/SessionLockState.h"
#include "sharing/Uses.h"

#include "support/Overloaded.h"

namespace quenmire::sharing {

std::optional<bool> SessionLockState::locked(const std::optional<SessionDictionary>& dictionary) {
    if (!dictionary) return std::nullopt;
    auto flag = dictionary->find(lockedKey);
    // No dictionary leaves the answer unknown, but a dictionary without the key means unlocked.
    if (flag == dictionary->end()) return false;
    // Numbers count as locked unless zero: 1 gives true, 0 gives false. Text gives no answer.
    return std::visit(
        support::Overloaded{[](bool value) -> std::optional<bool> { return value; },
                            [](std::int32_t value) -> std::optional<bool> { return value != 0; },
                            [](std::int64_t value) -> std::optional<bool> { return value != 0; },
                            [](double value) -> std::optional<bool> { return value != 0; },
                            [](const std::string&) -> std::optional<bool> { return std::nullopt; }},
        flag->second);
}

std::optional<double> SessionLockState::lockedSince(const std::optional<SessionDictionary>& dictionary) {
    if (!dictionary) return std::nullopt;
    auto since = dictionary->find(lockedSinceKey);
    if (since == dictionary->end()) return std::nullopt;
    // A bool is turned away by its own case; otherwise true would promote to the integer 1 and
    // pass for a time.
    return std::visit(
        support::Overloaded{
            [](bool) -> std::optional<double> { return std::nullopt; },
            [](std::int32_t value) -> std::optional<double> { return value; },
            [](std::int64_t value) -> std::optional<double> { return static_cast<double>(value); },
            [](double value) -> std::optional<double> { return value; },
            [](const std::string&) -> std::optional<double> { return std::nullopt; }},
        since->second);
}

} // namespace quenmire::sharing
