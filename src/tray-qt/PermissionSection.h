#pragma once

#include "tray-qt/PanelLook.h"
#include "tray-qt/PanelParts.h"
#include "tray/PanelActions.h"
#include "tray/ServerState.h"
#include "tray/SharePanelContent.h"

#include <optional>
#include <vector>

class QVBoxLayout;

namespace quenmire::tray_qt {

// The held or pending resume: its sentence, if any, and "Stop trying to
// share" and "Try again".
class ResumeRow : public PanelParts::RoundedBox {
  public:
    ResumeRow(const PanelLook& look, const tray::PanelActions& actions,
              const tray::SharePanelContent::ResumeRowFace& face, QWidget* parent = nullptr);
};

// One thing in the way of sharing, with the button that leads to the
// remedy. Where the desktop has no such remedy (the action is empty) the
// button is left out and the row only tells.
class WarningRow : public PanelParts::RoundedBox {
  public:
    WarningRow(const PanelLook& look, const tray::PanelActions& actions,
               const tray::SharePanelContent::WarningRowFace& face, QWidget* parent = nullptr);
};

// The rows of whatever stands in the way of sharing, made again whenever
// they change. GUI thread only.
class PermissionSection : public QWidget {
  public:
    PermissionSection(const PanelLook& look, const tray::PanelActions& actions, QWidget* parent = nullptr);
    void redraw(const tray::ServerState& state);

  private:
    PanelLook look_;
    tray::PanelActions actions_;
    QVBoxLayout* stack_;
    std::optional<tray::SharePanelContent::PermissionRows> shown_;
};

} // namespace quenmire::tray_qt
