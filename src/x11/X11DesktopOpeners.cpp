#include "x11/X11DesktopOpeners.h"

#include "x11/X11Clipboard.h"
#include "x11/XTestInput.h"
#include "x11/XTestPoster.h"

namespace quenmire::x11 {

using sharing::LinuxDesktopSharer;

LinuxDesktopSharer::Input openXTestInput(const std::function<std::shared_ptr<X11Connection>()>& open,
                                         std::function<void(const std::string& line)> log) {
    auto connection = open();
    const auto owner = connection->owner();
    XTestPoster::Options options;
    options.reopen = open;
    options.log = std::move(log);
    auto input = std::make_shared<XTestInput>(std::make_unique<XTestPoster>(std::move(connection), options));
    // Closing the input lets the poster go, which closes its connection.
    return {input, owner, [input] { input->close(); }};
}

LinuxDesktopSharer::SharedClipboard openX11Clipboard(std::shared_ptr<X11Connection> connection) {
    auto clipboard = std::make_shared<X11Clipboard>(connection);
    return {clipboard, connection->owner(), [clipboard, connection] {
                clipboard->stop();
                connection->close();
            }};
}

} // namespace quenmire::x11
