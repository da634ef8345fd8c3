#include "x11/X11DesktopOpeners.h"

#include "x11/X11Clipboard.h"
#include "x11/XTestInput.h"
#include "x11/XTestPoster.h"

#include <mutex>

namespace quenmire::x11 {

using sharing::LinuxDesktopSharer;

namespace {

// The input's connection as it is now (the poster opens a fresh one when one
// is lost), and whether its X server was given up: then no fresh one opens.
class InputConnections {
  public:
    explicit InputConnections(std::function<std::shared_ptr<X11Connection>()> open)
        : open_(std::move(open)) {}

    std::shared_ptr<X11Connection> open() {
        {
            std::lock_guard guard(lock_);
            if (abandoned_) throw X11Error("the X server was given up");
        }
        auto connection = open_();
        std::lock_guard guard(lock_);
        if (abandoned_) connection->abandon();
        latest_ = connection;
        return connection;
    }
    void abandon() {
        std::shared_ptr<X11Connection> latest;
        {
            std::lock_guard guard(lock_);
            abandoned_ = true;
            latest = latest_.lock();
        }
        if (latest) latest->abandon();
    }

  private:
    const std::function<std::shared_ptr<X11Connection>()> open_;
    std::mutex lock_; // guards the fields below
    bool abandoned_ = false;
    std::weak_ptr<X11Connection> latest_;
};

} // namespace

LinuxDesktopSharer::Input openXTestInput(const std::function<std::shared_ptr<X11Connection>()>& open,
                                         std::function<void(const std::string& line)> log) {
    auto connections = std::make_shared<InputConnections>(open);
    auto connection = connections->open();
    const auto owner = connection->owner();
    XTestPoster::Options options;
    options.reopen = [connections] { return connections->open(); };
    options.log = std::move(log);
    auto input = std::make_shared<XTestInput>(std::make_unique<XTestPoster>(std::move(connection), options));
    // Closing the input lets the poster go, which closes its connection.
    return {input, owner, [input] { input->close(); }, [connections] { connections->abandon(); }};
}

LinuxDesktopSharer::SharedClipboard openX11Clipboard(std::shared_ptr<X11Connection> connection) {
    auto clipboard = std::make_shared<X11Clipboard>(connection);
    return {clipboard, connection->owner(),
            [clipboard, connection] {
                clipboard->stop();
                connection->close();
            },
            [connection] { connection->abandon(); }};
}

} // namespace quenmire::x11
