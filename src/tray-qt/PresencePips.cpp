/*
 * Turns a viewer count into three dots and a text label. setCount compares what each dot should be
 * with wanted_ and either places a changed dot at once or starts its motion, whose ticks reach the
 * same place(). The vectors dots_, motions_ and wanted_ run in parallel, so one index must mean
 * the same dot in all three.
 */
#include "tray-qt/PresencePips.h"

#include "tray-qt/PanelMotion.h"
#include "tray-qt/PanelParts.h"
#include "tray-qt/SymbolView.h"
#include "tray/SharePanelContent.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVariantAnimation>

namespace quenmire::tray_qt {

using tray::Tone;

PresencePips::PresencePips(const PanelLook& look, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    for (int i = 0; i < 3; ++i) {
        auto* dot = new SymbolView(10, 10, this);
        dot->setSymbol("viewer", look.colour(Tone::red));
        row->addWidget(dot, 0, Qt::AlignVCenter);
        dots_.push_back(dot);
        auto* motion = new QVariantAnimation(this);
        motion->setDuration(PanelMotion::springMilliseconds);
        motion->setEasingCurve(PanelMotion::spring());
        const auto index = dots_.size() - 1;
        connect(motion, &QVariantAnimation::valueChanged, this,
                [this, index](const QVariant& v) { place(index, v.toDouble()); });
        motions_.push_back(motion);
        wanted_.push_back(false);
        // Starts the dot hidden, matching the false in wanted_. place() looks the dot up by index,
        // so it must already be in dots_.
        place(index, 0.0);
    }
    more_ = PanelParts::text(look.font(PanelLook::TextStyle::caption2), look.colour(Tone::red), false, this);
    row->addWidget(more_, 0, Qt::AlignVCenter);
}

void PresencePips::setCount(int count, bool animate) {
    const auto shown = tray::SharePanelContent::presence(count);
    for (std::size_t i = 0; i < dots_.size(); ++i) {
        const bool wanted = static_cast<int>(i) < shown.dots;
        // An unchanged dot is left alone, so a motion still running towards the same end isn't
        // restarted.
        if (wanted == wanted_[i]) continue;
        wanted_[i] = wanted;
        QVariantAnimation* motion = motions_[i];
        // A dot turned round in mid-motion carries on from its present scale. isVisibleTo(this)
        // ignores whether the panel itself is showing.
        const double from = dots_[i]->isVisibleTo(this) ? dots_[i]->symbolScale() : 0.0;
        motion->stop();
        if (!animate) {
            place(i, wanted ? 1.0 : 0.0);
            continue;
        }
        motion->setStartValue(from);
        motion->setEndValue(wanted ? 1.0 : 0.0);
        motion->start();
    }
    more_->setVisible(shown.more.has_value());
    PanelParts::setText(more_, shown.more.value_or(""));
}

void PresencePips::place(std::size_t dot, double presence) {
    SymbolView* view = dots_[dot];
    view->setSymbolScale(presence);
    view->setSymbolOpacity(presence);
    // A hidden dot takes no room in the row, so the label moves up beside the last one showing.
    view->setVisible(presence > 0);
}

} // namespace quenmire::tray_qt
