#include "x11/X11DesktopOpeners.h"
#include "x11/Uses.h"

#include "x11/X11Clipboard.h"
#include "x11/XTestInput.h"
#include "x11/XTestPoster.h"

namespace quenmire::x11 {

LinuxDesktopSharer::Input openXTestInput(std::shared_ptr<X11Connection> connection) {
    auto input = std::make_shared<XTestInput>(std::make_unique<XTestPoster>(connection));
    return {input, connection->owner(), [input, connection] {
                input->close();
                connection->close();
            }};
}

LinuxDesktopSharer::SharedClipboard openX11Clipboard(std::shared_ptr<X11Connection> connection) {
    auto clipboard = std::make_shared<X11Clipboard>(connection);
    return {clipboard, connection->owner(), [clipboard, connection] {
                clipboard->stop();
                connection->close();
            }};
}

} // namespace quenmire::x11
