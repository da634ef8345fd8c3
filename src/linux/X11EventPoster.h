#pragma once

#include "linux/XTestInput.h"
#include "mac-host/MacEventPoster.h"

#include <memory>
#include <mutex>
#include <map>
#include <set>

namespace RemoteFramebufferServer {

class X11Connection;

// The sharing host's events posted to an X display through XTestInput.
//
// A key event with text types that text's keysym (a key of the map, with
// Shift and the level-3 modifier as it needs, or a spare key code mapped for
// the moment); one without text types the keysym of its fixed key, or of
// what the map's key at the same place gives. Modifiers that the flags ask
// for and that no modifier key event holds are pressed around the key.
// Mouse events become the RFB button mask and position they stand for, and
// each scroll a press and release of its wheel button.
//
// Threads: any; one lock guards the mask and the held modifiers.
class X11EventPoster final : public MacEventPoster {
  public:
    X11EventPoster(std::shared_ptr<X11Connection> connection, std::shared_ptr<XTestInput> input);

    void postKey(std::uint16_t code, bool down, std::uint64_t flags, const std::optional<std::u16string>& text) override;
    void postMouse(int type, double x, double y, int button, std::uint64_t flags) override;
    void postScroll(int wheelCount, int wheel1, int wheel2) override;
    bool trusted() override { return true; }
    std::optional<MacPointerAndDisplay> pointerAndDisplay() override;

  private:
    std::optional<std::uint32_t> keysymOf(std::uint16_t code);

    const std::shared_ptr<X11Connection> connection_;
    const std::shared_ptr<XTestInput> input_;
    const std::shared_ptr<InputSink> sink_;
    std::mutex lock_;
    std::set<std::uint32_t> heldModifiers_;
    std::map<std::uint16_t, std::uint32_t> heldKeys_; // code -> keysym typed at its press
    std::uint8_t buttons_ = 0;
    int x_ = 0, y_ = 0;
};

} // namespace RemoteFramebufferServer
