#pragma once

#include "rfb/FramebufferSource.h"

#include <memory>
#include <optional>
#include <string>

namespace RemoteFramebufferServer {

// What the Linux server shows its viewers: a frame source to serve them, or
// a sentence that refuses them. It is the part of a run that can be swapped:
// the built-in test picture (SyntheticDesktop), no desktop at all
// (NoDesktop), and later a shared X11 desktop.
//
// The run takes the source once when it starts and asks `refusal()` for
// every viewer, before its password; the source must outlive no session, so
// sessions hold it themselves. Every member may be called from any thread.
class LinuxDesktop {
  public:
    virtual ~LinuxDesktop() = default;

    // What sessions show. A desktop that refuses every viewer still has one
    // (never shown), because a listener always serves some source.
    virtual std::shared_ptr<FramebufferSource> source() const = 0;
    // Why a viewer that connects now is refused; none when it may be served.
    virtual std::optional<std::string> refusal() const = 0;
    // The log line that says, when the run starts, what it shows.
    virtual std::string announcement() const = 0;
};

} // namespace RemoteFramebufferServer
