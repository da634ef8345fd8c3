#include "linux/X11HostKeys.h"

#include "linux/X11Connection.h"
#include "linux/X11Error.h"
#include "linux/X11KeyboardMap.h"
#include "mac-host/MacKeyMap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <map>

namespace RemoteFramebufferServer {

namespace X11HostKeys {

// The key tables are never destroyed: a keyboard watcher let go inside its
// own callback finishes on a detached thread, which may still read them
// while the process exits.
std::optional<int> keycode(std::uint16_t hostCode) {
    static const auto& table = *new const std::map<std::uint16_t, int>{
        {0, 38},  {1, 39},  {2, 40},  {3, 41},  {4, 43},  {5, 42},  {6, 52},  {7, 53},  {8, 54},  {9, 55},
        {10, 94}, {11, 56}, {12, 24}, {13, 25}, {14, 26}, {15, 27}, {16, 29}, {17, 28}, {18, 10}, {19, 11},
        {20, 12}, {21, 13}, {22, 15}, {23, 14}, {24, 21}, {25, 18}, {26, 16}, {27, 20}, {28, 17}, {29, 19},
        {30, 35}, {31, 32}, {32, 30}, {33, 34}, {34, 31}, {35, 33}, {37, 46}, {38, 44}, {39, 48}, {40, 45},
        {41, 47}, {42, 51}, {43, 59}, {44, 61}, {45, 57}, {46, 58}, {47, 60}, {50, 49}, {93, 132}, {94, 97},
    };
    if (auto found = table.find(hostCode); found != table.end()) return found->second;
    return std::nullopt;
}

std::optional<std::uint32_t> fixedKeysym(std::uint16_t hostCode) {
    static const auto& table = *new const std::map<std::uint16_t, std::uint32_t>([] {
        // Each code stands for its main keysym, not for the keypad twin or
        // the shifted Tab that share it.
        const auto twin = [](std::uint32_t keysym) {
            return keysym == 0xFE20 || keysym == 0xFF0A || keysym == 0xFF6A || keysym == 0xFFAC ||
                   (keysym >= 0xFF95 && keysym <= 0xFF9F);
        };
        std::map<std::uint16_t, std::uint32_t> codes;
        for (const auto& [keysym, modifier] : MacKeyMap::modifiers())
            if (keysym != 0xFFE7 && keysym != 0xFFE8 && keysym != 0xFFED && keysym != 0xFFEE)
                codes.try_emplace(modifier.code, keysym);
        for (const auto& [keysym, code] : MacKeyMap::keys())
            if (!twin(keysym)) codes.try_emplace(code, keysym);
        return codes;
    }());
    if (auto found = table.find(hostCode); found != table.end()) return found->second;
    return std::nullopt;
}

} // namespace X11HostKeys

X11KeyTranslator::X11KeyTranslator(KeyboardMap map) : map_(std::move(map)) {}

std::optional<MacKeyTranslation> X11KeyTranslator::translate(std::uint16_t code, std::uint32_t modifierState) const {
    const auto keycode = X11HostKeys::keycode(code);
    if (!keycode) return std::nullopt;
    const bool shift = (modifierState & 2) != 0;
    const bool option = (modifierState & 8) != 0;
    const bool control = (modifierState & 16) != 0;
    if (option && !map_.level3()) return std::nullopt;
    const int column = (option ? 4 : 0) + (shift ? 1 : 0);
    std::uint32_t keysym = map_.keysym(*keycode, column);
    // A key with one keysym gives it on every level, as X reads it.
    if (keysym == KeyboardMap::noSymbol && shift && !option) keysym = map_.keysym(*keycode, 0);
    if (keysym == KeyboardMap::noSymbol) return std::nullopt;
    if (keysym >= 0xFE50 && keysym <= 0xFE8F) return MacKeyTranslation{{}, true};
    const auto scalar = MacKeyMap::character(keysym);
    if (!scalar) return std::nullopt;
    char32_t result = *scalar;
    if (control && ((result >= U'a' && result <= U'z') || (result >= 0x40 && result <= 0x5F))) result &= 0x1F;
    return MacKeyTranslation{std::u32string(1, result), false};
}

X11InputSources::X11InputSources(std::shared_ptr<X11Connection> connection, std::shared_ptr<X11Connection> watching)
    : connection_(std::move(connection)), watching_(std::move(watching)) {}

X11InputSources::~X11InputSources() {
    watcher_.request_stop();
    // The last owner may let go inside the callback, on the watcher itself.
    if (watcher_.joinable() && watcher_.get_id() == std::this_thread::get_id()) watcher_.detach();
}

void X11InputSources::watch(std::function<void()> changed) {
    if (!watching_ || watcher_.joinable()) return;
    // A client that speaks XKB (as Xlib does) hears of a new map through
    // XKB's own events, selected before the watch begins.
    int xkbEvent = -1;
    try {
        xkbEvent = watching_->use([](Display* display) {
            int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
            if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor)) return -1;
            const unsigned mask = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
            XkbSelectEvents(display, XkbUseCoreKbd, mask, mask);
            XSync(display, False);
            return event;
        });
    } catch (const X11Lost&) {
        return;
    }
    watcher_ = std::jthread([connection = watching_, xkbEvent, changed = std::move(changed)](std::stop_token stop) {
        while (!stop.stop_requested()) {
            bool mapChanged = false;
            try {
                connection->use([&](Display* display) {
                    while (XPending(display) > 0) {
                        XEvent event;
                        XNextEvent(display, &event);
                        if (event.type == MappingNotify && event.xmapping.request != MappingPointer) {
                            XRefreshKeyboardMapping(&event.xmapping);
                            mapChanged = true;
                        } else if (xkbEvent >= 0 && event.type == xkbEvent) {
                            mapChanged = true;
                        }
                    }
                });
            } catch (const X11Lost&) {
                return;
            }
            if (mapChanged) changed();
            // Wakes for the next event, or to look at the stop request.
            pollfd wait{connection->fileDescriptor(), POLLIN, 0};
            poll(&wait, 1, 100);
        }
    });
}

std::shared_ptr<const MacKeyTranslator> X11InputSources::currentLayout() {
    try {
        return std::make_shared<X11KeyTranslator>(connection_->use(readKeyboardMap));
    } catch (const X11Lost&) {
        return nullptr; // a lost display has no layout: the built-in table serves
    }
}

std::shared_ptr<const MacKeyTranslator> X11InputSources::asciiCapableLayout() {
    auto layout = currentLayout();
    if (!layout) return nullptr;
    const auto a = layout->translate(0, 0);
    return a && a->scalars == U"a" ? layout : nullptr;
}

} // namespace RemoteFramebufferServer
