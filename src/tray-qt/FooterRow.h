#pragma once

#include "tray-qt/PanelLook.h"
#include "tray/PanelActions.h"
#include "tray/ServerState.h"

#include <QWidget>

#include <string>

class QLabel;

namespace quenmire::tray_qt {

class PlainButton;

// The guide and quit links across the panel's width, and the version,
// selectable so that it can be copied. The guide link is there only when
// the actions can open a guide; beneath it, while the state has one, the
// sentence saying that the guide could not be opened and where it is,
// selectable too. GUI thread only.
class FooterRow : public QWidget {
  public:
    FooterRow(const PanelLook& look, const tray::PanelActions& actions, const std::string& versionLine,
              QWidget* parent = nullptr);
    void redraw(const tray::ServerState& state);

    // None without a guide to open.
    PlainButton* guideLink() const { return guide_; }
    PlainButton* quitLink() const { return quit_; }
    QLabel* guideProblem() const { return guideProblem_; }

  private:
    PlainButton* guide_ = nullptr;
    QLabel* guideProblem_;
    PlainButton* quit_;
};

} // namespace quenmire::tray_qt
