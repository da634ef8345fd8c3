#pragma once

#include "editions/LinuxDesktop.h"

namespace RemoteFramebufferServer {

// The desktop of a run that has nothing to share: this build finds no X11
// desktop, so every viewer is refused with the sentence that a finding of
// no X11 desktop gives. Immutable; any thread.
class NoDesktop final : public LinuxDesktop {
  public:
    static constexpr const char* noDisplayRefusal =
        "Quenmire Server found no X11 desktop to share on this computer. It shares automatically once someone "
        "at the computer logs in to an X11 desktop session; this version does not share a Wayland session.";

    // `name` is the desktop name a source must carry.
    explicit NoDesktop(const std::string& name);

    std::shared_ptr<FramebufferSource> source() const override { return source_; }
    std::optional<std::string> refusal() const override { return noDisplayRefusal; }
    std::string announcement() const override;

  private:
    const std::shared_ptr<FramebufferSource> source_;
};

} // namespace RemoteFramebufferServer
