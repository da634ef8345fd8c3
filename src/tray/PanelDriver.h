#pragma once

#include "tray/StartupIdentity.h"
#include "tray/StatusItemWiring.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quenmire::tray {

class AppLog;
class ControllerLoop;
class DesktopOpener;
class LazySavedPassword;
class ServerState;
class StatusItemView;

// The tray item and its panel: showing, hiding and holding the panel,
// keeping what an open panel shows fresh while a person is at it, the
// icon, and the guide link. Main thread only.
class PanelDriver {
  public:
    struct Guide {
        std::shared_ptr<DesktopOpener> opener;
        // The folder the guide is installed in (GuidePage); none where the
        // program cannot tell where it lies.
        std::optional<std::string> folder;
    };

    // `beforeShow` freshens what the panel shows from the other parts, just
    // before it shows.
    PanelDriver(const ControllerLoop& loop, AppLog& log, ServerState& state, LazySavedPassword& password,
                Guide guide, std::function<void()> beforeShow);
    ~PanelDriver();
    PanelDriver(const PanelDriver&) = delete;
    PanelDriver& operator=(const PanelDriver&) = delete;

    // Makes the tray item, once; none from an empty `make`.
    void makeItem(const MakeStatusItem& make, StatusItemWiring wiring);
    bool hasItem() const { return item_ != nullptr; }
    bool isShown() const;
    // Whether a tray would show the item; false without an item.
    bool trayOffered() const;

    void updateIcon();
    void toggle();
    // Opens the panel; one that is shown but out of the person's reach
    // comes back in front of them. `asked`: the startup identity of the
    // copy that asked for it, empty where the person asked here.
    void show(const StartupIdentity& asked = {});
    void closed();
    void activated();
    void setEditingPassword(bool editing);
    // Tells the panel how to hold its place, for the editor and the
    // password's writes.
    void hold();

    // Whether the installed guide is there to open.
    bool hasGuide() const;
    // Asks the desktop's opener for the guide's file:// address; an opener
    // that fails leaves the panel saying so and where the guide is. A guide
    // that is not there is logged, and nothing opens.
    void openGuide();

  private:
    // Refreshes what the open panel shows every 2 seconds while a person is
    // at it; a panel left open is refreshed when they come back to it.
    void keepOpenPanelFresh();
    void refreshOpenPanel(int round);

    const ControllerLoop& loop_;
    AppLog& log_;
    ServerState& state_;
    LazySavedPassword& password_;
    const Guide guide_;
    const std::function<void()> beforeShow_;
    std::unique_ptr<StatusItemView> item_;
    // Numbers the rounds of the open panel's refresh; a round stops when it
    // changes.
    int refreshRounds_ = 0;
    bool editingPassword_ = false;
};

} // namespace quenmire::tray
