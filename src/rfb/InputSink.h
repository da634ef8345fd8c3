#pragma once

#include <cstdint>
#include <memory>

namespace quenmire::rfb {

// Where a viewer's keyboard and pointer go.
//
// A sink is owned by a shared_ptr (the default `forViewer()` hands out the
// sink itself). Threads: calls for one session come from one thread at a
// time (the session's input gate); calls of different sessions may come at
// the same time, so an implementation guards its own state.
class InputSink : public std::enable_shared_from_this<InputSink> {
  public:
    virtual ~InputSink() = default;

    // The X keysym and press (true) or release (false) of a KeyEvent,
    // unchanged.
    virtual void key(std::uint32_t keysym, bool down) = 0;

    // A PointerEvent unchanged: the position in framebuffer pixels (0 to
    // 65,535 as sent) and the RFB button mask (bit 0 the first button).
    virtual void pointer(int x, int y, std::uint8_t buttons) = 0;

    // Releases every key and button this sink pressed and has not released.
    // Each session calls it once when serving ends. By default it does
    // nothing.
    virtual void releaseAll() {}

    // The sink that one viewer's session uses for all of its events, asked
    // once when the session is built, so that an implementation can keep held
    // keys and buttons per viewer. By default the sink itself.
    virtual std::shared_ptr<InputSink> forViewer() { return shared_from_this(); }
};

} // namespace quenmire::rfb
