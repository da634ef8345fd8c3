#pragma once

#include "mac-host/MacEventPoster.h"
#include "mac-host/MacKeyLayout.h"
#include "mac-host/MacKeyMap.h"
#include "rfb/InputSink.h"
#include "rfb/PointerNudger.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace RemoteFramebufferServer {

// The keys held down, in the order they were pressed (a keysym at most
// once), and the button mask of the last pointer event.
template <typename Code>
struct HeldInput {
    std::vector<std::pair<std::uint32_t, Code>> keys;
    std::uint8_t buttons = 0;
    bool operator==(const HeldInput&) const = default;

    // The code held for `keysym` when it is held already; otherwise holds it
    // on `code`.
    Code press(std::uint32_t keysym, Code code) {
        if (auto* entry = find(keysym)) return entry->second;
        keys.emplace_back(keysym, code);
        return code;
    }

    // The held `oldKeysym` now stands for `newKeysym`, on the same code.
    void rekey(std::uint32_t oldKeysym, std::uint32_t newKeysym) {
        if (keys.empty() || find(newKeysym)) return;
        if (auto* entry = find(oldKeysym)) entry->first = newKeysym;
    }

    std::pair<std::uint32_t, Code>* find(std::uint32_t keysym) {
        for (auto& entry : keys)
            if (entry.first == keysym) return &entry;
        return nullptr;
    }
    bool holdsCode(Code code) const {
        for (const auto& entry : keys)
            if (entry.second == code) return true;
        return false;
    }
    std::optional<Code> remove(std::uint32_t keysym) {
        for (auto it = keys.begin(); it != keys.end(); ++it)
            if (it->first == keysym) {
                Code code = it->second;
                keys.erase(it);
                return code;
            }
        return std::nullopt;
    }
};

// The Delete presses dropped because Control and Alt were held, so that
// their releases are dropped too.
struct SwallowedControlAltDelete {
    std::set<std::uint32_t> swallowed;
    bool operator==(const SwallowedControlAltDelete&) const = default;

    static bool holdsControlAndAlt(const HeldInput<std::uint16_t>& held);
};

// Turns viewers' key and pointer events into the host's input events, typing
// characters through the current keyboard layout. Every viewer of a share
// drives the same injector and the same record of held keys and buttons.
//
// Threads: any; one mutex serialises every event, and events are posted with
// it held. The layout's own lock is taken inside it.
class CGEventInput : public InputSink, public PointerNudger {
  public:
    struct CharacterPress {
        std::optional<std::u16string> text; // none for a key held as a shortcut
        std::uint64_t flags = 0;
        bool shiftHeld = false;
        std::set<std::uint32_t> forgottenTaps;
        bool operator==(const CharacterPress&) const = default;
    };

    CGEventInput(std::shared_ptr<MacEventPoster> poster, std::shared_ptr<const MacKeyLayout> layout);

    void key(std::uint32_t keysym, bool down) override;
    void pointer(int x, int y, std::uint8_t buttons) override;
    void releaseAll() override;
    bool nudgePointer() override;

    static bool isCasedLetter(char32_t scalar);
    static std::vector<std::uint32_t> otherCaseKeysyms(char32_t scalar);

  private:
    // Character typing and release matching, all under `lock`.
    void press(std::uint32_t keysym, char32_t scalar);
    // Steps for a keysym or its other case already held; true when the
    // press was dealt with.
    bool repeatOrRenew(std::uint32_t keysym, char32_t scalar, bool shortcut);
    void lift(std::pair<std::uint32_t, std::uint16_t> entry);
    void releaseUnmatched(std::uint32_t keysym, std::optional<char32_t> scalar);
    void unheld(std::uint32_t keysym);
    void forgetUnheld(std::uint32_t keysym);
    bool isShortcut(char32_t scalar) const;
    std::optional<CharacterPress> renewal(const CharacterPress& press, std::uint16_t code, std::uint32_t keysym,
                                          char32_t scalar, bool shortcut) const;
    void tap(std::uint16_t code, std::uint64_t tapFlags, const std::optional<std::u16string>& text);
    void typeUnicode(char32_t scalar, std::uint64_t tapFlags);

    std::optional<MacKeyStroke> shortcutStroke(const std::string& character) const;
    std::uint16_t codeInForce(std::uint32_t keysym, std::uint16_t tableCode, bool down);
    void postHeldKey(std::uint16_t code, bool down, const CharacterPress& record);
    bool shiftNow() const;

    std::mutex lock;
    HeldInput<std::uint16_t> held;
    std::map<std::uint32_t, CharacterPress> characterPresses;
    std::map<std::uint32_t, bool> unheldPresses;
    std::vector<std::uint32_t> unheldOrder; // oldest first, for eviction at the cap
    std::map<bool, int> unheldUpsTaken;
    SwallowedControlAltDelete controlAltDelete;
    std::uint64_t flags = 0;
    double lastX = 0, lastY = 0;
    bool positionKnown = false;

    const std::shared_ptr<MacEventPoster> poster;
    const std::shared_ptr<const MacKeyLayout> layout;
};

} // namespace RemoteFramebufferServer
