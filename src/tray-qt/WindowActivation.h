#pragma once

#include "tray/StartupIdentity.h"

class QWidget;

namespace quenmire::tray_qt {

// Makes a shown top-level window the active one, in front, for a request
// that came from another copy with its startup identity. Qt asks the
// window manager with the time of the last event this process saw, which
// a window manager that prevents focus stealing refuses when the person
// has acted since (and then leaves a window it made an icon as an icon);
// asked with the identity's time, the time of the launch, it is granted.
//
// On X11, where the identity has a time and the window is one the window
// manager holds: the window's _NET_STARTUP_ID becomes the identity, the
// window manager is asked through _NET_ACTIVE_WINDOW with that time (as an
// application), and the launcher's startup feedback is ended. Elsewhere,
// and for a popup, Qt's own activation. The requests go out on Qt's own
// connection, after the window's showing, in order. GUI thread only.
void activateWindow(QWidget& window, const tray::StartupIdentity& asked);

} // namespace quenmire::tray_qt
