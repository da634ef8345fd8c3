#pragma once

#include "rfb/InputSink.h"
#include "rfb/SecureAttentionChord.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace quenmire::sharing {

// What the sharing host keeps from the X server of a viewer's keys, in front
// of the input that types the rest: Ctrl+Alt+Delete (the Delete press and
// its release; the modifiers go through), which would ask the desktop to
// log out, and the lock and level keys (KeysymRoles::ConsumedKey), whose
// state would otherwise stay behind on the computer's own keyboard. The
// pointer and everything else pass unchanged.
//
// Each viewer gets a filter of its own from `forViewer()`, over its own
// sink of the input beneath, so one viewer's held Control never makes
// another's Delete a chord.
//
// Threads: any; one lock guards the chord.
class KeyFilter final : public rfb::InputSink {
  public:
    explicit KeyFilter(std::shared_ptr<rfb::InputSink> input);

    void key(std::uint32_t keysym, bool down) override;
    void pointer(int x, int y, std::uint8_t buttons) override;
    void releaseAll() override;
    std::shared_ptr<rfb::InputSink> forViewer() override;

  private:
    const std::shared_ptr<rfb::InputSink> input_;
    std::mutex lock_;
    rfb::SecureAttentionChord chord_;
};

} // namespace quenmire::sharing
