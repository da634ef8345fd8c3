#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quenmire::support {

// Unicode work over ICU. Text is UTF-8 in std::string throughout the system;
// these are the only places that look inside it beyond ASCII.

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF).
bool isValidUTF8(std::string_view text);

// `bytes` with every ill-formed sequence replaced by U+FFFD.
std::string repairedUTF8(std::string_view bytes);

// The canonical composition of `text` (NFC): "e" + U+0301 becomes U+00E9.
// Ill-formed input is repaired first.
std::string normalizedNFC(std::string_view text);

// Hands `take` the code points of the canonical composition (NFC) of
// `text`, in order, a run of at most a few thousand at a time: the code
// points of codePoints(normalizedNFC(text)), without making either whole, so
// that a long text costs no more than itself. A stretch that is composed
// already, as nearly every text is, is not copied at all.
void forEachComposedRun(std::string_view text, const std::function<void(std::u32string_view run)>& take);

// The user-perceived characters of `text`, each as its UTF-8 bytes.
std::vector<std::string> graphemeClusters(std::string_view text);

// `text` when it has at most `limit` user-perceived characters; otherwise its
// first `limit` - 1 followed by "\u2026", `limit` in all.
std::string clippedWithEllipsis(std::string_view text, std::size_t limit);

// `text` with its first user-perceived character upper-cased (upperCased) and
// the rest as it is.
std::string firstUpperCased(std::string_view text);

// The code points of well-formed UTF-8 (ill-formed sequences become U+FFFD).
std::u32string codePoints(std::string_view text);

// `text` upper-cased by the Unicode rules of no particular language ("ß"
// becomes "SS"). Ill-formed input is repaired first.
std::string upperCased(std::string_view text);

// `text` lower-cased by the Unicode rules of no particular language.
std::string lowerCased(std::string_view text);

// The UTF-8 and UTF-16 forms of one Unicode scalar value.
std::string utf8(char32_t scalar);
std::u16string utf16(char32_t scalar);

// True when the scalar's general category is a letter or a mark (Lu, Ll, Lt,
// Lm, Lo, Mn, Mc, Me).
bool isLetterOrMark(char32_t scalar);

// `text` with the ASCII letters A to Z lower-cased and every other byte as it
// is: for names that compare without letter case (interfaces, processes).
std::string asciiLowerCased(std::string_view text);

} // namespace quenmire::support
