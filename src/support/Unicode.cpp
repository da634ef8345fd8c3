#include "support/Unicode.h"
#include "support/Uses.h"

#include <memory>
#include <stdexcept>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace quenmire::support {

namespace {

icu::UnicodeString toUnicode(std::string_view text) {
    // fromUTF8 replaces ill-formed sequences with U+FFFD.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// ICU makes its normaliser on first use, ordered by atomics inside ICU that
// ThreadSanitizer cannot see (ICU is not built with it): two threads meeting
// their first text at once showed as a race. Fetched behind the language's
// own guarded initialisation, every thread's use is ordered after the
// making for any checker.
const icu::Normalizer2& nfcNormalizer() {
    static const icu::Normalizer2* const normalizer = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* made = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status)) throw std::runtime_error("the Unicode normalisation data could not be loaded");
        return made;
    }();
    return *normalizer;
}

} // namespace

bool isValidUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string repairedUTF8(std::string_view bytes) {
    if (isValidUTF8(bytes)) return std::string(bytes);
    return toUTF8(toUnicode(bytes));
}

std::string normalizedNFC(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString normalized = nfcNormalizer().normalize(toUnicode(text), status);
    if (U_FAILURE(status)) throw std::runtime_error("the text could not be normalised");
    return toUTF8(normalized);
}

std::vector<std::string> graphemeClusters(std::string_view text) {
    icu::UnicodeString unicode = toUnicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) throw std::runtime_error("the Unicode break data could not be loaded");
    breaks->setText(unicode);
    std::vector<std::string> clusters;
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
        clusters.push_back(toUTF8(unicode.tempSubStringBetween(start, end)));
    }
    return clusters;
}

std::string clippedWithEllipsis(std::string_view text, std::size_t limit) {
    std::vector<std::string> clusters = graphemeClusters(text);
    if (clusters.size() <= limit) return std::string(text);
    std::string out;
    for (std::size_t i = 0; i + 1 < limit; ++i)
        out += clusters[i];
    return out + "\u2026";
}

std::string firstUpperCased(std::string_view text) {
    std::vector<std::string> clusters = graphemeClusters(text);
    if (clusters.empty()) return {};
    std::string out = upperCased(clusters.front());
    for (std::size_t i = 1; i < clusters.size(); ++i)
        out += clusters[i];
    return out;
}

std::u32string codePoints(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto length = static_cast<int32_t>(text.size());
    std::u32string out;
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::string upperCased(std::string_view text) {
    icu::UnicodeString unicode = toUnicode(text);
    unicode.toUpper(icu::Locale::getRoot());
    return toUTF8(unicode);
}

std::string lowerCased(std::string_view text) {
    icu::UnicodeString unicode = toUnicode(text);
    unicode.toLower(icu::Locale::getRoot());
    return toUTF8(unicode);
}

std::string utf8(char32_t scalar) {
    icu::UnicodeString unicode(static_cast<UChar32>(scalar));
    return toUTF8(unicode);
}

std::u16string utf16(char32_t scalar) {
    icu::UnicodeString unicode(static_cast<UChar32>(scalar));
    return std::u16string(reinterpret_cast<const char16_t*>(unicode.getBuffer()),
                          static_cast<std::size_t>(unicode.length()));
}

bool isLetterOrMark(char32_t scalar) {
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(scalar));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

std::string asciiLowerCased(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

} // namespace quenmire::support
