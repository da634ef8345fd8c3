#pragma once

#include "support/Clock.h"
#include "tray-qt/PanelLook.h"
#include "tray/DisplayPreferences.h"
#include "tray/StatusItemView.h"
#include "tray/StatusSymbol.h"
#include "tray/SwingFrames.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSystemTrayIcon;
class QTimer;

namespace quenmire::tray_qt {

class PanelWindow;
class SharePanel;

// The application's item in the system tray and the share panel it opens.
// The item's symbol, tooltip and colour follow the panel state's icon; the
// symbols in the tray's own colour are drawn in black or white, whichever
// stands out from the tray behind the item, and at every usual size, so
// that a tray of any scale takes a sharp one. While viewers watch it
// breathes, fading to 0.55 and back (each fade 1.0 s, one starting every
// 1.1 s), unless the desktop asks for less motion or more contrast. The
// breath is a few frames (tray::SwingFrames), each drawn once at every size
// and handed to the tray only when the breath comes to it; and a breath
// begins only while a tray shows the item, for a picture that nobody sees
// is not worth a redraw. A click on the item tells the controller, which
// opens or closes the panel through this view; so does a person turning to
// the shown panel (its window becoming the active one), which the
// controller then refreshes. Where the desktop offers no tray when the
// panel opens, the panel is an ordinary window whose icon text is the
// item's label. Main (GUI) thread only; the state outlives the item.
class TrayItem : public tray::StatusItemView {
  public:
    struct Options {
        PanelLook look;
        // "Version 1.0.3", shown in the panel's footer.
        std::string versionLine;
        std::shared_ptr<const tray::DisplayPreferences> display =
            std::make_shared<tray::DisplayPreferences>();
        // Size of the tray symbol in pixels, as `iconPicture` has it.
        int iconPixels = 22;
        // The colour of the tray behind the item, given where the item lies
        // on the screen (an empty rectangle while the tray has not placed
        // it); none where it cannot be told, and then the panel's palette
        // decides.
        std::function<std::optional<QColor>(const QRect& item)> trayBackground = screenBehind;
        // Whether a tray shows the item now; asked as each breath begins.
        std::function<bool()> trayShown = trayAvailable;
        // Times the breath.
        support::Clock clock = support::uptimeSeconds;
    };

    // Where no tray shows the item, its breath only looks for a tray that
    // may come, and seldom: each look is a round trip to the X server, and
    // a wake of the program for as long as someone watches.
    static constexpr int absentTrayLookMilliseconds = 10'000;

    // The colour of the screen at the item's corner, where the tray shows
    // through around the symbol.
    static std::optional<QColor> screenBehind(const QRect& item);
    // Whether the desktop offers a tray.
    static bool trayAvailable();

    TrayItem(tray::StatusItemWiring wiring, Options options);
    ~TrayItem() override;
    TrayItem(const TrayItem&) = delete;
    TrayItem& operator=(const TrayItem&) = delete;

    // Makes the item for the controller.
    static tray::MakeStatusItem maker(Options options);

    void updateIcon() override;
    bool trayOffered() const override;
    bool isPanelShown() const override;
    bool isPanelActive() const override;
    void showPanel(const tray::StartupIdentity& asked) override;
    void hidePanel() override;
    void setPanelHold(tray::PanelDecisions::PanelHold hold) override;

    // The breath's timer's step: the breath's frame of now for the tray,
    // or, where no tray shows the item, a look for one. A test takes it
    // rather than wait for the timer.
    void breatheStep();
    // How long the breath waits now before its next frame or look.
    int breathWaitMilliseconds() const;

    // What a test looks at.
    const tray::StatusSymbol& symbol() const { return symbol_; }
    // Whether it breathes, or waits for a tray to breathe in.
    bool breathing() const;
    double iconAlpha() const { return alpha_; }
    // The symbol as last drawn for the tray, at the current alpha.
    const QImage& iconPicture() const { return picture_; }
    // The icon handed to the tray, at every size.
    QIcon trayIcon() const;
    PanelWindow* window() const { return window_.get(); }
    SharePanel* panel() const { return panel_; }

  private:
    // One frame of the breath, drawn once: the picture at `iconPixels`, and
    // the icon with the picture at every tray size.
    struct Frame {
        QImage picture;
        QIcon icon;
    };

    void breathe(bool on);
    // Waits for the breath's next frame.
    void followBreath();
    void drawIcon();
    // Takes the tray's colour anew; true when it changed.
    bool lookAtTray();
    void place();

    tray::StatusItemWiring wiring_;
    Options options_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<PanelWindow> window_;
    SharePanel* panel_ = nullptr;
    tray::StatusSymbol symbol_;
    // The look of the symbols on the tray, as last seen.
    PanelLook trayLook_;
    QImage picture_;
    // The symbol at full strength, at `iconPixels` and then at every tray
    // size, for the symbol and colour they were drawn in, and the breath's
    // frames made of them as the breath first comes to each.
    std::vector<QImage> shapes_;
    std::string shapesName_;
    QColor shapesColour_;
    std::vector<std::optional<Frame>> frames_;
    // The frame the tray has; none before the first.
    std::optional<int> shownFrame_;
    // The label the tooltip and the window's icon text have.
    std::optional<std::string> shownLabel_;
    double alpha_ = 1.0;
    tray::SwingFrames breath_;
    std::unique_ptr<QTimer> breathTimer_;
    // Looks again for the tray's colour until the tray has placed the item.
    std::unique_ptr<QTimer> trayWatch_;
    int trayLooks_ = 0;
    // Whether the panel was active when the desktop last moved its focus.
    bool panelWasActive_ = false;
    // Carries the desktop's focus changes while the item lives.
    std::unique_ptr<QObject> focusWatch_;
};

} // namespace quenmire::tray_qt
