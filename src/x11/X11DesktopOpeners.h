#pragma once

#include "sharing/LinuxDesktopSharer.h"
#include "x11/X11Connection.h"

#include <functional>
#include <memory>
#include <string>

namespace quenmire::x11 {

// The desktop sharer's keyboard-and-mouse injection and clipboard, each
// over a connection of its own that it takes over: the owner is the X
// server's owner as the connection learnt it, and `close` ends the piece
// (releasing what viewers hold, or stopping the clipboard's thread) and
// then closes the connection.
//
// The input opens its connection with `open`, and again when it is given
// up or lost (XTestPoster), saying so to `log`. Each one's `abandon` gives
// its X server up (X11Connection::abandon): the input's opens no fresh
// connection after it.
//
// Throw X11Error when the connection is lost or the server lacks XTest or
// XFixes. Any thread may call them.
sharing::LinuxDesktopSharer::Input openXTestInput(const std::function<std::shared_ptr<X11Connection>()>& open,
                                                  std::function<void(const std::string& line)> log);
sharing::LinuxDesktopSharer::SharedClipboard openX11Clipboard(std::shared_ptr<X11Connection> connection);

} // namespace quenmire::x11
