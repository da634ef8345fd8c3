/*
 * Decides for each key event whether it passes, is dropped or fires the chord, from two sets of
 * keysyms. A Delete press goes into `swallowed_` if it fires and into `held_` if it does not, and
 * that choice settles how its repeats and its release are treated.
 */
#include "rfb/SecureAttentionChord.h"

#include "rfb/KeysymRoles.h"

#include <algorithm>

namespace quenmire::rfb {

namespace {

constexpr std::uint32_t deleteKey = 0xFFFF;
constexpr std::uint32_t keypadDelete = 0xFF9F;

} // namespace

bool SecureAttentionChord::isDelete(std::uint32_t keysym) {
    return keysym == deleteKey || keysym == keypadDelete;
}

// `held` does not look at `rightAlt_` again, so an AltGr key has to be kept out of `held_` here.
bool SecureAttentionChord::counts(std::uint32_t keysym) const {
    const auto modifier = KeysymRoles::modifier(keysym);
    if (modifier == KeysymRoles::Modifier::control) return true;
    return modifier == KeysymRoles::Modifier::alt &&
           !(rightAlt_ == RightAlt::altGr && KeysymRoles::isAltGrOfOtherSystems(keysym));
}

SecureAttentionDecision SecureAttentionChord::handle(std::uint32_t keysym, bool down) {
    return handle(keysym, down, Held{});
}

SecureAttentionDecision SecureAttentionChord::handle(std::uint32_t keysym, bool down, Held elsewhere) {
    if (isDelete(keysym)) {
        if (!down) {
            // Forgetting the key on its release is what lets its next press fire again.
            if (swallowed_.erase(keysym) > 0) return SecureAttentionDecision::swallow;
            held_.erase(keysym);
            return SecureAttentionDecision::pass;
        }
        const Held own = held();
        // The two halves may come from different holders: Control here and Alt elsewhere make the
        // chord.
        const bool chord = (own.control || elsewhere.control) && (own.alt || elsewhere.alt);
        // Auto-repeat sends more presses without releases: a repeat of a
        // Delete that fired follows it, and one of a Delete held from before
        // is dropped while the chord's modifiers are down.
        if (swallowed_.contains(keysym)) return SecureAttentionDecision::swallow;
        if (held_.contains(keysym))
            return chord ? SecureAttentionDecision::swallow : SecureAttentionDecision::pass;
        if (chord) {
            // Each Delete keysym is noted separately, so with the modifiers down, Delete and
            // keypad Delete fire once each.
            swallowed_.insert(keysym);
            return SecureAttentionDecision::fire;
        }
        held_.insert(keysym);
        return SecureAttentionDecision::pass;
    }

    if (counts(keysym)) {
        if (down) {
            // A set, so repeated presses of a modifier are undone by a single release.
            held_.insert(keysym);
        } else {
            held_.erase(keysym);
        }
    }
    return SecureAttentionDecision::pass;
}

SecureAttentionChord::Held SecureAttentionChord::held() const {
    Held held;
    for (const std::uint32_t keysym : held_) {
        const auto modifier = KeysymRoles::modifier(keysym);
        held.control = held.control || modifier == KeysymRoles::Modifier::control;
        held.alt = held.alt || modifier == KeysymRoles::Modifier::alt;
    }
    return held;
}

void SecureAttentionChord::letGo() {
    held_.clear();
}

} // namespace quenmire::rfb
