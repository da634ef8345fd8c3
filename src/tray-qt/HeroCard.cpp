/*
 * Builds the card's widgets once; each redraw then turns the server state into a face through
 * SharePanelContent and copies it onto them. For the pulse, pulseRule_ decides whether the symbol
 * moves and pulseFrames_ which strength is due. followPulse brings the two into line and has to
 * run after every change to what the rule knows: a redraw, a show or hide, a window activation.
 * One single-shot timer wakes the card for the next frame, another for the end of the pulse.
 */
#include "tray-qt/HeroCard.h"

#include "tray-qt/PanelMotion.h"
#include "tray-qt/PanelParts.h"
#include "tray-qt/PanelSwitch.h"
#include "tray-qt/PresencePips.h"
#include "tray-qt/SymbolView.h"
#include "tray/SharePanelContent.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quenmire::tray_qt {

using tray::PanelActions;
using tray::PanelPulse;
using tray::ServerState;
using tray::Tone;

using TextStyle = PanelLook::TextStyle;

// The clock is copied into pulseRule_ and then moved into pulseFrames_. Members are initialised in
// the order of their declaration, so pulseRule_ must stay declared first or it would copy a clock
// already moved from.
HeroCard::HeroCard(const PanelLook& look, const PanelActions& actions, support::Clock clock, QWidget* parent)
    : PlainButton(parent), look_(look), pulseRule_(clock),
      pulseFrames_(PanelPulse::swing(), std::move(clock)) {
    setOnPress(actions.toggleSharing);
    // The opacity is fixed here, and redraw only switches the effect on or off. The card owns the
    // effect once it is set.
    dimmer_ = new QGraphicsOpacityEffect(this);
    dimmer_->setOpacity(0.45);
    setGraphicsEffect(dimmer_);
    setAccessibleName(QString::fromUtf8(tray::SharePanelContent::offTitle));

    auto* face = new QHBoxLayout(this);
    face->setContentsMargins(12, 12, 12, 12);
    face->setSpacing(12);

    glyph_ = new PanelParts::RoundedBox(this);
    glyph_->setFixedSize(34, 34);
    // The mouse passes through the glyph, so a press on it reaches the card, which is the actual
    // switch.
    glyph_->setAttribute(Qt::WA_TransparentForMouseEvents);
    symbol_ = new SymbolView(34, 20, glyph_);
    face->addWidget(glyph_, 0, Qt::AlignVCenter);

    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    title_ = PanelParts::text(look.font(TextStyle::subheadline, QFont::DemiBold), look.colour(Tone::primary),
                              true);
    words->addWidget(title_);
    line_ = PanelParts::text(look.font(TextStyle::caption), look.colour(Tone::secondary), true);
    words->addWidget(line_);

    presence_ = new QWidget;
    presence_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* presenceStack = new QVBoxLayout(presence_);
    presenceStack->setContentsMargins(0, 0, 0, 0);
    presenceStack->setSpacing(4);
    auto* presenceLine = new QHBoxLayout;
    presenceLine->setSpacing(5);
    pips_ = new PresencePips(look);
    presenceLine->addWidget(pips_, 0, Qt::AlignVCenter);
    presenceText_ = PanelParts::text(look.font(TextStyle::caption), look.colour(Tone::red), true);
    presenceLine->addWidget(presenceText_, 1, Qt::AlignVCenter);
    presenceStack->addLayout(presenceLine);
    viewOnly_ =
        PanelParts::text(look.font(TextStyle::caption2, QFont::Medium), look.colour(Tone::primary), false);
    PanelParts::setText(viewOnly_, tray::SharePanelContent::viewOnlyTag);
    viewOnly_->setContentsMargins(6, 2, 6, 2);
    viewOnly_->setAutoFillBackground(false);
    viewOnly_->setStyleSheet(QString("QLabel { background: %1; border-radius: 7px; }")
                                 .arg(look.colour(Tone::orange, 0.18).name(QColor::HexArgb)));
    presenceStack->addWidget(viewOnly_, 0, Qt::AlignLeading);
    words->addWidget(presence_);
    face->addLayout(words, 1);

    face->addSpacing(8);
    switch_ = new PanelSwitch(look.colour(Tone::red), look.colour(Tone::primary, 0.15));
    face->addWidget(switch_, 0, Qt::AlignVCenter);

    // The pulse: half to full opacity and back, each way 1.1 s ease-in-out.
    symbol_->setFrameStrengths(pulseFrames_.strengths());
    pulseTimer_ = new QTimer(this);
    // Single-shot because pulseStep works out a new wait for each frame and starts the timer
    // again.
    pulseTimer_->setSingleShot(true);
    pulseTimer_->setTimerType(Qt::PreciseTimer);
    connect(pulseTimer_, &QTimer::timeout, this, [this] { pulseStep(); });
    settle_ = new QVariantAnimation(this);
    settle_->setDuration(200);
    settle_->setEasingCurve(QEasingCurve::OutQuad);
    // Only the end is fixed; followPulse sets the start to the opacity shown when the pulse stops.
    settle_->setEndValue(1.0);
    connect(settle_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { symbol_->setSymbolOpacity(v.toDouble()); });
    recolour_ = new QVariantAnimation(this);
    recolour_->setDuration(PanelMotion::springMilliseconds);
    recolour_->setEasingCurve(PanelMotion::spring());
    connect(recolour_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setBacking(v.value<QColor>(), 14); });
    // Mixing colours rounds; the card comes to rest on its colour exactly.
    connect(recolour_, &QVariantAnimation::finished, this, [this] { setBacking(backingGoal_, 14); });
    rest_ = new QTimer(this);
    rest_->setSingleShot(true);
    rest_->setTimerType(Qt::PreciseTimer);
    connect(rest_, &QTimer::timeout, this, [this] { restIfDue(); });
}

void HeroCard::redraw(const ServerState& state, bool reduceMotion) {
    const auto face = tray::SharePanelContent::heroFace(state);
    const bool on = face.hero == ServerState::Hero::on;
    setEnabled(!face.disabled);
    // A disabled card fades as a whole, as a disabled control does.
    dimmer_->setEnabled(face.disabled);
    const QColor backing =
        on ? look_.colour(Tone::red, look_.dark() ? 0.18 : 0.12) : look_.colour(Tone::primary, 0.05);
    // Compared with the goal, not with the colour on show, which is a mixture during a move. A
    // redraw that keeps the goal therefore leaves a running move alone.
    if (backing != backingGoal_) {
        backingGoal_ = backing;
        recolour_->stop();
        // A hidden card, one without a visible backing yet, or one with motion reduced takes the
        // colour at once. Otherwise the move starts from the colour on show, so a change in the
        // middle of a move does not jump.
        if (!reduceMotion && isVisible() && PlainButton::backing().alpha() > 0) {
            recolour_->setStartValue(PlainButton::backing());
            recolour_->setEndValue(backing);
            recolour_->start();
        } else {
            setBacking(backing, 14);
        }
    }
    glyph_->setFill(look_.colour(Tone::primary, on ? 0.0 : 0.06), 17);
    symbol_->setSymbol(face.symbol, look_.colour(face.symbolTone));
    PanelParts::setText(title_, face.title);
    PanelParts::setColour(title_, look_.colour(on ? Tone::red : Tone::primary));
    setAccessibleName(QString::fromStdString(face.title));

    line_->setVisible(face.line.has_value());
    PanelParts::setText(line_, face.line.value_or(""));
    presence_->setVisible(face.presence.has_value());
    if (face.presence) {
        // A presence with no dots still shows its text, in the secondary colour and without pips.
        pips_->setVisible(face.presence->dots > 0);
        pips_->setCount(state.viewerCount(), !reduceMotion && isVisible());
        PanelParts::setText(presenceText_, face.presence->text);
        PanelParts::setColour(presenceText_,
                              look_.colour(face.presence->dots > 0 ? Tone::red : Tone::secondary));
    }
    viewOnly_->setVisible(face.viewOnly);
    switch_->setOn(on);
    // Stored before followPulse runs, which reads it to choose between settling and jumping to
    // full opacity.
    reduceMotion_ = reduceMotion;
    shouldPulse_ = tray::SharePanelContent::shouldPulse(state, reduceMotion);
    // The rule is told what the state calls for and may still keep the symbol at rest, so
    // pulsing() can be true while animating() is false.
    pulseRule_.show(shouldPulse_, state.viewerCount());
    followPulse();
}

void HeroCard::followPulse() {
    // Seconds become whole milliseconds, rounded up so that the timer does not fire before the
    // rest is due: 0.0123 s gives 13 ms. Starting again replaces an earlier wait, and without a
    // time to rest the timer stops.
    if (const auto rests = pulseRule_.restsIn())
        rest_->start(static_cast<int>(std::ceil(*rests * 1000)));
    else
        rest_->stop();
    const bool moves = pulseRule_.moves();
    // Nothing to do when the swing already agrees with the rule; repeated redraws thus neither
    // restart the swing nor the settling.
    if (moves == animating()) return;
    if (moves) {
        // settle_ writes the same symbol opacity, so it has to end before the frames take over.
        // The frames must be running before pulseStep, which otherwise returns without drawing or
        // starting the timer.
        settle_->stop();
        pulseFrames_.start();
        pulseStep();
        return;
    }
    pulseFrames_.stop();
    pulseTimer_->stop();
    // With less motion asked for, or out of sight, the symbol stands at
    // full opacity at once rather than settling there.
    if (reduceMotion_ || !inView_) {
        settle_->stop();
        symbol_->setSymbolOpacity(1.0);
        return;
    }
    // Starts from the strength on show, so a pulse stopped at 0.5 rises from 0.5 to 1.0 in 200 ms
    // without a jump.
    settle_->setStartValue(symbol_->symbolOpacity());
    settle_->start();
}

void HeroCard::pulseStep() {
    // A step taken after the pulse has stopped draws nothing and leaves the timer off.
    if (!pulseFrames_.running()) return;
    symbol_->setSymbolOpacity(pulseFrames_.strength(pulseFrames_.frameNow()));
    // Rounded up so that the next frame is due when the timer fires: 0.0421 s gives 43 ms. The
    // wait is at least 1 ms, since a timer of 0 would fire on every pass of the event loop.
    const int wait = static_cast<int>(std::ceil(pulseFrames_.nextFrameIn().value_or(0) * 1000));
    pulseTimer_->start(std::max(1, wait));
}

void HeroCard::restIfDue() {
    // Asks the rule again instead of stopping outright: if the pulse is not yet due to rest, it
    // goes on and the rest timer starts anew.
    followPulse();
}

void HeroCard::showEvent(QShowEvent* event) {
    PlainButton::showEvent(event);
    inView_ = true;
    // Read afresh, as activation changes may not have reached the card while it was hidden. The
    // rule learns this before it is told that the card shows.
    pulseRule_.setActive(isActiveWindow());
    pulseRule_.setShown(true);
    followPulse();
}

void HeroCard::hideEvent(QHideEvent* event) {
    PlainButton::hideEvent(event);
    // Cleared before followPulse, which then puts the symbol at full opacity at once instead of
    // running an animation out of sight.
    inView_ = false;
    pulseRule_.setShown(false);
    followPulse();
}

bool HeroCard::event(QEvent* event) {
    const bool handled = PlainButton::event(event);
    // Qt hands the window's activation to the widgets in it that show.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
        // The card only listens here: the base class has handled the event already, and its answer
        // is returned unchanged.
        pulseRule_.setActive(event->type() == QEvent::WindowActivate);
        followPulse();
    }
    return handled;
}

bool HeroCard::pulsing() const {
    return shouldPulse_;
}

bool HeroCard::animating() const {
    // Taken from the frames themselves rather than a flag of its own, so followPulse compares the
    // rule with what is really running.
    return pulseFrames_.running();
}

double HeroCard::symbolOpacity() const {
    return symbol_->symbolOpacity();
}

} // namespace quenmire::tray_qt
