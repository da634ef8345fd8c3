#pragma once

#include "rfb/FramebufferSource.h"

#include <string>

namespace quenmire::sharing {

// One black pixel under a desktop's name: what the RFB listener is given as
// its own source when every viewer is served the source its admission names
// (or is refused), so that it is never shown. Immutable; any thread.
class NothingShown final : public rfb::FramebufferSource {
  public:
    explicit NothingShown(std::string name);

    int width() const override { return 1; }
    int height() const override { return 1; }
    std::string name() const override { return name_; }
    rfb::FrameBuffer snapshot() override { return frame_; }

  private:
    const std::string name_;
    const rfb::FrameBuffer frame_;
};

} // namespace quenmire::sharing
