/*
 * Turns an update message into short text by trying the variant's alternatives in turn.
 */
#include "rfb/UpdateMessage.h"

namespace quenmire::rfb {

std::string UpdateMessage::description() const {
    if (const auto* change = std::get_if<SetPixelFormat>(&value)) {
        const PixelFormat& f = change->format;
        return "pixelFormat(" + std::to_string(f.bitsPerPixel) + "/" + std::to_string(f.depth) +
               (f.bigEndian ? " BE" : " LE") + (f.trueColor ? "" : " colour map") + ")";
    }
    if (const auto* change = std::get_if<SetEncodings>(&value)) return change->encodings.description();
    // Request is the only alternative left here, so this get finds it unless the variant is
    // valueless.
    return std::get<Request>(value).incremental ? "request(incremental)" : "request(full)";
}

} // namespace quenmire::rfb
