#pragma once

#include "tray-qt/PanelLook.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <string>

// The small pieces every row of the panel is made of: texts in a style and
// colour, small buttons, rounded backings, and a text cut with an ellipsis.
// GUI thread only.
namespace quenmire::tray_qt::PanelParts {

// A text that wraps onto more lines rather than being cut (or stays on one
// line), and lets mouse events through to the button it may lie on.
QLabel* text(const QFont& font, const QColor& colour, bool wraps, QWidget* parent = nullptr);
void setColour(QLabel* label, const QColor& colour);
void setText(QLabel* label, const std::string& text);

enum class ButtonStyle { plain, prominent, tinted };
// A small push button; `prominent` fills it with the accent colour,
// `tinted` writes its title in `tint`.
QPushButton* smallButton(const std::string& title, const PanelLook& look, ButtonStyle style,
                         const QColor& tint = {}, QWidget* parent = nullptr);

// A horizontal rule.
QWidget* divider(const PanelLook& look, QWidget* parent = nullptr);

// A widget that lies on a rounded rectangle of one colour; its layout
// holds the content.
class RoundedBox : public QWidget {
  public:
    explicit RoundedBox(QWidget* parent = nullptr) : QWidget(parent) {}
    void setFill(const QColor& fill, double radius);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor fill_ = Qt::transparent;
    double radius_ = 0;
};

// A one-line text cut at the end with an ellipsis when it does not fit.
class ElidedText : public QWidget {
  public:
    ElidedText(const QFont& font, const QColor& colour, QWidget* parent = nullptr);
    void setText(const std::string& text);
    const QString& text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor colour_;
    QString text_;
};

} // namespace quenmire::tray_qt::PanelParts
