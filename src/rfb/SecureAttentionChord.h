#pragma once

// Neither program uses this: the key filter keeps Ctrl+Alt+Delete from the X desktop by its own rule.

#include <cstdint>
#include <set>

namespace quenmire::rfb {

// What a session does with one key event while it watches for Ctrl+Alt+Del.
enum class SecureAttentionDecision {
    pass,    // hand the event to the input sink as usual
    swallow, // drop it
    fire,    // drop it and call the secure-attention callback once
};

// Recognises Ctrl+Alt+Del among a viewer's key events, for a host that
// answers it with the computer's secure attention sequence: the moment
// Delete (or keypad Delete) goes down while a Control key and an Alt key
// (left Alt or Meta; the right Alt is AltGr, see KeysymRoles) are held.
// That press fires once however long Delete is held; neither it, its
// repeats nor its release reach the computer, while the modifiers always go
// through as typed.
//
// A plain value, one per viewer, used only by the thread that applies the
// viewer's input.
class SecureAttentionChord {
  public:
    SecureAttentionDecision handle(std::uint32_t keysym, bool down);

    bool controlHeld() const;
    bool altHeld() const;

    bool operator==(const SecureAttentionChord&) const = default;

  private:
    // Control and Alt keys now down, and Delete keys that went down without
    // firing.
    std::set<std::uint32_t> held_;
    // Delete keys whose press fired; their release is still to come.
    std::set<std::uint32_t> swallowed_;
};

} // namespace quenmire::rfb
