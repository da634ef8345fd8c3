#pragma once

#include "desktop/LinuxDesktop.h"

namespace quenmire::server {

// The desktop of "quenmire-server --synthetic": the built-in test picture,
// colour bars with a white band sweeping across them, served to every viewer
// without any display. Immutable once made; any thread.
class SyntheticDesktop final : public desktop::LinuxDesktop {
  public:
    static constexpr int width = 1024;
    static constexpr int height = 768;

    // `name` is the desktop name viewers are shown.
    explicit SyntheticDesktop(const std::string& name);

    // The picture alone: the test picture takes no keys, pointer or clipboard.
    Offer offer() const override { return rfb::ServedDesktop{source_}; }
    std::string announcement() const override;

  private:
    const std::shared_ptr<rfb::FramebufferSource> source_;
};

} // namespace quenmire::server
