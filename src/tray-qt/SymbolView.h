#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <string>
#include <vector>

namespace quenmire::tray_qt {

// One symbol in one colour, drawn square and centred in a fixed width
// (18 points for the rows' leading symbols), at an opacity that the pulse
// of the main card changes. The symbol is drawn once for its name, colour
// and the screen's scale, and so is it at each strength of a motion's
// frames: a frame only lays a picture down. GUI thread only.
class SymbolView : public QWidget {
  public:
    SymbolView(int width, int symbolSize, QWidget* parent = nullptr);

    void setSymbol(const std::string& name, const QColor& colour);
    void setSymbolOpacity(double opacity);
    // The opacities that a motion shows again and again, whose pictures
    // are kept once drawn.
    void setFrameStrengths(std::vector<double> strengths);
    // Drawn smaller about its centre, for a symbol that grows in or
    // shrinks away.
    void setSymbolScale(double scale);
    double symbolScale() const { return scale_; }
    const std::string& symbol() const { return name_; }
    double symbolOpacity() const { return opacity_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int symbolSize_;
    std::string name_;
    QColor colour_;
    double opacity_ = 1.0;
    double scale_ = 1.0;
    // The symbol as last drawn; empty when it must be drawn anew.
    QImage picture_;
    std::vector<double> frameStrengths_;
    // The symbol at each of the frames' strengths, as each is first shown;
    // empty when it must be drawn anew.
    std::vector<QImage> frames_;
};

} // namespace quenmire::tray_qt
