#pragma once

#include "tray/AppLog.h"
#include "tray/DesktopOpener.h"

#include <memory>
#include <string>

namespace quenmire::system {

// Opens an address with the desktop's opener, xdg-open: started with
// posix_spawnp and the address as its one argument, never through a shell,
// so nothing in the address can change what runs. An address that starts
// with '-' would be read as an option and is refused, as is an empty one.
//
// The opener starts with SIGTERM unblocked and SIGPIPE at its default, as
// a program started from a desktop would, whatever this process does with
// them. A thread of its own waits for it to end, so no opener is left a
// zombie; a refusal, a failure to start and an opener that ends with a
// status other than 0 (xdg-open's when no opener, or the browser it
// started, could open the address) are logged and told to `failed`.
//
// Threads: open may be called from any thread.
class XdgOpener final : public tray::DesktopOpener {
  public:
    // `program` is looked up in PATH: "xdg-open" in the program.
    XdgOpener(std::shared_ptr<tray::AppLog> log, std::string program = "xdg-open");

    using tray::DesktopOpener::open;
    void open(const std::string& address, Failed failed) override;

  private:
    const std::shared_ptr<tray::AppLog> log_;
    const std::string program_;
};

} // namespace quenmire::system
