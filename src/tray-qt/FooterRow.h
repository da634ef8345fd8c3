#pragma once

#include "tray-qt/PanelLook.h"
#include "tray/PanelActions.h"

#include <QWidget>

#include <string>

namespace quenmire::tray_qt {

class PlainButton;

// The guide and quit links across the panel's width, and the version,
// selectable so that it can be copied. It shows nothing of the state. The
// guide link is there only when the actions can open a guide. GUI thread
// only.
class FooterRow : public QWidget {
  public:
    FooterRow(const PanelLook& look, const tray::PanelActions& actions, const std::string& versionLine,
              QWidget* parent = nullptr);

    // None without a guide to open.
    PlainButton* guideLink() const { return guide_; }
    PlainButton* quitLink() const { return quit_; }

  private:
    PlainButton* guide_ = nullptr;
    PlainButton* quit_;
};

} // namespace quenmire::tray_qt
