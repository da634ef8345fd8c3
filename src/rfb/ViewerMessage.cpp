/*
 * Decodes one message from the viewer's byte stream, and renders a message as short text for logs.
 * The type byte picks a helper, which reads the fixed-size part and then as many bytes as a count
 * or length in it announces. Nothing but the stream's position links one message to the next, so a
 * helper that returns has consumed its message to the last byte, including fields it ignores.
 */
#include "rfb/ViewerMessage.h"

#include "rfb/BigEndian.h"
#include "rfb/ClipboardText.h"
#include "rfb/RFBError.h"

#include <algorithm>
#include <cstdio>
#include <span>

namespace quenmire::rfb {

namespace {

enum MessageType : std::uint8_t {
    setPixelFormat = 0,
    setEncodings = 2,
    framebufferUpdateRequest = 3,
    keyEvent = 4,
    pointerEvent = 5,
    clientCutText = 6,
};

ViewerMessage readPixelFormat(const ViewerMessage::ReadExactly& read) {
    std::vector<std::uint8_t> body = read(3 + PixelFormat::wireSize); // 3 bytes of padding first
    PixelFormat format = *PixelFormat::parsing(std::span(body).subspan(3));
    if (auto reason = format.unsupportedReason()) throw RFBError::malformed(*reason);
    return {UpdateMessage::pixelFormat(format)};
}

ViewerMessage readEncodings(const ViewerMessage::ReadExactly& read) {
    std::vector<std::uint8_t> header = read(3); // padding, count
    // The count sits after one padding byte: a header of 00 00 03 announces three encodings, so 12
    // more bytes follow. A count of zero skips the second read, because ReadExactly must be asked
    // for at least one byte.
    std::size_t count = BigEndian::read<std::uint16_t>(header, 1);
    std::vector<std::int32_t> numbers;
    if (count > 0) {
        std::vector<std::uint8_t> list = read(4 * count);
        numbers.reserve(count);
        // Encoding numbers are signed, so 0xFFFFFF11 on the wire becomes -239.
        for (std::size_t i = 0; i < count; ++i)
            numbers.push_back(static_cast<std::int32_t>(BigEndian::read<std::uint32_t>(list, 4 * i)));
    }
    return {UpdateMessage::encodings(Encodings::named(numbers))};
}

ViewerMessage readUpdateRequest(const ViewerMessage::ReadExactly& read) {
    std::vector<std::uint8_t> body = read(9); // incremental, x, y, width, height
    // Only the incremental flag is passed on; the requested area is read just to get past it.
    return {UpdateMessage::request(body[0] != 0)};
}

ViewerMessage readKey(const ViewerMessage::ReadExactly& read) {
    std::vector<std::uint8_t> body = read(7); // down, 2 padding, keysym
    return {ViewerMessage::Key{BigEndian::read<std::uint32_t>(body, 3), body[0] != 0}};
}

ViewerMessage readPointer(const ViewerMessage::ReadExactly& read) {
    std::vector<std::uint8_t> body = read(5); // buttons, x, y
    return {ViewerMessage::Pointer{BigEndian::read<std::uint16_t>(body, 1),
                                   BigEndian::read<std::uint16_t>(body, 3), body[0]}};
}

ViewerMessage readCutText(const ViewerMessage::ReadExactly& read, std::size_t maxClipboardBytes) {
    std::vector<std::uint8_t> header = read(7); // 3 padding, length
    std::size_t length = BigEndian::read<std::uint32_t>(header, 3);
    if (length == 0) return {ViewerMessage::CutText{}};
    // Compared before a buffer of that size is requested, since the length field can claim up to
    // 4,294,967,295 bytes. A text of exactly the limit is still kept.
    if (length <= maxClipboardBytes) {
        return {ViewerMessage::CutText{ClipboardText::viewerText(read(length))}};
    }
    // Too long to keep: read it to its end so that the next message starts
    // where it should, holding one piece at a time.
    for (std::size_t left = length; left > 0;) {
        // A length of 150,000 is discarded as 65,536, 65,536 and 18,928 bytes.
        std::size_t piece = std::min(left, ViewerMessage::discardPiece);
        read(piece);
        left -= piece;
    }
    return {ViewerMessage::CutText{}};
}

} // namespace

ViewerMessage ViewerMessage::read(const ReadExactly& readExactly, std::size_t maxClipboardBytes) {
    std::uint8_t type = readExactly(1).at(0);
    switch (type) {
    case setPixelFormat:
        return readPixelFormat(readExactly);
    case setEncodings:
        return readEncodings(readExactly);
    case framebufferUpdateRequest:
        return readUpdateRequest(readExactly);
    case keyEvent:
        return readKey(readExactly);
    case pointerEvent:
        return readPointer(readExactly);
    case clientCutText:
        return readCutText(readExactly, maxClipboardBytes);
    default:
        throw RFBError::unsupportedMessage(type);
    }
}

std::string ViewerMessage::description() const {
    if (const auto* update = std::get_if<UpdateMessage>(&value)) return update->description();
    if (const auto* key = std::get_if<Key>(&value)) {
        // Room for the longest case: "0x", eight hex digits and the terminator make 11 characters.
        char keysym[16];
        std::snprintf(keysym, sizeof keysym, "0x%x", key->keysym);
        return std::string("key(") + keysym + (key->down ? " down)" : " up)");
    }
    if (const auto* pointer = std::get_if<Pointer>(&value)) {
        char buttons[8];
        std::snprintf(buttons, sizeof buttons, "0x%02x", pointer->buttons);
        return "pointer(" + std::to_string(pointer->x) + ", " + std::to_string(pointer->y) + ", " + buttons +
               ")";
    }
    const auto& cut = std::get<CutText>(value);
    // Only the size is shown, which keeps clipboard contents out of the log.
    return cut.text ? "cutText(" + std::to_string(cut.text->size()) + " bytes)" : "cutText(none)";
}

} // namespace quenmire::rfb
