#pragma once

#include "sharing/OverrunWatchdog.h"
#include "sharing/SharingParts.h"
#include "support/Environment.h"
#include "system/Uses.h"
#include "system/X11DesktopPlatform.h"

#include <functional>
#include <memory>
#include <string>

namespace quenmire::system {

// The sharing host's main screen on Linux, opened the way quenmire-server
// opens the desktop it shares: the desktop-session finder says which X
// display (a Wayland session is refused), the desktop sharer probes it,
// refuses an X server of another user or Xwayland, and opens the capture
// (X11ScreenCapture, with damage hints and the pointer's image), XTest
// input with one input per viewer, and the CLIPBOARD selection, each on a
// connection of its own, under the watchdog.
//
// Every attempt gets pieces of its own: stopping the capture source it
// returns closes that attempt's capture, input and clipboard and nothing
// else, and its capture reports its own end (a lost X server) only to
// whoever set its `onStopped`. A refusal throws SharingParts::ScreenRefused
// with the viewers' refusal text; the sharer's advice goes to `log`.
//
// Threads: the opener may be called from any thread, one open at a time.
namespace DesktopScreen {

// `own` is the process's environment; `log` takes the opener's lines from
// any thread.
SharingParts::OpenScreen opener(Environment own, std::function<void(const std::string& line)> log,
                                X11DesktopPlatform::Buses buses = {});

} // namespace DesktopScreen

} // namespace quenmire::system
