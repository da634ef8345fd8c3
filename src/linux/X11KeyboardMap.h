#pragma once

#include "linux/KeyboardMap.h"

struct _XDisplay;

namespace RemoteFramebufferServer {

// The X server's keyboard map and modifier map, read over the core
// protocol. Call it inside X11Connection::use.
KeyboardMap readKeyboardMap(_XDisplay* display);

} // namespace RemoteFramebufferServer
