#pragma once

#include "rfb/Encoder.h"

namespace quenmire::rfb {

// Raw (encoding 0) as an Encoder: each rectangle whole, in appendRawRect's
// form, the exact size as its bound. Keeps no state; its data is the same
// for every viewer.
class RawEncoder final : public Encoder {
  public:
    std::int32_t number() const override;
    bool sharesData() const override { return true; }
    void appendRect(std::span<const std::uint8_t> pixels, int frameWidth, const Rect& rect,
                    const PixelFormat& format, std::vector<std::uint8_t>& out) override;
    std::size_t rectBound(const Rect& rect, const PixelFormat& format) const override;
};

} // namespace quenmire::rfb
