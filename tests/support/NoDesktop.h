#pragma once

#include "desktop/LinuxDesktop.h"
#include "desktop/LinuxDesktopSession.h"

#include <string>

namespace TestSupport {

// The desktop of a run that has nothing to share, for tests of the server's
// run: every viewer is refused with the sentence that a finding of no X11
// desktop gives. Immutable; any thread.
class NoDesktop final : public quenmire::desktop::LinuxDesktop {
  public:
    static constexpr const char* noDisplayRefusal = quenmire::desktop::LinuxDesktopSession::noDisplayRefusal;

    Offer offer() const override { return Refused{noDisplayRefusal}; }
    std::string announcement() const override {
        return "not sharing this screen: there is no desktop to share, so every viewer is refused";
    }
};

} // namespace TestSupport
