#pragma once

#include "tray-qt/PanelLook.h"
#include "tray/ServerState.h"

#include <QWidget>

class QLabel;

namespace quenmire::tray_qt {

namespace PanelParts {
class ElidedText;
}

// The name under which others see this computer and, while sharing, the
// address to connect to (selectable, so that it can be copied). GUI
// thread only.
class IdentityRow : public QWidget {
  public:
    IdentityRow(const PanelLook& look, QWidget* parent = nullptr);
    void redraw(const tray::ServerState& state);

  private:
    QLabel* heading_;
    PanelParts::ElidedText* name_;
    QLabel* connect_;
};

} // namespace quenmire::tray_qt
