/*
 * Checks, repairs, composes, splits and re-cases UTF-8 text through ICU. Most functions take the
 * way through UTF-16: toUnicode decodes, ICU works on the result and toUTF8 encodes it again.
 * forEachComposedRun stays in UTF-8 instead: stretchEnd cuts the text where no composition reaches
 * across, each stretch is composed only if it needs it, and decodeInRuns hands on its code points.
 * ICU takes lengths as int32_t, so a text passed to it whole has to stay below 2 GiB.
 */
#include "support/Unicode.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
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
    // ICU owns the instance, so it is not deleted here. If the lambda throws, the static stays
    // unmade and the next call tries again.
    static const icu::Normalizer2* const normalizer = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* made = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status)) throw std::runtime_error("the Unicode normalisation data could not be loaded");
        return made;
    }();
    return *normalizer;
}

// Hands `take` the code points of well-formed UTF-8 (ill-formed sequences
// as U+FFFD), a bounded run at a time.
void decodeInRuns(std::string_view text, const std::function<void(std::u32string_view run)>& take) {
    constexpr std::size_t runLength = 4096;
    // The buffer is filled anew for each run, so `take` must not keep the view after it returns.
    char32_t run[runLength];
    std::size_t filled = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        // Moves i past the sequence it reads, ill-formed or not, and makes c negative for an
        // ill-formed one, so the loop always advances.
        U8_NEXT(bytes, i, length, c);
        run[filled++] = c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
        if (filled == runLength) {
            take(std::u32string_view(run, filled));
            filled = 0;
        }
    }
    if (filled > 0) take(std::u32string_view(run, filled));
}

// Where the stretch that begins at `start` ends: at least `least` bytes on
// (or the text's end), before the first code point after that which no
// composition reaches across. Composing each stretch alone then gives the
// composition of the whole.
std::size_t stretchEnd(std::string_view text, std::size_t start, std::size_t least) {
    const icu::Normalizer2& nfc = nfcNormalizer();
    // Taking the smaller of `least` and what is left keeps `at` inside the text, and past `start`
    // whenever both are above zero.
    std::size_t at = start + std::min(least, text.size() - start);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    // To the start of a character: past the bytes that continue one.
    while (at < text.size() && U8_IS_TRAIL(bytes[at]))
        ++at;
    while (at < text.size()) {
        // Four bytes hold the longest UTF-8 sequence, so this window decodes any character while
        // its length stays within int32_t.
        const auto left = static_cast<int32_t>(std::min<std::size_t>(text.size() - at, 4));
        int32_t length = 0;
        UChar32 c;
        U8_NEXT(bytes + at, length, left, c);
        // If the cut falls between "e" and U+0301, the mark has no boundary before it, so `at`
        // moves two bytes on and the pair stays in one stretch. An ill-formed sequence will become
        // U+FFFD, which composes with nothing, so the stretch may end before it.
        if (c < 0 || nfc.hasBoundaryBefore(c)) return at;
        at += static_cast<std::size_t>(length);
    }
    return text.size();
}

} // namespace

void forEachComposedRun(std::string_view text, const std::function<void(std::u32string_view run)>& take) {
    constexpr std::size_t stretchBytes = 64 * 1024;
    const icu::Normalizer2& nfc = nfcNormalizer();
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = stretchEnd(text, start, stretchBytes);
        std::string_view stretch = text.substr(start, end - start);
        // As normalizedNFC does: ill-formed sequences become U+FFFD first.
        std::string repaired;
        // `repaired` is declared outside the condition because `stretch` goes on viewing it until
        // the end of this pass.
        if (!isValidUTF8(stretch)) stretch = repaired = repairedUTF8(stretch);
        const icu::StringPiece piece(stretch.data(), static_cast<int32_t>(stretch.size()));
        UErrorCode status = U_ZERO_ERROR;
        // A check that fails counts as not composed and takes the other branch, where a lasting
        // error is thrown.
        if (nfc.isNormalizedUTF8(piece, status) && U_SUCCESS(status)) {
            decodeInRuns(stretch, take);
        } else {
            std::string composed;
            icu::StringByteSink<std::string> sink(&composed, static_cast<int32_t>(stretch.size()));
            // ICU functions return at once when handed a failed status, so what the check left
            // behind is cleared first.
            status = U_ZERO_ERROR;
            nfc.normalizeUTF8(0, piece, sink, nullptr, status);
            if (U_FAILURE(status)) throw std::runtime_error("the text could not be normalised");
            decodeInRuns(composed, take);
        }
        start = end;
    }
}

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
    // Spares well-formed text the way through UTF-16 and back.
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
    // The break positions count UTF-16 units, so the pieces are cut from `unicode` and not from
    // `text`. `unicode` has to stay alive and unchanged while the iterator walks it. For an empty
    // text the first next() is DONE and the list stays empty.
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
        clusters.push_back(toUTF8(unicode.tempSubStringBetween(start, end)));
    }
    return clusters;
}

std::string clippedWithEllipsis(std::string_view text, std::size_t limit) {
    std::vector<std::string> clusters = graphemeClusters(text);
    // A text that fits comes back byte for byte, while a clipped one is built from clusters that
    // were repaired on the way. With a limit of 4, "abcdef" has six clusters: i runs from 0 to 2
    // and "abc" gets the ellipsis.
    if (clusters.size() <= limit) return std::string(text);
    std::string out;
    for (std::size_t i = 0; i + 1 < limit; ++i)
        out += clusters[i];
    return out + "\u2026";
}

std::string firstUpperCased(std::string_view text) {
    std::vector<std::string> clusters = graphemeClusters(text);
    if (clusters.empty()) return {};
    // Upper-casing can change the length ("ß" becomes "SS"), so the text is put together anew
    // rather than changed in place.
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
    // The root locale keeps the result independent of the system's language: "i" becomes "I" even
    // under a Turkish locale.
    unicode.toUpper(icu::Locale::getRoot());
    return toUTF8(unicode);
}

std::string lowerCased(std::string_view text) {
    icu::UnicodeString unicode = toUnicode(text);
    // The text is lowered as a whole because a letter can depend on its neighbours: a capital
    // sigma at the end of a word takes its final form.
    unicode.toLower(icu::Locale::getRoot());
    return toUTF8(unicode);
}

std::string utf8(char32_t scalar) {
    icu::UnicodeString unicode(static_cast<UChar32>(scalar));
    return toUTF8(unicode);
}

std::u16string utf16(char32_t scalar) {
    icu::UnicodeString unicode(static_cast<UChar32>(scalar));
    // The length is passed because getBuffer promises no terminating null. One scalar can take two
    // units: U+1F600 gives D83D DE00.
    return std::u16string(reinterpret_cast<const char16_t*>(unicode.getBuffer()),
                          static_cast<std::size_t>(unicode.length()));
}

bool isLetterOrMark(char32_t scalar) {
    // The mask has a single bit set, that of the scalar's category, so one AND tests it against
    // both groups.
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(scalar));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

std::string asciiLowerCased(std::string_view text) {
    // The bytes of longer UTF-8 sequences are 0x80 and up, outside A to Z, so well-formed text
    // stays well-formed.
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

} // namespace quenmire::support
