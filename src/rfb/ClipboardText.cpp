#include "rfb/ClipboardText.h"
#include "rfb/Uses.h"

#include "support/Unicode.h"

namespace quenmire::rfb::ClipboardText {

std::string lineFeedsOnly(std::string_view text) {
    // Byte by byte: in UTF-8 the bytes of CR and LF never occur inside
    // another character.
    std::string out;
    out.reserve(text.size());
    bool afterCarriageReturn = false;
    for (char c : text) {
        if (c == '\n' && afterCarriageReturn) {
            afterCarriageReturn = false;
        } else if (c == '\r') {
            out += '\n';
            afterCarriageReturn = true;
        } else {
            out += c;
            afterCarriageReturn = false;
        }
    }
    return out;
}

std::string toRFB(std::string_view text) {
    // U+2028 and U+2029 are E2 80 A8 and E2 80 A9; E2 only ever starts a
    // character, so the match cannot straddle two.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i + 2 < text.size() && text[i] == '\xE2' && text[i + 1] == '\x80' &&
            (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            out += '\n';
            i += 2;
        } else {
            out += text[i];
        }
    }
    return lineFeedsOnly(out);
}

std::vector<std::uint8_t> latin1(std::string_view text) {
    const std::u32string scalars = support::codePoints(support::normalizedNFC(text));
    std::vector<std::uint8_t> out;
    out.reserve(scalars.size());
    for (char32_t c : scalars) {
        if (c >= 0x2010 && c <= 0x2015) {
            out.push_back('-');
        } else if (c == 0x2018 || c == 0x2019 || c == 0x201A || c == 0x2039 || c == 0x203A) {
            out.push_back('\'');
        } else if (c == 0x201C || c == 0x201D || c == 0x201E) {
            out.push_back('"');
        } else if (c == 0x2026) {
            out.insert(out.end(), 3, '.');
        } else if (c < 0x100) {
            out.push_back(static_cast<std::uint8_t>(c));
        } else {
            out.push_back('?');
        }
    }
    return out;
}

std::string fromLatin1(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::uint8_t byte : bytes) {
        if (byte < 0x80) {
            out += static_cast<char>(byte);
        } else {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

} // namespace quenmire::rfb::ClipboardText
