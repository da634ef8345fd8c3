#include "rfb/SecureAttentionChord.h"

#include "rfb/KeysymRoles.h"

#include <algorithm>

namespace quenmire::rfb {

namespace {

constexpr std::uint32_t deleteKey = 0xFFFF;
constexpr std::uint32_t keypadDelete = 0xFF9F;

bool chordModifier(std::uint32_t keysym, KeysymRoles::Modifier wanted) {
    return KeysymRoles::modifier(keysym) == wanted &&
           !(wanted == KeysymRoles::Modifier::alt && KeysymRoles::isAltGrOfOtherSystems(keysym));
}

} // namespace

SecureAttentionDecision SecureAttentionChord::handle(std::uint32_t keysym, bool down) {
    if (keysym == deleteKey || keysym == keypadDelete) {
        if (!down) {
            if (swallowed_.erase(keysym) > 0) return SecureAttentionDecision::swallow;
            held_.erase(keysym);
            return SecureAttentionDecision::pass;
        }
        // Auto-repeat sends more presses without releases: a repeat follows
        // the fate of the first press.
        if (swallowed_.contains(keysym)) return SecureAttentionDecision::swallow;
        if (held_.contains(keysym)) return SecureAttentionDecision::pass;
        if (controlHeld() && altHeld()) {
            swallowed_.insert(keysym);
            return SecureAttentionDecision::fire;
        }
        held_.insert(keysym);
        return SecureAttentionDecision::pass;
    }

    if (chordModifier(keysym, KeysymRoles::Modifier::control) ||
        chordModifier(keysym, KeysymRoles::Modifier::alt)) {
        if (down) {
            held_.insert(keysym);
        } else {
            held_.erase(keysym);
        }
    }
    return SecureAttentionDecision::pass;
}

bool SecureAttentionChord::controlHeld() const {
    return std::any_of(held_.begin(), held_.end(),
                       [](std::uint32_t k) { return chordModifier(k, KeysymRoles::Modifier::control); });
}

bool SecureAttentionChord::altHeld() const {
    return std::any_of(held_.begin(), held_.end(),
                       [](std::uint32_t k) { return chordModifier(k, KeysymRoles::Modifier::alt); });
}

} // namespace quenmire::rfb
