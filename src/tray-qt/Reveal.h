#pragma once

#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace quenmire::tray_qt {

// Holds one part of the panel that comes and goes. Shown at once, or with
// the panel's spring: the part keeps its full height and is uncovered from
// the top (or covered again) while it fades in (or out), and the space it
// takes in its stack grows (or shrinks) with it. At rest it is exactly the
// part, or nothing (hidden, taking no space). GUI thread only.
class Reveal : public QWidget {
  public:
    // Takes `content` as its child; starts shown.
    explicit Reveal(QWidget* content, QWidget* parent = nullptr);

    void setShown(bool shown, bool animate);
    // How much of the part shows now, from 0 to 1.
    double share() const { return share_; }
    QVariantAnimation* motion() const { return motion_; }
    // Runs after every step, when the space it takes changed.
    void setOnStep(std::function<void()> onStep) { onStep_ = std::move(onStep); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void setShare(double share);
    int contentHeight(int width) const;
    void placeContent();

    QWidget* content_;
    QGraphicsOpacityEffect* fade_;
    QVariantAnimation* motion_;
    bool shown_ = true;
    double share_ = 1.0;
    std::function<void()> onStep_;
};

} // namespace quenmire::tray_qt
