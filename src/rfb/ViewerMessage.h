#pragma once

#include "rfb/UpdateMessage.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quenmire::rfb {

// One message read from a viewer after ServerInit. A plain value.
struct ViewerMessage {
    // KeyEvent: an X keysym pressed (down) or released.
    struct Key {
        std::uint32_t keysym = 0;
        bool down = false;
        bool operator==(const Key&) const = default;
    };
    // PointerEvent: the position as sent (0 to 65,535, not clipped to the
    // framebuffer) and the RFB button mask.
    struct Pointer {
        int x = 0;
        int y = 0;
        std::uint8_t buttons = 0;
        bool operator==(const Pointer&) const = default;
    };
    // ClientCutText: the text with line feeds only; none when the viewer sent
    // no bytes or more than the session accepts.
    struct CutText {
        std::optional<std::string> text;
        bool operator==(const CutText&) const = default;
    };

    std::variant<UpdateMessage, Key, Pointer, CutText> value;

    // Gives exactly `count` bytes (at least 1) or throws; in a session,
    // the stream's readExactly.
    using ReadExactly = std::function<std::vector<std::uint8_t>(std::size_t count)>;

    // Most bytes of an over-long ClientCutText read in one piece while it is
    // thrown away, so that its size costs no memory.
    static constexpr std::size_t discardPiece = 65536;

    // Reads one whole message. Throws RFBError::unsupportedMessage for a type
    // this server does not know (nothing after the type byte is read: its
    // length is unknown), RFBError::malformed for a pixel format the encoders
    // cannot produce, or whatever `readExactly` throws. A ClientCutText longer than
    // `maxClipboardBytes` is read to its end and dropped.
    static ViewerMessage read(const ReadExactly& readExactly, std::size_t maxClipboardBytes);

    bool operator==(const ViewerMessage&) const = default;

    // For the log and for test failures: "key(0xff0d down)", "pointer(1, 2,
    // 0x01)", "cutText(5 bytes)", or the update's own description.
    std::string description() const;
};

} // namespace quenmire::rfb
