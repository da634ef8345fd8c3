#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>

class QVariantAnimation;

namespace quenmire::tray_qt {

// A button without chrome whose whole rectangle takes clicks: its face is
// whatever its layout holds (their mouse events pass through to it), on a
// rounded backing of its own colour. With the hover highlight it lays a
// faint rounded rectangle of the text colour behind its face while the
// pointer is over it, fading in and out over 0.1 s. GUI thread only.
class PlainButton : public QAbstractButton {
  public:
    explicit PlainButton(QWidget* parent = nullptr);

    void setBacking(const QColor& fill, double radius);
    const QColor& backing() const { return backing_; }
    void setHoverHighlight(const QColor& colour);
    void setOnPress(std::function<void()> onPress) { onPress_ = std::move(onPress); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    void fadeHighlight(bool on);

    std::function<void()> onPress_;
    QColor backing_ = Qt::transparent;
    double radius_ = 0;
    QColor highlight_ = Qt::transparent;
    double highlightLevel_ = 0;
    QVariantAnimation* fade_ = nullptr;
};

} // namespace quenmire::tray_qt
