#pragma once

#include "x11/X11Error.h"

namespace quenmire::x11 {

// The X server went away, or the connection to it broke.
class X11Lost : public X11Error {
  public:
    using X11Error::X11Error;
};

} // namespace quenmire::x11
