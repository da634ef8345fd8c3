#pragma once

#include "rfb/PixelFormat.h"
#include "rfb/Uses.h"

#include <cstdint>
#include <span>
#include <string>
#include <variant>

namespace quenmire::rfb {

// Which of the served encodings a SetEncodings list named. The order of the
// list and every other number (Raw included) mean nothing here: the server
// picks encodings by its own fixed preference. A plain value.
struct Encodings {
    bool desktopSize = false;
    bool hextile = false;
    bool copyRect = false;
    bool cursor = false;
    bool zrle = false;

    static constexpr std::int32_t copyRectNumber = 1;
    static constexpr std::int32_t hextileNumber = 5;
    static constexpr std::int32_t zrleNumber = 16;
    static constexpr std::int32_t cursorNumber = -239;
    static constexpr std::int32_t desktopSizeNumber = -223;

    // The flags of a SetEncodings list; an empty list clears them all.
    static Encodings named(std::span<const std::int32_t> numbers);

    bool operator==(const Encodings&) const = default;

    // "encodings(hextile copyRect)", for the log and for test failures.
    std::string description() const;
};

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
