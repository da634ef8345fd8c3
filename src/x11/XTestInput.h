#pragma once

#include "rfb/InputSink.h"
#include "x11/BorrowedKeys.h"
#include "x11/InputPoster.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace quenmire::x11 {

// Viewers' keys and pointer posted to an X server (through XTest in
// production), typed through the server's keyboard as it is at each key:
// its map and layouts, and the group (layout) in effect. KeyTyping says how
// each keysym is typed: its key, and the modifiers made or let go around it.
// A key typed with modifiers changed around it is let go before they are
// put back, as a person's finger leaves the key before AltGr, so the key's
// release arrives at the level it was typed at; the viewer's own release of
// it then does nothing, and a repeat types it again.
//
// A character that the group in effect has no key for (another group's, or
// none's) is bound to a spare key code, one the map leaves empty, in every
// group, a letter with both its cases, and typed there: pressed and let go
// at once, so it never stays down or repeats, and the desktop's group is
// never switched. Only characters are bound (BorrowedKeys says which);
// anything else with no key is dropped. Up to BorrowedKeys::capacity such
// keys stay bound while viewers are there, so that a client that reads the
// map late still finds the keysym; the least recently used one is bound
// anew for the next. They get their empty mapping back when the last viewer
// leaves and at `close()`.
//
// A key is bound only once this input's keys have left the keyboard quiet
// for `Timing::settle` seconds, waiting (with the lock let go) when they
// have not. Xlib reads a client's keyboard map when the client first looks
// a key up, and only then asks for notices of changes: a binding made
// between the two reaches that client neither in its map nor as a notice,
// and it reads the key as NoSymbol. A client that begins reading its map at
// one of this input's keys has asked for the notices by the time the
// keyboard has been quiet that long.
//
// Pointer positions are clamped to the screen; RFB button bits 0 to 6 are
// buttons 1 to 7 (bits 3 to 6 the wheel).
//
// Each viewer gets a sink of its own from `forViewer()`, which keeps what
// that viewer holds: its `releaseAll()` releases that and nothing else, and
// a key or button that two viewers hold stays down until both let go. The
// input's own `releaseAll()` (the sharing host's, when a share stops)
// releases what any of its viewers holds.
//
// Only letters are held down while pressed (ASCII letters, and cased
// letters sent as Unicode keysyms), and the keys that type no character
// (Return, the arrows, the modifiers...): the X server repeats them itself.
// Every other character is tapped, pressed and let go at once, its press
// remembered so that its release does nothing; the viewer's own repeats
// type it again. A viewer's keysyms for one of its keys change with its
// layout's levels (2 and ", q and @), and a held key that the next keysym
// does not name would stay down.
//
// A viewer holds a key code at most once. A press that lands on a letter
// it holds is that hold's repeat, renewed under the keysym pressed (A after
// a, once Shift is down), and posts nothing. Where the held key cannot type
// the keysym at the level in effect (another viewer's Shift went down), the
// key goes up and the keysym is typed anew, so no tap ever stands in for a
// release still owed. A press of a key that another viewer holds lets the
// key up first, since the X server types nothing for a press of a key
// already down. A character tapped for a viewer lets go of the letters it
// holds: its keyboard repeats only the key pressed last, so their keys
// repeat no more, or the one that does is theirs at another level (q held,
// then AltGr: it repeats as @) and will be released as that.
//
// A release is matched, in this order, to the key held for the keysym, to
// the key held for its other case (Shift went up or down while it was
// held), to a tapped press of either, and then by the Shift state it came
// in: a release of a letter past Latin-1 under the other Shift state than
// the single letter held in it lets that letter go; other releases under
// the other Shift state are charged to the tapped presses of that state.
// It goes to the X server when the last holder lets go. The release of
// nothing held does nothing.
//
// No key a viewer holds stays down under Control and Alt, whoever holds
// them (a viewer, the person at the computer): the X server would repeat it
// under them, and the desktop take a held Delete's repeats for
// Ctrl+Alt+Delete, the layout a held BackSpace's for the end of the server.
// When Control and Alt come to be held, every key but the modifiers goes
// up: at a viewer's press of them, or as soon as the poster tells of the
// person's. Its repeats and release do nothing then; while they are held a
// key is tapped (Ctrl+Alt+T, Ctrl+Alt+Left), and Delete is not typed at
// all. Delete, and the keys whose level under some modifiers acts on the X
// server (BackSpace where Ctrl+Alt+BackSpace ends it, the function keys'
// virtual terminals), are tapped always: held, a repeat of theirs could
// come under the person's Control and Alt before the poster tells of them.
//
// Threads: any; one lock guards the poster and what viewers hold, and is
// never held while waiting for the keyboard to settle, nor while the poster
// is let go: its thread tells of the modifiers' changes under that lock.
// The poster asks the X server nothing per key while its map and state are
// known: the modifiers in effect, the person's among them, come with its
// notices.
class XTestInput final : public rfb::InputSink {
  public:
    static constexpr int maxBorrowedKeys = BorrowedKeys::capacity;

    struct Timing {
        // The quiet before a key is bound: longer than a client takes to
        // read the keyboard map and ask for notices.
        double settle = 0.1;
        // Seconds on a monotonic clock, and a wait of that many; the steady
        // clock and the thread's sleep when empty.
        std::function<double()> now;
        std::function<void(double seconds)> sleep;
    };

    explicit XTestInput(std::unique_ptr<InputPoster> poster);
    XTestInput(std::unique_ptr<InputPoster> poster, Timing timing);
    ~XTestInput() override;

    XTestInput(const XTestInput&) = delete;
    XTestInput& operator=(const XTestInput&) = delete;

    void key(std::uint32_t keysym, bool down) override;
    void pointer(int x, int y, std::uint8_t buttons) override;
    void releaseAll() override;
    std::shared_ptr<rfb::InputSink> forViewer() override;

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
