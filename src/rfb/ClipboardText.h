#pragma once

#include "rfb/Uses.h"
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quenmire::rfb {

// Clipboard text between the computer and RFB. The computer's text is UTF-8
// with any mix of line breaks; RFB carries Latin-1 with line feeds only.
// Viewer to computer: fromLatin1, then lineFeedsOnly. Computer to viewer:
// toRFB, then latin1.
//
// Pure functions; any thread may call them.
namespace ClipboardText {

// Every line break as a single line feed: CR LF and a lone CR become LF, so
// CR CR LF becomes LF LF.
std::string lineFeedsOnly(std::string_view text);

// The Unicode line and paragraph separators as line feeds, then
// lineFeedsOnly.
std::string toRFB(std::string_view text);

// The Latin-1 bytes of canonically composed (NFC) text: typographic dashes,
// quotation marks and the ellipsis as their ASCII forms, every other
// character outside Latin-1 as "?". Line breaks are left alone.
std::vector<std::uint8_t> latin1(std::string_view text);

// Latin-1 bytes as text: each byte the character of the same number.
std::string fromLatin1(std::span<const std::uint8_t> bytes);

} // namespace ClipboardText

} // namespace quenmire::rfb
