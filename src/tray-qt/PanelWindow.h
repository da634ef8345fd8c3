#pragma once

#include "tray/PanelDecisions.h"

#include <QTimer>
#include <QWidget>

#include <functional>

namespace quenmire::tray_qt {

// The window that holds the share panel. Under a tray item it is a
// frameless popup that closes when the person clicks elsewhere; while it is
// told to stay open it is a frameless window that takes no grab, so that the
// rest of the desktop stays usable and a screen locker can still take the
// pointer and the keyboard: above the other windows while the password is
// typed, and among them while the keyring may be asking for its password,
// so that the keyring's window comes above it and can be answered.
// Where the desktop has no tray it is an ordinary window (a tray may come
// and go while the application runs). `onHidden` runs whenever it stops
// showing, by any means, but not while it only changes its kind. GUI thread
// only.
class PanelWindow : public QWidget {
  public:
    PanelWindow(bool popup, std::function<void()> onHidden);

    // Whether it opens under a tray item (else it is an ordinary window).
    bool isPopup() const { return popup_; }
    // Turns it into a popup or an ordinary window; takes effect at the next
    // showing (it must be hidden now).
    void setPopup(bool popup);
    using Hold = tray::PanelDecisions::PanelHold;
    // A popup becomes the window that stays open (or the popup again) as
    // soon as the event that asked has been handled.
    void setHold(Hold hold);
    Hold hold() const { return hold_; }
    bool staysOpen() const { return hold_ != Hold::glance; }
    // Whether it holds the desktop's pointer and keyboard while shown.
    bool grabs() const { return windowType() == Qt::Popup; }
    // True while it is hidden only to show again as another kind of window.
    bool isChangingKind() const { return changingKind_; }
    // Hides it for good: no `onHidden` any more (the item is going away).
    void retire();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    Qt::WindowFlags kind() const;
    void takeKind();
    // Takes the pointer and the keyboard for the shown popup; whether both
    // were had.
    bool holdGrab();

    bool popup_;
    Hold hold_ = Hold::glance;
    bool changingKind_ = false;
    // Whether the shown popup is known to hold the pointer and the keyboard.
    bool grabHeld_ = false;
    // True while a press on it (or a key) is handled: a close then is the
    // person's.
    bool handlingInput_ = false;
    // Takes the grab again until the shown popup holds it.
    QTimer grabRetry_;
    std::function<void()> onHidden_;
};

} // namespace quenmire::tray_qt
