#include "QuenmireServerApp/panel/PanelWindow.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace QuenmireServerApp {

PanelWindow::PanelWindow(bool popup, std::function<void()> onHidden)
    : QWidget(nullptr, popup ? Qt::Popup | Qt::FramelessWindowHint : Qt::Window), popup_(popup),
      onHidden_(std::move(onHidden)) {
    setWindowTitle(QStringLiteral("Quenmire Server"));
    auto* holder = new QVBoxLayout(this);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->setSizeConstraint(QLayout::SetFixedSize);
}

void PanelWindow::setPopup(bool popup) {
    if (popup == popup_ || isVisible())
        return;
    popup_ = popup;
    setWindowFlags(popup ? Qt::Popup | Qt::FramelessWindowHint : Qt::Window);
}

void PanelWindow::retire() {
    onHidden_ = nullptr;
    hide();
}

void PanelWindow::closeEvent(QCloseEvent* event) {
    // A popup is closed by a click elsewhere (and by Escape); while the
    // password is being typed such a close is refused.
    if (popup_ && staysOpen_) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void PanelWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (onHidden_)
        onHidden_();
}

} // namespace QuenmireServerApp
