#pragma once

#include "editions/LinuxDesktop.h"
#include "editions/LinuxDesktopSession.h"

namespace RemoteFramebufferServer {

// The desktop of a run that has nothing to share: this build finds no X11
// desktop, so every viewer is refused with the sentence that a finding of
// no X11 desktop gives. Immutable; any thread.
class NoDesktop final : public LinuxDesktop {
  public:
    static constexpr const char* noDisplayRefusal = LinuxDesktopSession::noDisplayRefusal;

    // `name` is the desktop name a source must carry.
    explicit NoDesktop(const std::string& name);

    std::shared_ptr<FramebufferSource> source() const override { return source_; }
    std::optional<std::string> refusal() const override { return noDisplayRefusal; }
    std::string announcement() const override;

  private:
    const std::shared_ptr<FramebufferSource> source_;
};

} // namespace RemoteFramebufferServer
