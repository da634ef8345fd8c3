/*
 * Builds the input and clipboard services over an X connection, each returned with the
 * connection's owner and a function that shuts it down.
 */
#include "linux/X11DesktopOpeners.h"

#include "linux/X11Clipboard.h"
#include "linux/XTestInput.h"
#include "linux/XTestPoster.h"

namespace RemoteFramebufferServer {

LinuxDesktopSharer::Input openXTestInput(std::shared_ptr<X11Connection> connection) {
    auto input = std::make_shared<XTestInput>(std::make_unique<XTestPoster>(connection));
    // The closing function shares ownership of both objects, so they last until it is dropped. The
    // input closes first, while its connection is still open.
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

} // namespace RemoteFramebufferServer
