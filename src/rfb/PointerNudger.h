#pragma once

#include "rfb/Uses.h"

namespace quenmire::rfb {

// Something that can move the pointer one pixel aside and back, to show the
// computer that someone is there. Any thread may call it.
class PointerNudger {
  public:
    virtual ~PointerNudger() = default;

    // True when the pointer could be moved.
    virtual bool nudgePointer() = 0;
};

} // namespace quenmire::rfb
