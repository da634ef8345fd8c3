#pragma once

// Neither program uses this: a desktop that refuses every viewer, for tests of the server's run.

#include "sharing/LinuxDesktop.h"
#include "sharing/LinuxDesktopSession.h"

namespace quenmire::sharing {

// The desktop of a run that has nothing to share: every viewer is refused
// with the sentence that a finding of no X11 desktop gives. Immutable; any
// thread.
class NoDesktop final : public LinuxDesktop {
  public:
    static constexpr const char* noDisplayRefusal = LinuxDesktopSession::noDisplayRefusal;

    Offer offer() const override { return Refused{noDisplayRefusal}; }
    std::string announcement() const override;
};

} // namespace quenmire::sharing
