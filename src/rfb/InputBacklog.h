#pragma once

#include "rfb/Uses.h"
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
// What is kept stays small, whatever the viewer sends: a move that follows a
// move waiting with the same buttons takes its place; once `bound` entries wait, key
// presses and moves are dropped (with the release of each dropped press), and
// only releases and button changes are kept, up to twice the bound. No key
// is left held by what is dropped.
//
// A plain value; one thread.
class InputBacklog {
  public:
    // More than a person's typing, or a key repeat, leaves waiting while a
    // desktop catches up; less than a second of what the desktop takes.
    static constexpr std::size_t defaultBound = 4096;

    explicit InputBacklog(std::size_t bound = defaultBound) : bound_(bound) {}

    // Takes a Key or Pointer message; anything else is not input to hold.
    void push(ViewerMessage message);
    // The oldest message; only when not empty.
    ViewerMessage pop();

    bool empty() const { return waiting_.empty(); }
    std::size_t size() const { return waiting_.size(); }
    // Whether anything the viewer sent was dropped: the viewer sends faster
    // than the desktop takes it.
    bool overflowed() const { return overflowed_; }

  private:
    // Whether a message that is not a coalesced move fits.
    bool fits(bool essential) const;

    const std::size_t bound_;
    std::deque<ViewerMessage> waiting_;
    // The buttons of the last pointer message taken, to tell a move from a
    // press or release of a button.
    std::uint8_t buttons_ = 0;
    // Whether the newest message waiting is a move, which a later move may
    // take the place of; a button's press or release keeps its position.
    bool lastIsMove_ = false;
    // Keysyms whose press was dropped and whose release is still to come.
    std::unordered_set<std::uint32_t> droppedPresses_;
    bool overflowed_ = false;
};

} // namespace quenmire::rfb
