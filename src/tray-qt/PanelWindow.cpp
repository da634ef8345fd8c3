#include "tray-qt/PanelWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace quenmire::tray_qt {

PanelWindow::PanelWindow(bool popup, std::function<void()> onHidden)
    : QWidget(nullptr), popup_(popup), onHidden_(std::move(onHidden)) {
    grabRetry_.setInterval(50);
    connect(&grabRetry_, &QTimer::timeout, this, [this] {
        if (!isVisible() || !grabs() || holdGrab()) grabRetry_.stop();
    });
    setWindowFlags(kind());
    setWindowTitle(QStringLiteral("Quenmire Server"));
    auto* holder = new QVBoxLayout(this);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->setSizeConstraint(QLayout::SetFixedSize);
}

Qt::WindowFlags PanelWindow::kind() const {
    if (!popup_) return Qt::Window;
    // A popup holds the pointer and the keyboard of the whole desktop for as
    // long as it shows, which is right for a glance but not for typing, nor
    // for answering the keyring.
    switch (hold_) {
    case Hold::typing:
        return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    case Hold::waiting:
        return Qt::Tool | Qt::FramelessWindowHint;
    case Hold::glance:
        break;
    }
    return Qt::Popup | Qt::FramelessWindowHint;
}

void PanelWindow::setPopup(bool popup) {
    if (popup == popup_ || isVisible()) return;
    popup_ = popup;
    setWindowFlags(kind());
}

void PanelWindow::setHold(Hold hold) {
    if (hold == hold_) return;
    hold_ = hold;
    // Not while the click that asked is still being delivered to it, nor
    // while it is being hidden.
    if (popup_) QTimer::singleShot(0, this, [this] { takeKind(); });
}

void PanelWindow::takeKind() {
    const Qt::WindowFlags wanted = kind();
    if (windowFlags() == wanted) return;
    if (!isVisible()) {
        setWindowFlags(wanted);
        return;
    }
    const Qt::WindowFlags type = Qt::WindowType_Mask;
    if ((windowFlags() & type) == (wanted & type) && windowHandle()) {
        // Only whether it stays above the others changes: told in place,
        // neither shown again nor raised, so that a window that came above
        // it meanwhile (the keyring's) stays there.
        overrideWindowFlags(wanted);
        windowHandle()->setFlags(wanted);
        return;
    }
    const QPoint at = pos();
    changingKind_ = true;
    setWindowFlags(wanted);
    move(at);
    show();
    changingKind_ = false;
    raise();
    activateWindow();
}

void PanelWindow::retire() {
    onHidden_ = nullptr;
    hide();
}

bool PanelWindow::holdGrab() {
    if (!isVisible() || !grabs() || !windowHandle()) return false;
    grabHeld_ = windowHandle()->setKeyboardGrabEnabled(true) && windowHandle()->setMouseGrabEnabled(true);
    return grabHeld_;
}

void PanelWindow::closeEvent(QCloseEvent* event) {
    // A popup is closed by a click elsewhere (and by Escape); between the
    // editor opening and the popup giving way, such a close is refused.
    if (grabs() && staysOpen()) {
        event->ignore();
        return;
    }
    // Qt also closes popups when the application stops being active. The
    // window system tells that late: the focus the popup closed a moment
    // ago gave up can be reported gone only after the next popup showed,
    // and would close it at once. While the popup holds the keyboard no
    // other application can be active, so such a close is refused.
    if (grabs() && !handlingInput_ && QGuiApplication::applicationState() != Qt::ApplicationActive &&
        (grabHeld_ || holdGrab())) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void PanelWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt takes the grab for a popup once, as it asks for the window to be
    // shown: before the window is mapped, or while another client holds a
    // grab for a moment, that fails and is never tried again. Tried until
    // had, so that a click elsewhere always reaches it and closes it.
    if (grabs()) grabRetry_.start();
}

void PanelWindow::hideEvent(QHideEvent* event) {
    grabHeld_ = false;
    grabRetry_.stop();
    QWidget::hideEvent(event);
    if (onHidden_ && !changingKind_) onHidden_();
}

void PanelWindow::mousePressEvent(QMouseEvent* event) {
    handlingInput_ = true;
    QWidget::mousePressEvent(event);
    handlingInput_ = false;
}

void PanelWindow::keyPressEvent(QKeyEvent* event) {
    handlingInput_ = true;
    QWidget::keyPressEvent(event);
    handlingInput_ = false;
}

} // namespace quenmire::tray_qt
