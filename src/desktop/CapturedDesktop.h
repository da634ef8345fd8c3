#pragma once

#include "rfb/CaptureSource.h"
#include "rfb/ServedDesktop.h"
#include "sharing/HostScreen.h"

#include <memory>

namespace quenmire::desktop {

// A screen whose picture is a capture that the sharing host starts and
// stops: every viewer is served the capture, with the same input and
// clipboard. Made through `of`, which keeps the capture and what is served
// together. Immutable; any thread.
class CapturedDesktop final : public sharing::HostScreen {
    struct Passkey {};

  public:
    // `capture` served with `input` and `clipboard` (none: view-only, no clipboard).
    static std::shared_ptr<CapturedDesktop> of(std::shared_ptr<rfb::CaptureSource> capture,
                                               std::shared_ptr<rfb::InputSink> input = nullptr,
                                               std::shared_ptr<rfb::Clipboard> clipboard = nullptr) {
        return std::make_shared<CapturedDesktop>(Passkey{}, std::move(capture), std::move(input),
                                                 std::move(clipboard));
    }
    CapturedDesktop(Passkey, std::shared_ptr<rfb::CaptureSource> capture,
                    std::shared_ptr<rfb::InputSink> input, std::shared_ptr<rfb::Clipboard> clipboard)
        : capture_(std::move(capture)), served_{capture_, std::move(input), std::move(clipboard)} {}

    Offer offer() const override { return served_; }
    std::shared_ptr<rfb::CaptureSource> capture() const override { return capture_; }
    std::shared_ptr<rfb::InputSink> input() const override { return served_.input; }

  private:
    const std::shared_ptr<rfb::CaptureSource> capture_;
    const rfb::ServedDesktop served_;
};

} // namespace quenmire::desktop
