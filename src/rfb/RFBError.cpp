/*
 * Builds the errors that end a session: each factory fixes the kind and its log line, and keeps
 * the viewer's data where there is some. The bytes of a version line are escaped before they enter
 * the description, so they cannot split the log line.
 */
#include "rfb/RFBError.h"

namespace quenmire::rfb {

RFBError RFBError::badClientVersion(std::vector<std::uint8_t> sent) {
    RFBError error(Kind::badClientVersion,
                   "the viewer asked for a protocol version this server does not speak (\"" +
                       printable(sent) + "\")");
    // Moved only after the description was made from it; operator== compares these raw bytes.
    error.sentVersion_ = std::move(sent);
    return error;
}

RFBError RFBError::unsupportedMessage(std::uint8_t type) {
    RFBError error(Kind::unsupportedMessage,
                   "the viewer sent a message of a type this server does not know (" + std::to_string(type) +
                       ")");
    error.messageType_ = type;
    return error;
}

RFBError RFBError::malformed(std::string text) {
    // Passed as a copy, because the next line still needs the text.
    RFBError error(Kind::malformed, text);
    error.text_ = std::move(text);
    return error;
}

RFBError RFBError::connectionClosed() {
    return RFBError(Kind::connectionClosed, "the connection closed");
}

RFBError RFBError::refused() {
    return RFBError(Kind::refused, "the viewer was told why nothing is shared, and the connection ended");
}

RFBError RFBError::throttled() {
    return RFBError(Kind::throttled, "the viewer was refused: too many wrong passwords from its address");
}

// For example, the bytes 52 0A 07 come out as R\n\x07, six more characters than were read.
std::string RFBError::printable(const std::vector<std::uint8_t>& bytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (std::uint8_t byte : bytes) {
        if (byte == 0x0A) {
            out += "\\n";
        } else if (byte == 0x22) {
            out += "\\\"";
        } else if (byte == 0x5C) {
            out += "\\\\";
        } else if (byte < 0x20 || byte > 0x7E) {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

std::string RFBError::printable(const std::string& bytes) {
    // Converting to uint8_t keeps a byte such as 0xE9 at 0xE9 even where char is signed.
    return printable(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

} // namespace quenmire::rfb
