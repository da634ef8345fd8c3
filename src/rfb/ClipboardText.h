#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quenmire::rfb {

// Clipboard text between the computer and RFB. The computer's text is UTF-8
// with any mix of line breaks; RFB carries Latin-1 with line feeds only.
// Viewer to computer: fromLatin1, then lineFeedsOnly (viewerText does both).
// Computer to viewer: toRFB, then latin1.
//
// Each function makes its result in one pass and holds nothing else of the
// text's size, so that a long text costs little more than itself.
//
// Pure functions; any thread may call them.
namespace ClipboardText {

// Every line break as a single line feed: CR LF and a lone CR become LF, so
// CR CR LF becomes LF LF.
std::string lineFeedsOnly(std::string_view text);

// The Unicode line and paragraph separators as line feeds, then
// lineFeedsOnly.
std::string toRFB(std::string_view text);

// Whether toRFB gives `text` back as it is: it holds no carriage return and
// no Unicode line or paragraph separator.
bool inRFBForm(std::string_view text);

// The Latin-1 bytes of canonically composed (NFC) text: typographic dashes,
// quotation marks and the ellipsis as their ASCII forms, every other
// character outside Latin-1 as "?". Line breaks are left alone.
std::vector<std::uint8_t> latin1(std::string_view text);

// The length of latin1(toRFB(text)), the ServerCutText that carries `text`,
// counted without making either.
std::size_t serverCutTextSize(std::string_view text);

// Latin-1 bytes as text: each byte the character of the same number.
std::string fromLatin1(std::span<const std::uint8_t> bytes);

// A ClientCutText's bytes as the computer's text: fromLatin1, then
// lineFeedsOnly.
std::string viewerText(std::span<const std::uint8_t> bytes);

// Whether fromLatin1(bytes) is `text`, found without making it.
bool latin1ReadsAs(std::span<const std::uint8_t> bytes, std::string_view text);

} // namespace ClipboardText

} // namespace quenmire::rfb
