#pragma once

#include "QuenmireServerApp/PanelActions.h"
#include "QuenmireServerApp/ServerState.h"
#include "QuenmireServerApp/panel/PanelLook.h"

#include <QWidget>

class QLabel;

namespace QuenmireServerApp {

class PanelSwitch;

// The update-check switch and, while a newer version is offered, the line
// that names it with "Download". GUI thread only.
class UpdatesRow : public QWidget {
  public:
    UpdatesRow(const PanelLook& look, const PanelActions& actions, QWidget* parent = nullptr);
    void redraw(const ServerState& state);

    PanelSwitch* toggle() const { return switch_; }

  private:
    PanelSwitch* switch_;
    QWidget* notice_;
    QLabel* noticeText_;
};

} // namespace QuenmireServerApp
