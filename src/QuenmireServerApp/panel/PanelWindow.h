#pragma once

#include <QWidget>

#include <functional>

namespace QuenmireServerApp {

// The window that holds the share panel: a frameless popup that closes when
// the person clicks elsewhere, unless it is told to stay open (while the
// password is being edited); where the desktop has no tray, an ordinary
// window (a tray may come and go while the application runs). `onHidden` runs whenever it stops showing, by any means. GUI
// thread only.
class PanelWindow : public QWidget {
  public:
    PanelWindow(bool popup, std::function<void()> onHidden);

    bool isPopup() const { return popup_; }
    // Turns it into a popup or an ordinary window; takes effect at the next
    // showing (it must be hidden now).
    void setPopup(bool popup);
    void setStaysOpen(bool staysOpen) { staysOpen_ = staysOpen; }
    bool staysOpen() const { return staysOpen_; }
    // Hides it for good: no `onHidden` any more (the item is going away).
    void retire();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    bool popup_;
    bool staysOpen_ = false;
    std::function<void()> onHidden_;
};

} // namespace QuenmireServerApp
