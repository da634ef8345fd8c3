#pragma once

#include "support/Clock.h"
#include "tray-qt/PanelLook.h"
#include "tray/DisplayPreferences.h"
#include "tray/PanelActions.h"
#include "tray/ServerState.h"

#include <QWidget>

#include <memory>
#include <string>

namespace quenmire::tray_qt {

class FooterRow;
class HeroCard;
class IdentityRow;
class PermissionSection;
class Reveal;
class StartAtLoginRow;
class TrustRow;
class UpdatesRow;

// The share panel: the main card, the name others see, the password,
// start-at-login and update rows, whatever stands in the way of sharing,
// and the footer, 300 points wide and as tall as its content. It draws
// itself again from the panel state on every change the state tells; the
// state must outlive it. Its rows act only through `actions`. GUI (main)
// thread only, like the state. `clock` times the main card's pulse.
class SharePanel : public QWidget {
  public:
    static constexpr int panelWidth = 300;

    SharePanel(const tray::ServerState& state, const tray::PanelActions& actions,
               std::shared_ptr<const tray::DisplayPreferences> display, const PanelLook& look,
               const std::string& versionLine, support::Clock clock = support::uptimeSeconds,
               QWidget* parent = nullptr);
    ~SharePanel() override;
    SharePanel(const SharePanel&) = delete;
    SharePanel& operator=(const SharePanel&) = delete;

    void redraw();

    HeroCard* heroCard() const { return hero_; }
    TrustRow* trustRow() const { return trust_; }
    StartAtLoginRow* startAtLoginRow() const { return startAtLogin_; }
    UpdatesRow* updatesRow() const { return updates_; }
    FooterRow* footerRow() const { return footer_; }
    // Shown only while the permissions are not healthy.
    PermissionSection* permissionSection() const { return permissions_; }
    // Holds the permission section and the divider above it.
    Reveal* permissionsReveal() const { return permissionsReveal_; }

  protected:
    // A panel that stops showing closes the password editor, so that no
    // typed password waits in a hidden panel and the panel opens again
    // with the editor closed, as a panel that closes on a click elsewhere.
    void hideEvent(QHideEvent* event) override;

  private:
    // Takes the height the content needs at the panel's width.
    void fit();

    const tray::ServerState& state_;
    std::shared_ptr<const tray::DisplayPreferences> display_;
    tray::ServerState::ObserverId observer_;
    HeroCard* hero_;
    IdentityRow* identity_;
    TrustRow* trust_;
    StartAtLoginRow* startAtLogin_;
    UpdatesRow* updates_;
    PermissionSection* permissions_;
    Reveal* permissionsReveal_;
    FooterRow* footer_;
};

} // namespace quenmire::tray_qt
