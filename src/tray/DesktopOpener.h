#pragma once

#include <string>

namespace quenmire::tray {

// Opens a web address, a settings page or a file:// address with the
// desktop's opener; never through a shell. The address reaches the opener
// as one argument whatever it holds. open returns once the opener has been
// started, not when it is done; a failure to start it is logged, never
// thrown. Any thread may call it.
class DesktopOpener {
  public:
    virtual ~DesktopOpener() = default;
    virtual void open(const std::string& address) = 0;
};

} // namespace quenmire::tray
