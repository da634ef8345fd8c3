#pragma once

#include "x11/X11Error.h"

namespace quenmire::x11 {

// The X server answered, but its screen cannot be captured: a colour depth
// or visual that is not read, or an extension that capture needs and the
// server lacks. Unlike a failure to connect, it lasts as long as that
// server runs.
class X11Uncapturable : public X11Error {
  public:
    using X11Error::X11Error;
};

} // namespace quenmire::x11
