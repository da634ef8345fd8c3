/*
 * Copies the server's key and modifier tables into a KeyboardMap that owns its data. A table the
 * server does not give is left as the map's default.
 */
#include "linux/X11KeyboardMap.h"

#include <X11/Xlib.h>

namespace RemoteFramebufferServer {

KeyboardMap readKeyboardMap(Display* display) {
    KeyboardMap map;
    int minKeycode = 0;
    int maxKeycode = 0;
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    map.minKeycode = minKeycode;

    int perKeycode = 0;
    // The range includes both ends: key codes 8 to 255 make 248 rows of perKeycode keysyms, the
    // first row belonging to minKeycode.
    KeySym* keysyms = XGetKeyboardMapping(display, static_cast<KeyCode>(minKeycode),
                                          maxKeycode - minKeycode + 1, &perKeycode);
    if (keysyms) {
        map.keysymsPerKeycode = perKeycode;
        map.keysyms.assign(keysyms,
                           keysyms + static_cast<std::ptrdiff_t>(maxKeycode - minKeycode + 1) * perKeycode);
        XFree(keysyms);
    }

    if (XModifierKeymap* modifiers = XGetModifierMapping(display)) {
        for (int modifier = 0; modifier < 8; ++modifier)
            for (int i = 0; i < modifiers->max_keypermod; ++i) {
                const int keycode = modifiers->modifiermap[modifier * modifiers->max_keypermod + i];
                // Each modifier has max_keypermod slots, and zero marks an unused one.
                if (keycode != 0) map.modifiers[static_cast<std::size_t>(modifier)].push_back(keycode);
            }
        XFreeModifiermap(modifiers);
    }
    return map;
}

} // namespace RemoteFramebufferServer
