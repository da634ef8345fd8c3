#pragma once

#include "sharing/Uses.h"

namespace quenmire::sharing {

// Whether the system lets this process record the screen and post keyboard
// and pointer events. Neither question may bring up a prompt. Where the
// system asks no such permission both are granted, which is what the
// defaults answer. Called on the main thread.
class PermissionCheck {
  public:
    virtual ~PermissionCheck() = default;
    virtual bool screenRecordingGranted() { return true; }
    virtual bool accessibilityGranted() { return true; }
};

} // namespace quenmire::sharing
