#pragma once

#include "support/Clock.h"
#include "tray-qt/PanelLook.h"
#include "tray-qt/PlainButton.h"
#include "tray/PanelActions.h"
#include "tray/PanelPulse.h"
#include "tray/ServerState.h"
#include "tray/SwingFrames.h"

class QGraphicsOpacityEffect;
class QLabel;
class QTimer;
class QVariantAnimation;

namespace quenmire::tray_qt {

class PanelSwitch;
class PresencePips;
class SymbolView;
namespace PanelParts {
class RoundedBox;
}

// The main card: the whole card is the sharing switch. It shows whether
// the screen is shared, the second line (why it is off, or who watches),
// and a switch that only shows the state. While someone watches its symbol
// pulses between half and full opacity, unless motion is reduced, when and
// for as long as PanelPulse says (after news, and while the window is
// active), timed by `clock`; otherwise it rests at full opacity. The pulse
// is a few frames (tray::SwingFrames), each drawn once, and the card wakes
// only when the pulse comes to the next one. GUI thread only.
class HeroCard : public PlainButton {
  public:
    HeroCard(const PanelLook& look, const tray::PanelActions& actions,
             support::Clock clock = support::uptimeSeconds, QWidget* parent = nullptr);

    void redraw(const tray::ServerState& state, bool reduceMotion);
    // Whether the state calls for the pulse.
    bool pulsing() const;
    // Whether the pulse moves now.
    bool animating() const;
    // Shows the pulse's frame of now and waits for the next: the pulse
    // timer's step, which a test takes rather than wait for the timer.
    void pulseStep();
    // Runs while the pulse moves; it fires when the next frame is due.
    const QTimer* pulseTimer() const { return pulseTimer_; }
    // Brings the pulse to rest once its time is up: the rest timer's step,
    // which a test takes rather than wait for the timer.
    void restIfDue();
    // Runs while the pulse moves for a while only; it fires when it is due
    // to rest.
    const QTimer* restTimer() const { return rest_; }
    // Brings the symbol to full opacity when the pulse stops.
    QVariantAnimation* settle() const { return settle_; }
    double symbolOpacity() const;
    // The card's colour moves to the new state's with the panel's spring.
    QVariantAnimation* recolour() const { return recolour_; }
    PresencePips* pips() const { return pips_; }

  protected:
    // The pulse rests while the panel is hidden, so that a closed panel
    // costs nothing while someone watches; it moves while the panel's
    // window is active.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

  private:
    // Starts or stops the swing as the pulse's rule says now.
    void followPulse();

    PanelLook look_;
    QGraphicsOpacityEffect* dimmer_;
    PanelParts::RoundedBox* glyph_;
    SymbolView* symbol_;
    QLabel* title_;
    QLabel* line_;
    QWidget* presence_;
    PresencePips* pips_;
    QLabel* presenceText_;
    QLabel* viewOnly_;
    PanelSwitch* switch_;
    QVariantAnimation* settle_;
    QVariantAnimation* recolour_;
    QColor backingGoal_;
    bool shouldPulse_ = false;
    bool reduceMotion_ = false;
    // Between a show event and a hide event, the window system's among
    // them (a window made an icon is hidden but still visible to Qt).
    bool inView_ = false;
    tray::PanelPulse pulseRule_;
    tray::SwingFrames pulseFrames_;
    QTimer* pulseTimer_;
    QTimer* rest_;
};

} // namespace quenmire::tray_qt
