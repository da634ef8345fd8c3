#pragma once

namespace quenmire::tray {

// The desktop's accessibility display settings that the panel and the tray
// item honour: less motion (no breathing icon, no pulsing symbol) and more
// contrast (no breathing icon). Read afresh on every redraw, so a change in
// the desktop's settings shows at the next one. The defaults, for a desktop
// that offers neither, are off. Main thread only.
class DisplayPreferences {
  public:
    virtual ~DisplayPreferences() = default;
    virtual bool reduceMotion() const { return false; }
    virtual bool increaseContrast() const { return false; }
};

} // namespace quenmire::tray
