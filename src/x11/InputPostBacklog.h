#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <utility>
#include <vector>

namespace quenmire::x11 {

// The keys, buttons, moves and key bindings posted while no connection to
// the X server answers, in order, for the fresh connection to post once the
// server answers again.
//
// Up to `bound` events wait; a move that follows a move takes its place.
// Past the bound, presses and moves are dropped and counted, while
// releases and bindings are kept up to twice the bound: what is dropped
// leaves no key or button down and no key bound (a release whose press was
// dropped goes with it). Each event waits in a few bytes.
//
// A plain value; one thread.
class InputPostBacklog {
  public:
    // Most of an hour of fast typing (ten keys a second, each a press and a
    // release), in a megabyte.
    static constexpr std::size_t defaultBound = 65536;

    struct Event {
        enum class Kind : std::uint8_t { key, button, motion, remap };
        Kind kind = Kind::key;
        bool down = false;
        // The key code, the button (1 to 7) or x.
        int code = 0;
        // y of a move; the keysym bound by a remap.
        std::uint32_t value = 0;
        bool operator==(const Event&) const = default;
    };

    explicit InputPostBacklog(std::size_t bound = defaultBound) : bound_(bound) {}

    void push(const Event& event);
    // What waits, oldest first, leaving the backlog empty; the count of
    // what was dropped is kept until taken.
    std::vector<Event> take();
    // The events dropped since the last call (a release that went with its
    // press aside), and none from then.
    std::size_t takeDropped() { return std::exchange(dropped_, 0); }

    std::size_t bound() const { return bound_; }

  private:
    const std::size_t bound_;
    std::deque<Event> waiting_;
    // Keys (their codes) and buttons (their negated numbers) whose press was
    // dropped and whose release is still to come.
    std::set<int> droppedPresses_;
    std::size_t dropped_ = 0;
};

} // namespace quenmire::x11
