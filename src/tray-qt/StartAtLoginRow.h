#pragma once

#include "tray-qt/PanelLook.h"
#include "tray/PanelActions.h"
#include "tray/ServerState.h"

#include <QWidget>

class QLabel;

namespace quenmire::tray_qt {

class PanelSwitch;

// The start-at-login switch with its note. The switch shows the
// controller's row, not what was clicked. GUI thread only.
class StartAtLoginRow : public QWidget {
  public:
    StartAtLoginRow(const PanelLook& look, const tray::PanelActions& actions, QWidget* parent = nullptr);
    void redraw(const tray::ServerState& state);

    PanelSwitch* toggle() const { return switch_; }

  private:
    PanelSwitch* switch_;
    QLabel* note_;
};

} // namespace quenmire::tray_qt
