#include "rfb/ClipboardText.h"

#include "support/Unicode.h"

#include <algorithm>
#include <optional>

namespace quenmire::rfb::ClipboardText {

namespace {

// U+2028 and U+2029 are E2 80 A8 and E2 80 A9; E2 only ever starts a
// character, so a match cannot straddle two.
bool isSeparatorAt(std::string_view text, std::size_t at) {
    return at + 2 < text.size() && text[at] == '\xE2' && text[at + 1] == '\x80' &&
           (text[at + 2] == '\xA8' || text[at + 2] == '\xA9');
}

// Line feeds only, one character at a time: CR becomes LF, and the LF of a
// CR LF is dropped. In UTF-8 the bytes of CR and LF never occur inside
// another character, so this runs over bytes and code points alike.
class LineFeeds {
  public:
    // The character to write for `c`; none for the LF of a CR LF.
    template <typename Char> std::optional<Char> next(Char c) {
        if (c == Char('\n') && afterCarriageReturn_) {
            afterCarriageReturn_ = false;
            return std::nullopt;
        }
        afterCarriageReturn_ = c == Char('\r');
        return afterCarriageReturn_ ? Char('\n') : c;
    }

  private:
    bool afterCarriageReturn_ = false;
};

// How many Latin-1 bytes the composed code point `c` becomes: the ellipsis
// three, everything else one.
std::size_t latin1Length(char32_t c) {
    return c == 0x2026 ? 3 : 1;
}

// Writes the Latin-1 bytes of the composed code point `c` at `at`; where
// they end.
std::uint8_t* writeLatin1(std::uint8_t* at, char32_t c) {
    if (c >= 0x2010 && c <= 0x2015) {
        *at++ = '-';
    } else if (c == 0x2018 || c == 0x2019 || c == 0x201A || c == 0x2039 || c == 0x203A) {
        *at++ = '\'';
    } else if (c == 0x201C || c == 0x201D || c == 0x201E) {
        *at++ = '"';
    } else if (c == 0x2026) {
        at = std::fill_n(at, 3, '.');
    } else if (c < 0x100) {
        *at++ = static_cast<std::uint8_t>(c);
    } else {
        *at++ = '?';
    }
    return at;
}

// Latin-1 bytes as UTF-8, with line feeds only when asked.
std::string utf8FromLatin1(std::span<const std::uint8_t> bytes, bool lineFeedsOnly) {
    // Two bytes for each past ASCII; the LF of a CR LF is taken off after.
    const auto high =
        std::count_if(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte >= 0x80; });
    std::string out(bytes.size() + static_cast<std::size_t>(high), '\0');
    char* at = out.data();
    LineFeeds lineFeeds;
    for (std::uint8_t byte : bytes) {
        if (lineFeedsOnly) {
            const auto written = lineFeeds.next(byte);
            if (!written) continue;
            byte = *written;
        }
        if (byte < 0x80) {
            *at++ = static_cast<char>(byte);
        } else {
            *at++ = static_cast<char>(0xC0 | (byte >> 6));
            *at++ = static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
    return out;
}

std::size_t latin1Size(std::string_view text) {
    std::size_t size = 0;
    support::forEachComposedRun(text, [&](std::u32string_view run) {
        for (char32_t c : run)
            size += latin1Length(c);
    });
    return size;
}

} // namespace

std::string lineFeedsOnly(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    LineFeeds lineFeeds;
    for (char c : text) {
        if (const auto written = lineFeeds.next(c)) out += *written;
    }
    return out;
}

std::string toRFB(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    LineFeeds lineFeeds;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (isSeparatorAt(text, i)) {
            c = '\n';
            i += 2;
        }
        if (const auto written = lineFeeds.next(c)) out += *written;
    }
    return out;
}

bool inRFBForm(std::string_view text) {
    if (text.find('\r') != std::string_view::npos) return false;
    for (std::size_t at = text.find('\xE2'); at != std::string_view::npos; at = text.find('\xE2', at + 1)) {
        if (isSeparatorAt(text, at)) return false;
    }
    return true;
}

std::vector<std::uint8_t> latin1(std::string_view text) {
    // Counted first, over the same composition: the bytes fill it exactly.
    std::vector<std::uint8_t> out(latin1Size(text));
    std::uint8_t* at = out.data();
    support::forEachComposedRun(text, [&](std::u32string_view run) {
        for (char32_t c : run)
            at = writeLatin1(at, c);
    });
    return out;
}

std::size_t serverCutTextSize(std::string_view text) {
    // Composition never reaches across a line break or a separator, so
    // toRFB's work can follow it, on the composed code points.
    std::size_t size = 0;
    LineFeeds lineFeeds;
    support::forEachComposedRun(text, [&](std::u32string_view run) {
        for (char32_t c : run) {
            if (c == 0x2028 || c == 0x2029) c = U'\n';
            if (const auto written = lineFeeds.next(c)) size += latin1Length(*written);
        }
    });
    return size;
}

std::string fromLatin1(std::span<const std::uint8_t> bytes) {
    return utf8FromLatin1(bytes, false);
}

std::string viewerText(std::span<const std::uint8_t> bytes) {
    return utf8FromLatin1(bytes, true);
}

bool latin1ReadsAs(std::span<const std::uint8_t> bytes, std::string_view text) {
    std::size_t at = 0;
    for (std::uint8_t byte : bytes) {
        if (byte < 0x80) {
            if (at >= text.size() || text[at] != static_cast<char>(byte)) return false;
            ++at;
        } else {
            if (at + 1 >= text.size() || text[at] != static_cast<char>(0xC0 | (byte >> 6)) ||
                text[at + 1] != static_cast<char>(0x80 | (byte & 0x3F)))
                return false;
            at += 2;
        }
    }
    return at == text.size();
}

} // namespace quenmire::rfb::ClipboardText
