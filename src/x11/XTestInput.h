#pragma once

#include "rfb/InputSink.h"
#include "x11/InputPoster.h"
#include "x11/Uses.h"

#include <cstdint>
#include <memory>

namespace quenmire::x11 {

// Viewers' keys and pointer posted to an X server (through XTest in
// production), typed through the server's keyboard as it is at each key:
// its map and layouts, and the group (layout) in effect.
//
// A keysym that the group in effect has a key for is typed on that key,
// with the modifiers its level needs made or let go around it (KeyStroke);
// only modifiers that this input holds are let go, since XTest cannot
// release the local keyboard's keys. With Control, Alt, Meta, Super or Hyper
// held, a character is a shortcut and keeps every modifier held, Shift
// included, unless it needs a level shift (AltGr) or the viewer holds just
// Control_L and Alt_R, the AltGr of other systems, for anything but an ASCII
// letter: those modifiers are then let go around it and pressed again after
// it. Function keys (Tab, F1, the arrows...) keep every modifier held. The
// Unicode keysyms of Latin-1 characters count as the Latin-1 keysyms.
//
// A keysym that the group in effect has no key for (another group's, or
// none's) is bound to a spare key code, one the map leaves empty, in every
// group, a letter with both its cases, and typed there: pressed and let go
// at once, so it never stays down or repeats, and the desktop's group is
// never switched. Up to `maxBorrowedKeys` such keys stay bound, so that a
// client that reads the map late still finds the keysym; the least recently
// used one is bound anew for the next. `close()` gives them back their
// empty mapping. A modifier keysym that the map lacks is typed on its pair
// (Alt_L for Alt_R), never on a borrowed key; the viewer's level keys
// (ISO_Level3_Shift, ISO_Level5_Shift, Mode_switch) type nothing, since the
// keysyms typed with them get the levels they need here. Pointer positions are clamped
// to the screen; RFB button bits 0 to 6 are buttons 1 to 7 (bits 3 to 6 the
// wheel).
//
// Each viewer gets a sink of its own from `forViewer()`, which keeps what
// that viewer holds: its `releaseAll()` releases that and nothing else, and
// a key or button that two viewers hold stays down until both let go. The
// input's own `releaseAll()` (the listener's, when it stops) releases what
// any of its viewers holds. A key release is matched to the key this viewer
// pressed for the keysym, or else to a held key that types it (Shift let go
// before the letter), and goes to the X server once, when the last holder
// lets go; the release of a keysym typed on a borrowed key, or of nothing
// held, does nothing.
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

} // namespace quenmire::x11
