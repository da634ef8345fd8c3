#pragma once

#include "x11/KeyStroke.h"
#include "x11/KeyboardMap.h"
#include "x11/KeyboardState.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quenmire::x11 {

// How a viewer's keysym is typed on the keyboard as it is now: the key, and
// the modifiers made or let go around it (a KeyStroke).
//
// A character (text, as opposed to a function key) is typed at its exact
// level, the modifiers that choose it made or let go. With Control, Alt,
// Meta, Super or Hyper held, a character is a shortcut and is pressed with
// every modifier held, Shift included, as a person at that desktop would
// press it; when it needs a level shift (Ctrl+[ on a German desktop, where
// [ is AltGr+8) the level modifiers are made for it as well, Control, Super
// and Hyper stay held, and Alt, Meta and Shift are let go only where they
// would change the level. Only the AltGr of other systems (one Control and
// one Alt held, no more: Control_L with Alt_R, or Control and Alt as Windows
// viewers send AltGr) stands for no modifier at all: for anything but an
// ASCII letter both are let go around the character and pressed again after
// it. Function keys (Tab, F1, the arrows...) keep every modifier held, and
// are pressed at the level those choose (Shift+Tab). The Unicode keysyms of
// Latin-1 characters count as the Latin-1 keysyms.
//
// A modifier keysym that the map lacks is typed on its pair (Alt_L for
// Alt_R, Alt for Meta). Only modifiers that this input holds (`down`) can be
// let go: XTest cannot release the local keyboard's keys.
//
// A key at a level whose action acts on the X server (Ctrl+Alt+F1's
// virtual-terminal switch, Ctrl+Alt+Backspace where it ends the server,
// Shift+Num Lock's Mouse Keys) is never typed, and neither is a keysym whose
// only meaning is such an action (Terminate_Server, SlowKeys_Enable,
// XF86Switch_VT_1, XF86Ungrab...), on whichever key.
//
// Pure; any thread may call it.
struct KeyTyping {
    // What to post; none when nothing is typed.
    std::optional<KeyStroke> stroke;
    // No key of the group in effect types the keysym: it is to be bound to
    // a spare key, and planned again on that key.
    bool needsSpareKey = false;

    // `shortcuts` are the modifiers of shortcuts that this input holds, with
    // their key codes; `spareKey`, a key just bound to `keysym`.
    static KeyTyping plan(const KeyboardMap& map, const KeyboardState& state, std::uint32_t keysym,
                          const std::vector<std::pair<std::uint32_t, int>>& shortcuts,
                          std::optional<int> spareKey = std::nullopt);

    // Control, Meta, Alt, Super and Hyper: the modifiers of shortcuts.
    static bool shortcutModifier(std::uint32_t keysym);
    // dead_grave to dead_longsolidusoverlay.
    static bool deadKey(std::uint32_t keysym);
    // Text, as opposed to a function key: the legacy and Unicode keysyms
    // and the dead keys.
    static bool character(std::uint32_t keysym);

    bool operator==(const KeyTyping&) const = default;
};

} // namespace quenmire::x11
