#pragma once

#include "rfb/Encodings.h"
#include "rfb/PixelFormat.h"

#include <string>
#include <variant>

namespace quenmire::rfb {

// A viewer message that concerns updates: the only kind that travels from a
// session's reader to its answering loop, through the UpdateQueue. A plain
// value.
struct UpdateMessage {
    // SetPixelFormat: the format later rectangles use.
    struct SetPixelFormat {
        PixelFormat format;
        bool operator==(const SetPixelFormat&) const = default;
    };
    // SetEncodings.
    struct SetEncodings {
        Encodings encodings;
        bool operator==(const SetEncodings&) const = default;
    };
    // FramebufferUpdateRequest. Its rectangle is not kept: every update
    // looks at the whole framebuffer.
    struct Request {
        bool incremental = false;
        bool operator==(const Request&) const = default;
    };

    std::variant<SetPixelFormat, SetEncodings, Request> value;

    static UpdateMessage pixelFormat(PixelFormat format) { return {SetPixelFormat{format}}; }
    static UpdateMessage encodings(Encodings encodings) { return {SetEncodings{encodings}}; }
    static UpdateMessage request(bool incremental) { return {Request{incremental}}; }

    bool operator==(const UpdateMessage&) const = default;

    // "pixelFormat(32/24 LE)", "encodings(...)", "request(incremental)" or
    // "request(full)".
    std::string description() const;
};

} // namespace quenmire::rfb
