#pragma once

#include "rfb/PointerPlace.h"
#include "support/Clock.h"

#include <cstdint>
#include <mutex>
#include <optional>

namespace quenmire::rfb {

// Where one viewer's own last pointer event put the pointer, and when. A
// viewer that draws the pointer itself shows it where it last moved it; it
// is told where the pointer really is (drawn into its picture, or sent its
// place) only while something else has put it elsewhere: the pointer is not
// where that viewer's last event put it, and that event is at least
// `settleSeconds` old. The wait keeps the viewer's own moves, which reach
// the desktop a moment after they are sent, from passing for another's.
//
// Threads: `moved` from the thread that applies the viewer's input, the
// rest from the one that composes its updates; its own lock guards it.
class OwnPointer {
  public:
    static constexpr double settleSeconds = 1.0;

    // What the viewer is to be told of the pointer at some place.
    struct Judgement {
        // Something else put it there: the viewer is to be shown where.
        bool elsewhere = false;
        // When, on the clock, `elsewhere` turns true with nothing else
        // changing; none when it will not.
        std::optional<double> settlesAt;
        // The viewer's own events so far: a change means it moved the
        // pointer since.
        std::uint64_t moves = 0;

        bool operator==(const Judgement&) const = default;
    };

    // `clock`: monotonic seconds.
    explicit OwnPointer(support::Clock clock);

    // The viewer sent a PointerEvent at (x, y), as sent: the desktop keeps
    // the pointer on its screen, so the place is taken within the screen
    // when judged.
    void moved(int x, int y);

    // The pointer is at `place` on a screen of `width` × `height`.
    Judgement judge(PointerPlace place, int width, int height) const;

  private:
    const support::Clock clock_;
    mutable std::mutex mutex_;
    // None before the viewer's first event: then anything that moved the
    // pointer was something else.
    std::optional<PointerPlace> place_;
    double at_ = 0;
    std::uint64_t moves_ = 0;
};

} // namespace quenmire::rfb
