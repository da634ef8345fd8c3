#pragma once

#include "linux/InputPoster.h"
#include "rfb/InputSink.h"

#include <cstdint>
#include <memory>

namespace RemoteFramebufferServer {

// Viewers' keys and pointer posted to an X server (through XTest in
// production), typed through the server's keyboard map.
//
// A keysym is typed on the first key that holds it, with Shift and the
// level-3 modifier pressed or released around the key as the keysym needs
// (KeyStroke); only modifiers that this input holds are let go, since XTest
// cannot release the local keyboard's keys. The Unicode keysyms of Latin-1
// characters count as the Latin-1 keysyms. A keysym that no key holds is given a spare key code (one the
// map leaves empty) for the moment; up to `maxBorrowedKeys` such keys stay
// mapped, so that a client still reading an earlier key event finds its
// keysym, and the least recently used one that nobody holds is taken for
// the next. `close()` gives them back their empty mapping. Pointer
// positions are clamped to the screen; RFB button bits 0 to 6 are buttons 1
// to 7 (bits 3 to 6 the wheel).
//
// Each viewer gets a sink of its own from `forViewer()`, which keeps what
// that viewer holds: its `releaseAll()` releases that and nothing else, and
// a key or button that two viewers hold stays down until both let go. The
// input's own `releaseAll()` (the listener's, when it stops) releases what
// any of its viewers holds. A key release is matched to the key this viewer
// pressed for the keysym, or else to a held key that types it (Shift let go
// before the letter); a release of nothing held does nothing.
//
// Threads: any thread; one lock guards the poster.
class XTestInput final : public InputSink {
  public:
    static constexpr int maxBorrowedKeys = 10;

    explicit XTestInput(std::unique_ptr<InputPoster> poster);
    ~XTestInput() override;

    XTestInput(const XTestInput&) = delete;
    XTestInput& operator=(const XTestInput&) = delete;

    void key(std::uint32_t keysym, bool down) override;
    void pointer(int x, int y, std::uint8_t buttons) override;
    void releaseAll() override;
    std::shared_ptr<InputSink> forViewer() override;

    // Releases everything held, restores the borrowed keys and lets the
    // poster go; later calls (also through viewers' sinks) do nothing.
    void close();

  private:
    class Hub;
    class ViewerSink;

    const std::shared_ptr<Hub> hub_;
    const int holder_;
};

} // namespace RemoteFramebufferServer
