#pragma once

#include "tray/PanelActions.h"
#include "tray/ServerState.h"
#include "tray/StartupIdentity.h"
#include "tray/StatusItemWiring.h"

#include <functional>
#include <memory>

namespace quenmire::tray {

// The application's one visible surface: the item in the system tray and
// the share panel it opens. The toolkit's views implement it; the
// controller decides when the panel opens and closes and what it shows.
//
// Main thread only.
class StatusItemView {
  public:
    virtual ~StatusItemView() = default;

    // Redraws the item from the state it was made with (its icon, its
    // label, the viewers' breathing).
    virtual void updateIcon() = 0;
    // Whether the desktop offers a tray to hold the item. Where it does not,
    // the panel is the application's only way to be seen.
    virtual bool trayOffered() const = 0;
    virtual bool isPanelShown() const = 0;
    // Whether a person is at the shown panel: its window is the active one,
    // or it is a popup they have just opened. A panel left open while they
    // work elsewhere is shown but not active.
    virtual bool isPanelActive() const = 0;
    // Opens the panel by the item, as the active window; a panel that is
    // shown but not active (made an icon, or beneath other windows) comes
    // back in front, raised and active. `asked`: the startup identity of
    // the copy that asked for the panel, whose time the window is made
    // active with; empty where the person asked in this copy.
    virtual void showPanel(const StartupIdentity& asked) = 0;
    // Closes the panel; `panelClosed` follows.
    virtual void hidePanel() = 0;
    // How the panel holds its place from now on: whether a click elsewhere
    // closes it, and whether it stays above other windows.
    virtual void setPanelHold(PanelDecisions::PanelHold hold) = 0;
};

} // namespace quenmire::tray
