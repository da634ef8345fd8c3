#pragma once

#include "linux/KeyboardMap.h"
#include "mac-host/MacKeyboardLayouts.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

namespace RemoteFramebufferServer {

class X11Connection;

// The sharing host's key codes on an X keyboard: the key at the same place
// on a pc105 keyboard (evdev key codes), and the keysym each fixed key code
// stands for. Pure; any thread.
namespace X11HostKeys {
std::optional<int> keycode(std::uint16_t hostCode);
// The keysym of a modifier or fixed key code (Shift_L, Home, F1...); none
// for a character key.
std::optional<std::uint32_t> fixedKeysym(std::uint16_t hostCode);
} // namespace X11HostKeys

// The key translation of an X keyboard map's first group: Shift is level 2,
// Option the level-3 modifier, Command changes nothing, and Control gives
// the control character of a letter or of @ to _. A key that waits for the
// next one (a dead_ keysym) is a dead key. A plain value; any thread.
class X11KeyTranslator final : public MacKeyTranslator {
  public:
    explicit X11KeyTranslator(KeyboardMap map);
    std::optional<MacKeyTranslation> translate(std::uint16_t code, std::uint32_t modifierState) const override;

  private:
    KeyboardMap map_;
};

// The X display's keyboard map as the sharing host's input sources. The
// map is read again at each reload; the display has one layout in force,
// which serves as both the current and the ASCII-capable one when its
// letter keys give Latin letters.
//
// With a second connection of its own given (`watching`), `watch` starts
// a thread that waits on it for the server's notice of a changed keyboard
// map and calls back on that thread; the destructor ends it.
//
// Threads: any; reads go through the connection's lock.
class X11InputSources final : public MacInputSources {
  public:
    explicit X11InputSources(std::shared_ptr<X11Connection> connection,
                             std::shared_ptr<X11Connection> watching = nullptr);
    ~X11InputSources() override;
    X11InputSources(const X11InputSources&) = delete;
    X11InputSources& operator=(const X11InputSources&) = delete;

    std::shared_ptr<const MacKeyTranslator> currentLayout() override;
    std::shared_ptr<const MacKeyTranslator> asciiCapableLayout() override;
    void watch(std::function<void()> changed) override;

  private:
    std::shared_ptr<X11Connection> connection_;
    std::shared_ptr<X11Connection> watching_;
    std::jthread watcher_;
};

} // namespace RemoteFramebufferServer
