#pragma once

#include "linux/X11ScreenCapture.h"
#include "mac-host/ScreenCaptureKit.h"

#include <memory>

namespace RemoteFramebufferServer {

// The capture service over an X display: its one screen, offered as the
// main display, streamed as BGRA images with the pointer drawn in (when the
// configuration asks), at most once per minimum frame interval. A changed
// screen or a moved pointer gives a complete sample; an unchanged one gives
// an idle sample without an image about once a second. A lost X server stops
// the stream by itself with the system-stopped error code.
//
// Threads: any thread. Each stream delivers from a thread of its own, from
// startCapture() until stopCapture(), which must not be called from a
// delivery.
class X11CaptureKit final : public ScreenCaptureKit {
  public:
    explicit X11CaptureKit(std::shared_ptr<X11ScreenCapture> capture);

    std::vector<SCDisplay> shareableDisplays() override;
    std::uint32_t mainDisplayID() override { return displayID; }
    std::shared_ptr<SCStream> makeStream(const SCDisplay& display, const SCStreamConfiguration& configuration,
                                         std::weak_ptr<SCStreamOutput> output) override;

    static constexpr std::uint32_t displayID = 1;

  private:
    const std::shared_ptr<X11ScreenCapture> capture_;
};

// `frame` as BGRA bytes with `cursor` blended in, its hot spot at
// (pointerX, pointerY) and clipped to the frame; every alpha byte 255.
std::vector<std::uint8_t> bgraWithPointer(const FrameBuffer& frame, const std::optional<CursorShape>& cursor,
                                          int pointerX, int pointerY);

} // namespace RemoteFramebufferServer
