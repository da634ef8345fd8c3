#pragma once

#include <cstdint>
#include <set>

namespace quenmire::rfb {

// What a session does with one key event while it watches for Ctrl+Alt+Del.
enum class SecureAttentionDecision {
    pass,    // hand the event to the input sink as usual
    swallow, // drop it
    fire,    // drop it: the chord is made (a host may answer it once)
};

// Recognises Ctrl+Alt+Del among a viewer's key events: the moment Delete (or
// keypad Delete) goes down while a Control key and an Alt key are held. That
// press fires once however long Delete is held; neither it, its repeats nor
// its release go on, while the modifiers always go through as typed. A
// Delete already down before Control and Alt keeps its release, which lets
// its key go, but its repeats under them are dropped without being noted.
//
// Which keys hold Alt is the one thing that differs between computers:
// Alt_L and Meta always do; the right Alt key is AltGr where Windows viewers
// send their AltGr as Control_L with Alt_R (`RightAlt::altGr`), and holds
// Alt like the left one on an X desktop (`RightAlt::alt`).
//
// A Control or Alt held by others (another viewer, the person at the
// computer) counts as well: `Held` says what they hold.
//
// A plain value, one per viewer, used only by the thread that applies the
// viewer's input (or under its owner's lock).
class SecureAttentionChord {
  public:
    enum class RightAlt { altGr, alt };

    struct Held {
        bool control = false;
        bool alt = false;
        bool operator==(const Held&) const = default;
    };

    explicit SecureAttentionChord(RightAlt rightAlt = RightAlt::altGr) : rightAlt_(rightAlt) {}

    SecureAttentionDecision handle(std::uint32_t keysym, bool down);
    SecureAttentionDecision handle(std::uint32_t keysym, bool down, Held elsewhere);

    // The Control and Alt keys this viewer holds.
    Held held() const;
    // Nothing is held any more; a fired Delete's release is still dropped.
    void letGo();

    static bool isDelete(std::uint32_t keysym);

    bool operator==(const SecureAttentionChord&) const = default;

  private:
    bool counts(std::uint32_t keysym) const;

    RightAlt rightAlt_;
    // Control and Alt keys now down, and Delete keys that went down without
    // firing.
    std::set<std::uint32_t> held_;
    // Delete keys whose press fired; their release is still to come.
    std::set<std::uint32_t> swallowed_;
};

} // namespace quenmire::rfb
