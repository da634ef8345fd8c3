#pragma once

#include <functional>
#include <string>

namespace quenmire::tray {

// Opens a web address, a settings page or a file:// address with the
// desktop's opener; never through a shell. The address reaches the opener
// as one argument whatever it holds. open returns once the opener has been
// started, not when it is done; a failure to start it, or an opener that
// reports it could not open the address, is logged, never thrown, and told
// to `failed` where one is given. Any thread may call it.
class DesktopOpener {
  public:
    // Told on any thread, once, why the address could not be opened, in a
    // clause ("xdg-open ended with status 4").
    using Failed = std::function<void(const std::string& why)>;

    virtual ~DesktopOpener() = default;
    virtual void open(const std::string& address, Failed failed) = 0;
    void open(const std::string& address) { open(address, {}); }
};

} // namespace quenmire::tray
