#include "rfb/SecureAttentionChord.h"
#include "rfb/Uses.h"

#include "rfb/WindowsKeyMap.h"

namespace quenmire::rfb {

namespace {

constexpr std::uint32_t deleteKey = 0xFFFF;
constexpr std::uint32_t keypadDelete = 0xFF9F;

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

    auto group = WindowsKeyMap::modifier(keysym);
    if (group == WindowsKeyMap::Modifier::control || group == WindowsKeyMap::Modifier::alt) {
        if (down) {
            held_.insert(keysym);
        } else {
            held_.erase(keysym);
        }
    }
    return SecureAttentionDecision::pass;
}

bool SecureAttentionChord::controlHeld() const {
    return held_.contains(0xFFE3) || held_.contains(0xFFE4);
}

bool SecureAttentionChord::altHeld() const {
    return held_.contains(0xFFE7) || held_.contains(0xFFE8) || held_.contains(0xFFE9);
}

} // namespace quenmire::rfb
