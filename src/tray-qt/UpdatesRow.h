#pragma once

#include "tray-qt/PanelLook.h"
#include "tray/PanelActions.h"
#include "tray/ServerState.h"

#include <QWidget>

class QLabel;

namespace quenmire::tray_qt {

class PanelSwitch;
class Reveal;

// The update-check switch and, while a newer version is offered, the line
// that names it with "Download". GUI thread only.
class UpdatesRow : public QWidget {
  public:
    UpdatesRow(const PanelLook& look, const tray::PanelActions& actions, QWidget* parent = nullptr);
    // `animate`: the notice comes and goes with the panel's spring.
    void redraw(const tray::ServerState& state, bool animate);

    PanelSwitch* toggle() const { return switch_; }
    Reveal* noticeReveal() const { return noticeReveal_; }

  private:
    PanelSwitch* switch_;
    Reveal* noticeReveal_;
    QLabel* noticeText_;
};

} // namespace quenmire::tray_qt
