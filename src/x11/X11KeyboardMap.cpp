/*
 * Copies the server's Xkb description into plain vectors, so that nothing of Xlib's memory is
 * needed after the call. It walks the keycodes in order, gathering each key's groups with their
 * type, keysyms and effects, and then adds the compatibility map's interpretations. Small helpers
 * translate Xkb's constants on the way. If the first query fails the map is empty; if only the
 * second fails it lacks just the interpretations.
 */
#include "x11/X11KeyboardMap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quenmire::x11 {

namespace {

KeyboardMap::KeyType typeOf(const XkbKeyTypeRec& type) {
    KeyboardMap::KeyType result;
    result.mask = type.mods.mask;
    for (int entry = 0; entry < type.map_count; ++entry)
        // An entry that names a virtual modifier bound to no real one is
        // inactive: nothing can choose it.
        if (type.map[entry].active)
            result.levels.emplace_back(type.map[entry].mods.mask, type.map[entry].level);
    return result;
}

// Sorts actions by what they do to modifiers and groups: nothing, a change that lasts while the
// key is down, or one that can outlast it. An unknown action falls to the default, so it is not
// mistaken for one without effect.
KeyboardMap::Effect effectOf(unsigned char type) {
    switch (type) {
    case XkbSA_NoAction:
    case XkbSA_MovePtr:
    case XkbSA_PtrBtn:
    case XkbSA_LockPtrBtn:
    case XkbSA_SetPtrDflt:
    case XkbSA_ActionMessage:
    case XkbSA_RedirectKey:
    case XkbSA_DeviceBtn:
    case XkbSA_LockDeviceBtn:
    case XkbSA_DeviceValuator:
        return KeyboardMap::Effect::none;
    case XkbSA_SetMods:
    case XkbSA_SetGroup:
        return KeyboardMap::Effect::holdsState;
    case XkbSA_LatchMods:
    case XkbSA_LockMods:
    case XkbSA_LatchGroup:
    case XkbSA_LockGroup:
    case XkbSA_ISOLock:
        return KeyboardMap::Effect::changesState;
    default:
        // Terminate, SwitchScreen, SetControls, LockControls, the server's
        // private actions and any this code does not know.
        return KeyboardMap::Effect::actsOnServer;
    }
}

KeyboardMap::Interpretation::Match matchOf(unsigned char match) {
    using Match = KeyboardMap::Interpretation::Match;
    // The same byte carries a flag for level one only. Unless it is masked off, a flagged entry
    // would match none of the cases and come out as `exactly`.
    switch (match & XkbSI_OpMask) {
    case XkbSI_NoneOf:
        return Match::noneOf;
    case XkbSI_AnyOfOrNone:
        return Match::anyOfOrNone;
    case XkbSI_AnyOf:
        return Match::anyOf;
    case XkbSI_AllOf:
        return Match::allOf;
    default:
        return Match::exactly;
    }
}

KeyboardMap::Overflow overflowOf(unsigned char groupInfo) {
    switch (XkbOutOfRangeGroupAction(groupInfo)) {
    case XkbClampIntoRange:
        return KeyboardMap::Overflow::clamp;
    case XkbRedirectIntoRange:
        return KeyboardMap::Overflow::redirect;
    default:
        return KeyboardMap::Overflow::wrap;
    }
}

} // namespace

KeyboardMap readKeyboardMap(Display* display) {
    KeyboardMap map;
    XkbDescPtr xkb = XkbGetMap(
        display, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask | XkbKeyActionsMask, XkbUseCoreKbd);
    if (!xkb) return map;
    if (xkb->map) {
        map.minKeycode = xkb->min_key_code;
        for (int keycode = xkb->min_key_code; keycode <= xkb->max_key_code; ++keycode) {
            KeyboardMap::Key key;
            key.modifiers = xkb->map->modmap ? xkb->map->modmap[keycode] : 0;
            const unsigned char groupInfo = XkbKeyGroupInfo(xkb, keycode);
            key.overflow = overflowOf(groupInfo);
            key.redirectGroup = XkbOutOfRangeGroupNumber(groupInfo);
            for (int group = 0; group < XkbKeyNumGroups(xkb, keycode); ++group) {
                KeyboardMap::Group levels;
                levels.type = typeOf(*XkbKeyKeyType(xkb, keycode, group));
                for (int level = 0; level < XkbKeyGroupWidth(xkb, keycode, group); ++level) {
                    levels.keysyms.push_back(
                        static_cast<std::uint32_t>(XkbKeySymEntry(xkb, keycode, level, group)));
                    // Effects run parallel to the keysyms, one for each level, or stay empty for a
                    // key without actions.
                    if (xkb->server && XkbKeyHasActions(xkb, keycode))
                        levels.effects.push_back(
                            effectOf(XkbKeyActionEntry(xkb, keycode, level, group)->type));
                }
                key.groups.push_back(std::move(levels));
            }
            // Keys without groups are added too, so that a key's index is its keycode less
            // minKeycode: with a minimum of 8, keycode 38 is at index 30.
            map.keys.push_back(std::move(key));
        }
    }
    if (XkbGetCompatMap(display, XkbSymInterpMask, xkb) == Success && xkb->compat) {
        for (unsigned short index = 0; index < xkb->compat->num_si; ++index) {
            const XkbSymInterpretRec& entry = xkb->compat->sym_interpret[index];
            std::optional<KeyboardMap::Effect> action;
            // No action stays unset, which keeps it apart from an action such as moving the
            // pointer, whose effect is `none`.
            if (entry.act.type != XkbSA_NoAction) action = effectOf(entry.act.type);
            map.interpretations.push_back(
                {static_cast<std::uint32_t>(entry.sym), matchOf(entry.match), entry.mods, action});
        }
    }
    // True frees the whole description, the compatibility map included.
    XkbFreeKeyboard(xkb, 0, True);
    return map;
}

std::vector<std::uint32_t> borrowedKeysyms(std::uint32_t keysym) {
    KeySym lower = NoSymbol, upper = NoSymbol;
    XConvertCase(keysym, &lower, &upper);
    // Both 'a' (0x61) and 'A' (0x41) give {0x61, 0x41}. A digit has equal cases and stays alone,
    // as does a keysym that is neither of the two cases returned.
    if (lower != upper && (keysym == lower || keysym == upper))
        return {static_cast<std::uint32_t>(lower), static_cast<std::uint32_t>(upper)};
    return {keysym};
}

} // namespace quenmire::x11
