#pragma once

#include "sharing/PermissionCheck.h"

#include <string>

namespace quenmire::x11 {

// What an X11 desktop lets this process do, asked afresh at every call over
// a connection of its own: the screen can be read when the display opens and
// a pixel of its root window can be read; input can be injected when the
// server offers XTest. X has no prompt to bring
// up, so asking never shows anything.
//
// The display is opened with the cookie that Xlib finds as usual
// (XAUTHORITY or ~/.Xauthority), and gets `answerSeconds` to answer, so a
// display that hangs never holds the caller longer.
//
// Threads: any thread.
class X11Permissions final : public sharing::PermissionCheck {
  public:
    explicit X11Permissions(std::string display, double answerSeconds = 1.0);

    bool canReadScreen() override;
    bool canInjectInput() override;

  private:
    const std::string display_;
    const double answerSeconds_;
};

} // namespace quenmire::x11
