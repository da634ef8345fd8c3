#pragma once

#include "tray-qt/PanelLook.h"
#include "tray-qt/PlainButton.h"
#include "tray-qt/Uses.h"
#include "tray/PanelActions.h"
#include "tray/ServerState.h"

class QGraphicsOpacityEffect;
class QLabel;
class QSequentialAnimationGroup;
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
// pulses between half and full opacity, unless motion is reduced. GUI
// thread only.
class HeroCard : public PlainButton {
  public:
    HeroCard(const PanelLook& look, const PanelActions& actions, QWidget* parent = nullptr);

    void redraw(const ServerState& state, bool reduceMotion);
    bool pulsing() const;
    // Whether the pulse moves now (it rests while the card is hidden).
    bool animating() const;
    double symbolOpacity() const;
    // The card's colour moves to the new state's with the panel's spring.
    QVariantAnimation* recolour() const { return recolour_; }
    PresencePips* pips() const { return pips_; }

  protected:
    // The pulse rests while the panel is hidden, so that a closed panel
    // costs nothing while someone watches.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void setPulsing(bool pulse, bool reduceMotion);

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
    QSequentialAnimationGroup* pulse_;
    QVariantAnimation* settle_;
    QVariantAnimation* recolour_;
    QColor backingGoal_;
    bool shouldPulse_ = false;
};

} // namespace quenmire::tray_qt
