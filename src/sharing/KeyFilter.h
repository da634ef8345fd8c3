#pragma once

#include "rfb/InputSink.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

namespace quenmire::sharing {

// What the sharing host keeps from the X server of a viewer's keys, in front
// of the input that types the rest: Ctrl+Alt+Delete, which would ask the
// desktop to log out, and the lock and level keys (KeysymRoles::ConsumedKey),
// whose state would otherwise stay behind on the computer's own keyboard.
// The pointer and everything else pass unchanged.
//
// A Delete or keypad Delete pressed while a Control key and an Alt key
// (Alt_L, Alt_R, Meta_L or Meta_R: on this desktop each of them holds Alt)
// are down is dropped with its repeats and its release, even when Control
// and Alt go up first; the modifiers themselves go through as typed. A
// Delete already down before Control and Alt has its repeats dropped while
// they are down, and its release goes through, so that the key the input
// holds for it comes up.
//
// Each viewer gets a filter of its own from `forViewer()`, over its own
// sink of the input beneath, so one viewer's held Control never makes
// another's Delete a chord.
//
// Threads: any; one lock guards what the filter has seen held.
class KeyFilter final : public rfb::InputSink {
  public:
    explicit KeyFilter(std::shared_ptr<rfb::InputSink> input);

    void key(std::uint32_t keysym, bool down) override;
    void pointer(int x, int y, std::uint8_t buttons) override;
    void releaseAll() override;
    std::shared_ptr<rfb::InputSink> forViewer() override;

  private:
    // Whether the event stops here; notes what it holds or lets go.
    bool keeps(std::uint32_t keysym, bool down);
    bool controlAndAltHeld() const;

    const std::shared_ptr<rfb::InputSink> input_;
    std::mutex lock_;
    // The Control, Alt and Delete keys passed down and not yet up.
    std::set<std::uint32_t> held_;
    // Delete keys pressed with Control and Alt held: their release is
    // dropped too.
    std::set<std::uint32_t> swallowed_;
};

} // namespace quenmire::sharing
