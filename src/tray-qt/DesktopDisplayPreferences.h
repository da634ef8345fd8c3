#pragma once

#include "tray/DisplayPreferences.h"

#include <memory>

namespace quenmire::tray_qt {

// Less motion and more contrast as the desktop's settings say (GSettings:
// org.gnome.desktop.interface enable-animations turned off, and
// org.gnome.desktop.a11y.interface high-contrast). A setting whose schema
// or key is not installed reads as off. The settings are opened once and
// read on every question, so a change shows at the next redraw. Main
// thread only.
class DesktopDisplayPreferences : public tray::DisplayPreferences {
  public:
    DesktopDisplayPreferences();
    ~DesktopDisplayPreferences() override;
    DesktopDisplayPreferences(const DesktopDisplayPreferences&) = delete;
    DesktopDisplayPreferences& operator=(const DesktopDisplayPreferences&) = delete;

    bool reduceMotion() const override;
    bool increaseContrast() const override;

  private:
    struct Setting;
    std::unique_ptr<Setting> animations_;
    std::unique_ptr<Setting> highContrast_;
};

} // namespace quenmire::tray_qt
