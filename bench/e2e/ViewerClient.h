#pragma once

#include <rfb/rfbclient.h>

#include <functional>
#include <memory>

// The benchmark's viewers' libvncclient client, set up the one way they all
// use: Hextile and CopyRect, no cursor shape of its own, sharing the desktop
// with the other viewers, on the loopback address.
namespace EndToEndBench {

// Ends the connection and frees the picture, which libvncclient leaves to
// whoever allocated it.
struct ViewerClientClose {
    void operator()(rfbClient* client) const;
};
using ViewerClient = std::unique_ptr<rfbClient, ViewerClientClose>;

// Connects to 127.0.0.1:`port` and logs in, after `prepare` has set the
// caller's hooks and data on the client; nothing when that failed, and
// libvncclient has said why through its message hooks.
ViewerClient connectViewer(int port, const std::function<void(rfbClient&)>& prepare);

// Whether a message waits to be handled: one that libvncclient has read
// ahead already, or one that comes in within `microseconds`. 1 one waits,
// 0 none came, -1 the connection broke.
int awaitMessage(rfbClient& client, unsigned microseconds);

} // namespace EndToEndBench
