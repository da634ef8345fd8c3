#pragma once

#include "rfb/InputSink.h"
#include "rfb/SecureAttentionChord.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace quenmire::desktop {

// What the sharing host keeps from the X server of a viewer's keys, in front
// of the input that types the rest: Ctrl+Alt+Delete, which would ask the
// desktop to log out, and the lock and level keys (KeysymRoles::ConsumedKey),
// whose state would otherwise stay behind on the computer's own keyboard.
// The pointer and everything else pass unchanged.
//
// Ctrl+Alt+Delete is SecureAttentionChord's rule, with the right Alt
// holding Alt as it does on this desktop. The Control and Alt keys of every
// viewer count, as the desktop combines them: one viewer's Control and Alt
// make another's Delete the chord. (The input beneath keeps a Delete from
// the desktop while the person at the computer holds them.)
//
// Each viewer gets a filter of its own from `forViewer()`, over its own
// sink of the input beneath; all of them share one record of what each
// holds.
//
// Threads: any; one lock, shared by a filter and those made from it, guards
// what they have seen held.
class KeyFilter final : public rfb::InputSink {
  public:
    explicit KeyFilter(std::shared_ptr<rfb::InputSink> input);
    ~KeyFilter() override;

    KeyFilter(const KeyFilter&) = delete;
    KeyFilter& operator=(const KeyFilter&) = delete;

    void key(std::uint32_t keysym, bool down) override;
    void pointer(int x, int y, std::uint8_t buttons) override;
    void releaseAll() override;
    std::shared_ptr<rfb::InputSink> forViewer() override;

  private:
    // Every filter's chord, by filter.
    struct Chords {
        std::mutex lock;
        std::map<const KeyFilter*, rfb::SecureAttentionChord> of;
    };

    KeyFilter(std::shared_ptr<rfb::InputSink> input, std::shared_ptr<Chords> chords);

    const std::shared_ptr<rfb::InputSink> input_;
    const std::shared_ptr<Chords> chords_;
};

} // namespace quenmire::desktop
