#pragma once

namespace quenmire::sharing {

// Whether this process can read the screen it shares and inject keyboard and
// pointer events into it. Neither question may bring up a prompt. Where
// nothing is asked both can, which is what the defaults answer. Called on the
// main thread.
class PermissionCheck {
  public:
    virtual ~PermissionCheck() = default;
    virtual bool canReadScreen() { return true; }
    virtual bool canInjectInput() { return true; }
};

} // namespace quenmire::sharing
