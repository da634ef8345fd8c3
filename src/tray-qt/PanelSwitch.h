#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>
#include <string>

class QBoxLayout;

namespace quenmire::tray_qt {

// A small on/off switch that shows what it is told, not what was clicked:
// a click asks `onTurn` with the value turned to, and the switch changes
// only when the owner sets it from the state that comes back. A switch with
// no `onTurn` takes no clicks and only shows. GUI thread only.
class PanelSwitch : public QAbstractButton {
  public:
    PanelSwitch(const QColor& onColour, const QColor& offColour, QWidget* parent = nullptr);

    void setOn(bool on);
    bool isOn() const { return on_; }
    void setOnTurn(std::function<void(bool)> onTurn);

    QSize sizeHint() const override { return {26, 15}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

  private:
    QColor onColour_;
    QColor offColour_;
    bool on_ = false;
    std::function<void(bool)> onTurn_;
};

struct PanelLook;

// A switch in the panel's accent colour titled in the subheadline style:
// the title at the leading edge, the switch at the trailing edge, added to
// `stack` as one line. Turning it asks `onTurn`.
PanelSwitch* addTitledSwitch(QBoxLayout* stack, const PanelLook& look, const std::string& title,
                             std::function<void(bool)> onTurn);

} // namespace quenmire::tray_qt
