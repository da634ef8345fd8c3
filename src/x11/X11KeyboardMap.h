#pragma once

#include "x11/KeyboardMap.h"

#include <cstdint>
#include <vector>

struct _XDisplay;

namespace quenmire::x11 {

// The X server's keyboard map (groups, levels and key types) and modifier
// map, read through the keyboard extension. Call it inside
// X11Connection::use; an empty map when the server cannot answer.
KeyboardMap readKeyboardMap(_XDisplay* display);

// The keysyms to bind to a borrowed key for `keysym`: a letter with both its
// cases, lower first, so that the server makes it a letter key whose shifted
// level is the capital (it would make a lone letter one of those too, with
// the other case guessed); anything else alone.
std::vector<std::uint32_t> borrowedKeysyms(std::uint32_t keysym);

} // namespace quenmire::x11
