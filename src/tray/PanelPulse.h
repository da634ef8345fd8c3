#pragma once

#include "support/Clock.h"
#include "tray/SwingFrames.h"

#include <optional>

namespace quenmire::tray {

// When the main card's viewers symbol pulses. The pulse tells a person that
// someone watches their screen, which is worth its motion only while it
// tells it to someone looking at the panel: for `afterNews` seconds after
// what the card says changes (a viewer comes or goes, sharing begins, the
// panel comes into view), and for as long as the panel's window is the
// active one. Otherwise the symbol rests, steady at full strength, so that a
// panel left open on a watched screen draws nothing while nothing changes:
// every frame it draws there is captured and sent to every viewer. It never
// pulses where the state does not call for it (no one watches, or less
// motion is asked for), nor while the panel is hidden.
//
// The view tells it what happens and asks it what to do; time comes from
// the clock it is given. Main thread by use.
class PanelPulse {
  public:
    // One swing of the pulse, from half strength to full or back.
    static constexpr double swingSeconds = 1.1;
    // Two and a half rounds: a pulse begun at half strength rests at its
    // top, where the steady symbol stands.
    static constexpr double afterNews = 5 * swingSeconds;
    // The pulse as frames: from half strength to full and back, each swing
    // eased in and out.
    static SwingFrames::Motion swing();

    explicit PanelPulse(support::Clock clock);

    // What the card says now: whether its state calls for the pulse, and
    // how many watch. While the pulse is called for, any change of the two
    // is news.
    void show(bool called, int viewerCount);
    // The panel came into view (which is news) or went out of it.
    void setShown(bool shown);
    // The panel's window became the active one, or stopped being it.
    void setActive(bool active);

    // Whether the symbol pulses now.
    bool moves() const;
    // Seconds from now until the pulse rests by itself unless something
    // happens first; none while it does not move, or while it moves for as
    // long as the window stays active.
    std::optional<double> restsIn() const;

  private:
    void news();

    support::Clock clock_;
    bool called_ = false;
    int viewerCount_ = 0;
    bool shown_ = false;
    bool active_ = false;
    std::optional<double> newsAt_;
};

} // namespace quenmire::tray
