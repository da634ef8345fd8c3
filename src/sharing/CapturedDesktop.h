#pragma once

#include "rfb/CaptureSource.h"
#include "rfb/ServedDesktop.h"

#include <memory>

namespace quenmire::sharing {

// A desktop whose picture is a capture that its holder starts and stops:
// the capture, and what viewers are served, with the capture as its source.
// Made through `of`, which keeps the two together. A value.
struct CapturedDesktop {
    std::shared_ptr<rfb::CaptureSource> capture;
    rfb::ServedDesktop served;

    // `capture` served with `input` and `clipboard` (none: view-only, no clipboard).
    static CapturedDesktop of(std::shared_ptr<rfb::CaptureSource> capture,
                              std::shared_ptr<rfb::InputSink> input = nullptr,
                              std::shared_ptr<rfb::Clipboard> clipboard = nullptr) {
        rfb::ServedDesktop served{capture, std::move(input), std::move(clipboard)};
        return {std::move(capture), std::move(served)};
    }

    bool operator==(const CapturedDesktop&) const = default;
};

} // namespace quenmire::sharing
