// Character keys of the injector: typing through the keyboard layout,
// shortcuts, case changes while a key is held, and releases that match no
// held key. Everything here runs inside key() with the lock held.
#include "mac-host/CGEventInput.h"

#include "support/Unicode.h"

#include <algorithm>

namespace RemoteFramebufferServer {

namespace {

constexpr std::uint64_t shiftFlag = 0x20000;
constexpr std::uint64_t controlFlag = 0x40000;
constexpr std::uint64_t commandFlag = 0x100000;
constexpr std::size_t unheldCap = 256;

// The other case of `text`: its upper-case form when it is lower-case,
// else its lower-case form.
std::string otherCase(const std::string& text) {
    const std::string lower = Support::lowerCased(text);
    return text == lower ? Support::upperCased(text) : lower;
}

// Takes a bare code point, not a Unicode keysym: 0x416 can pass, while 0x1000416 lies above the
// range. Latin-1 is left out below, and so is 0xFE00 to 0xFFFF, where modifier and function
// keysyms lie.
bool isUnicodeLetterOrMark(std::uint32_t value) {
    const bool inRange = (value >= 0x100 && value <= 0xFDFF) || (value >= 0x10000 && value <= 0x10FFFF);
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    return inRange && !surrogate && Support::isLetterOrMark(static_cast<char32_t>(value));
}

// Decides whether a character's key may stay down until its release; others are tapped. 'a' and
// 0x10000E9 can be held, '1' and the Latin-1 keysym 0xE9 cannot.
bool holdable(std::uint32_t keysym, char32_t scalar) {
    return CGEventInput::isCasedLetter(scalar) && (scalar < 0x80 || keysym >= 0x1000000);
}

} // namespace

bool CGEventInput::isCasedLetter(char32_t scalar) {
    const std::string text = Support::utf8(scalar);
    return Support::lowerCased(text) != Support::upperCased(text);
}

std::vector<std::uint32_t> CGEventInput::otherCaseKeysyms(char32_t scalar) {
    const std::string s = Support::utf8(scalar);
    const std::string o = otherCase(s);
    const std::u32string oScalars = Support::codePoints(o);
    if (o == s || oScalars.size() != 1) return {};
    // The change must lead back to the start. The Kelvin sign lowers to 'k', which raises to 'K',
    // so it has no partner.
    if (otherCase(o) != s) return {};
    const std::uint32_t u = oScalars.front();
    // 'a' gives 0x41 and 0x1000041, Greek alpha only 0x1000391. The Unicode form has to stay last,
    // as releaseUnmatched() takes the code point from there.
    if ((u >= 0x21 && u <= 0x7E) || (u >= 0xA0 && u <= 0xFF)) return {u, 0x1000000 + u};
    return {0x1000000 + u};
}

bool CGEventInput::shiftNow() const { return (flags & shiftFlag) != 0; }

bool CGEventInput::isShortcut(char32_t scalar) const {
    std::set<std::uint32_t> controlOrOption;
    for (const auto& [keysym, code] : held.keys) {
        const auto found = MacKeyMap::modifiers().find(keysym);
        if (found == MacKeyMap::modifiers().end()) continue;
        if (found->second.modifier == MacKeyMap::Modifier::command) return true;
        if (found->second.modifier == MacKeyMap::Modifier::control ||
            found->second.modifier == MacKeyMap::Modifier::option)
            controlOrOption.insert(keysym);
    }
    if (controlOrOption.empty()) return false;
    // Control_L with AltGr is how many viewers send AltGr: only a letter
    // makes it a shortcut.
    if (controlOrOption == std::set<std::uint32_t>{0xFFE3, 0xFFEA}) return scalar < 0x80 && isCasedLetter(scalar);
    return true;
}

// Command is asked before Control, so with both down the layout's Command shortcut is used.
std::optional<MacKeyStroke> CGEventInput::shortcutStroke(const std::string& character) const {
    if (flags & commandFlag) return layout->commandShortcut(character);
    if (flags & controlFlag) return layout->controlShortcut(character);
    return layout->shortcut(character);
}

// A typed character repeats and goes up with the flags saved at its press; a shortcut uses the
// modifiers of the moment.
void CGEventInput::postHeldKey(std::uint16_t code, bool down, const CharacterPress& record) {
    poster->postKey(code, down, record.text ? record.flags : flags, record.text);
}

// Returns false when the caller still has to press the key; by then a held key that could not
// carry on has been let go.
bool CGEventInput::repeatOrRenew(std::uint32_t keysym, char32_t scalar, bool shortcut) {
    // A repeat of a held key in the same mode; in the other mode the key is
    // let go and pressed anew.
    if (auto* entry = held.find(keysym)) {
        if (auto record = characterPresses.find(keysym); record != characterPresses.end()) {
            const std::uint16_t code = entry->second;
            const CharacterPress previous = record->second;
            // A record has text when it was typed and none when it was a shortcut, so unequal
            // values mean the same mode. If Command goes down while 'a' is held, the next 'a'
            // finds text and a shortcut, and the key is released and pressed anew.
            if (previous.text.has_value() != shortcut) {
                postHeldKey(code, true, previous);
                return true;
            }
            held.remove(keysym);
            characterPresses.erase(record);
            postHeldKey(code, false, previous);
            return false;
        }
    }
    // A case change of a held key keeps that key down when it can stand for
    // the new character.
    for (std::uint32_t other : otherCaseKeysyms(scalar)) {
        const auto record = characterPresses.find(other);
        if (record == characterPresses.end()) continue;
        auto* entry = held.find(other);
        if (!entry) return false;
        const std::uint16_t code = entry->second;
        const CharacterPress previous = record->second;
        if (auto renewed = renewal(previous, code, keysym, scalar, shortcut)) {
            // With 'a' held and 'A' arriving on the same code, the key stays down and is posted
            // again with the new text and flags. Both records move to the new keysym, so that its
            // release finds them.
            held.rekey(other, keysym);
            characterPresses.erase(record);
            characterPresses[keysym] = *renewed;
            postHeldKey(code, true, *renewed);
            return true;
        }
        held.remove(other);
        characterPresses.erase(record);
        postHeldKey(code, false, previous);
        return false;
    }
    return false;
}

// Ends in one of two ways: the key is held, with entries in `held` and `characterPresses`, or the
// press is over already and unheld() remembers it, so that its release is not taken for another
// key's.
void CGEventInput::press(std::uint32_t keysym, char32_t scalar) {
    const bool shortcut = isShortcut(scalar);
    if (repeatOrRenew(keysym, scalar, shortcut)) return;
    const std::string text = Support::utf8(scalar);
    const std::u16string units = Support::utf16(scalar);
    const bool canHold = holdable(keysym, scalar);
    if (!shortcut) {
        const auto stroke = layout->typing(text);
        // A character the layout lacks, or has only with Option, is sent as text without flags.
        if (!stroke || stroke->option) {
            typeUnicode(scalar, 0);
        } else {
            const std::uint64_t strokeFlags = stroke->shift ? shiftFlag : 0;
            // A code already down for another keysym is not recorded twice; the character is
            // tapped instead.
            if (canHold && !held.holdsCode(stroke->code)) {
                held.press(keysym, stroke->code);
                // The flags are what the layout needs for the character, while shiftNow() is what
                // the viewer holds. The two can differ, and releaseUnmatched() compares the
                // second.
                characterPresses[keysym] = CharacterPress{units, strokeFlags, shiftNow(), {}};
                forgetUnheld(keysym);
                poster->postKey(stroke->code, true, strokeFlags, units);
                return;
            }
            tap(stroke->code, strokeFlags, units);
        }
        unheld(keysym);
        return;
    }
    // Letters are looked up in lower case because Shift, if held, is already in `flags`. For the
    // same reason the tap below adds the layout's Shift only for characters that are not cased
    // letters.
    const auto stroke = shortcutStroke(isCasedLetter(scalar) ? Support::lowerCased(text) : text);
    if (stroke) {
        if (canHold && !held.holdsCode(stroke->code)) {
            held.press(keysym, stroke->code);
            characterPresses[keysym] = CharacterPress{std::nullopt, flags, shiftNow(), {}};
            forgetUnheld(keysym);
            poster->postKey(stroke->code, true, flags, std::nullopt);
            return;
        }
        const std::uint64_t strokeFlags = flags | (stroke->shift && !isCasedLetter(scalar) ? shiftFlag : 0);
        tap(stroke->code, strokeFlags, std::nullopt);
    } else if ((flags & (controlFlag | commandFlag)) == 0) {
        typeUnicode(scalar, flags);
    }
    unheld(keysym);
}

// Gives the record under which the held key can stand for the new character, or nothing if the
// mode differs, the character cannot be held or the layout puts it on another code. The forgotten
// taps move along, since the key has not been let go.
std::optional<CGEventInput::CharacterPress> CGEventInput::renewal(const CharacterPress& previous, std::uint16_t code,
                                                                  std::uint32_t keysym, char32_t scalar,
                                                                  bool shortcut) const {
    if (previous.text.has_value() == shortcut || !holdable(keysym, scalar)) return std::nullopt;
    const std::string text = Support::utf8(scalar);
    if (!shortcut) {
        const auto stroke = layout->typing(text);
        if (!stroke || stroke->option || stroke->code != code) return std::nullopt;
        return CharacterPress{Support::utf16(scalar), stroke->shift ? shiftFlag : 0, shiftNow(), previous.forgottenTaps};
    }
    const auto stroke = shortcutStroke(Support::lowerCased(text));
    if (!stroke || stroke->code != code) return std::nullopt;
    return CharacterPress{std::nullopt, flags, shiftNow(), previous.forgottenTaps};
}

void CGEventInput::tap(std::uint16_t code, std::uint64_t tapFlags, const std::optional<std::u16string>& text) {
    poster->postKey(code, true, tapFlags, text);
    // Another keysym holds this code, so a release here would let that key go early; its own
    // release comes later.
    if (held.holdsCode(code)) return;
    poster->postKey(code, false, tapFlags, text);
}

// The text carries the character, so code 0 is used whatever the character is.
void CGEventInput::typeUnicode(char32_t scalar, std::uint64_t tapFlags) { tap(0, tapFlags, Support::utf16(scalar)); }

// Takes the entry by value, since callers pass one that lives in `held` and is removed here.
// Without a record the key goes up with the current flags and no text.
void CGEventInput::lift(std::pair<std::uint32_t, std::uint16_t> entry) {
    const auto [keysym, code] = entry;
    held.remove(keysym);
    CharacterPress record;
    if (auto found = characterPresses.find(keysym); found != characterPresses.end()) {
        record = found->second;
        characterPresses.erase(found);
    }
    postHeldKey(code, false, record);
}

void CGEventInput::unheld(std::uint32_t keysym) {
    // A repeated press moves to the newest place, which also keeps unheldPresses and unheldOrder
    // listing the same keysyms.
    forgetUnheld(keysym);
    // The oldest remembered press makes room at the cap.
    if (unheldPresses.size() >= unheldCap) forgetUnheld(unheldOrder.front());
    unheldPresses[keysym] = shiftNow();
    unheldOrder.push_back(keysym);
}

void CGEventInput::forgetUnheld(std::uint32_t keysym) {
    const auto found = unheldPresses.find(keysym);
    if (found == unheldPresses.end()) return;
    const bool shift = found->second;
    unheldPresses.erase(found);
    unheldOrder.erase(std::find(unheldOrder.begin(), unheldOrder.end(), keysym));
    // There is one press fewer of that Shift state, so one release fewer counts as taken. The
    // entry is removed rather than kept at 0.
    if (auto taken = unheldUpsTaken.find(shift); taken != unheldUpsTaken.end()) {
        if (taken->second <= 1)
            unheldUpsTaken.erase(taken);
        else
            --taken->second;
    }
}

// Tries a remembered press of the same keysym or its other case first, which only needs forgetting
// as its key is already up. Failing that, it goes by Shift, on the idea that Shift changed between
// press and release: one held character pressed in the other state, with no tapped rival, is
// lifted. Where both held and tapped presses fit, or several held ones, nothing is done.
void CGEventInput::releaseUnmatched(std::uint32_t keysym, std::optional<char32_t> scalar) {
    std::vector<std::uint32_t> candidates{keysym};
    if (scalar)
        for (std::uint32_t other : otherCaseKeysyms(*scalar)) candidates.push_back(other);
    for (std::uint32_t candidate : candidates)
        if (unheldPresses.contains(candidate)) {
            forgetUnheld(candidate);
            return;
        }
    const bool shift = shiftNow();
    std::vector<std::pair<std::uint32_t, std::uint16_t>> partners;
    if (isUnicodeLetterOrMark(keysym))
        for (const auto& entry : held.keys)
            if (auto record = characterPresses.find(entry.first);
                record != characterPresses.end() && record->second.shiftHeld != shift)
                partners.push_back(entry);
    const auto n = std::count_if(unheldPresses.begin(), unheldPresses.end(),
                                 [&](const auto& press) { return press.second != shift; });
    if (partners.size() == 1 && n == 0) {
        // The release may belong to a tap dropped earlier, in this case or the other; lifting the
        // held key for it would be too soon. A tapped 0x416 also matches a release of 0x436.
        for (std::uint32_t tapped : characterPresses.at(partners.front().first).forgottenTaps) {
            if (tapped == keysym) return;
            if (isUnicodeLetterOrMark(tapped)) {
                const auto others = otherCaseKeysyms(static_cast<char32_t>(tapped));
                if (!others.empty() && others.back() - 0x1000000 == keysym) return;
            }
        }
        lift(partners.front());
        return;
    }
    if (partners.empty() && n > 0) {
        const int taken = unheldUpsTaken.contains(!shift) ? unheldUpsTaken[!shift] : 0;
        // With n = 3 the first two releases are only counted, as 1 and 2; the third gives 2 + 1 =
        // 3 and falls through to forget all three presses.
        if (taken + 1 < n) {
            unheldUpsTaken[!shift] = taken + 1;
            return;
        }
        // Every press of the other Shift state counts as released.
        for (auto& [heldKeysym, record] : characterPresses)
            if (record.shiftHeld != shift)
                for (const auto& [pressed, pressShift] : unheldPresses)
                    if (pressShift != shift) record.forgottenTaps.insert(pressed);
        std::erase_if(unheldPresses, [&](const auto& press) { return press.second != shift; });
        // Has to follow the erase above, as it keeps just the keysyms still in the map.
        std::erase_if(unheldOrder, [&](std::uint32_t pressed) { return !unheldPresses.contains(pressed); });
        unheldUpsTaken.erase(!shift);
    }
}

} // namespace RemoteFramebufferServer
