#pragma once

#include "tray-qt/PanelLook.h"

#include <QWidget>

#include <cstddef>
#include <vector>

class QLabel;
class QVariantAnimation;

namespace quenmire::tray_qt {

class SymbolView;

// The viewers as up to three person symbols and "+" the rest. With
// `animate`, a symbol that comes grows in from nothing as it fades in, and
// one that goes shrinks away as it fades out, with the panel's spring.
class PresencePips : public QWidget {
  public:
    PresencePips(const PanelLook& look, QWidget* parent = nullptr);
    void setCount(int count, bool animate);

    // The dots as drawn now, and the motion of each.
    const std::vector<SymbolView*>& dots() const { return dots_; }
    QVariantAnimation* motion(std::size_t dot) const { return motions_[dot]; }

  private:
    void place(std::size_t dot, double presence);

    std::vector<SymbolView*> dots_;
    std::vector<QVariantAnimation*> motions_;
    std::vector<bool> wanted_;
    QLabel* more_;
};

} // namespace quenmire::tray_qt
