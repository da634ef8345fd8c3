#pragma once

#include "rfb/ViewerMessage.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_set>

namespace quenmire::rfb {

// The keys and pointer moves one viewer has sent and the desktop has not
// taken yet, in order. A session reads its viewer's messages as fast as they
// come and keeps them here while the desktop is slower, so that the viewer's
// input never waits in the network, where a viewer that has already gone
// would still be typing for minutes.
//
// A viewer typing a long text at once (a clipboard sent as keystrokes) is
// typed in full, however far the desktop falls behind, up to `bound` messages
// waiting; a move that follows a move waiting with the same buttons takes its
// place. Past the bound, key presses and moves are dropped (with the release
// of each dropped press), and only releases and button changes are kept, up
// to twice the bound: no key is left held by what is dropped. Each message
// waits in a few bytes.
//
// A plain value; one thread.
class InputBacklog {
  public:
    // Far more than a person types or a key repeat sends while a desktop
    // catches up: seconds of what a desktop takes, in 2 MB.
    static constexpr std::size_t defaultBound = 262144;
    // The most that is still worth applying once the viewer has gone: the
    // last keys of a script that closed at once, not a flood's.
    static constexpr std::size_t lastWordsBound = 4096;

    explicit InputBacklog(std::size_t bound = defaultBound) : bound_(bound) {}

    // Takes a Key or Pointer message; anything else is not input to hold.
    void push(const ViewerMessage& message);
    // The oldest message; only when not empty.
    ViewerMessage pop();

    bool empty() const { return waiting_.empty(); }
    // Whether what waits is to be applied once the viewer has gone: a few
    // last keys, with nothing dropped before them.
    bool areLastWords() const { return !overflowed_ && waiting_.size() <= lastWordsBound; }

  private:
    // A key or pointer message in eight bytes.
    struct Waiting {
        std::uint32_t keysymOrX = 0;
        std::uint16_t y = 0;
        std::uint8_t buttons = 0;
        // 0 a key released, 1 a key pressed, 2 a pointer message.
        std::uint8_t kind = 0;
    };
    static constexpr std::uint8_t pointerKind = 2;

    // Whether a message that is not a coalesced move fits.
    bool fits(bool essential) const;

    const std::size_t bound_;
    std::deque<Waiting> waiting_;
    // The buttons of the last pointer message taken, to tell a move from a
    // press or release of a button.
    std::uint8_t buttons_ = 0;
    // Whether the newest message waiting is a move, which a later move may
    // take the place of; a button's press or release keeps its position.
    bool lastIsMove_ = false;
    // Keysyms whose press was dropped and whose release is still to come.
    std::unordered_set<std::uint32_t> droppedPresses_;
    // Whether anything the viewer sent was dropped: the viewer sends faster
    // than the desktop takes it.
    bool overflowed_ = false;
};

} // namespace quenmire::rfb
