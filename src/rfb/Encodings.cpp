/*
 * Reduces a viewer's list of encoding numbers to one flag per served encoding, and prints the
 * flags that are set as text.
 */
#include "rfb/Encodings.h"

namespace quenmire::rfb {

Encodings Encodings::named(std::span<const std::int32_t> numbers) {
    Encodings flags;
    for (std::int32_t number : numbers) {
        switch (number) {
        case desktopSizeNumber:
            flags.desktopSize = true;
            break;
        case hextileNumber:
            flags.hextile = true;
            break;
        case copyRectNumber:
            flags.copyRect = true;
            break;
        case cursorNumber:
            flags.cursor = true;
            break;
        case zrleNumber:
            flags.zrle = true;
            break;
        case pointerPositionNumber:
            flags.pointerPosition = true;
            break;
        // A number without a flag is skipped rather than refused, and a repeated one just sets its
        // flag again.
        default:
            break;
        }
    }
    return flags;
}

std::string Encodings::description() const {
    std::string names;
    auto add = [&names](bool on, const char* name) {
        if (!on) return;
        // The space goes before each name except the first, so no flags at all give "encodings()".
        if (!names.empty()) names += ' ';
        names += name;
    };
    add(desktopSize, "desktopSize");
    add(hextile, "hextile");
    add(copyRect, "copyRect");
    add(cursor, "cursor");
    add(zrle, "zrle");
    add(pointerPosition, "pointerPosition");
    return "encodings(" + names + ")";
}

} // namespace quenmire::rfb
