#pragma once

#include "desktop/LinuxDesktopSharer.h"
#include "support/Environment.h"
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
// up (after `giveUpSeconds` without an answer) or lost, saying so to `log`
// (XTestPoster). Its fresh connections wait at most
// `reopenAnswerSeconds` for the server's answer each, so that its end never
// waits long on a server that does not answer. Each piece's `abandon` gives
// its X server up (X11Connection::abandon): the input opens no fresh
// connection after it.
//
// Throw X11Error when the connection is lost or the server lacks XTest or
// XFixes. Any thread may call them.
struct XTestInputTiming {
    // The variable that sets giveUpSeconds, from 0.1 to 3600: for tests
    // that stop an X server, and for a desktop that is often that slow.
    static constexpr const char* giveUpVariable = "QUENMIRE_INPUT_GIVE_UP_SECONDS";

    double giveUpSeconds = 10.0;
    double reopenAnswerSeconds = 1.0;

    // The timing `environment` sets; a value of the variable that is no
    // such number is said to `log` and left aside.
    static XTestInputTiming from(const support::Environment& environment,
                                 const std::function<void(const std::string& line)>& log);
};
desktop::LinuxDesktopSharer::Input
openXTestInput(const std::function<std::shared_ptr<X11Connection>(const X11Connection::Options&)>& open,
               std::function<void(const std::string& line)> log, XTestInputTiming timing = {});
desktop::LinuxDesktopSharer::SharedClipboard openX11Clipboard(std::shared_ptr<X11Connection> connection);

} // namespace quenmire::x11
